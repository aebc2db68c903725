// Composes log lines: each part rendered as text and followed by one blank.
//
// Both roads into the logger build their lines here, so a line reads the same
// whichever road it takes: "[ <qualified name> ]   <part> <part> ... ".
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace Norvane {

namespace log_detail {

void AppendWide(std::string& line, std::wstring_view wide);

template <typename T>
inline constexpr bool kIsCharacter =
    std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char> ||
    std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> || std::is_same_v<T, char16_t> ||
    std::is_same_v<T, char32_t>;

template <typename T>
void AppendPart(std::string& line, const T& part) {
  if constexpr (std::is_same_v<T, bool>) {
    line += part ? '1' : '0';
  } else if constexpr (kIsCharacter<T>) {
    static_assert(!kIsCharacter<T>, "log a character as a one-character string or as an integer");
  } else if constexpr (std::integral<T>) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, part).ptr;
    line.append(digits, end);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    // A C string stops at its NUL; a string object keeps every byte.
    line += std::string_view(part);
  } else if constexpr (std::is_convertible_v<const T&, std::wstring_view>) {
    AppendWide(line, std::wstring_view(part));
  } else {
    static_assert(std::is_constructible_v<std::string, const T&>,
                  "a log part is text, wide text, an integer, a flag or converts itself to text");
    line += static_cast<std::string>(part);
  }
  line += ' ';
}

}  // namespace log_detail

// Joins the parts, each followed by one blank: narrow text as its bytes, wide
// text as UTF-8, integers in decimal, flags as 1 or 0, and values that convert
// themselves to text as that text.
template <typename... Parts>
std::string JoinLogArgs(const Parts&... parts) {
  static_assert(sizeof...(Parts) >= 1, "a log line has at least one part");
  std::string line;
  (log_detail::AppendPart(line, parts), ...);
  return line;
}

// The text up to its first NUL, which is all a C-string consumer of it sees.
std::string_view UpToFirstNul(std::string_view text);

// Strict UTF-8 to wide text; any malformed sequence gives the empty text.
// Never fails otherwise, so a log statement can always run.
std::wstring Utf8ToWString(const std::string& utf8);

// The line of a direct-road log statement of the function `qualified_name`:
// "[", the name, "]" and a blank, then the parts; cut at its first NUL and
// converted to wide text, ready for the logger.
template <typename... Parts>
std::wstring ComposeLogLine(const char* qualified_name, const Parts&... parts) {
  std::string line = JoinLogArgs("[", qualified_name, "]", " ", parts...);
  return Utf8ToWString(std::string(UpToFirstNul(line)));
}

}  // namespace Norvane
