/*
 * Checks how string and integer settings are read from an INI file by section and key. The fixture
 * writes bytes into a temporary folder and hands back the path, which the tests pass to the two
 * read functions. A table of cases covers trimming, quotes, matching, defaults and truncation
 * against one shared text. Further tests cover number parsing, files that cannot be used, byte
 * encodings and calls with no room for an answer.
 */
#include "win/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testkit/temp_dir.h"

namespace {

using Norvane::Win::DWORD;
using Norvane::Win::GetPrivateProfileIntW;
using Norvane::Win::GetPrivateProfileStringW;
using Norvane::Win::kMaxProfileFileBytes;

using namespace std::string_literals;

// The order of lines matters here: Twice comes before TWICE, and the section holding Spaced Key
// comes before the second common one, so a reader that let later entries win would fail. Two lines
// end in a carriage return and line feed, the rest in a line feed alone.
constexpr const char* kSettings =
    "; comment line\n"
    "orphan=before any section\n"
    "[Common]\n"
    "  Spaced Key  =   padded value  \t\n"
    "Quoted=\"  inside quotes  \"\n"
    "Single='x'\n"
    "Unmatched=\"open\n"
    "Inner=a \"b\" c\n"
    "Empty=\n"
    "NoEquals\n"
    "Twice=first\n"
    "TWICE=second\n"
    ";Hidden=commented\n"
    "Equals=a=b\r\n"
    "[  other  ]\r\n"
    "Key=from other\n"
    "[common]\n"
    "Later=in the second Common\n"
    "[Numbers]\n"
    "Plain=42\n"
    "Negative=-17\n"
    "Signed=+8 apples\n"
    "Leading=12abc\n"
    "Word=abc\n"
    "Huge=99999999999\n"
    "Fraction=3.9\n";

// One read and its answer. The size counts wide characters including the terminator, and must stay
// below the 70 characters of the test's buffer because the element at that index is inspected
// afterwards.
struct StringCase {
  const char* name;
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* default_value;
  DWORD size;
  std::wstring expected;
};

// The d default differs from the expected text of the cases that find a key, so a lookup that
// wrongly fell back would show. For truncation, size 7 leaves six characters plus the terminator:
// "padded value" becomes "padded".
const StringCase kStringCases[] = {
    {"blanks around names and values go", L"Common", L"Spaced Key", L"d", 64, L"padded value"},
    {"names match without regard to case", L"COMMON", L"spaced key", L"d", 64, L"padded value"},
    {"blanks around the asked names do not count", L" Common ", L" Spaced Key ", L"d", 64, L"padded value"},
    {"double quotes go, the blanks inside stay", L"Common", L"Quoted", L"d", 64, L"  inside quotes  "},
    {"single quotes go", L"Common", L"Single", L"d", 64, L"x"},
    {"an unmatched quote stays", L"Common", L"Unmatched", L"d", 64, L"\"open"},
    {"quotes inside a value stay", L"Common", L"Inner", L"d", 64, L"a \"b\" c"},
    {"an empty value is a value", L"Common", L"Empty", L"d", 64, L""},
    {"a line without '=' holds no key", L"Common", L"NoEquals", L"d", 64, L"d"},
    {"the first matching key wins", L"Common", L"twice", L"d", 64, L"first"},
    {"a comment holds no key", L"Common", L"Hidden", L"d", 64, L"d"},
    {"the value runs to the line's end, carriage return dropped", L"Common", L"Equals", L"d", 64, L"a=b"},
    {"blanks around a section name go", L"Other", L"Key", L"d", 64, L"from other"},
    {"the first matching section wins", L"Common", L"Later", L"d", 64, L"d"},
    {"keys before any section belong to none", L"", L"orphan", L"d", 64, L"d"},
    {"a missing section gives the default", L"Absent", L"Key", L"fallback", 64, L"fallback"},
    {"a missing key gives the default", L"Common", L"Absent", L"fallback", 64, L"fallback"},
    {"a default loses its trailing blanks", L"Common", L"Absent", L" keep lead  \t", 64, L" keep lead"},
    {"a null default is empty", L"Common", L"Absent", nullptr, 64, L""},
    {"a null section gives the default", nullptr, L"Key", L"d", 64, L"d"},
    {"a null key gives the default", L"Common", nullptr, L"d", 64, L"d"},
    {"a value longer than the buffer is cut", L"Common", L"Spaced Key", L"d", 7, L"padded"},
    {"a default longer than the buffer is cut", L"Common", L"Absent", L"fallback", 5, L"fall"},
    {"a buffer of one holds the terminator only", L"Common", L"Spaced Key", L"d", 1, L""},
};

class ProfileReading : public ::testing::Test {
 protected:
  // Writes to the same name on each call, so a second call in one test replaces the earlier
  // settings.
  std::wstring WriteSettings(std::string_view bytes) {
    return dir_.WriteFile("settings.ini", bytes).wstring();
  }
  testkit::TempDir dir_;
};

TEST_F(ProfileReading, AnswersStringsAsWindowsDoes) {
  const std::wstring file = WriteSettings(kSettings);
  for (const StringCase& c : kStringCases) {
    SCOPED_TRACE(c.name);
    // The filler makes both the terminator and a stray write visible, as neither could be told
    // apart in a zeroed buffer.
    std::wstring buffer(70, L'#');
    const DWORD copied = GetPrivateProfileStringW(c.section, c.key, c.default_value, buffer.data(), c.size,
                                                  file.c_str());
    // The count leaves out the terminator, also when the text was cut.
    EXPECT_EQ(copied, c.expected.size());
    // Comparing one character more than the text proves that the terminator was written.
    EXPECT_EQ(buffer.substr(0, c.expected.size() + 1), c.expected + L'\0');
    EXPECT_EQ(buffer[c.size], L'#') << "written past the buffer";
  }
}

// Word has no digits and gives 0, not the default, because its key exists; only Absent gives -5.
// Huge is held at the largest 32-bit signed value instead of wrapping.
TEST_F(ProfileReading, AnswersTheLeadingIntegerOfAValue) {
  const std::wstring file = WriteSettings(kSettings);
  const struct {
    const wchar_t* key;
    std::int32_t expected;
  } cases[] = {
      {L"Plain", 42},        {L"Negative", -17}, {L"Signed", 8},           {L"Leading", 12},
      {L"Word", 0},          {L"Fraction", 3},   {L"Huge", 2147483647},    {L"Absent", -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::filesystem::path(c.key).string());
    // The cast turns the function's result back into a signed number, so that -17 and the default
    // -5 compare as written.
    EXPECT_EQ(static_cast<std::int32_t>(GetPrivateProfileIntW(L"numbers", c.key, -5, file.c_str())), c.expected);
  }
}

TEST_F(ProfileReading, ReadsEveryFileItCannotUseAsMissing) {
  // The file starts with a valid S section and K key, then grows with blanks to one byte over the
  // bound. Had it been read, the answer would be "v" and not the default.
  std::string too_large = "[S]\nK=v\n";
  too_large.resize(kMaxProfileFileBytes + 1, ' ');
  // Nobody opens this pipe for writing, so a plain blocking open for reading would hang the test.
  const std::filesystem::path fifo = dir_.path() / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::wstring file;
  } cases[] = {
      {"no such file", (dir_.path() / "absent.ini").wstring()},
      {"a folder", dir_.path().wstring()},
      {"a pipe, which must not block", fifo.wstring()},
      {"larger than the bound", dir_.WriteFile("large.ini", too_large).wstring()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wchar_t buffer[8];
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"K", L"dflt", buffer, 8, c.file.c_str()), 4u);
    EXPECT_EQ(std::wstring(buffer), L"dflt");
    EXPECT_EQ(GetPrivateProfileIntW(L"S", L"K", 9, c.file.c_str()), 9u);
  }
}

TEST_F(ProfileReading, ReadsUtf8AndFallsBackToLatin1ForOtherBytes) {
  // The section name carries the accented letter too, so wrong decoding makes the lookup miss and
  // gives an empty string. A lone E9 before a bracket is not valid UTF-8, which calls for the
  // Latin-1 reading.
  const struct {
    const char* name;
    std::string bytes;
    std::wstring expected;
  } cases[] = {
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[S\xC3\xA9]\nK=\xE2\x82\xAC\n", L"\u20AC"},
      {"Latin-1 bytes", "[S\xE9]\nK=caf\xE9\n", L"caf\u00E9"},
      {"Latin-1 letters match across case", "[S\xC9]\nK=x\n", L"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so each read has to see the bytes just written and not those of
    // the case before.
    const std::wstring file = WriteSettings(c.bytes);
    wchar_t buffer[16];
    GetPrivateProfileStringW(L"S\u00E9", L"K", L"", buffer, 16, file.c_str());
    EXPECT_EQ(std::wstring(buffer), c.expected);
  }
}

TEST_F(ProfileReading, WritesNothingWithoutABuffer) {
  const std::wstring file = WriteSettings(kSettings);
  // With size 0 not even a terminator fits, so the first element must keep its filler.
  wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
  EXPECT_EQ(GetPrivateProfileStringW(L"Common", L"Single", L"d", buffer, 0, file.c_str()), 0u);
  EXPECT_EQ(buffer[0], L'#');
  EXPECT_EQ(GetPrivateProfileStringW(L"Common", L"Single", L"d", nullptr, 4, file.c_str()), 0u);
}

}  // namespace
