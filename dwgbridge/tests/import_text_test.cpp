#include "import_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dwgbridge {
namespace {

std::string traceOf(const std::u16string& text) {
  std::string ascii;
  for (const char16_t c : text) ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return ascii;
}

TEST(TextCodes, AreRemovedOrReplacedPassByPass) {
  const struct {
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      // symbols
      {u"45%%d", u"45\u00B0"},
      {u"%%c100 mm", u"\u00D8100 mm"},
      {u"50%%p2", u"50\u00B12"},
      {u"%%C%%D%%P", u"\u00D8\u00B0\u00B1"},
      // escaped characters, and braces they leave behind
      {u"a\\~b", u"a b"},
      {u"a\\{x\\}", u"ax"},
      {u"\\{x\\}", u"{x"},
      // toggles
      {u"\\Ounder\\oline", u"underline"},
      {u"%%uA%%u", u"A"},
      {u"\\Lone\\l %%Otwo%%o", u"one two"},
      // codes with an argument up to ";"
      {u"\\fArial|b1;Bold", u"Bold"},
      {u"\\H2.5x;big", u"big"},
      {u"\\C1;red\\C2", u"red\\C2"},
      {u"\\pxqc;\\pxi-1;\\pxt4;text", u"text"},
      {u"\\A1;\\Q15;\\T1.1;\\W0.8;\\S1^2;x", u"x"},
      // Unicode escapes: "\U+" and four hexadecimal digits, nothing else
      {u"\\U+00B0", u"\u00B0"},
      {u"\\U+00b1\\U+00B0C", u"\u00B1\u00B0C"},
      {u"\\U+0000x", u"x"},
      {u"C:\\Users\\Ulrich", u"C:\\Users\\Ulrich"},
      {u"\\U+00B", u"\\U+00B"},
      {u"\\U+12G4", u"\\U+12G4"},
      {u"\\U+\\U+00B0", u"\\U+\u00B0"},
      // grouping braces
      {u"x{{y", u"x{y"},
      {u"a{b}c", u"abc"},
      {u"{a}", u"{a"},
      // paragraph breaks stay for the split
      {u"line1\\Pline2", u"line1\\Pline2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(traceOf(c.text));
    EXPECT_EQ(cleanTextCodes(c.text), c.expected);
  }
}

TEST(TextParagraphs, SplitAtEachBreakKeepingInnerEmptyLinesButNotATrailingOne) {
  const struct {
    std::u16string text;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"line1\\Pline2", {u"line1", u"line2"}},
      {u"abc\\P", {u"abc"}},
      {u"\\Pabc", {u"", u"abc"}},
      {u"a\\P\\Pb", {u"a", u"", u"b"}},
      {u"\\P", {u""}},
      {u"plain", {u"plain"}},
      {u"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(traceOf(c.text));
    EXPECT_EQ(splitParagraphs(c.text), c.lines);
  }
}

}  // namespace
}  // namespace dwgbridge
