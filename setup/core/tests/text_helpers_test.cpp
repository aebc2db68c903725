// The setup services' text helpers: version-text order, display quoting and
// the lenient wide-to-UTF-8 conversion.
#include <string>

#include <gtest/gtest.h>

#include "core/bs_setup.h"

namespace {

TEST(VersionTexts, CompareAsDecimalNumbersPartByPart) {
  const struct {
    const char* a;
    const char* b;
    int order;
  } rows[] = {
      {"1.2.3", "1.2.3", 0},
      {"1.10", "1.9", 1},
      {"2", "2.0.0.0", 0},
      {"2", "2.0.1", -1},
      {"01.002", "1.2", 0},
      {"", "0", 0},
      {"1.2beta", "1.2", 0},
      {"1.x", "1.0", 0},
      // Parts longer than any integer type still compare by value.
      {"1.99999999999999999999999", "1.100000000000000000000000", -1},
      {"3.4294967296", "3.4294967295", 1},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(BS_Setup::CompareVersionTexts(row.a, row.b), row.order) << row.a << " vs " << row.b;
    EXPECT_EQ(BS_Setup::CompareVersionTexts(row.b, row.a), -row.order) << row.b << " vs " << row.a;
  }
}

TEST(QuoteArgument, TrimsAndQuotesTextsWithBlanks) {
  const struct {
    std::wstring text;
    std::string quoted;
  } rows[] = {
      {L"", ""},
      {L"plain", "plain"},
      {L"two words", "\"two words\""},
      {L"\t padded \t", "padded"},
      {L"  padded words ", "\"padded words\""},
      {L"\"already quoted\"", "\"already quoted\""},
      {L"   ", ""},
      {L"caf\u00E9 cr\u00E8me", "\"caf\xC3\xA9 cr\xC3\xA8me\""},
  };
  for (const auto& row : rows) EXPECT_EQ(BS_Setup::QuoteArgument(row.text), row.quoted) << row.quoted;
}

TEST(WideToUtf8, KeepsCharactersAndPairsAndSkipsWhatIsNoCharacter) {
  const struct {
    const char* name;
    std::wstring wide;
    std::string utf8;
  } rows[] = {
      {"valid", L"a\u00E9\U0001F600", "a\xC3\xA9\xF0\x9F\x98\x80"},
      {"a surrogate pair is its character", std::wstring{L'x', wchar_t(0xD83D), wchar_t(0xDE00)},
       "x\xF0\x9F\x98\x80"},
      {"an unpaired high surrogate", std::wstring{L'a', wchar_t(0xD800), L'b'}, "ab"},
      {"an unpaired low surrogate", std::wstring{wchar_t(0xDC00), L'c'}, "c"},
      {"above U+10FFFF", std::wstring{L'd', wchar_t(0x110000)}, "d"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(BS_Setup::WideToUtf8(row.wide), row.utf8) << row.name;
  }
  EXPECT_EQ(BS_Setup::Utf8ToWide(BS_Setup::WideToUtf8(L"round \u20AC trip")), L"round \u20AC trip");
}

}  // namespace
