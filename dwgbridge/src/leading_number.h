// The number that leads a text, read as the C library's text-to-double
// reads a decimal number, for values that come from outside (attribute
// texts, settings files).
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace dwgbridge {

// Blanks skipped, an optional sign, digits with an optional decimal point
// and exponent; 0 when the text does not start with a number. Unlike the C
// library it ignores the locale and reads no hexadecimal, infinity or NaN,
// and a number beyond a double's range counts as 0, so outside text never
// gives a value that is not finite.
template <class Char>
double leadingNumber(std::basic_string_view<Char> text) {
  const auto isBlank = [](Char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const auto isNumberPart = [](Char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
  };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  std::string number;
  for (const Char c : text) {
    if (!isNumberPart(c)) break;
    number.push_back(static_cast<char>(c));
  }
  // A second sign after a plus is no number; from_chars would read it as one.
  if (number.empty() || number.front() == '+' || (plus && number.front() == '-')) return 0.0;
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(number.data(), number.data() + number.size(), value);
  return read.ec == std::errc() ? value : 0.0;
}

}  // namespace dwgbridge
