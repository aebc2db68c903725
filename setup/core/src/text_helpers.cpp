// The text helpers of the setup services: comparing dotted version texts and
// quoting a value for display.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/bs_setup.h"

namespace BS_Setup {
namespace {

// The part's number as its significant digits, so numbers of any length compare
// without overflow: the longer digit string is the larger number.
std::string_view SignificantDigits(std::string_view part) {
  const std::size_t end = std::min(part.find_first_not_of("0123456789"), part.size());
  std::string_view digits = part.substr(0, end);
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// The part at `at` (up to the next "." or the end); `at` moves past its ".".
std::string_view NextPart(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return {};
  const std::size_t dot = std::min(text.find('.', at), text.size());
  const std::string_view part = text.substr(at, dot - at);
  at = dot + 1;
  return part;
}

int CompareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return (order > 0) - (order < 0);
}

}  // namespace

int CompareVersionTexts(const std::string& a, const std::string& b) {
  std::size_t atA = 0;
  std::size_t atB = 0;
  while (atA < a.size() || atB < b.size()) {
    const int order = CompareNumbers(SignificantDigits(NextPart(a, atA)), SignificantDigits(NextPart(b, atB)));
    if (order != 0) return order;
  }
  return 0;
}

std::string QuoteArgument(const std::wstring& text) {
  std::string narrow = WideToUtf8(text);
  constexpr char kBlanks[] = " \t";
  const std::size_t first = narrow.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  narrow = narrow.substr(first, narrow.find_last_not_of(kBlanks) - first + 1);
  const bool quoted = narrow.size() >= 2 && narrow.front() == '"' && narrow.back() == '"';
  if (quoted || narrow.find(' ') == std::string::npos) return narrow;
  return '"' + narrow + '"';
}

}  // namespace BS_Setup
