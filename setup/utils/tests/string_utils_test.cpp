/*
 * Checks string helpers by their return values, their out values and the warning lines they log. A
 * LogCapture is set up before the calls whose logging matters, and Take hands over what was logged
 * since the last Take, so the order of calls and Takes is part of the check. Larger groups of
 * inputs sit in tables that a loop walks, with the row's name or input as the failure label. Log
 * texts are compared down to their blanks, so a change of wording in the helpers shows up here.
 */
#include "utils/string_utils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"

namespace {

namespace SU = Norvane::KWZUtils::StringUtils;
using namespace std::string_literals;

// Builds the full text of one expected warning. An empty context still leaves its surrounding
// blanks, so three blanks then stand between "]" and "Exception", and the text ends with a blank
// after the reason.
std::string Line(const char* function, const std::string& context, const std::string& reason) {
  return "[ Norvane::KWZUtils::StringUtils::"s + function + " ]  " + context + " Exception occurred: " +
         reason + " ";
}

TEST(StringConversions, DecodeValidTextAndLogBadUtf8OnceAtWarning) {
  LogCapture log;
  // The literal is split before "e" because a hex escape takes in every hex digit that follows,
  // and \x9Fe would be one escape. The seven bytes decode to five characters.
  EXPECT_EQ(SU::StringToWString("Gr\xC3\xB6\xC3\x9F" "e", ""), L"Gr\u00F6\u00DFe");
  EXPECT_EQ(SU::StringToWString("Gr\xC3\xB6\xC3\x9F" "e", "").size(), 5u);
  EXPECT_TRUE(log.Take().empty());

  // \xC3 opens a two-byte sequence that never gets its second byte, so the whole result is empty
  // rather than a partial text.
  EXPECT_EQ(SU::StringToWString("\xC3", ""), L"");
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{{3, Line("StringToWString", "", "bad conversion")}}));

  // The input stops after two of three bytes. The logged name is StringToWString although the call
  // goes to ToWideString, and the context lands between the bracket and "Exception".
  EXPECT_EQ(SU::ToWideString("\xE2\x82", "job 7"), L"");
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{{3, Line("StringToWString", "job 7", "bad conversion")}}));
}

TEST(StringConversions, EncodeToUtf8AndRefuseLoneSurrogates) {
  LogCapture log;
  // The euro sign takes three bytes in UTF-8 and the character above U+FFFF takes four.
  EXPECT_EQ(SU::WStringToString(L"\u20AC \U0001F600", ""), "\xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(SU::ToNarrowString(L"x"), "x");
  EXPECT_TRUE(log.Take().empty());

  // A surrogate on its own has no UTF-8 form, so the result is empty and one warning is logged.
  // The cast builds the character by value.
  EXPECT_EQ(SU::WStringToString(std::wstring(1, static_cast<wchar_t>(0xD800)), "c"), "");
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{{3, Line("WStringToString", "c", "bad conversion")}}));

  EXPECT_EQ(SU::ToWideString(std::wstring(L"\xD800"), "c"), L"\xD800") << "a wide copy converts nothing";
  EXPECT_TRUE(log.Take().empty());
}

// One row of the number table. Since parse hides the number type behind a text rendering, rows for
// signed, unsigned and floating types fit in one array.
struct ParseCase {
  const char* name;
  std::function<bool(std::string&)> parse;  // answers the result, renders the out value
  bool ok;
  std::string value;   // the out value after the call ("untouched" keeps the sentinel)
  std::string logged;  // the reason in the warning line, or empty for no line
};

// Wraps a typed parse function so that it reports its out value as text. T comes from the sentinel
// and must be the exact type that parse takes by reference, hence 9u for 32-bit unsigned rows and
// std::uint64_t{9} for 64-bit ones.
template <typename T, typename Parse>
std::function<bool(std::string&)> Parser(std::string input, T sentinel, Parse parse) {
  // Captures by copy, because the returned function runs long after Parser's own parameters are
  // gone.
  return [=](std::string& rendered) {
    // Starting from the sentinel shows whether a failed parse wrote to the out value: "abc" as int
    // must leave 99.
    T value = sentinel;
    bool ok = parse(input, value);
    // std::to_string writes a double with six decimals, so 1.5 is expected as "1.500000".
    rendered = std::to_string(value);
    return ok;
  };
}

TEST(NumberParsing, ReadsTheLongestPrefixAndLogsThePinnedTexts) {
  auto to_int = [](const std::string& s, std::int32_t& v) { return SU::StringToInt(s, v, ""); };
  auto to_ulong = [](const std::string& s, std::uint32_t& v) { return SU::StringToUnsignedLong(s, v, ""); };
  auto to_double = [](const std::string& s, double& v) { return SU::StringToDouble(s, v, ""); };
  // This parser takes no context here, and its rows expect success even for bad input: no digits
  // give 0, and an overflow gives the largest 64-bit value, both without a log line.
  auto to_ull = [](const std::string& s, std::uint64_t& v) { return SU::StringToUnsignedLongLong(s, v); };
  // A leading number is enough, so "12abc" gives 12, and empty text gives 0 for int. The limits
  // are tested on both sides: 2147483647 is read, 2147483648 is out of range. For the 32-bit
  // unsigned parser "-1" wraps to 4294967295, while "- 1" has no digit right after its sign and is
  // refused.
  const ParseCase cases[] = {
      {"int empty", Parser("", 99, to_int), true, "0", ""},
      {"int prefix", Parser("12abc", 99, to_int), true, "12", ""},
      {"int blank and sign", Parser(" -7", 99, to_int), true, "-7", ""},
      {"int max", Parser("2147483647", 99, to_int), true, "2147483647", ""},
      {"int min", Parser("-2147483648", 99, to_int), true, "-2147483648", ""},
      {"int no digits", Parser("abc", 99, to_int), false, "99", "invalid stoi argument"},
      {"int too large", Parser("99999999999", 99, to_int), false, "99", "stoi argument out of range"},
      {"int one past max", Parser("2147483648", 99, to_int), false, "99", "stoi argument out of range"},
      {"ulong minus one wraps", Parser("-1", 9u, to_ulong), true, "4294967295", ""},
      {"ulong max", Parser("4294967295", 9u, to_ulong), true, "4294967295", ""},
      {"ulong too large", Parser("4294967296", 9u, to_ulong), false, "9", "stoul argument out of range"},
      {"ulong sign then blank", Parser("- 1", 9u, to_ulong), false, "9", "invalid stoul argument"},
      {"double prefix", Parser("1.5x", 9.0, to_double), true, "1.500000", ""},
      {"double no digits", Parser("x1", 9.0, to_double), false, "9.000000", "invalid stod argument"},
      {"double overflow", Parser("1e999", 9.0, to_double), false, "9.000000", "stod argument out of range"},
      {"ull no digits", Parser("abc", std::uint64_t{9}, to_ull), true, "0", ""},
      {"ull overflow", Parser("99999999999999999999999", std::uint64_t{9}, to_ull), true,
       "18446744073709551615", ""},
  };
  for (const auto& c : cases) {
    // A new capture for each row keeps one row's warnings out of the next row's count.
    LogCapture log;
    std::string value;
    EXPECT_EQ(c.parse(value), c.ok) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
    auto lines = log.Take();
    if (c.logged.empty()) {
      EXPECT_TRUE(lines.empty()) << c.name;
      // Rows that expect silence end here, as there is no lines[0] to look at.
      continue;
    }
    // Must be an ASSERT, since the next checks index lines[0].
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].level, 3) << c.name;
    // The three blanks are those left by an empty context, as in Line, so the check also shows
    // that no context slipped in.
    EXPECT_TRUE(lines[0].text.ends_with("   Exception occurred: " + c.logged + " ")) << c.name << ": "
                                                                                    << lines[0].text;
  }
}

TEST(NumberParsing, FlagsAndDigitTests) {
  const std::pair<const char*, bool> words[] = {{"TRUE", true}, {" true", true}, {"True", true},
                                                {"1", false},   {"yes", false},  {"false", false}};
  // The default passed in is the opposite of the expected answer, so a function that merely
  // returned its default would fail every row.
  for (const auto& [text, expected] : words) EXPECT_EQ(SU::StringToBool(text, !expected), expected) << text;
  // Empty text is the case where the default is the answer, so both defaults are tried.
  EXPECT_TRUE(SU::StringToBool("", true));
  EXPECT_FALSE(SU::StringToBool("", false));

  for (const char* yes : {"7", "10"}) EXPECT_TRUE(SU::IsPositiveInteger(yes)) << yes;
  // Zero, a leading zero, a sign, a trailing letter and empty text all disqualify the input.
  for (const char* no : {"0", "07", "", "1a", "-1"}) EXPECT_FALSE(SU::IsPositiveInteger(no)) << no;
  EXPECT_EQ(SU::ToHexString(255, true), "0xff");
  EXPECT_EQ(SU::ToHexString(0, false), "0");
  std::string text;
  EXPECT_TRUE(SU::BoolToString(false, text));
  EXPECT_EQ(text, "false");
}

// A code without a name, such as 24, becomes its decimal text in GetStatusNameOrCode but raises
// out_of_range in GetStatusName, so callers of the latter must be ready for the exception.
TEST(StatusNames, NameOrDecimalCode) {
  EXPECT_EQ(SU::GetStatusNameOrCode(0), "KWZ_STATUS_SUCCESS");
  EXPECT_EQ(SU::GetStatusNameOrCode(24), "24");
  EXPECT_EQ(SU::GetStatusNameOrCode(-7), "-7");
  EXPECT_EQ(SU::GetStatusName(27), "KWZ_STATUS_USER_CANCELLED");
  EXPECT_THROW(SU::GetStatusName(24), std::out_of_range);
}

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

TEST(Identifiers, UuidIsVersionFourWithTheStandardVariant) {
  const std::string first = SU::GenerateUUID("");
  // 32 hex digits and 4 hyphens. The ASSERT guards the fixed positions read below.
  ASSERT_EQ(first.size(), 36u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(first[i], '-') << i;
    } else {
      EXPECT_TRUE(IsLowerHex(first[i])) << i;
    }
  }
  // Index 14 is the first digit of the third group, which holds the version.
  EXPECT_EQ(first[14], '4');
  // Index 19 opens the fourth group. The standard variant sets its top two bits to 10, which
  // leaves 8, 9, a or b.
  EXPECT_NE(std::string("89ab").find(first[19]), std::string::npos);
  EXPECT_NE(SU::GenerateUUID(""), first);
}

TEST(Identifiers, TraceIdAndRandomHexShapes) {
  EXPECT_EQ(SU::RandomHexString(0), "");
  const std::string trace = SU::GenerateTraceId();
  // "1-", eight characters, a hyphen and 24 hex digits make 35, which puts the second hyphen at
  // index 10 and the last group at 11.
  ASSERT_EQ(trace.size(), 2u + 8 + 1 + 24) << trace;
  EXPECT_EQ(trace.substr(0, 2), "1-");
  EXPECT_EQ(trace[10], '-');
  for (char c : trace.substr(11)) EXPECT_TRUE(IsLowerHex(c)) << trace;
  EXPECT_EQ(SU::BuildDummyId("a", "b"), "Dummy-a-b");
  EXPECT_EQ(SU::BuildSyntheticId("a", "b"), "Synthetic-a-b");
}

// One row of the text table; got is computed while the table is being built, before the loop
// compares anything.
struct TextCase {
  const char* name;
  std::string got;
  std::string expected;
};

// The helpers that edit their argument in place run first, and the table then picks up the edited
// strings. Replacing "a" by "aa" in "aaa" must give six letters: searching the inserted text again
// would never end. An empty search text leaves the string alone.
TEST(TextEditing, QuotingTrimmingAndEscaping) {
  std::string replaced = "aaa";
  SU::ReplaceAll(replaced, "a", "aa");
  std::string unchanged = "abc";
  SU::ReplaceAll(unchanged, "", "x");
  std::string first = "a.b.c";
  SU::ReplaceFirst(first, ".", "::");
  std::string filtered = "a-b c_1\xC3\xA9";
  SU::RemoveDisallowedCharacters(filtered, {'-'});
  // Rows worth knowing before a change: a lone quote counts as already quoted but unquotes to
  // nothing, Trim removes quotes as well as white space, and the filter drops the blank, the
  // underscore and both bytes of the accented letter while keeping the listed "-".
  const TextCase cases[] = {
      {"quote empty", SU::QuoteString("", ""), ""},
      {"quote text", SU::QuoteString("a b", ""), "\"a b\""},
      {"quote quoted", SU::QuoteString("\"x\"", ""), "\"x\""},
      {"quote single quote", SU::QuoteString("\"", ""), "\""},
      {"quote argument strips inner quotes", SU::QuoteArgument("say \"hi\"", ""), "\"say hi\""},
      {"quote argument of only quotes", SU::QuoteArgument("\"\"", ""), ""},
      {"unquote pair", SU::UnquoteString("\"\""), ""},
      {"unquote single quote", SU::UnquoteString("\""), ""},
      {"unquote open only", SU::UnquoteString("\"a"), "\"a"},
      {"remove quotes", SU::RemoveDoubleQuotes("a\"b\"c"), "abc"},
      {"trim", SU::Trim(" \"x\" \n"), "x"},
      {"trim only quotes", SU::Trim("\"\""), ""},
      {"trim keeps inner", SU::Trim("\ta b\f"), "a b"},
      {"escape quotes", SU::EscapeDoubleQuotes("a\"b"), "a\\\"b"},
      {"unescape", SU::UnescapeQuotedString("\\\"x y\\\""), "x y"},
      {"unescape only the pair", SU::UnescapeQuotedString("\\\""), ""},
      {"unescape not wrapped", SU::UnescapeQuotedString("\\\"x"), "\\\"x"},
      {"replace all never re-searches", replaced, "aaaaaa"},
      {"replace all empty search", unchanged, "abc"},
      {"replace first", first, "a::b.c"},
      {"remove disallowed", filtered, "a-bc1"},
      {"capitalize", SU::CapitalizeFirst("abc"), "Abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  // There is no first character to change, so empty input raises instead of coming back empty.
  EXPECT_THROW(SU::CapitalizeFirst(""), std::out_of_range);
}

TEST(TextEditing, WideQuotingAndWhitespace) {
  EXPECT_EQ(SU::QuoteIfContainsSpace(L"a\tb"), L"\"a\tb\"");
  EXPECT_EQ(SU::QuoteIfContainsSpace(L"ab"), L"ab");
  EXPECT_FALSE(SU::ContainsWhitespace(L"a\u00A0b\u2003c")) << "only the C locale's white space counts";
  EXPECT_EQ(SU::UnquoteString(std::wstring(L"\"\u00E9\""), ""), L"\u00E9");
  EXPECT_EQ(SU::QuoteArgument(std::wstring(L"\"a\" b"), ""), L"\"a b\"");
  std::wstring wide = L"x--x";
  // Each of the two hyphens becomes two, giving four; inserted hyphens are not searched again.
  SU::ReplaceAll(wide, std::wstring(L"-"), std::wstring(L"--"));
  EXPECT_EQ(wide, L"x----x");
  EXPECT_TRUE(SU::ContainsAny({"zz", ""}, "abc")) << "an empty entry always matches";
  EXPECT_FALSE(SU::ContainsAny({}, "abc"));
  EXPECT_TRUE(SU::ContainsAny({"q", "bc"}, "abc"));
}

TEST(CommandLines, SplitAtBlanksWithQuotedRunsAndJoinBack) {
  using Args = std::vector<std::wstring>;
  // Each blank outside quotes ends an argument, so two in a row, or one at the start, give an
  // empty argument. Quotes stay in the argument, and an unclosed quote runs to the end of the
  // line. In the row with z right after the closing quote, z is absent from the result and an
  // empty argument stands before w.
  const std::pair<std::wstring, Args> cases[] = {
      {L"", {}},
      {L"a  b", {L"a", L"", L"b"}},
      {L" a", {L"", L"a"}},
      {L"a \"b c\" d", {L"a", L"\"b c\"", L"d"}},
      {L"\"x y\"z w", {L"\"x y\"", L"", L"w"}},
      {L"\"x\"", {L"\"x\""}},
      {L"a \"b c", {L"a", L"\"b c"}},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(SU::SplitCommandLine(line), expected) << line.size();

  // Joining adds one blank between arguments and no quotes, so an argument with a blank inside
  // would split into two again.
  EXPECT_EQ(SU::JoinArguments({L"a b"}), L"a b");
  EXPECT_EQ(SU::JoinArguments({L"a", L"", L"c"}), L"a  c");
  EXPECT_EQ(SU::JoinArguments({}), L"");
}

TEST(Base64, RoundTripsEveryLengthModuloThreeAndRefusesForeignCharacters) {
  EXPECT_EQ(SU::Base64Encode("foob"), "Zm9vYg==");
  EXPECT_EQ(SU::Base64Encode(""), "");
  // The s suffix keeps the literal's length, so the last text keeps its leading zero byte. Lengths
  // 0 to 5 cover no padding, two "=" and one "=".
  for (const std::string& text : {""s, "f"s, "fo"s, "foo"s, "foob"s, "fooba"s, "\x00\xFF\x7F"s}) {
    const std::string encoded = SU::Base64Encode(text);
    EXPECT_EQ(encoded.size() % 4, 0u) << text;
    EXPECT_EQ(SU::Base64Decode(encoded), text) << encoded;
  }
  EXPECT_ANY_THROW(SU::Base64Decode("Zm9v!g=="));
  // Lengths 1, 2, 3 and 5 are not whole groups of four, so missing padding is refused rather than
  // filled in.
  for (const char* partial : {"Q", "QQ", "QQQ", "Zm9vY"}) EXPECT_THROW(SU::Base64Decode(partial), std::invalid_argument) << partial;
}

TEST(Dates, CurrentDateIsEightDigits) {
  const std::string date = SU::GetCurrentDate();
  EXPECT_TRUE(SU::IsDigitsOnly(date) && date.size() == 8) << date;
  // A date that starts with its year begins with "20" from 2000 through 2099.
  EXPECT_EQ(date.substr(0, 2), "20");
}

}  // namespace
