/*
 * Checks how IniFile carries a settings file into bound fields and back: what read makes of odd
 * spelling, missing keys and unusable files, and which bytes write leaves behind. Items hold
 * pointers to the caller's own fields; read fills those fields and write takes their current
 * values, so they have to outlive both calls. Writing edits the text already on disk, which is why
 * results are compared byte for byte. The fixture keeps ZQW.INI in a temporary folder and can list
 * that folder to notice leftovers.
 */
#include "estimating/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "win/file_faults.h"
#include "win/win_error.h"

namespace {

using Norvane::Estimating::IniFile;
using Norvane::Estimating::IniInteger;
using Norvane::Estimating::IniStatus;
using Norvane::Estimating::IniStrOpt;
using Norvane::Estimating::IniString;
using Norvane::Estimating::IniStringList;

// A configuration's settings file as people leave it: other programs'
// sections and keys, comments, odd spacing and letter case.
constexpr std::string_view kZqwIni =
    "; written by hand\n"
    "[General]\n"
    "Open Job Style = detail\n"
    "Project Dir=Projects\\Current\n"
    "; the numeric pad\n"
    "NumPad=on\n"
    "NUMPAD POSITION=\"10 20\"\n"
    "NumPadPage=3\n"
    "Colour Scheme=Dark\n"
    "\n"
    "[Vendor Extras]\n"
    "Alpha=1\n"
    "; kept comment\n"
    "Beta = two\n"
    "\n"
    "[recent files]\n"
    "C:\\jobs\\a.zqj\n"
    "\"  spaced name.zqj\"\n"
    "; a comment among the entries\n"
    "C:\\jobs\\b.zqj\n"
    "\n"
    "[BATCHING]\n"
    "combine=YES\n"
    "AcrossJobs=maybe\n"
    "[Content]\n"
    "User=estimator\n";

// The frame's fields, bound as the configuration binds them.
struct Settings {
  // The starting values, -1 and "unset", differ from the defaults and from the values in the
  // sample file, so a field that read leaves untouched shows up at once.
  int open_job_style = -1;
  std::wstring project_dir = L"unset";
  std::vector<std::wstring> recent_files{L"unset"};
  int numpad = -1;
  std::wstring numpad_position = L"unset";
  int numpad_page = -1;
  int combine = -1;
  int across_jobs = -1;
  int test_item_no = -1;
  std::wstring content_user = L"unset";
  std::wstring content_password = L"unset";

  // The order here decides the layout of a newly created file: sections come in the order they are
  // first named, and later keys join their section. NUMPAD is defined after RECENT FILES but is
  // still written under GENERAL.
  void Define(IniFile& file) {
    // A word's place in the list is the value of the field, and the first word doubles as the
    // default: a missing key reads as 0, here NO.
    const std::vector<std::wstring> no_yes{L"NO", L"YES"};
    ASSERT_EQ(file.defineItem(IniStrOpt{L"GENERAL", L"OPEN JOB STYLE", &open_job_style, {L"ICON", L"DETAIL"}}), IniStatus::kOk);
    ASSERT_EQ(file.defineItem(IniString{L"GENERAL", L"PROJECT DIR", &project_dir, L""}), IniStatus::kOk);
    // A list item has no key; the whole section belongs to it, one entry to a line.
    ASSERT_EQ(file.defineItem(IniStringList{L"RECENT FILES", &recent_files}), IniStatus::kOk);
    ASSERT_EQ(file.defineItem(IniStrOpt{L"GENERAL", L"NUMPAD", &numpad, {L"OFF", L"ON"}}), IniStatus::kOk);
    ASSERT_EQ(file.defineItem(IniString{L"GENERAL", L"NUMPAD POSITION", &numpad_position, L"0 0"}), IniStatus::kOk);
    ASSERT_EQ(file.defineItem(IniInteger{L"GENERAL", L"NUMPADPAGE", &numpad_page, 0}), IniStatus::kOk);
    ASSERT_EQ(file.defineItem(IniStrOpt{L"BATCHING", L"COMBINE", &combine, no_yes}), IniStatus::kOk);
    ASSERT_EQ(file.defineItem(IniStrOpt{L"BATCHING", L"ACROSSJOBS", &across_jobs, no_yes}), IniStatus::kOk);
    ASSERT_EQ(file.defineItem(IniStrOpt{L"BATCHING", L"TESTITEMNO", &test_item_no, no_yes}), IniStatus::kOk);
    ASSERT_EQ(file.defineItem(IniString{L"CONTENT", L"USER", &content_user, L""}), IniStatus::kOk);
    ASSERT_EQ(file.defineItem(IniString{L"CONTENT", L"PWD", &content_password, L""}), IniStatus::kOk);
  }
};

class SettingsFile : public ::testing::Test {
 protected:
  std::filesystem::path Ini(std::string_view bytes) { return dir_.WriteFile("ZQW.INI", bytes); }
  std::filesystem::path Target() const { return dir_.path() / "ZQW.INI"; }
  // Sorted because a directory is listed in no fixed order, and the lists from before and after a
  // write have to be comparable.
  std::vector<std::filesystem::path> Entries() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) found.push_back(entry.path());
    std::ranges::sort(found);
    return found;
  }
  testkit::TempDir dir_;
};

TEST_F(SettingsFile, ReadsEveryKindOfItemWithWindowsNameRules) {
  Settings settings;
  IniFile file(Ini(kZqwIni));
  settings.Define(file);
  ASSERT_EQ(file.read(), IniStatus::kOk) << file.errorText();

  EXPECT_EQ(settings.open_job_style, 1) << "a known word, in any case, reads as its index";
  EXPECT_EQ(settings.project_dir, L"Projects\\Current");
  // Quotes keep the leading blanks of an entry and are then dropped, and the comment between the
  // entries is not taken for one.
  EXPECT_EQ(settings.recent_files, (std::vector<std::wstring>{L"C:\\jobs\\a.zqj", L"  spaced name.zqj", L"C:\\jobs\\b.zqj"}));
  EXPECT_EQ(settings.numpad, 1);
  EXPECT_EQ(settings.numpad_position, L"10 20") << "double quotes go";
  EXPECT_EQ(settings.numpad_page, 3);
  EXPECT_EQ(settings.combine, 1) << "section and key match without regard to case";
  EXPECT_EQ(settings.across_jobs, 0) << "an unknown word reads as the default";
  EXPECT_EQ(settings.test_item_no, 0) << "a missing key reads as the default";
  EXPECT_EQ(settings.content_user, L"estimator");
  EXPECT_EQ(settings.content_password, L"");
}

// The value has to be a number from end to end once outer blanks are gone: "12abc" gives the
// default 7 and not 12, and 99999999999 does not fit an int.
TEST_F(SettingsFile, IntegerItemsTakeOnlyWholeNumbers) {
  const struct {
    const char* value;
    int expected;
  } cases[] = {
      {"42", 42}, {"-17", -17}, {"+8", 8}, {" 5 ", 5}, {"12abc", 7}, {"abc", 7}, {"", 7}, {"99999999999", 7}, {"3.5", 7},
  };
  for (const auto& c : cases) {
    // Starts at 0, which no row expects, so a 7 proves that the default was really stored.
    int page = 0;
    IniFile file(Ini(std::string("[General]\nNumPadPage=") + c.value + "\n"));
    ASSERT_EQ(file.defineItem(IniInteger{L"GENERAL", L"NUMPADPAGE", &page, 7}), IniStatus::kOk);
    ASSERT_EQ(file.read(), IniStatus::kOk);
    EXPECT_EQ(page, c.expected) << "value '" << c.value << "'";
  }
}

TEST_F(SettingsFile, MissingFileReadsAsDefaultsAndIsCreatedOnWrite) {
  Settings settings;
  IniFile file(Target());
  settings.Define(file);
  // A missing file is not an error: read succeeds and gives the fields their defaults.
  ASSERT_EQ(file.read(), IniStatus::kOk);
  EXPECT_EQ(settings.open_job_style, 0);
  EXPECT_EQ(settings.numpad_position, L"0 0");
  EXPECT_TRUE(settings.recent_files.empty());
  EXPECT_EQ(settings.project_dir, L"");

  // Two entries would be lost if written bare: one would read back as a comment, the other as an
  // empty line. Both are therefore written in quotes.
  settings.recent_files = {L"/jobs/one.zqj", L"; not a comment", L""};
  settings.numpad_page = -4;
  ASSERT_EQ(file.write(), IniStatus::kOk) << file.errorText();
  EXPECT_EQ(testkit::ReadFile(Target()),
            "[GENERAL]\n"
            "OPEN JOB STYLE=ICON\n"
            "PROJECT DIR=\n"
            "NUMPAD=OFF\n"
            "NUMPAD POSITION=0 0\n"
            "NUMPADPAGE=-4\n"
            "\n"
            "[RECENT FILES]\n"
            "/jobs/one.zqj\n"
            "\"; not a comment\"\n"
            "\"\"\n"
            "\n"
            "[BATCHING]\n"
            "COMBINE=NO\n"
            "ACROSSJOBS=NO\n"
            "TESTITEMNO=NO\n"
            "\n"
            "[CONTENT]\n"
            "USER=\n"
            "PWD=\n");
  EXPECT_EQ(testkit::ModeBits(Target()), 0644u);

  Settings again;
  IniFile reread(Target());
  again.Define(reread);
  ASSERT_EQ(reread.read(), IniStatus::kOk);
  EXPECT_EQ(again.recent_files, settings.recent_files) << "list entries read back exactly";
  EXPECT_EQ(again.numpad_page, -4);
}

// A changed value is written on its old line with the key's old spelling, but as key=value without
// blanks. Owned words take their defined form even when the index is the same, so "on" becomes
// "ON" and the unknown "maybe" becomes "NO". Keys the file lacks go to the end of their section,
// as TESTITEMNO and PWD do. Foreign lines such as "Beta = two" keep their spacing.
TEST_F(SettingsFile, WritingKeepsEveryLineItDoesNotOwnInItsPlace) {
  Settings settings;
  IniFile file(Ini(kZqwIni));
  settings.Define(file);
  ASSERT_EQ(file.read(), IniStatus::kOk);
  settings.open_job_style = 0;
  settings.numpad_page = 12;
  settings.combine = 0;
  // Two entries replace three: they take the places of the first two, the comment stays where it
  // was and the line of the third goes.
  settings.recent_files = {L"C:\\jobs\\new.zqj", L"  padded  "};
  // Holds an equals sign and quotes inside the value. It is written bare and still reads back
  // whole, because the key ends at the first equals sign and the quotes do not enclose the value.
  settings.content_password = L"x=\"y\"";
  ASSERT_EQ(file.write(), IniStatus::kOk) << file.errorText();

  EXPECT_EQ(testkit::ReadFile(Target()),
            "; written by hand\n"
            "[General]\n"
            "Open Job Style=ICON\n"
            "Project Dir=Projects\\Current\n"
            "; the numeric pad\n"
            "NumPad=ON\n"
            "NUMPAD POSITION=\"10 20\"\n"
            "NumPadPage=12\n"
            "Colour Scheme=Dark\n"
            "\n"
            "[Vendor Extras]\n"
            "Alpha=1\n"
            "; kept comment\n"
            "Beta = two\n"
            "\n"
            "[recent files]\n"
            "C:\\jobs\\new.zqj\n"
            "\"  padded  \"\n"
            "; a comment among the entries\n"
            "\n"
            "[BATCHING]\n"
            "combine=NO\n"
            "AcrossJobs=NO\n"
            "TESTITEMNO=NO\n"
            "[Content]\n"
            "User=estimator\n"
            "PWD=x=\"y\"\n");

  Settings again;
  IniFile reread(Target());
  again.Define(reread);
  ASSERT_EQ(reread.read(), IniStatus::kOk);
  EXPECT_EQ(again.recent_files, settings.recent_files);
  EXPECT_EQ(again.content_password, L"x=\"y\"");
  EXPECT_EQ(again.open_job_style, 0);
}

// DETAIL is already the exact word for index 1, so its line is left alone, with the blanks around
// the equals sign, the trailing blank and the CR LF ends.
TEST_F(SettingsFile, UnchangedSettingsWriteBackTheSameBytes) {
  const std::string crlf =
      "[GENERAL]\r\nOPEN JOB STYLE = DETAIL \r\n[Other]\r\nk=v\r\n";
  int style = -1;
  IniFile file(Ini(crlf));
  ASSERT_EQ(file.defineItem(IniStrOpt{L"general", L"open job style", &style, {L"ICON", L"DETAIL"}}), IniStatus::kOk);
  ASSERT_EQ(file.read(), IniStatus::kOk);
  ASSERT_EQ(file.write(), IniStatus::kOk);
  EXPECT_EQ(testkit::ReadFile(Target()), crlf);
}

TEST_F(SettingsFile, ReadsLatin1AndWritesUtf8) {
  std::wstring user;
  // The file opens with a UTF-8 mark, but a lone E9 is not valid UTF-8, so the text is read as
  // Latin-1, where E9 is U+00E9. On writing the mark stays and U+00EB becomes C3 AB.
  IniFile file(Ini("\xEF\xBB\xBF[Content]\nUser=Ren\xE9\n"));
  ASSERT_EQ(file.defineItem(IniString{L"CONTENT", L"USER", &user, L""}), IniStatus::kOk);
  ASSERT_EQ(file.read(), IniStatus::kOk);
  EXPECT_EQ(user, L"Ren\u00E9");
  user = L"Zo\u00EB";
  ASSERT_EQ(file.write(), IniStatus::kOk);
  EXPECT_EQ(testkit::ReadFile(Target()), "\xEF\xBB\xBF[Content]\nUser=Zo\xC3\xAB\n");
}

// The file is replaced and not written in place, so its mode has to be carried over to the new
// one. That is also why 0444 succeeds: a rename needs write permission on the folder, not on the
// file.
TEST_F(SettingsFile, KeepsThePermissionsOfTheFileItReplaces) {
  for (const mode_t mode : {0600u, 0640u, 0444u}) {
    const auto path = Ini("[General]\nNumPadPage=1\n");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    int page = 5;
    IniFile file(path);
    ASSERT_EQ(file.defineItem(IniInteger{L"GENERAL", L"NUMPADPAGE", &page, 0}), IniStatus::kOk);
    // write works without a read before it: it looks at the file itself and takes the 5 from the
    // bound field.
    ASSERT_EQ(file.write(), IniStatus::kOk) << file.errorText();
    EXPECT_EQ(testkit::ReadFile(path), "[General]\nNumPadPage=5\n");
    EXPECT_EQ(testkit::ModeBits(path), mode);
  }
}

TEST_F(SettingsFile, AFailedWriteLeavesTheOldFileAndNothingElse) {
  constexpr std::string_view kOld = "[General]\nNumPadPage=1\n; mine\n";
  const struct {
    const char* name;
    // Runs once the old file exists and brings about the condition that must make the write fail.
    std::function<void(const std::filesystem::path&)> arrange;
    IniStatus expected;
  } cases[] = {
      {"the rename fails",
       [](const std::filesystem::path& target) {
         Norvane::Win::ArmFileFault(Norvane::Win::FileOperation::kRename, Norvane::Win::ERROR_ACCESS_DENIED, target);
       },
       IniStatus::kWriteFailed},
      {"the file is a link",
       [](const std::filesystem::path& target) {
         // The target becomes a link to real.ini beside it. Renaming a new file over it would
         // replace the link and leave the real file as it was, so the write is turned down.
         std::filesystem::rename(target, target.parent_path() / "real.ini");
         std::filesystem::create_symlink("real.ini", target);
       },
       IniStatus::kWriteFailed},
      {"the file is too large to read back",
       [](const std::filesystem::path& target) {
         // Adds 1 MiB to the few bytes already there, which takes the file past the size that is
         // read. Its lines could not be kept then, so the result is kRefused and not kWriteFailed.
         std::ofstream(target, std::ios::app) << std::string(1024 * 1024, ';');
       },
       IniStatus::kRefused},
  };
  for (const auto& c : cases) {
    const std::filesystem::path target = Ini(kOld);
    // Left over from the link row: removing the target at the end of a pass takes away the link
    // but not the file it points to.
    std::filesystem::remove(dir_.path() / "real.ini");
    c.arrange(target);
    // Taken after arrange, which itself changes the file or the folder; the comparison is meant to
    // show what write does.
    const std::string before = testkit::ReadFile(target);
    const auto entries_before = Entries();
    int page = 9;
    IniFile file(target);
    ASSERT_EQ(file.defineItem(IniInteger{L"GENERAL", L"NUMPADPAGE", &page, 0}), IniStatus::kOk);
    EXPECT_EQ(file.write(), c.expected) << c.name;
    EXPECT_FALSE(file.errorText().empty()) << c.name;
    EXPECT_EQ(testkit::ReadFile(target), before) << c.name;
    EXPECT_EQ(Entries(), entries_before) << c.name << ": no temporary file is left";
    // An armed fault would otherwise reach into the next row. The target is removed too, so that
    // the next row begins with a plain file and not a link.
    Norvane::Win::ClearFileFaults();
    std::filesystem::remove(target);
  }
}

// A line break inside a value would split it into two lines, and index 2 has no word in a list of
// two. Either is refused before the file is touched. Each item has its own IniFile, so one refusal
// cannot hide the other.
TEST_F(SettingsFile, RefusesValuesThatWouldNotReadBack) {
  constexpr std::string_view kOld = "[Content]\nUser=me\n";
  const auto path = Ini(kOld);
  std::wstring user = L"two\nlines";
  int choice = 2;
  IniFile text_file(path);
  ASSERT_EQ(text_file.defineItem(IniString{L"CONTENT", L"USER", &user, L""}), IniStatus::kOk);
  EXPECT_EQ(text_file.write(), IniStatus::kInvalidValue);
  IniFile choice_file(path);
  ASSERT_EQ(choice_file.defineItem(IniStrOpt{L"GENERAL", L"NUMPAD", &choice, {L"OFF", L"ON"}}), IniStatus::kOk);
  EXPECT_EQ(choice_file.write(), IniStatus::kInvalidValue) << "an index without a word";
  EXPECT_EQ(testkit::ReadFile(path), kOld);
}

TEST_F(SettingsFile, ReadingAnUnusableFileGivesDefaults) {
  int page = 3;
  // The file holds a sound value of 1 ahead of the padding, but a file over the size limit is
  // refused as a whole.
  IniFile file(Ini("[General]\nNumPadPage=1\n" + std::string(1024 * 1024, ';')));
  ASSERT_EQ(file.defineItem(IniInteger{L"GENERAL", L"NUMPADPAGE", &page, 6}), IniStatus::kOk);
  EXPECT_EQ(file.read(), IniStatus::kRefused);
  // The field still gets its default: neither the old 3 nor the 1 from the file remains, so a
  // caller has usable settings despite the status.
  EXPECT_EQ(page, 6);
}

// Such items are turned down when they are defined, before a file is read or written. Without
// words there would be no index 0 to serve as the default, and without a field nowhere to store a
// value.
TEST_F(SettingsFile, RefusesItemsWithoutAFieldOrWords) {
  int index = 0;
  IniFile file(Target());
  EXPECT_EQ(file.defineItem(IniString{L"A", L"B", nullptr, L""}), IniStatus::kInvalidItem);
  EXPECT_EQ(file.defineItem(IniStrOpt{L"A", L"B", &index, {}}), IniStatus::kInvalidItem);
  EXPECT_EQ(file.defineItem(IniStringList{L"A", nullptr}), IniStatus::kInvalidItem);
}

}  // namespace
