#include "win/utf8.h"

#include <cstdint>

namespace Norvane::Text {
namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Encodes `wide`, calling `on_invalid` for each element that is not a scalar
// value; answers false as soon as `on_invalid` does.
template <typename OnInvalid>
bool Encode(std::wstring_view wide, std::string& out, OnInvalid on_invalid) {
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // wchar_t is signed here: a negative element becomes a huge value and is refused.
    char32_t c = static_cast<char32_t>(static_cast<std::uint32_t>(wide[i]));
    if (IsHighSurrogate(c) && i + 1 < wide.size()) {
      char32_t next = static_cast<char32_t>(static_cast<std::uint32_t>(wide[i + 1]));
      if (IsLowSurrogate(next)) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    if (c > kMaxCodePoint || IsSurrogate(c)) {
      if (!on_invalid(out)) return false;
      continue;
    }
    AppendUtf8(out, c);
  }
  return true;
}

}  // namespace

std::optional<std::wstring> Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<wchar_t>(lead);
      ++i;
      continue;
    }
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
      return std::nullopt;  // continuation byte, C0/C1 overlong lead, or F5..FF
    }
    if (utf8.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      auto trail = static_cast<unsigned char>(utf8[i + k]);
      if ((trail & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (trail & 0x3F);
    }
    if (value < minimum || value > kMaxCodePoint || IsSurrogate(value)) return std::nullopt;
    out += static_cast<wchar_t>(value);
    i += length;
  }
  return out;
}

std::optional<std::string> WideToUtf8(std::wstring_view wide) {
  std::string out;
  if (!Encode(wide, out, [](std::string&) { return false; })) return std::nullopt;
  return out;
}

std::string WideToUtf8Lossy(std::wstring_view wide) {
  std::string out;
  Encode(wide, out, [](std::string& text) {
    AppendUtf8(text, kReplacement);
    return true;
  });
  return out;
}

}  // namespace Norvane::Text
