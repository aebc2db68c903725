/*
 * Checks how cleanTextCodes strips or translates the formatting codes in UTF-16 text, and how
 * splitParagraphs cuts text at "\P". A table of texts with literal results is run first against
 * the cleaning and then against a slow model of it in the namespace reference. The same model
 * judges 50,000 generated texts, so a change to a cleaning rule has to be made in the model and
 * the table as well. Long repetitive texts are compared with fixed results only, because the model
 * restarts its searches too often for them.
 */
#include "import_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace dwgbridge {
namespace {

// Failure traces need narrow characters, so anything beyond ASCII becomes "?"; two texts that
// differ only there give the same trace.
std::string traceOf(const std::u16string& text) {
  std::string ascii;
  for (const char16_t c : text) ascii.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return ascii;
}

// The cleaning rules written the plain way, each pass finding codes from
// the start of the text again after every change: the reference the
// cleaning must agree with on every text.
namespace reference {

struct Replacement {
  std::u16string_view code;
  std::u16string_view by;
};

// In each pair the code removed first in a round comes first. The pairs are worked through in this
// order, each until none of its codes is left.
constexpr std::u16string_view kTogglePairs[][2] = {
    {u"\\O", u"\\o"}, {u"%%O", u"%%o"}, {u"\\L", u"\\l"}, {u"%%U", u"%%u"}};
// The order decides the result when codes nest: in "\F\C;x" the "\C;" goes first, which leaves
// "\Fx" without a semicolon, whereas taking "\F" first would leave "x".
constexpr std::u16string_view kArgumentCodes[] = {u"\\C", u"\\F", u"\\f", u"\\H", u"\\S",
                                                  u"\\T", u"\\Q", u"\\A", u"\\W", u"\\px"};
constexpr Replacement kSymbols[] = {{u"%%c", u"\u00D8"}, {u"%%C", u"\u00D8"}, {u"%%d", u"\u00B0"},
                                    {u"%%D", u"\u00B0"}, {u"%%p", u"\u00B1"}, {u"%%P", u"\u00B1"},
                                    {u"\\~", u" "},      {u"\\{", u"{"},      {u"\\}", u"}"}};

// A round erases the first opening code, then the first closing code at or after that spot. With
// no opening code left, closing codes are sought from the start, so stray ones go too.
// "\Ounder\oline" becomes "under\oline", then "underline", and a further round that finds neither
// ends the loop.
void removeToggles(std::u16string& text) {
  for (const auto& pair : kTogglePairs) {
    for (;;) {
      const std::size_t upper = text.find(pair[0]);
      if (upper != std::u16string::npos) text.erase(upper, pair[0].size());
      const std::size_t lower = text.find(pair[1], upper == std::u16string::npos ? 0 : upper);
      if (lower != std::u16string::npos) text.erase(lower, pair[1].size());
      if (upper == std::u16string::npos && lower == std::u16string::npos) break;
    }
  }
}

void removeArgumentCodes(std::u16string& text) {
  for (const std::u16string_view code : kArgumentCodes) {
    for (;;) {
      const std::size_t at = text.find(code);
      if (at == std::u16string::npos) break;
      const std::size_t end = text.find(u';', at);
      // If the first occurrence has no semicolon after it, no later one has either, so the pass
      // for this code can stop. In "\C1;red\C2" the first four characters go and "\C2" stays.
      if (end == std::u16string::npos) break;
      text.erase(at, end - at + 1);
    }
  }
}

void replaceSymbols(std::u16string& text) {
  for (const Replacement& symbol : kSymbols) {
    // Searching from the start catches a code formed by the replacement itself: two backslashes
    // and "{" become "\{", then "{". Every replacement is shorter than its code, so the loop ends.
    for (std::size_t at = text.find(symbol.code); at != std::u16string::npos; at = text.find(symbol.code))
      text.replace(at, symbol.code.size(), symbol.by);
  }
}

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

void replaceUnicodeEscapes(std::u16string& text) {
  constexpr std::u16string_view kEscape = u"\\U+";
  constexpr std::size_t kDigits = 4;
  std::size_t from = 0;
  // Unlike the passes before it, this one only moves forward, so decoded characters are not read
  // again as part of an escape.
  for (std::size_t at = text.find(kEscape); at != std::u16string::npos; at = text.find(kEscape, from)) {
    const std::size_t digitsAt = at + kEscape.size();
    unsigned code = 0;
    std::size_t digits = 0;
    for (; digits < kDigits && digitsAt + digits < text.size(); ++digits) {
      const int digit = hexDigit(text[digitsAt + digits]);
      if (digit < 0) break;
      code = code * 16 + static_cast<unsigned>(digit);
    }
    // Too few digits leave the text as it is and resume one character on, so in "\U+\U+00B0" the
    // second escape is still found.
    if (digits < kDigits) {
      from = at + 1;
      continue;
    }
    text.erase(at, kEscape.size() + kDigits);
    // Code zero inserts nothing, which keeps null characters out of the result.
    if (code != 0) text.insert(at, 1, static_cast<char16_t>(code));
    // Stepping over the inserted character matters when it is a backslash: "\U+005CU+00B0" becomes
    // "\U+00B0" and stays so.
    from = code != 0 ? at + 1 : at;
  }
}

void removeBraces(std::u16string& text) {
  for (const char16_t brace : {u'{', u'}'}) {
    // Starting at 1 keeps a brace that opens the text, so "{a}" gives "{a".
    std::size_t from = 1;
    for (std::size_t at = text.find(brace, from); at != std::u16string::npos; at = text.find(brace, from)) {
      text.erase(at, 1);
      // After an erasure, a same brace now standing at that place is skipped and kept: "x{{y"
      // gives "x{y", while "a{b}c" loses both braces.
      from = at < text.size() && text[at] == brace ? at + 1 : at;
    }
  }
}

// The order of the passes shows in the result. Braces go last, so those set free by "\{" or
// decoded from an escape are removed too: "a\{x\}" becomes "a{x}", then "ax".
std::u16string cleanTextCodes(std::u16string text) {
  removeToggles(text);
  removeArgumentCodes(text);
  replaceSymbols(text);
  replaceUnicodeEscapes(text);
  removeBraces(text);
  return text;
}

}  // namespace reference

struct TextCodesCase {
  std::u16string text;
  std::u16string expected;
};

const TextCodesCase kTextCodesCases[] = {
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

TEST(TextCodes, AreRemovedOrReplacedPassByPass) {
  for (const TextCodesCase& c : kTextCodesCases) {
    SCOPED_TRACE(traceOf(c.text));
    EXPECT_EQ(cleanTextCodes(c.text), c.expected);
  }
}

// The table goes through the model first, so an error in the model shows on small readable texts
// as well as on random ones.
TEST(TextCodes, CleaningAgreesWithThePlainRulesOnEveryText) {
  for (const TextCodesCase& c : kTextCodesCases) {
    SCOPED_TRACE(traceOf(c.text));
    EXPECT_EQ(cleanTextCodes(c.text), reference::cleanTextCodes(c.text));
  }
  // Texts of the characters the codes are made of, and texts of whole
  // codes and their pieces, so codes meet, nest and form anew.
  constexpr std::u16string_view kCharacters = u"\\%OoLlUuCFfHSTQAWpx;cdP~{}+0Ba ";
  // Random single characters seldom line up into a whole code, so these pieces make complete, cut
  // and adjoining codes frequent.
  const std::vector<std::u16string> pieces = {
      u"\\",  u"%%",   u"\\O",  u"\\o",  u"%%O",    u"%%o", u"\\L", u"\\l", u"%%U", u"%%u", u"\\C", u"\\px",
      u"\\p", u";",    u"%%c",  u"%%d",  u"%%P",    u"\\~", u"\\{", u"\\}", u"{",   u"}",   u"{{",  u"}}",
      u"\\U", u"\\U+", u"00B0", u"0000", u"\\U+00", u"a",   u"B",   u"0",   u"x",   u"P",   u"\\P", u" "};
  // The fixed seed repeats the same texts from run to run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20261217);
  // Zero is included, so empty texts are tried. The length counts characters for one kind and
  // pieces for the other, whose texts can reach 120 characters.
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> character(0, kCharacters.size() - 1);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  constexpr int kTextsOfEachKind = 25000;
  for (int n = 0; n < kTextsOfEachKind; ++n) {
    std::u16string ofCharacters;
    std::u16string ofPieces;
    for (std::size_t i = length(random); i > 0; --i) ofCharacters.push_back(kCharacters[character(random)]);
    for (std::size_t i = length(random); i > 0; --i) ofPieces += pieces[piece(random)];
    for (const std::u16string& text : {ofCharacters, ofPieces}) {
      SCOPED_TRACE(traceOf(text));
      // A fatal check stops at the first text that differs, rather than reporting up to 50,000 of
      // them.
      ASSERT_EQ(cleanTextCodes(text), reference::cleanTextCodes(text));
    }
  }
}

std::u16string repeated(std::u16string_view text, std::size_t times) {
  std::u16string whole;
  for (std::size_t i = 0; i < times; ++i) whole += text;
  return whole;
}

// Each run is about 300,000 characters: the plain rules would take minutes
// over them, going back to the start after every code.
TEST(TextCodes, LongRunsOfCodesAreCleanedLikeShortOnes) {
  // Each text repeats a case where starting over is costly. With the single semicolon, the first
  // "\C" reaches to the end of the run, so one erasure takes all 100,000 codes.
  const struct {
    const char* name;
    std::u16string text;
    std::u16string expected;
  } cases[] = {
      {"degree signs", repeated(u"%%d", 100000), repeated(u"\u00B0", 100000)},
      {"single braces", repeated(u"a{", 150000), repeated(u"a", 150000)},
      {"doubled braces", repeated(u"x{{", 100000), repeated(u"x{", 100000)},
      {"escaped brace after backslashes", repeated(u"\\", 300000) + u"{", u"{"},
      {"toggles", repeated(u"\\Oa\\o", 60000), repeated(u"a", 60000)},
      {"argument codes up to one semicolon", repeated(u"\\C1", 100000) + u";x", u"x"},
      {"Unicode escapes", repeated(u"\\U+0041", 45000), repeated(u"A", 45000)},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanTextCodes(c.text), c.expected) << c.name;
}

// A break ends a line rather than merely separating two: "abc\P" is one line and "\P" is one empty
// line, while empty text has no lines at all.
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
