/*
 * Answers questions about the running system from the CurrentVersion registry key and from
 * constants fixed at build time. Version lookups go through one raw reader that opens the key,
 * fills a caller-sized buffer and closes the key again; the number and text readers on top of it
 * turn a failed read into 0 or an empty string. GetOSVersion builds its string from those results,
 * and CheckOSVersion compares that string with the limits it is given. The with_build flag is
 * shared state that changes the form of every later version string, so it has to be set before
 * versions are read.
 */
#include "utils/os_utils.h"

#include <optional>
#include <string_view>

#include "core/bs_constants.h"
#include "core/constant_table.h"
#include "logging/log_sink.h"
#include "utils/string_utils.h"
#include "win/error_message.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils::OSUtils {

namespace {

constexpr wchar_t kCurrentVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// Counted in bytes, not characters; a longer text value is refused by the read and comes back as
// an empty string.
constexpr std::size_t kTextValueRoom = 1024;

// Versions of the systems that predate the major and minor number values.
constexpr ConstantTable<std::string_view, std::string_view, 3> kOldVersions{{{
    {"6.1", "7.0"},
    {"6.2", "8.0"},
    {"6.3", "8.1"},
}}};

// The processor architecture code the system reports for this build
// (9 x64, 12 ARM64, 5 ARM).
#if defined(__aarch64__)
constexpr int kProcessorArchitecture = 12;
#elif defined(__arm__)
constexpr int kProcessorArchitecture = 5;
#else
constexpr int kProcessorArchitecture = 9;
#endif

// Written only while no other thread exists (see SetOSVersionWithBuild).
bool with_build = false;

// Lets spaces through, so a list written as "6.1, 10.0" still passes piece by piece; empty pieces
// and words are filtered out.
bool IsVersionText(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789. ") == std::string::npos;
}

// Keeps empty pieces: "6.1,,10.0" gives "6.1", "" and "10.0", and an empty text gives one empty
// piece. CheckOSVersion relies on IsVersionText to drop them.
std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1) {
    pieces.push_back(text.substr(start, comma - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

std::string GetOSVersion(const std::string& /*context*/) {
  std::vector<Win::BYTE> buffer;
  Win::DWORD number = 0;
  const Win::DWORD major = ReadCurrentVersionNumber("CurrentMajorVersionNumber", number, "");
  const Win::DWORD minor = ReadCurrentVersionNumber("CurrentMinorVersionNumber", number, "");
  // A major of 0 means the number value could not be read, which selects the older text value
  // below. A minor that cannot be read also counts as 0, giving for example "10.0".
  if (major != 0) {
    std::string version = std::to_string(major) + "." + std::to_string(minor);
    if (with_build) version += "." + ReadCurrentVersionText("CurrentBuild", buffer, "");
    return version;
  }
  const std::string current = ReadCurrentVersionText("CurrentVersion", buffer, "");
  if (!current.empty()) {
    // With the build wanted, the raw text is kept and not mapped: "6.3" with build "9600" gives
    // "6.3.9600", whereas without the build it becomes "8.1".
    if (with_build) return current + "." + ReadCurrentVersionText("CurrentBuild", buffer, "");
    if (const std::string_view* mapped = kOldVersions.find(current)) return std::string(*mapped);
  }
  return "0.0";
}

void SetOSVersionWithBuild(bool flag) { with_build = flag; }

bool GetOSVersionWithBuild() { return with_build; }

int CheckOSVersion(const std::string& minimum_version, const std::string& unsupported_versions,
                   const std::string& context) {
  const std::string current = GetOSVersion(context);
  // The unsupported list is checked before the minimum, so a version that fails both tests is
  // reported as not supported rather than as too low.
  for (const std::string& piece : SplitAtCommas(unsupported_versions)) {
    if (IsVersionText(piece) && StringUtils::CompareVersions(StringUtils::Trim(piece), current, context) == 0) {
      return KWZ_STATUS_OS_VERSION_NOT_SUPPORTED;
    }
  }
  if (IsVersionText(minimum_version) && StringUtils::CompareVersions(current, minimum_version, context) < 0) {
    return KWZ_STATUS_OS_VERSION_IS_LOWER;
  }
  return KWZ_STATUS_SUCCESS;
}

std::string GetProcessorArchitectureName() {
  // Only code 5 selects the second entry; codes 9 and 12 share the first.
  return std::string(ArchTypeNames.at(kProcessorArchitecture == 5 ? 1 : 0));
}

std::string GetOSTypeName() { return std::string(OSTypeNames.at(0)); }

// The code is passed in rather than fetched here, because the calls made while logging could
// replace the thread's last error. The block is written even when no message text is found, with
// an empty message.
void LogWinAPIError(const std::wstring& api_name, Win::DWORD error_code, const std::string& context) {
  const std::string tag = MakeLogTag("Norvane::KWZUtils::OSUtils::LogWinAPIError");
  const std::optional<std::wstring> message = Win::SystemErrorMessage(error_code);
  if (!message) {
    WriteJoinedLog(kLogWarning, tag, context, "LogWinAPIError failed with FormatMessage error", Win::GetLastError());
  }
  WriteJoinedLog(kLogWarning, tag, context,
                 "------------------------------START WIN API ERROR----------------------------");
  WriteJoinedLog(kLogWarning, tag, context, "ERROR: API        =", api_name);
  WriteJoinedLog(kLogWarning, tag, context, "error code        =", error_code);
  WriteJoinedLog(kLogWarning, tag, context, "message           =", message.value_or(std::wstring()));
  WriteJoinedLog(kLogWarning, tag, context,
                 "-----------------------------END WINDOWS API ERROR----------------------------");
}

// The size of the buffer on entry is the room offered. On success the buffer shrinks to the bytes
// read; on failure its size stays as it was. A key that cannot be opened gives -1, so callers test
// only against ERROR_SUCCESS.
Win::LONG ReadCurrentVersionValue(const std::string& name, std::vector<Win::BYTE>& buffer, const std::string& context) {
  const std::wstring wide_name = StringUtils::StringToWString(name, context);
  Win::HKEY key{};
  if (Win::RegOpenKeyEx(Win::HKEY_LOCAL_MACHINE, kCurrentVersionKey, 0, Win::KEY_READ, &key) != Win::ERROR_SUCCESS) {
    return -1;
  }
  Win::DWORD type = 0;
  auto size = static_cast<Win::DWORD>(buffer.size());
  const Win::LONG result =
      Win::RegGetValue(key, nullptr, wide_name.c_str(), Win::RRF_RT_ANY, &type, buffer.data(), &size);
  Win::RegCloseKey(key);
  if (result == Win::ERROR_SUCCESS) buffer.resize(size);
  return result;
}

// Returns 0 on failure and leaves number untouched, so a stored 0 and a failed read look the same
// to the caller.
Win::DWORD ReadCurrentVersionNumber(const std::string& name, Win::DWORD& number, const std::string& context) {
  // The room offered is the number's own four bytes, so larger data cannot
  // be written past it: it is refused instead.
  std::vector<Win::BYTE> buffer(sizeof(Win::DWORD));
  if (ReadCurrentVersionValue(name, buffer, context) != Win::ERROR_SUCCESS) return 0;
  number = Win::DecodeRegDword(buffer);
  return number;
}

std::string ReadCurrentVersionText(const std::string& name, std::vector<Win::BYTE>& buffer,
                                   const std::string& context) {
  // Resetting the size each time matters, since an earlier read may have shrunk the same buffer
  // and its size is the room offered to the next one.
  buffer.assign(kTextValueRoom, 0);
  if (ReadCurrentVersionValue(name, buffer, "") != Win::ERROR_SUCCESS) return {};
  return StringUtils::WStringToString(Win::DecodeRegString(buffer), context);
}

}  // namespace Norvane::KWZUtils::OSUtils
