// Decimal integers in texts, locale-free: the one reader and writer of them
// for the layer's files, registry values and records.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace Norvane::Estimating {

// The whole of `text` as a decimal integer of type Int: an optional '-'
// (and '+' when `allow_plus`), then digits and nothing else. nullopt for
// anything else, for an empty text and for a value out of Int's range.
template <typename Int, typename Char>
std::optional<Int> parseDecimal(std::basic_string_view<Char> text, bool allow_plus = false) {
  static_assert(std::is_integral_v<Int>);
  if (allow_plus && !text.empty() && text.front() == Char('+')) text.remove_prefix(1);
  std::string ascii;
  ascii.reserve(text.size());
  for (const Char c : text) {
    if (static_cast<unsigned long>(c) > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  Int number{};
  const char* end = ascii.data() + ascii.size();
  const auto [stop, error] = std::from_chars(ascii.data(), end, number);
  if (ascii.empty() || error != std::errc() || stop != end) return std::nullopt;
  return number;
}

// `value` in decimal.
template <typename Int>
std::string decimalText(Int value) {
  static_assert(std::is_integral_v<Int>);
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, end);
}

}  // namespace Norvane::Estimating
