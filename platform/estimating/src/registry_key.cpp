/*
 * Reads and writes named values under a key of the current user's registry hive. The constructor
 * opens the key in the mode asked for, and the later calls work through that one handle. When
 * opening failed the handle stays null, so reads give nothing and writes return false. Readers
 * check the stored type before they decode the bytes, while writers encode the value and store it
 * under a fixed type. Listing a subkey opens a second handle that lasts only for the call.
 */
#include "estimating/registry_key.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "decimal_text.h"
#include "win/win_error.h"

namespace Norvane::Estimating {
namespace {

using Win::BYTE;
using Win::DWORD;
using Win::HKEY;

// What each mode asks of the store; a mode missing here opens nothing.
struct ModeAccess {
  int mode;
  Win::REGSAM access;
  bool create;
};
constexpr ModeAccess kModes[] = {
    {kRegistryRead, Win::KEY_READ, false},
    {kRegistryWrite, Win::KEY_ALL_ACCESS, true},
};

// Room for a typical text value; the store's answer grows it when needed.
constexpr DWORD kFirstValueSize = 256;

// The first byte is the lowest: 01 02 gives 0x0201, or 513. Short data leaves the high bytes zero,
// and bytes past the eighth are ignored.
std::uint64_t DecodeQword(const std::vector<BYTE>& bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8 && i < bytes.size(); ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return value;
}

bool QueryValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data) {
  if (key == HKEY{}) return false;
  return Win::RegQueryValueWhole(key, name.c_str(), &type, data, kFirstValueSize) == Win::ERROR_SUCCESS;
}

bool SetValue(HKEY key, const std::wstring& name, DWORD type, const std::vector<BYTE>& bytes) {
  if (key == HKEY{}) return false;
  return Win::RegSetValueEx(key, name.c_str(), type, bytes.data(), static_cast<DWORD>(bytes.size())) ==
         Win::ERROR_SUCCESS;
}

// Appends every REG_SZ value of `key` as NAME=VALUE, in the store's order.
void CollectTextValues(HKEY key, std::vector<std::wstring>& lines) {
  DWORD max_name = 0;
  DWORD max_data = 0;
  if (Win::RegQueryInfoKey(key, nullptr, nullptr, nullptr, &max_name, &max_data) != Win::ERROR_SUCCESS) return;
  // The reported longest name leaves out the terminating null, which the enumeration needs room
  // for.
  std::vector<wchar_t> name(max_name + 1);
  std::vector<BYTE> data(max_data);
  for (DWORD index = 0;;) {
    // Both sizes go in as capacity and come back as the length used, so they are set afresh for
    // each call.
    DWORD name_size = static_cast<DWORD>(name.size());
    DWORD data_size = static_cast<DWORD>(data.size());
    DWORD type = Win::REG_NONE;
    const Win::LONG result = Win::RegEnumValue(key, index, name.data(), &name_size, &type, data.data(), &data_size);
    // Another program may have grown a value since the sizes were asked.
    if (result == Win::ERROR_MORE_DATA) {
      if (Win::RegQueryInfoKey(key, nullptr, nullptr, nullptr, &max_name, &max_data) != Win::ERROR_SUCCESS) return;
      name.resize(std::max<std::size_t>(name.size(), max_name + 1));
      data.resize(std::max<std::size_t>(data.size(), std::max(max_data, data_size)));
      // The index stays put, so the value that did not fit is read again.
      continue;
    }
    // Running out of values ends the loop here too; after any other error the lines gathered so
    // far are kept.
    if (result != Win::ERROR_SUCCESS) return;
    if (type == Win::REG_SZ) {
      lines.push_back(std::wstring(name.data(), name_size) + L"=" +
                      Win::DecodeRegString(std::span<const BYTE>(data.data(), data_size)));
    }
    ++index;
  }
}

}  // namespace

std::wstring appRegKey(const std::wstring& program_name) { return L"Software\\Norvane\\" + program_name; }

RegistryKey::RegistryKey(const std::wstring& path, int mode) {
  for (const ModeAccess& entry : kModes) {
    if (entry.mode != mode) continue;
    HKEY opened{};
    // Creating also opens a key that already exists, so write mode works either way; read mode
    // never leaves a new key behind.
    const Win::LONG result = entry.create
                                 ? Win::RegCreateKeyEx(Win::HKEY_CURRENT_USER, path.c_str(),
                                                       Win::REG_OPTION_NON_VOLATILE, entry.access, &opened, nullptr)
                                 : Win::RegOpenKeyEx(Win::HKEY_CURRENT_USER, path.c_str(), 0, entry.access, &opened);
    if (result == Win::ERROR_SUCCESS) *key_.receive() = opened;
    return;
  }
}

std::optional<std::wstring> RegistryKey::readText(const std::wstring& name) const {
  DWORD type = Win::REG_NONE;
  std::vector<BYTE> data;
  if (!QueryValue(key_.get(), name, type, data)) return std::nullopt;
  if (type != Win::REG_SZ && type != Win::REG_EXPAND_SZ) return std::nullopt;
  return Win::DecodeRegString(data);
}

std::optional<long long> RegistryKey::readNumber(const std::wstring& name) const {
  DWORD type = Win::REG_NONE;
  std::vector<BYTE> data;
  if (!QueryValue(key_.get(), name, type, data)) return std::nullopt;
  if (type == Win::REG_DWORD) return Win::DecodeRegDword(data);
  if (type == Win::REG_QWORD) {
    const std::uint64_t value = DecodeQword(data);
    // From 2^63 up the cast below would turn negative, so such a value counts as absent.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return std::nullopt;
    return static_cast<long long>(value);
  }
  // Only REG_SZ text is parsed; a REG_EXPAND_SZ value, which readText accepts, gives nothing here.
  if (type == Win::REG_SZ) return parseDecimal<long long>(std::wstring_view(Win::DecodeRegString(data)));
  return std::nullopt;
}

bool RegistryKey::writeText(const std::wstring& name, const std::wstring& value) {
  return SetValue(key_.get(), name, Win::REG_SZ, Win::EncodeRegString(value));
}

bool RegistryKey::writeNumber(const std::wstring& name, std::uint32_t value) {
  return SetValue(key_.get(), name, Win::REG_DWORD, Win::EncodeRegDword(value));
}

std::vector<std::wstring> RegistryKey::readTextList(const std::wstring& sub_key) const {
  std::vector<std::wstring> lines;
  // An empty list can mean a key that is not open, a subkey that cannot be opened or one without
  // text values.
  if (!isOpen()) return lines;
  Win::UniqueKey sub;
  HKEY opened{};
  if (Win::RegOpenKeyEx(key_.get(), sub_key.c_str(), 0, Win::KEY_READ, &opened) != Win::ERROR_SUCCESS) return lines;
  *sub.receive() = opened;
  CollectTextValues(sub.get(), lines);
  return lines;
}

}  // namespace Norvane::Estimating
