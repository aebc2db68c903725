/*
 * Answers the Windows private-profile calls from an INI file. Both entry points look the value up
 * through FindValue, which loads the file anew on each call, so no state is kept between them.
 * Whatever prevents a lookup, from a null name to a file that fails to load, ends in the caller's
 * default.
 */
#include "win/profile.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "win/ini_document.h"
#include "win/utf8.h"

namespace Norvane::Win {
namespace {

constexpr std::wstring_view kBlanks = L" \t";

// The value of the first matching key in the first matching section.
std::optional<std::wstring> FindValue(const wchar_t* section, const wchar_t* key, const wchar_t* file_name) {
  if (section == nullptr || key == nullptr || file_name == nullptr) return std::nullopt;
  const std::optional<std::string> path = Text::WideToUtf8(file_name);
  if (!path) return std::nullopt;
  IniDocument document;
  if (IniDocument::Load(*path, document) != IniLoadStatus::kLoaded) return std::nullopt;
  return document.Value(section, key);
}

// Windows drops the blanks that end a default.
std::wstring_view DefaultValue(const wchar_t* default_value) {
  // Null acts as an empty default. Leading blanks stay; a default of blanks alone becomes empty.
  if (default_value == nullptr) return {};
  const std::wstring_view text(default_value);
  const std::size_t last = text.find_last_not_of(kBlanks);
  return last == std::wstring_view::npos ? std::wstring_view{} : text.substr(0, last + 1);
}

// Reads an optional sign and then digits up to the first other character: "-12ab" gives -12 and
// "ab" gives 0.
INT LeadingInteger(std::wstring_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == L'-' || text.front() == L'+')) {
    negative = text.front() == L'-';
    text.remove_prefix(1);
  }
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<INT>::max()} + 1;
  std::int64_t magnitude = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') break;
    // Capping at each digit keeps a long number from overflowing the 64-bit sum.
    magnitude = std::min(magnitude * 10 + (c - L'0'), kLimit);
  }
  // The negative range reaches one further, so with a 32-bit INT the ends are -2147483648 and
  // 2147483647.
  const std::int64_t value = negative ? -magnitude : std::min(magnitude, kLimit - 1);
  return static_cast<INT>(value);
}

}  // namespace

DWORD GetPrivateProfileStringW(const wchar_t* section, const wchar_t* key, const wchar_t* default_value,
                               wchar_t* buffer, DWORD size, const wchar_t* file_name) {
  if (buffer == nullptr || size == 0) return 0;
  const std::optional<std::wstring> value = FindValue(section, key, file_name);
  const std::wstring_view answer = value ? std::wstring_view(*value) : DefaultValue(default_value);
  // One place is kept for the terminator: "hello" with size 4 stores "hel" and returns 3.
  const std::size_t copied = std::min<std::size_t>(answer.size(), size - 1);
  std::copy_n(answer.begin(), copied, buffer);
  buffer[copied] = L'\0';
  return static_cast<DWORD>(copied);
}

UINT GetPrivateProfileIntW(const wchar_t* section, const wchar_t* key, INT default_value, const wchar_t* file_name) {
  const std::optional<std::wstring> value = FindValue(section, key, file_name);
  // A negative result wraps to unsigned, so -1 comes back as the largest UINT.
  return static_cast<UINT>(value ? LeadingInteger(*value) : default_value);
}

}  // namespace Norvane::Win
