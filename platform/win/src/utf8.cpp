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

// Decodes `utf8`, calling `on_invalid` once for each maximal ill-formed
// subpart (an invalid lead byte, or a lead with the trail bytes that were
// still acceptable before the one that was not); answers false as soon as
// `on_invalid` does.
template <typename OnInvalid>
bool Decode(std::string_view utf8, std::wstring& out, OnInvalid on_invalid) {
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
    // Range of the second byte: it alone tells overlong forms, surrogates and
    // values above U+10FFFF apart from good sequences.
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, value = lead & 0x0F;
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, value = lead & 0x07;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      // Continuation byte, C0/C1 overlong lead, or F5..FF.
      if (!on_invalid(out)) return false;
      ++i;
      continue;
    }
    std::size_t taken = 1;
    while (taken < length && i + taken < utf8.size()) {
      auto trail = static_cast<unsigned char>(utf8[i + taken]);
      unsigned char low = taken == 1 ? second_low : 0x80;
      unsigned char high = taken == 1 ? second_high : 0xBF;
      if (trail < low || trail > high) break;
      value = (value << 6) | (trail & 0x3F);
      ++taken;
    }
    i += taken;
    if (taken < length) {
      if (!on_invalid(out)) return false;
      continue;
    }
    out += static_cast<wchar_t>(value);
  }
  return true;
}

}  // namespace

std::optional<std::wstring> Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  if (!Decode(utf8, out, [](std::wstring&) { return false; })) return std::nullopt;
  return out;
}

std::wstring Utf8ToWideLossy(std::string_view utf8) {
  std::wstring out;
  Decode(utf8, out, [](std::wstring& text) {
    text += static_cast<wchar_t>(kReplacement);
    return true;
  });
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
