#include "leading_number.h"

#include <gtest/gtest.h>

#include <string>

namespace dwgbridge {
namespace {

TEST(LeadingNumber, ReadsTheDecimalNumberATextStartsWith) {
  const struct {
    std::u16string text;
    double expected;
  } cases[] = {
      {u"100", 100.0},     {u"12.5 mm", 12.5},   {u"  -3e2x", -300.0}, {u"\t+7", 7.0},  {u".5", 0.5},
      {u"5.", 5.0},        {u"1e", 1.0},         {u"1.2.3", 1.2},      {u"+-7", 0.0},   {u"-+7", 0.0},
      {u"-", 0.0},         {u"", 0.0},           {u"abc", 0.0},        {u"x12", 0.0},   {u"1e999", 0.0},
      {u"inf", 0.0},       {u"nan", 0.0},        {u"0x10", 0.0},       {u"\u0661", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_DOUBLE_EQ(leadingNumber(std::u16string_view(c.text)), c.expected);
  }
}

TEST(LeadingNumber, StopsAtWideCharactersThatOnlyLookLikeDigitsWhenNarrowed) {
  // U+10030 would be '0' if its upper bits were dropped.
  EXPECT_DOUBLE_EQ(leadingNumber(std::wstring_view(L"4\U00010030")), 4.0);
  EXPECT_DOUBLE_EQ(leadingNumber(std::wstring_view(L"2.5")), 2.5);
}

}  // namespace
}  // namespace dwgbridge
