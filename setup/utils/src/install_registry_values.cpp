// The value writer and the key-path helpers of InstallOperationRegistryUtils,
// which write no lines and need nothing of the registrations.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/constant_table.h"
#include "utils/install_operation_registry_utils.h"
#include "utils/string_utils.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils::InstallOperationRegistryUtils {
namespace {

constexpr ConstantTable<std::string_view, std::string_view, 4> kMSIRootCodes{{{
    {"HKCR", "20:"},
    {"HKCU", "21:"},
    {"HKLM", "22:"},
    {"HKU", "23:"},
}}};

// The whole text as a dword. A minus sign or anything above 32 bits is refused:
// the unsigned reading would turn a count below zero into 4294967295.
std::optional<Win::DWORD> ParseDword(const std::string& text) {
  std::uint32_t number = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// The bytes `type` stores for `text`; nothing when the text cannot be stored
// as that type (a dword that is not a number, text that is not UTF-8).
std::optional<std::vector<Win::BYTE>> EncodeValue(Win::DWORD type, const std::string& text, Win::DWORD byteCount,
                                                  const std::string& context) {
  if (type == Win::REG_DWORD) {
    const std::optional<Win::DWORD> number = ParseDword(text);
    if (!number) return std::nullopt;
    return Win::EncodeRegDword(*number);
  }
  if (type == Win::REG_BINARY) {
    const std::size_t count = std::min<std::size_t>(byteCount, text.size());
    return std::vector<Win::BYTE>(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(count));
  }
  const std::wstring wide = StringUtils::StringToWString(text, context);
  if (wide.empty() && !text.empty()) return std::nullopt;
  std::vector<Win::BYTE> bytes = Win::EncodeRegString(wide);
  if (type == Win::REG_MULTI_SZ) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

}  // namespace

bool SetRegistryValue(Win::HKEY hive, const std::string& keyPath, const std::string& valueName, int value,
                      RegistryValueType type, Win::LONG& result, Win::DWORD byteCount, const std::string& context) {
  return SetRegistryValue(hive, keyPath, valueName, std::to_string(value), type, result, byteCount, context);
}

bool SetRegistryValue(Win::HKEY hive, const std::string& keyPath, const std::string& valueName,
                      const std::string& value, RegistryValueType type, Win::LONG& result, Win::DWORD byteCount,
                      const std::string& context) {
  const Win::DWORD registryType = RegistryUtils::GetInstance().GetRegistryTypeFromValueType(type);
  const std::wstring wideKey = StringUtils::StringToWString(keyPath, context);
  const std::wstring wideName = StringUtils::StringToWString(valueName, context);
  // A name that does not convert must not become the key itself or its default value.
  if ((wideKey.empty() && !keyPath.empty()) || (wideName.empty() && !valueName.empty())) {
    result = static_cast<Win::LONG>(Win::ERROR_INVALID_PARAMETER);
    return false;
  }
  Win::UniqueKey key;
  result = Win::RegOpenKeyEx(hive, wideKey.c_str(), 0, Win::KEY_SET_VALUE, key.receive());
  if (result != static_cast<Win::LONG>(Win::ERROR_SUCCESS)) return false;
  const std::optional<std::vector<Win::BYTE>> bytes = EncodeValue(registryType, value, byteCount, context);
  if (!bytes) {
    result = static_cast<Win::LONG>(Win::ERROR_INVALID_PARAMETER);
    return false;
  }
  result = Win::RegSetValueEx(key.get(), wideName.c_str(), registryType, bytes->data(),
                              static_cast<Win::DWORD>(bytes->size()));
  return result == static_cast<Win::LONG>(Win::ERROR_SUCCESS);
}

void SplitRegistryKeyPath(std::string fullPath, std::string& hiveName, std::string& keyPath,
                          std::string& valueName) {
  const std::size_t hiveEnd = fullPath.find('\\');
  hiveName = fullPath.substr(0, hiveEnd);
  if (hiveEnd == std::string::npos) {
    keyPath.clear();
    return;
  }
  const std::size_t keyStart = hiveEnd + 1;
  const std::size_t keyEnd = fullPath.find("\\\\", keyStart);
  keyPath = fullPath.substr(keyStart, keyEnd == std::string::npos ? std::string::npos : keyEnd - keyStart);
  if (keyEnd != std::string::npos && keyEnd + 2 < fullPath.size()) valueName = fullPath.substr(keyEnd + 2);
}

std::string GetMSIKeyPathPrefix(std::string hiveName) {
  const std::string_view* code = kMSIRootCodes.find(hiveName);
  return code == nullptr ? hiveName : std::string(*code);
}

}  // namespace Norvane::KWZUtils::InstallOperationRegistryUtils
