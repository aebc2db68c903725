// Conversions between UTF-8 and wide text, and the status-name lookups.
#include <charconv>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "utils/string_utils.h"
#include "win/utf8.h"

namespace Norvane::KWZUtils::StringUtils {

namespace {

// The text the standard converter gives its failure, which the log keeps.
constexpr char kBadConversion[] = "bad conversion";

}  // namespace

// Both directions work alike: a failed conversion logs a warning under the caller's context and
// returns an empty string. An empty result alone therefore doesn't tell a failure from an empty
// input.
std::wstring StringToWString(const std::string& text, const std::string& context) {
  if (auto wide = Text::Utf8ToWide(text)) return *std::move(wide);
  WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::StringUtils::StringToWString"), context,
                 "Exception occurred:", kBadConversion);
  return {};
}

std::string WStringToString(const std::wstring& text, const std::string& context) {
  if (auto narrow = Text::WideToUtf8(text)) return *std::move(narrow);
  WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::StringUtils::WStringToString"), context,
                 "Exception occurred:", kBadConversion);
  return {};
}

std::wstring ToWideString(const std::string& text, const std::string& context) {
  return StringToWString(text, context);
}

// Nothing is converted here, so nothing can fail and the context goes unused.
std::wstring ToWideString(const std::wstring& text, const std::string&) { return text; }

std::wstring ToWideString(const char* text) { return StringToWString(text, {}); }

std::string ToNarrowString(const std::wstring& text, const std::string& context) {
  return WStringToString(text, context);
}

std::string ToNarrowString(const std::wstring& text) { return WStringToString(text, {}); }

std::string ToNarrowString(const std::string& text) { return text; }

// Has no fallback of its own for a code missing from the table; callers that may hold an unknown
// code use GetStatusNameOrCode.
std::string GetStatusName(int code) { return std::string(StatusNameTable.at(code)); }

std::string GetStatusNameOrCode(int code) {
  if (const auto* name = StatusNameTable.find(code)) return std::string(*name);
  // The longest int, -2147483648, takes 11 characters, so to_chars can't run out of room. It
  // writes no terminator, which is why the returned end pointer bounds the string.
  char digits[16];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, code).ptr);
}

}  // namespace Norvane::KWZUtils::StringUtils
