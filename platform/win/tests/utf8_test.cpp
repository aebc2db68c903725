/*
 * Tests converting between UTF-8 and wide strings, in a strict and a lossy form for each
 * direction. The strict functions give no value for malformed input, while the lossy ones put
 * U+FFFD in its place. One table of decode cases drives strict decoding, lossy decoding of valid
 * text and the round trip back to UTF-8; separate tables hold the lossy results for bad bytes and
 * the encoding of surrogates and out-of-range elements.
 */
#include "win/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Norvane::Text::Utf8ToWide;
using Norvane::Text::Utf8ToWideLossy;
using Norvane::Text::WideToUtf8;
using Norvane::Text::WideToUtf8Lossy;

using namespace std::string_literals;

struct DecodeCase {
  const char* name;
  std::string utf8;
  // No value means that strict decoding must refuse the bytes.
  std::optional<std::wstring> wide;
};

// A row with a wide value is also encoded back and compared with its bytes, so add only
// well-formed UTF-8 there. "\xC3" "A" is split because A is a hex digit and would otherwise become
// part of the escape.
const DecodeCase kDecodeCases[] = {
    {"empty", "", L""},
    {"ascii", "abc", L"abc"},
    {"embedded NUL is a character", "a\0b"s, L"a\0b"s},
    {"two-byte", "\xC3\xA9", L"\u00E9"},
    {"three-byte", "\xE2\x82\xAC", L"\u20AC"},
    {"four-byte", "\xF0\x9F\x98\x80", L"\U0001F600"},
    {"largest scalar", "\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
    {"byte-order mark is kept", "\xEF\xBB\xBFx", L"\uFEFFx"},
    {"stray continuation byte", "a\x80", std::nullopt},
    {"overlong slash (C0)", "\xC0\xAF", std::nullopt},
    {"overlong NUL (C0 80)", "\xC0\x80", std::nullopt},
    {"overlong three-byte", "\xE0\x80\xAF", std::nullopt},
    {"overlong four-byte", "\xF0\x80\x80\xAF", std::nullopt},
    {"encoded high surrogate", "\xED\xA0\x80", std::nullopt},
    {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", std::nullopt},
    {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
    {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt},
    {"FF byte", "\xFF", std::nullopt},
    {"cut short at the end", "ab\xE2\x82", std::nullopt},
    {"lead followed by ASCII", "\xC3" "A", std::nullopt},
};

TEST(Utf8Decoding, AcceptsScalarValuesAndRejectsEveryMalformedForm) {
  for (const auto& c : kDecodeCases) {
    EXPECT_EQ(Utf8ToWide(c.utf8), c.wide) << c.name;
  }
}

TEST(Utf8Decoding, LossyDecodingKeepsValidTextAndReplacesEachBadSubsequenceOnce) {
  for (const auto& c : kDecodeCases) {
    // Refused rows are skipped here; the table below spells out lossy results for bad bytes.
    if (!c.wide) continue;
    EXPECT_EQ(Utf8ToWideLossy(c.utf8), *c.wide) << c.name;
  }
  struct LossyCase {
    const char* name;
    std::string utf8;
    std::wstring wide;
  };
  // A cut sequence counts as one bad part for as long as its bytes could still begin a valid
  // character. E2 82 is such a beginning and gives one U+FFFD. After E0 the second byte must be A0
  // to BF, so in E0 80 AF the lead stands alone and each trailing byte is bad by itself, which
  // makes three.
  const LossyCase cases[] = {
      {"stray continuation byte", "a\x80" "b", L"a\uFFFDb"},
      {"overlong lead and its trail are two bad parts", "\xC0\xAF", L"\uFFFD\uFFFD"},
      {"overlong three-byte stops at the second byte", "\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "x\xED\xA0\x80y", L"x\uFFFD\uFFFD\uFFFDy"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"cut short at the end is one part", "ab\xE2\x82", L"ab\uFFFD"},
      {"lead followed by ASCII keeps the ASCII", "\xC3" "A", L"\uFFFDA"},
      {"cut four-byte before a good character", "\xF0\x9F\x98\xC3\xA9", L"\uFFFD\u00E9"},
      {"FF byte", "\xFF", L"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToWideLossy(c.utf8), c.wide) << c.name;
  }
}

TEST(Utf8Encoding, RoundTripsEveryValidDecodeCase) {
  for (const auto& c : kDecodeCases) {
    if (!c.wide) continue;
    EXPECT_EQ(WideToUtf8(*c.wide), c.utf8) << c.name;
  }
}

struct EncodeCase {
  const char* name;
  std::wstring wide;
  std::optional<std::string> strict;
  std::string lossy;
};

// The pair D83D DE00 stands for 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, encoded as F0 9F 98 80.
// Elements are wider than 16 bits here, since 0x110000 must fit into one. Where wchar_t is signed,
// -1 lies below the upper limit and needs its own refusal. EF BF BD is U+FFFD in UTF-8.
TEST(Utf8Encoding, PairsUtf16SurrogatesAndRefusesWhatIsNoScalarValue) {
  const EncodeCase cases[] = {
      {"surrogate pair becomes one code point", L"x\xD83D\xDE00y", "x\xF0\x9F\x98\x80y",
       "x\xF0\x9F\x98\x80y"},
      {"lone high surrogate", L"a\xD83D", std::nullopt, "a\xEF\xBF\xBD"},
      {"lone low surrogate", L"\xDE00z", std::nullopt, "\xEF\xBF\xBDz"},
      {"low before high is not a pair", L"\xDE00\xD83D", std::nullopt,
       "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", std::wstring(1, static_cast<wchar_t>(0x110000)), std::nullopt,
       "\xEF\xBF\xBD"},
      {"negative element", std::wstring(1, static_cast<wchar_t>(-1)), std::nullopt,
       "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideToUtf8(c.wide), c.strict) << c.name;
    EXPECT_EQ(WideToUtf8Lossy(c.wide), c.lossy) << c.name;
  }
}

TEST(Utf8Encoding, LossyOutputAlwaysDecodesAgain) {
  std::wstring every_boundary;
  // These values sit at the edges of the one- to four-byte lengths, of the surrogate range and of
  // the code space. D800 and DFFF stand next to each other and so form a pair, U+103FF.
  for (wchar_t c : {0x0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xD800, 0xDFFF, 0xE000, 0xFFFF,
                    0x10000, 0x10FFFF, 0x110000}) {
    every_boundary += c;
  }
  EXPECT_TRUE(Utf8ToWide(WideToUtf8Lossy(every_boundary)).has_value());
}

}  // namespace
