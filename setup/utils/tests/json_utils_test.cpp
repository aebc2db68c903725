/*
 * Checks the JsonUtils helpers built on JsonCpp: parsing and writing, reading single values as
 * text or numbers, reshaping values, and conversion to and from string containers. Most tests walk
 * a table of cases in one loop and stream the case name into the failure message, so a failing row
 * names itself. The file tests derive from one fixture that holds a folder and a log capture, and
 * they judge a call by its result, by what is left on disk and by the warnings it logged. A few
 * tests change state of the whole process for part of their body, namely the umask, the file-size
 * limit and the global locale, so the order of their steps matters.
 */
#include "utils/json_utils.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <clocale>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <locale>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "logging/log_sink.h"
#include "log_capture.h"
#include "testkit/scoped_settings.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"
#include "utils/string_utils.h"

namespace {

using testkit::ReadFile;

namespace fs = std::filesystem;
namespace JsonUtils = Norvane::KWZUtils::JsonUtils;
using Norvane::KWZUtils::StringUtils::StringToWString;

// Values written as JSON text, so a table row reads like the document it stands for.
Json::Value Parsed(const std::string& text) {
  Json::Value value;
  std::string errors;
  std::istringstream stream(text);
  if (!Json::parseFromStream(Json::CharReaderBuilder(), stream, &value, &errors)) {
    // ADD_FAILURE marks the test as failed but lets it run on. The ASSERT macros return without a
    // value and so cannot be used in a function that returns one.
    ADD_FAILURE() << "bad test JSON " << text << ": " << errors;
  }
  return value;
}

// The helpers under test take wide paths, while path.native() holds narrow bytes on POSIX.
std::wstring Wide(const fs::path& path) { return StringToWString(path.native(), ""); }

// The order of directory_iterator is unspecified, so comparing the result with a fixed list is
// sound only while at most one entry is expected. The write tests use it to show that nothing but
// the target file is left in the folder.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// Captures the lines of the sink road for the duration of a test.
class JsonLogging : public ::testing::Test {
 protected:
  // Refers to the lines held by log_. Loops that check one case at a time call log_.Take() between
  // cases, so that lines of an earlier case are not counted again.
  const std::vector<LoggedLine>& lines() const { return log_.lines(); }
  LogCapture log_;
};

// --- Parsing and writing -------------------------------------------------------

TEST(JsonParseString, AcceptsOnlyAnArrayOrObjectRoot) {
  // accepted is the expected return value, parses tells whether the error text stays empty. The
  // two differ for a scalar root: 42 is valid JSON, so there is no error text, yet the call
  // returns false.
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
    bool parses;
  };
  // The row of 5000 open brackets goes past the nesting limit of the JsonCpp reader, which reports
  // this by throwing. The helper has to turn that into false with an error text instead of letting
  // the exception out.
  const Case cases[] = {
      {"array", "[1]", true, true},
      {"empty object", "{}", true, true},
      {"comment before the root", "// note\n{\"a\":1}", true, true},
      {"text after the root is ignored", "[1] tail", true, true},
      {"number", "42", false, true},
      {"quoted string", "\"x\"", false, true},
      {"empty text", "", false, false},
      {"cut short", "{\"a\":", false, false},
      {"nesting beyond the reader's stack limit", std::string(5000, '['), false, false},
  };
  for (const Case& c : cases) {
    Json::Value value;
    std::string errors;
    EXPECT_EQ(JsonUtils::ParseJsonString(c.text, value, errors), c.accepted) << c.name;
    EXPECT_EQ(errors.empty(), c.parses) << c.name << ": " << errors;
  }
}

// A false return does not mean that the value is untouched. With a scalar root the parsed scalar
// stays in it, and the empty error text tells this apart from a real parse error.
TEST(JsonParseString, LeavesAScalarRootInTheValue) {
  Json::Value value;
  std::string errors;
  ASSERT_FALSE(JsonUtils::ParseJsonString("42", value, errors));
  EXPECT_EQ(value, Json::Value(42));
}

TEST(JsonStringToJson, KeepsArraysAndObjectsAndWrapsEverythingElseAsText) {
  struct Case {
    const char* name;
    std::string text;
    Json::Value expected;
  };
  // Json::Value equality compares the types too, so the row for 42 proves that the result is the
  // text "42" and not the number. Only array and object roots come back as parsed JSON; a parse
  // failure gives the original text unchanged, without an error.
  const Case cases[] = {
      {"plain text", "abc", Json::Value("abc")},
      {"object", R"({"a":{"b":[1,2]}})", Parsed(R"({"a":{"b":[1,2]}})")},
      {"array", "[true]", Parsed("[true]")},
      {"number stays text", "42", Json::Value("42")},
      {"broken JSON stays text", "{\"a\":", Json::Value("{\"a\":")},
      {"empty text is null", "", Json::Value()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonUtils::StringToJson(c.text, ""), c.expected) << c.name;
  }
}

TEST(JsonStringToJson, WideTextIsConvertedFirstAndEmptyGivesAnEmptyString) {
  // Here the wide form differs from the narrow one, which gives null for empty text.
  // Json::Value(Json::stringValue) is a string of length 0 and does not equal null.
  EXPECT_EQ(JsonUtils::WStringToJson(L"", ""), Json::Value(Json::stringValue));
  EXPECT_EQ(JsonUtils::WStringToJson(L"caf\u00E9", ""), Json::Value("caf\xC3\xA9"));
  // The text is converted to UTF-8 before it is parsed, so a wide object becomes a JSON object too
  // and the single code point U+1F600 arrives as four bytes.
  EXPECT_EQ(JsonUtils::WStringToJson(L"{\"k\":\"\U0001F600\"}", ""), Parsed("{\"k\":\"\xF0\x9F\x98\x80\"}"));
}

TEST(JsonToString, WritesCompactTextWithMembersInNameOrderAndAsciiOnly) {
  struct Case {
    const char* name;
    Json::Value value;
    std::string expected;
  };
  // The members are set in the order b, a on purpose; JsonCpp keeps the members of an object
  // sorted by name, so a is written first.
  Json::Value unordered(Json::objectValue);
  unordered["b"] = 1;
  unordered["a"] = "x";
  // Code points above U+FFFF are written as a surrogate pair: U+1F600 less 0x10000 is 0xF600,
  // whose upper ten bits 0x3D give d83d and whose lower ten bits 0x200 give de00. Null is the
  // empty text only as the root; inside a container it is written as null, as the second row
  // shows.
  const Case cases[] = {
      {"members sorted, no blanks", unordered, R"({"a":"x","b":1})"},
      {"nested containers", Parsed(R"([1, [ ], {"k" : [null, false]}])"), R"([1,[],{"k":[null,false]}])"},
      {"non-ASCII as \\u escapes", Json::Value("caf\xC3\xA9 \xF0\x9F\x98\x80"),
       R"("caf\u00e9 \ud83d\ude00")"},
      {"reals with 17 significant digits", Json::Value(0.1), "0.10000000000000001"},
      {"scalar string", Json::Value("x"), "\"x\""},
      {"null is the empty text", Json::Value(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonUtils::JsonToString(c.value), c.expected) << c.name;
  }
}

// The test framework builds a new fixture object for each test, so the capture and the folder are
// not shared between tests.
class JsonFiles : public JsonLogging {
 protected:
  testkit::TempDir folder_;
};

TEST_F(JsonFiles, ParseJsonOfAMissingFileIsNullAndSilent) {
  // A missing file counts as an ordinary state: the result is null and no warning is logged,
  // unlike a file that exists but cannot be parsed or is not a regular file.
  EXPECT_EQ(JsonUtils::ParseJson(Wide(folder_.path() / "missing.json"), "ctx"), Json::Value());
  EXPECT_TRUE(lines().empty());
}

TEST_F(JsonFiles, ParseJsonReadsAFileWithANonAsciiName) {
  // The file is created under its UTF-8 name and opened through the wide form, so the name has to
  // survive the way to wide text and back byte for byte.
  fs::path file = folder_.WriteFile("caf\xC3\xA9.json", R"({"a":[1,"\u00e9"]})");
  EXPECT_EQ(JsonUtils::ParseJson(Wide(file), "ctx"), Parsed(R"({"a":[1,"\u00e9"]})"));
  EXPECT_TRUE(lines().empty());
}

TEST_F(JsonFiles, ParseJsonLogsThePathOfAnInvalidFileAndKeepsWhatWasRead) {
  fs::path file = folder_.WriteFile("broken.json", R"({"a":1,"b":)");
  // The text ends right after "b":, when the reader has already stored a. ParseJson returns that
  // partial value, so the warning is the only sign the caller gets that the file was invalid.
  Json::Value value = JsonUtils::ParseJson(Wide(file), "ctx");

  EXPECT_EQ(value["a"], Json::Value(1));
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].level, Norvane::kLogWarning);
  EXPECT_EQ(lines()[0].text,
            "[ Norvane::KWZUtils::JsonUtils::ParseJson ]  ctx failed to parse json: " + file.string() + " ");
}

// Opening some special files can block, for instance a pipe that has no writer. ParseJson must
// therefore turn them down before it reads, or this test would hang rather than fail.
TEST_F(JsonFiles, ParseJsonRefusesAtOnceWhatIsNoRegularFile) {
  const testkit::SpecialFiles special(folder_.path(), "settings");
  ASSERT_TRUE(special.ready());
  for (const auto& entry : special.entries()) {
    EXPECT_EQ(JsonUtils::ParseJson(Wide(entry.path), "ctx"), Json::Value()) << entry.name;
    // Take() hands over the captured lines and leaves none behind, so each entry is compared with
    // exactly one warning. The reason in the middle of the text depends on the kind of file and
    // comes from the entry.
    EXPECT_EQ(log_.Take(), (std::vector<LoggedLine>{{Norvane::kLogWarning,
                                                     "[ Norvane::KWZUtils::JsonUtils::ParseJson ]  ctx refused to "
                                                     "read json: " + entry.path.string() + " " + entry.refusal + " "}}))
        << entry.name;
  }
}

TEST_F(JsonFiles, SetJsonPropertyValueReplacesTheWholeContent) {
  fs::path file = folder_.WriteFile("config.json", R"({"old":1,"other":{"x":2}})");

  // The call does not merge into the existing object: old and other are gone afterwards and the
  // file holds an object with the one given member.
  ASSERT_TRUE(JsonUtils::SetJsonPropertyValue(Wide(file), "name", "v\xC3\xA9", "ctx"));

  // The file gets the indented form, with a tab per level, blanks around the colon and no line
  // break at the end, while JsonToString writes the compact form. Non-ASCII text is escaped in
  // both.
  EXPECT_EQ(ReadFile(file), "{\n\t\"name\" : \"v\\u00e9\"\n}");
  // Any file used on the way to the new content must be gone once the call has succeeded.
  EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{"config.json"});
  EXPECT_TRUE(lines().empty());
}

TEST_F(JsonFiles, SetJsonPropertyValueCreatesMissingFolders) {
  fs::path file = folder_.path() / "a" / "b" / "new.json";
  // Neither a nor b exists yet, so more than one level of folders has to be made.
  ASSERT_TRUE(JsonUtils::SetJsonPropertyValue(Wide(file), "k", "v", ""));
  EXPECT_EQ(JsonUtils::ParseJson(Wide(file), ""), Parsed(R"({"k":"v"})"));
}

TEST_F(JsonFiles, SetJsonPropertyValueKeepsPermissionsButNeverGroupOrWorldWrite) {
  struct Case {
    const char* name;
    bool exists;
    fs::perms before;
    fs::perms after;
  };
  using fs::perms;
  // In octal the rows expect 0644 for a new file, 0600 kept as 0600, and 0777 cut to 0755, which
  // is the old mode without the bits 0022. Owner and execute bits of an existing file are carried
  // over.
  const Case cases[] = {
      {"new file", false, perms::none,
       perms::owner_read | perms::owner_write | perms::group_read | perms::others_read},
      {"private file stays private", true, perms::owner_read | perms::owner_write,
       perms::owner_read | perms::owner_write},
      {"writable by all loses group and world write", true, perms::all,
       perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec},
  };
  const mode_t umask_before = ::umask(0);  // the file's mode must not depend on the caller's umask
  for (const Case& c : cases) {
    fs::path file = folder_.path() / "perms.json";
    // Each case starts without the file left by the one before, or the mode of that file would be
    // taken over. Removing a file that does not exist is no error here.
    fs::remove(file);
    if (c.exists) {
      folder_.WriteFile("perms.json", "{}");
      fs::permissions(file, c.before);
    }
    // The checks in this loop are EXPECT and not ASSERT, since leaving the test early would skip
    // the line after the loop that restores the umask for the rest of the process.
    EXPECT_TRUE(JsonUtils::SetJsonPropertyValue(Wide(file), "k", "v", "")) << c.name;
    EXPECT_EQ(fs::status(file).permissions(), c.after) << c.name;
  }
  ::umask(umask_before);
}

TEST_F(JsonFiles, SetJsonPropertyValueFailsWhenTheFolderCannotBeMade) {
  // A regular file stands where a folder is needed, so creating the folder fails whatever rights
  // the user running the test has.
  folder_.WriteFile("plain", "not a folder");
  fs::path file = folder_.path() / "plain" / "config.json";

  EXPECT_FALSE(JsonUtils::SetJsonPropertyValue(Wide(file), "k", "v", "ctx"));

  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].level, Norvane::kLogWarning);
  const std::string expected_start =
      "[ Norvane::KWZUtils::JsonUtils::SetJsonPropertyValue ]  ctx Exception occured filesystem error: ";
  // rfind with start position 0 can match only at the front, which makes this a prefix test. The
  // rest of the message comes from the standard library and names the path, so it is not compared.
  EXPECT_EQ(lines()[0].text.rfind(expected_start, 0), 0u) << lines()[0].text;
  EXPECT_EQ(ReadFile(folder_.path() / "plain"), "not a folder");
}

// A file-size limit makes the write fail part way, as a full disk would.
TEST_F(JsonFiles, SetJsonPropertyValueLeavesTheOldFileWhenTheWriteFails) {
  const std::string old_content = R"({"keep":"me"})";
  fs::path file = folder_.WriteFile("config.json", old_content);

  bool written;
  {
    // The value alone has 1000 characters, so the write passes the 64 bytes and fails after it has
    // begun. The inner block ends the limit before the checks run, and written is declared outside
    // so that it outlives the block.
    testkit::ScopedFileSizeLimit limit(64);
    ASSERT_TRUE(limit.active());
    written = JsonUtils::SetJsonPropertyValue(Wide(file), "k", std::string(1000, 'v'), "ctx");
  }

  EXPECT_FALSE(written);
  // Writing straight into config.json would have destroyed its 13 bytes before the failure showed.
  // Together with the next check this demands that the old file is replaced only after a complete
  // write, and that a partly written file is removed.
  EXPECT_EQ(ReadFile(file), old_content);
  EXPECT_EQ(FolderEntries(folder_.path()), std::vector<std::string>{"config.json"});
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].text.find("Exception occured"), std::string::npos) << lines()[0].text;
}

// --- Reading single values -----------------------------------------------------

TEST(JsonSetStringFromJson, EmptiesTheTextAndTellsAMissingValueFromAnotherKind) {
  struct Case {
    const char* name;
    Json::Value value;
    int code;
    std::string text;
  };
  // Code 0 does not promise that a text was found: a number or an object gives 0 and an empty text
  // as well. Only null gives 200, and no row fills the error text.
  const Case cases[] = {
      {"string", Json::Value("abc"), 0, "abc"},
      {"empty string", Json::Value(""), 0, ""},
      {"number", Json::Value(5), 0, ""},
      {"object", Parsed(R"({"a":"b"})"), 0, ""},
      {"null", Json::Value(), 200, ""},
  };
  for (const Case& c : cases) {
    // Starting from a non-empty text shows that the target is emptied even when the value supplies
    // nothing.
    std::string text = "stale";
    std::string errors;
    EXPECT_EQ(JsonUtils::SetStringFromJson(text, c.value, errors, ""), c.code) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(errors, "") << c.name;
  }
}

TEST(JsonToString, RendersEachKindAsText) {
  struct Case {
    const char* name;
    Json::Value value;
    std::string expected;
  };
  // Whole numbers that fit 32 bits, signed or unsigned, are printed as integers even if stored as
  // reals, so 3.0 gives 3. Other numbers get six decimals, including whole ones outside that
  // range: 4294967295 is printed plainly, 4294967296 as 4294967296.000000. Strings come without
  // the quotes that JsonToString adds, while containers use the same compact form.
  const Case cases[] = {
      {"true", Json::Value(true), "true"},
      {"false", Json::Value(false), "false"},
      {"negative int", Json::Value(-2), "-2"},
      {"int minimum", Json::Value(std::numeric_limits<Json::Int>::min()), "-2147483648"},
      {"unsigned maximum", Json::Value(Json::UInt(4294967295u)), "4294967295"},
      {"whole real as integer", Json::Value(3.0), "3"},
      {"negative whole real", Json::Value(-3.0), "-3"},
      {"real with six decimals", Json::Value(3.5), "3.500000"},
      {"real rounded to six decimals", Json::Value(-0.1234567), "-0.123457"},
      {"integer above 32 bits as real", Json::Value(Json::Int64(4294967296)), "4294967296.000000"},
      {"integer below 32 bits as real", Json::Value(Json::Int64(-2147483649)), "-2147483649.000000"},
      {"large real in full", Json::Value(1e20), "100000000000000000000.000000"},
      {"string as it is", Json::Value("caf\xC3\xA9"), "caf\xC3\xA9"},
      {"array as compact JSON", Parsed("[1, \"a\"]"), R"([1,"a"])"},
      {"object as compact JSON", Parsed(R"({"b":1,"a":2})"), R"({"a":2,"b":1})"},
      {"null", Json::Value(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonUtils::ToString(c.value), c.expected) << c.name;
  }
}

TEST(JsonToString, WideFormMatchesTheNarrowOne) {
  struct Case {
    const char* name;
    Json::Value value;
    std::wstring expected;
  };
  // Only a string value is decoded to real wide characters. In the object row the accented letter
  // stays a six-character escape, because the compact JSON text is ASCII before it is widened.
  const Case cases[] = {
      {"flag", Json::Value(true), L"true"},
      {"real", Json::Value(3.5), L"3.500000"},
      {"string decoded from UTF-8", Json::Value("caf\xC3\xA9 \xF0\x9F\x98\x80"), L"caf\u00E9 \U0001F600"},
      {"object", Parsed(R"({"a":"\u00e9"})"), L"{\"a\":\"\\u00e9\"}"},
      {"null", Json::Value(), L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonUtils::ToWString(c.value, ""), c.expected) << c.name;
  }
}

TEST_F(JsonLogging, WideOperationsPassTheContextToTheConversion) {
  // Neither text can be converted: C0 AF is an overlong sequence that UTF-8 forbids, and U+D800 is
  // half of a surrogate pair and has no UTF-8 form. The surrogate is built with a cast because a
  // literal may not name it.
  const std::string bad_utf8 = "bad \xC0\xAF";
  const std::wstring lone_surrogate(1, static_cast<wchar_t>(0xD800));
  Json::Value object_with_bad_text;
  object_with_bad_text["k"] = bad_utf8;
  struct Case {
    const char* name;
    std::function<void()> run;
  };
  // Apart from the first row the converted results are not checked; what counts is the one warning
  // each call causes. The key k converts without trouble, so a map with one bad value logs one
  // line and not two.
  const Case cases[] = {
      {"ToWString", [&] { EXPECT_EQ(JsonUtils::ToWString(Json::Value(bad_utf8), "ctx"), L""); }},
      {"WStringToJson", [&] { JsonUtils::WStringToJson(lone_surrogate, "ctx"); }},
      {"JsonToWStringMap", [&] {
         JsonUtils::WStringMap map;
         JsonUtils::JsonToWStringMap(object_with_bad_text, map, "ctx");
       }},
      {"JsonArrayToWStringMaps", [&] {
         std::vector<JsonUtils::WStringMap> maps;
         // ToArray wraps the object into an array of one element, the shape that this reader
         // expects.
         JsonUtils::JsonArrayToWStringMaps(JsonUtils::ToArray(object_with_bad_text), maps, "ctx");
       }},
      {"WStringMapToJson", [&] {
         Json::Value target;
         JsonUtils::WStringMapToJson(JsonUtils::WStringMap{{L"k", lone_surrogate}}, target, "ctx");
       }},
      {"WStringMapsToJsonArray", [&] {
         Json::Value target;
         JsonUtils::WStringMapsToJsonArray({{{L"k", lone_surrogate}}}, target, "ctx");
       }},
  };
  for (const Case& c : cases) {
    // Drops the line of the previous case, so that the size check below counts only what this case
    // logs.
    log_.Take();
    c.run();
    ASSERT_EQ(lines().size(), 1u) << c.name;
    EXPECT_NE(lines()[0].text.find("]  ctx Exception occurred:"), std::string::npos)
        << c.name << ": " << lines()[0].text;
  }
}

TEST(JsonToBool, IsTrueOnlyForTrueNonZeroWholeNumbersAndTwoSpellings) {
  struct Case {
    const char* name;
    Json::Value value;
    bool expected;
  };
  // A number is true if it is whole, not zero and within 32 bits: 2.0 passes, 0.5 is not whole,
  // and 1 shifted left by 40 is out of range and gives false without an exception. Text is
  // compared letter by letter with true and True, so "1" is false although a number such as 2 is
  // true.
  const Case cases[] = {
      {"true", Json::Value(true), true},
      {"false", Json::Value(false), false},
      {"number 2", Json::Value(2), true},
      {"number 0", Json::Value(0), false},
      {"negative number", Json::Value(-1), true},
      {"unsigned maximum", Json::Value(Json::UInt(4294967295u)), true},
      {"whole real", Json::Value(2.0), true},
      {"fractional real", Json::Value(0.5), false},
      {"integer beyond 32 bits", Json::Value(Json::Int64(1) << 40), false},
      {"text true", Json::Value("true"), true},
      {"text True", Json::Value("True"), true},
      {"text TRUE", Json::Value("TRUE"), false},
      {"text 1", Json::Value("1"), false},
      {"null", Json::Value(), false},
      {"array", Parsed("[true]"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonUtils::ToBool(c.value, ""), c.expected) << c.name;
  }
}

TEST(JsonToInt, ConvertsEveryKindAndClampsWhatDoesNotFit) {
  constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
  // Each row states the result for both widths, since the two functions part where a value fits
  // only the wider one: the text 3000000000 gives 0 as 32 bits and 3000000000 as 64 bits.
  struct Case {
    const char* name;
    Json::Value value;
    std::int32_t as_int;
    std::int64_t as_int64;
  };
  // What happens on overflow depends on the kind. Reals and 64-bit integers are clamped, so 1
  // shifted left by 40 gives the 32-bit maximum. An unsigned value at the maximum of its own width
  // wraps, so 4294967295 gives -1 from ToInt and the largest 64-bit one gives -1 from ToInt64.
  // Text that does not fit gives 0 and is not clamped, and so does NaN.
  const Case cases[] = {
      {"true", Json::Value(true), 1, 1},
      {"false", Json::Value(false), 0, 0},
      {"int", Json::Value(-42), -42, -42},
      {"unsigned maximum wraps to 32 bits", Json::Value(Json::UInt(4294967295u)), -1, 4294967295},
      {"unsigned 64-bit maximum wraps to 64 bits", Json::Value(Json::UInt64(-1)), kMax32, -1},
      {"64-bit value", Json::Value(Json::Int64(1) << 40), kMax32, std::int64_t{1} << 40},
      {"real truncated toward zero", Json::Value(7.9), 7, 7},
      {"negative real truncated toward zero", Json::Value(-7.9), -7, -7},
      {"real far above the range", Json::Value(1e20), kMax32, kMax64},
      {"real far below the range", Json::Value(-1e20), kMin32, kMin64},
      {"real just below the 32-bit minimum", Json::Value(-2147483648.5), kMin32, -2147483648},
      {"NaN", Json::Value(std::numeric_limits<double>::quiet_NaN()), 0, 0},
      {"infinity", Json::Value(std::numeric_limits<double>::infinity()), kMax32, kMax64},
      {"leading digits of a text", Json::Value("12abc"), 12, 12},
      {"text with blanks and sign", Json::Value(" \t-42"), -42, -42},
      {"text with plus sign", Json::Value("+5"), 5, 5},
      {"text with two signs", Json::Value("+-5"), 0, 0},
      {"text without digits", Json::Value("x"), 0, 0},
      {"real in text read up to the point", Json::Value("3.9"), 3, 3},
      {"text above 32 bits", Json::Value("3000000000"), 0, 3000000000},
      {"text at the 64-bit maximum", Json::Value("9223372036854775807"), 0, kMax64},
      {"text above 64 bits", Json::Value("9223372036854775808"), 0, 0},
      {"null", Json::Value(), 0, 0},
      {"array", Parsed("[1]"), 0, 0},
      {"object", Parsed(R"({"a":1})"), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonUtils::ToInt(c.value, ""), c.as_int) << c.name;
    EXPECT_EQ(JsonUtils::ToInt64(c.value), c.as_int64) << c.name;
  }
}

TEST(JsonToDouble, ConvertsFlagsNumbersAndLeadingDecimalText) {
  struct Case {
    const char* name;
    Json::Value value;
    double expected;
  };
  // Text is read as far as it forms a number: "  -2.5e1x" skips the blanks, stops at x and gives
  // -25. A number too large for a double, such as 1e400, gives 0 and not infinity.
  const Case cases[] = {
      {"true", Json::Value(true), 1.0},
      {"false", Json::Value(false), 0.0},
      {"int", Json::Value(-3), -3.0},
      {"unsigned", Json::Value(Json::UInt(4294967295u)), 4294967295.0},
      {"real", Json::Value(2.25), 2.25},
      {"decimal text", Json::Value("3.5"), 3.5},
      {"exponent text with blanks and tail", Json::Value("  -2.5e1x"), -25.0},
      {"text with plus sign", Json::Value("+0.5"), 0.5},
      {"text without number", Json::Value("x"), 0.0},
      {"text out of range", Json::Value("1e400"), 0.0},
      {"null", Json::Value(), 0.0},
      {"object", Parsed(R"({"a":1})"), 0.0},
  };
  for (const Case& c : cases) {
    // Exact comparison is sound here, because each expected value has an exact binary form.
    EXPECT_EQ(JsonUtils::ToDouble(c.value), c.expected) << c.name;
  }
}

// A program that sets a user locale must still read and write numbers with a
// decimal point.
TEST(JsonNumbers, StayLocaleFreeUnderALocaleWithADecimalComma) {
  // Locale names and their spelling differ between systems. The constructor of std::locale throws
  // for a name that is not installed, and the loop then tries the next one.
  const char* const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  std::locale comma_locale;
  bool found = false;
  for (const char* name : candidates) {
    try {
      comma_locale = std::locale(name);
      found = true;
      break;
    } catch (const std::runtime_error&) {
    }
  }
  if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";

  // Setting a named global locale also sets the C locale, so printf and strtod follow it too; the
  // check below confirms this through localeconv.
  const std::locale before = std::locale::global(comma_locale);
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  // The three results are only stored here and compared once the former locale is back. A helper
  // that followed the locale would give 3,500000 and -0,250000, and would stop at the point and
  // read 3.5 as 3.
  const std::string text = JsonUtils::ToString(Json::Value(3.5));
  const std::wstring wide = JsonUtils::ToWString(Json::Value(-0.25), "");
  const double parsed = JsonUtils::ToDouble(Json::Value("3.5"));
  std::locale::global(before);

  EXPECT_EQ(text, "3.500000");
  EXPECT_EQ(wide, L"-0.250000");
  EXPECT_EQ(parsed, 3.5);
}

// --- Reshaping values ----------------------------------------------------------

TEST(JsonUnwrapToArray, TurnsASingleMemberObjectIntoAnArray) {
  struct Case {
    const char* name;
    Json::Value value;
    Json::Value expected;
  };
  // The name of the single member is dropped and its value becomes the array, wrapped if it is not
  // an array already. A null member gives an array holding null, while a null root stays null. Two
  // members leave the object as it is, since there is no single value to take out.
  const Case cases[] = {
      {"member holding an object", Parsed(R"({"Package":{"path":"a"}})"), Parsed(R"([{"path":"a"}])")},
      {"member holding an array", Parsed(R"({"Package":[{"path":"a"},{"path":"b"}]})"),
       Parsed(R"([{"path":"a"},{"path":"b"}])")},
      {"member holding null", Parsed(R"({"Package":null})"), Parsed("[null]")},
      {"member holding text", Parsed(R"({"Package":"x"})"), Parsed(R"(["x"])")},
      {"two members unchanged", Parsed(R"({"a":1,"b":2})"), Parsed(R"({"a":1,"b":2})")},
      {"empty object unchanged", Parsed("{}"), Parsed("{}")},
      {"array unchanged", Parsed("[1]"), Parsed("[1]")},
      {"null unchanged", Json::Value(), Json::Value()},
  };
  for (const Case& c : cases) {
    Json::Value value = c.value;
    JsonUtils::UnwrapToArray(value, "");
    EXPECT_EQ(value, c.expected) << c.name;
  }
}

TEST(JsonUnwrapToArray, RaisesTheTypeErrorForScalars) {
  // The loop variable is a copy, because UnwrapToArray changes its argument in place and needs
  // something it can modify.
  for (Json::Value scalar : {Json::Value("x"), Json::Value(5), Json::Value(true), Json::Value(2.5)}) {
    EXPECT_THROW(JsonUtils::UnwrapToArray(scalar, ""), Json::LogicError) << scalar;
  }
}

TEST(JsonToArray, WrapsAnythingButNullAndArrays) {
  struct Case {
    const char* name;
    Json::Value value;
    Json::Value expected;
    int make_array_code;
  };
  // ToArray returns the array and MakeArray changes its argument, with the same outcome. MakeArray
  // gives 2 for null, which it leaves as null, and 0 otherwise. An object goes in whole with its
  // member names, unlike in UnwrapToArray.
  const Case cases[] = {
      {"null stays null", Json::Value(), Json::Value(), 2},
      {"array kept", Parsed("[1,2]"), Parsed("[1,2]"), 0},
      {"empty array kept", Parsed("[]"), Parsed("[]"), 0},
      {"number wrapped", Json::Value(5), Parsed("[5]"), 0},
      {"object wrapped whole", Parsed(R"({"a":1,"b":2})"), Parsed(R"([{"a":1,"b":2}])"), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JsonUtils::ToArray(c.value), c.expected) << c.name;
    Json::Value in_place = c.value;
    EXPECT_EQ(JsonUtils::MakeArray(in_place), c.make_array_code) << c.name;
    EXPECT_EQ(in_place, c.expected) << c.name;
  }
}

TEST(JsonAppendJson, AppendsElementsOrObjectsToTheTargetArray) {
  struct Case {
    const char* name;
    Json::Value source;
    Json::Value target;
    Json::Value expected;
  };
  // An empty source leaves the target alone, and an empty target takes a copy of the source
  // whatever its kind. So an object appended to null gives the object itself and not an array
  // around it. Otherwise one level of a source array is spread out: [2,[3]] onto [1] gives
  // [1,2,[3]]. The code is 0 in all rows, even where a scalar source is ignored.
  const Case cases[] = {
      {"null source changes nothing", Json::Value(), Parsed("[1]"), Parsed("[1]")},
      {"empty array source changes nothing", Parsed("[]"), Parsed("[1]"), Parsed("[1]")},
      {"empty object source changes nothing", Parsed("{}"), Parsed(R"({"a":1})"), Parsed(R"({"a":1})")},
      {"null target becomes a copy", Parsed(R"({"a":1})"), Json::Value(), Parsed(R"({"a":1})")},
      {"empty object target becomes a copy", Parsed("[2]"), Parsed("{}"), Parsed("[2]")},
      {"scalar source copied into an empty target", Json::Value(5), Json::Value(), Json::Value(5)},
      {"array elements appended one by one", Parsed("[2,[3]]"), Parsed("[1]"), Parsed("[1,2,[3]]")},
      {"object appended as one element", Parsed(R"({"a":1})"), Parsed("[1]"), Parsed(R"([1,{"a":1}])")},
      {"scalar source ignored", Json::Value("x"), Parsed("[1]"), Parsed("[1]")},
  };
  for (const Case& c : cases) {
    Json::Value target = c.target;
    EXPECT_EQ(JsonUtils::AppendJson(c.source, target), 0) << c.name;
    EXPECT_EQ(target, c.expected) << c.name;
  }
}

TEST(JsonAppendJson, RaisesTheTypeErrorForANonEmptyObjectTarget) {
  // Since a null target takes over an object as it is, a second append to that result ends up here
  // and throws. The target has to be an array from the start if several objects are to be
  // collected.
  for (const Json::Value& source : {Parsed("[2]"), Parsed(R"({"b":2})")}) {
    Json::Value target = Parsed(R"({"a":1})");
    EXPECT_THROW(JsonUtils::AppendJson(source, target), Json::LogicError) << source;
  }
}

TEST(JsonAppendJson, AppendsAnArrayToItselfOnce) {
  Json::Value array = Parsed("[1,2]");
  // Source and target are the same value, so the array grows while it is read. A loop that asked
  // for the size afresh on each step would never end; the elements to add must be settled first.
  JsonUtils::AppendJson(array, array);
  EXPECT_EQ(array, Parsed("[1,2,1,2]"));
}

// --- Converting between JSON and plain containers ------------------------------

TEST(JsonContainers, ObjectToMapAddsMembersAsTextAndKeepsExistingEntries) {
  JsonUtils::StringMap map{{"a", "kept"}};
  // An entry already in the map wins over the member of the same name, so a stays kept. A null
  // member is not skipped but added with an empty text, and the other values are rendered as
  // ToString does, such as 1.5 as 1.500000.
  EXPECT_EQ(JsonUtils::JsonToStringMap(Parsed(R"({"a":"new","b":1.5,"c":null,"d":[true]})"), map), 0);
  EXPECT_EQ(map, (JsonUtils::StringMap{{"a", "kept"}, {"b", "1.500000"}, {"c", ""}, {"d", "[true]"}}));

  JsonUtils::WStringMap wide;
  EXPECT_EQ(JsonUtils::JsonToWStringMap(Parsed(R"({"caf\u00e9":"\u00fc","n":2})"), wide, ""), 0);
  EXPECT_EQ(wide, (JsonUtils::WStringMap{{L"caf\u00E9", L"\u00FC"}, {L"n", L"2"}}));

  // A null value counts as an object without members: the call succeeds and adds nothing.
  JsonUtils::StringMap untouched{{"x", "y"}};
  EXPECT_EQ(JsonUtils::JsonToStringMap(Json::Value(), untouched), 0);
  EXPECT_EQ(untouched, (JsonUtils::StringMap{{"x", "y"}}));
}

TEST(JsonContainers, ArrayOfObjectsToMapsKeepsTheOrder) {
  std::vector<JsonUtils::StringMap> maps;
  // An empty object still gives an empty map, so the position in the vector matches the position
  // in the array.
  EXPECT_EQ(JsonUtils::JsonArrayToStringMaps(Parsed(R"([{"a":"1"},{},{"b":true}])"), maps), 0);
  EXPECT_EQ(maps, (std::vector<JsonUtils::StringMap>{{{"a", "1"}}, {}, {{"b", "true"}}}));

  std::vector<JsonUtils::WStringMap> wide;
  EXPECT_EQ(JsonUtils::JsonArrayToWStringMaps(Parsed(R"([{"k":"\u00e9"},{"n":3}])"), wide, ""), 0);
  EXPECT_EQ(wide, (std::vector<JsonUtils::WStringMap>{{{L"k", L"\u00E9"}}, {{L"n", L"3"}}}));
}

TEST(JsonContainers, ReadersRaiseTheTypeErrorForTheWrongKind) {
  JsonUtils::StringMap map;
  std::vector<JsonUtils::StringMap> maps;
  EXPECT_THROW(JsonUtils::JsonToStringMap(Parsed("[1]"), map), Json::LogicError);
  EXPECT_THROW(JsonUtils::JsonToStringMap(Json::Value("x"), map), Json::LogicError);
  EXPECT_THROW(JsonUtils::JsonArrayToStringMaps(Parsed(R"({"a":{}})"), maps), Json::LogicError);
  // The root is an array here and the failure comes from its first element; the check below makes
  // sure that no half-built map was added for it.
  EXPECT_THROW(JsonUtils::JsonArrayToStringMaps(Parsed("[1]"), maps), Json::LogicError);
  EXPECT_TRUE(maps.empty());
}

TEST(JsonContainers, MapToObjectSetsStringMembersReplacingSameNames) {
  // Opposite to the reading direction, the map wins here: a is replaced, b is added, and z stays
  // because the target is not emptied first.
  Json::Value target = Parsed(R"({"a":"old","z":1})");
  EXPECT_EQ(JsonUtils::StringMapToJson(JsonUtils::StringMap{{"a", "new"}, {"b", "2"}}, target), 0);
  EXPECT_EQ(target, Parsed(R"({"a":"new","b":"2","z":1})"));

  Json::Value from_ordered;
  // Any null target turns into an object on the first member set, and an ordered std::map is
  // accepted as well as a StringMap.
  EXPECT_EQ(JsonUtils::StringMapToJson(std::map<std::string, std::string>{{"k", "v"}}, from_ordered), 0);
  EXPECT_EQ(from_ordered, Parsed(R"({"k":"v"})"));

  Json::Value wide;
  EXPECT_EQ(JsonUtils::WStringMapToJson(JsonUtils::WStringMap{{L"caf\u00E9", L"\U0001F600"}}, wide, ""), 0);
  // The second call adds to the object made by the first, so the result holds the members of both
  // maps.
  EXPECT_EQ(JsonUtils::WStringMapToJson(std::map<std::wstring, std::wstring>{{L"n", L"1"}}, wide, ""), 0);
  EXPECT_EQ(wide, Parsed("{\"caf\xC3\xA9\":\"\xF0\x9F\x98\x80\",\"n\":\"1\"}"));

  Json::Value array = Parsed("[1]");
  EXPECT_THROW(JsonUtils::StringMapToJson(JsonUtils::StringMap{{"k", "v"}}, array), Json::LogicError);
}

TEST(JsonContainers, MapsToArrayAppendOneObjectEach) {
  Json::Value target = Parsed("[0]");
  // The element already in the target stays in front, and an empty map is appended as an empty
  // object and not left out.
  EXPECT_EQ(JsonUtils::StringMapsToJsonArray({{{"a", "1"}}, {}}, target), 0);
  EXPECT_EQ(target, Parsed(R"([0,{"a":"1"},{}])"));

  Json::Value wide;
  EXPECT_EQ(JsonUtils::WStringMapsToJsonArray({{{L"k", L"\u00E9"}}}, wide, ""), 0);
  EXPECT_EQ(wide, Parsed(R"([{"k":"\u00e9"}])"));

  Json::Value object = Parsed(R"({"a":1})");
  EXPECT_THROW(JsonUtils::StringMapsToJsonArray({{{"a", "1"}}}, object), Json::LogicError);
}

TEST(JsonContainers, SetToArrayKeepsTheSetOrderAndIsNeverNull) {
  EXPECT_EQ(JsonUtils::StringSetToJsonArray({"b", "a", "c"}), Parsed(R"(["a","b","c"])"));
  // The difference shows when the value is written: JsonToString gives empty text for null, but an
  // empty array is still written as a pair of brackets.
  EXPECT_EQ(JsonUtils::StringSetToJsonArray({}), Json::Value(Json::arrayValue));
}

TEST(JsonContainers, ToJsonKeepsTheKindOfEachArgument) {
  EXPECT_EQ(JsonUtils::ToJson(true), Json::Value(true));
  EXPECT_TRUE(JsonUtils::ToJson(true).isBool());
  // The braces give the argument its exact type, so the conversion is chosen by that type and a
  // flag, a 32-bit, a 64-bit and a real argument each keep their kind.
  EXPECT_TRUE(JsonUtils::ToJson(std::int32_t{-5}).isInt());
  EXPECT_EQ(JsonUtils::ToJson(std::int32_t{-5}).asInt(), -5);
  // The value 1099511627776 needs more than 32 bits, so a detour through a 32-bit integer would
  // lose it.
  EXPECT_EQ(JsonUtils::ToJson(std::int64_t{1} << 40).asInt64(), std::int64_t{1} << 40);
  EXPECT_TRUE(JsonUtils::ToJson(2.0).isDouble());
  EXPECT_EQ(JsonUtils::ToJson(2.0).asDouble(), 2.0);
  EXPECT_EQ(JsonUtils::ToJson(Parsed(R"({"a":[1]})")), Parsed(R"({"a":[1]})"));
}

}  // namespace
