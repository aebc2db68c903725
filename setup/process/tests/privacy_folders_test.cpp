/*
 * Checks the helpers that build the Norvane/TARN folder paths and that create, delete, list and
 * find files below them. Environment variables redirect the machine and user folders into
 * temporary ones, so the tests work on real files without touching the real places. The fixture
 * ProgramDataFolders supplies the machine folder, and FileTree a small tree with awkward names and
 * a looping link. Many helpers come in a narrow and a wide form, and the path tests expect both to
 * give the same text.
 */
#include "process/privacy_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"
#include "utils/string_utils.h"

namespace {

namespace PU = Norvane::KWZUtils::PrivacyUtils;
namespace fs = std::filesystem;

// Folder listings come in no fixed order, so both sides are sorted before they are compared.
template <typename Text>
std::vector<Text> Sorted(std::vector<Text> items) {
  std::sort(items.begin(), items.end());
  return items;
}

std::wstring Wide(const fs::path& path) { return Norvane::KWZUtils::StringUtils::ToWideString(path.string(), {}); }

void WriteFile(const fs::path& path) { std::ofstream(path) << "bytes"; }

// A machine root under a private folder.
class ProgramDataFolders : public ::testing::Test {
 protected:
  // The temporary folder comes first because the other two members take their values from its
  // path. Nothing here creates the TARN folder itself; a test that needs it on disk makes it.
  testkit::TempDir root_;
  testkit::ScopedEnv systemRoot_{"NORVANE_SYSTEM_ROOT", root_.path().string()};
  fs::path tarn_ = root_.path() / "ProgramData" / "Norvane" / "TARN";
};

TEST_F(ProgramDataFolders, TarnFolderLiesUnderTheProgramDataFolder) {
  EXPECT_EQ(PU::GetProgramDataTarnFolder(), tarn_.string());
  EXPECT_EQ(PU::GetProgramDataTarnFolderW(), Wide(tarn_));
}

// With no root the whole leading part is gone, ProgramData included, and no separator is left in
// front.
TEST(ProgramDataTarnFolder, IsRelativeWhileTheSystemRootIsUnset) {
  testkit::ScopedEnv systemRoot("NORVANE_SYSTEM_ROOT", std::nullopt);
  EXPECT_EQ(PU::GetProgramDataTarnFolder(), "Norvane/TARN");
  EXPECT_EQ(PU::GetProgramDataTarnFolderW(), L"Norvane/TARN");
}

TEST_F(ProgramDataFolders, FilePathJoinsTheNameToTheBaseOrTheTarnFolder) {
  struct Row {
    const char* name;
    std::string relativeName;
    std::string baseFolder;
    std::string expected;
  };
  // The rooted row matters because joining with the standard path operator would drop the base:
  // "/srv/base" / "/state.json" is "/state.json" there, but has to stay under /srv/base here.
  const Row rows[] = {
      {"empty base", "state.json", "", (tarn_ / "state.json").string()},
      {"base", "state.json", "/srv/base", "/srv/base/state.json"},
      {"base with separator", "state.json", "/srv/base/", "/srv/base/state.json"},
      {"rooted name stays under the base", "/state.json", "/srv/base", "/srv/base/state.json"},
      {"nested name under a relative base", "logs/state.json", "base", "base/logs/state.json"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PU::GetProgramDataFilePath(row.relativeName, row.baseFolder), row.expected);
    EXPECT_EQ(PU::GetProgramDataFilePathW(Wide(row.relativeName), Wide(row.baseFolder)), Wide(row.expected));
  }
}

TEST(JoinPaths, PutsOneSeparatorAtTheSeam) {
  struct Row {
    const char* first;
    const char* second;
    const char* expected;
  };
  // A separator is added only when the first part is not empty and neither side has one at the
  // seam. So "a" with an empty second part becomes "a/", an empty first part adds nothing, and
  // where both sides bring a separator both stay, as in "/a//b".
  const Row rows[] = {
      {"a", "b", "a/b"},   {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"", "b", "b"},
      {"a", "", "a/"},     {"", "", ""},       {"/a/", "/b", "/a//b"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PU::JoinPaths(row.first, row.second), row.expected) << row.first << " + " << row.second;
  }
}

TEST(LocalAppDataTarnFolder, LiesUnderTheDataFolderAsFirstRead) {
  testkit::TempDir data;
  testkit::ScopedTestIdentity identity("user");
  testkit::ScopedEnv dataHome("XDG_DATA_HOME", data.path().string());
  const std::wstring expected = Wide(data.path() / "Norvane" / "TARN");
  // The first call in the process fixes the answer, so the variable has to be set before it; an
  // earlier call under another value would make this comparison fail.
  EXPECT_EQ(PU::GetLocalAppDataTarnFolder(), expected);

  // The variable now points elsewhere, but the folder read first is still returned.
  testkit::ScopedEnv moved("XDG_DATA_HOME", (data.path() / "elsewhere").string());
  EXPECT_EQ(PU::GetLocalAppDataTarnFolder(), expected);
}

TEST(EnvironmentVariableText, ReadsTheValueAsWideText) {
  // The last letter is two bytes in UTF-8 and must become one wide character; an unset variable
  // reads as empty text, not as an error.
  testkit::ScopedEnv set("NORVANE_PRIVACY_TEST_VALUE", "caf\xc3\xa9");
  testkit::ScopedEnv unset("NORVANE_PRIVACY_TEST_UNSET", std::nullopt);
  EXPECT_EQ(PU::GetEnvironmentVariableText("NORVANE_PRIVACY_TEST_VALUE"), L"caf\u00e9");
  EXPECT_EQ(PU::GetEnvironmentVariableText("NORVANE_PRIVACY_TEST_UNSET"), L"");
}

TEST_F(ProgramDataFolders, DeleteRemovesWhatIsThereAndLeavesTheRest) {
  fs::create_directories(tarn_ / "empty");
  fs::create_directories(tarn_ / "full");
  WriteFile(tarn_ / "full" / "x");
  testkit::TempDir outside;
  const fs::path kept = outside.WriteFile("kept.txt", "kept");
  // One link leads to a file outside the folder and one to nothing. Deleting must remove the link
  // itself, never what it points to.
  fs::create_symlink(kept, tarn_ / "link");
  fs::create_symlink(tarn_ / "gone", tarn_ / "dangling");
  const fs::path file = outside.WriteFile("state.json", "{}");

  PU::DeleteProgramDataFile("state.json", outside.path().string());
  EXPECT_FALSE(fs::exists(file));
  PU::DeleteProgramDataFile("empty", "");
  EXPECT_FALSE(fs::exists(tarn_ / "empty"));
  PU::DeleteProgramDataFile("link", "");
  // exists() on a path follows links and would call a dangling one absent while it is still there,
  // so the link's own status is asked for.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tarn_ / "link")));
  EXPECT_TRUE(fs::exists(kept));
  PU::DeleteProgramDataFile("dangling", "");
  EXPECT_FALSE(fs::exists(fs::symlink_status(tarn_ / "dangling")));
  EXPECT_NO_THROW(PU::DeleteProgramDataFile("missing", ""));
  // Deletion is not recursive: an empty folder goes, but one with content throws and keeps its
  // files. A missing name is no error.
  EXPECT_THROW(PU::DeleteProgramDataFile("full", ""), fs::filesystem_error);
  EXPECT_TRUE(fs::exists(tarn_ / "full" / "x"));
}

TEST(EnsureFolderExists, CreatesMissingLevelsThatNoOtherUserMayWrite) {
  testkit::TempDir dir;
  // With a umask of 0 nothing is masked out, so the modes seen below come from the function alone.
  testkit::ScopedUmask openMask(0);
  const fs::path folder = dir.path() / "a" / "b" / "c";
  EXPECT_TRUE(PU::EnsureFolderExists(folder.string()));
  ASSERT_TRUE(fs::is_directory(folder));
  for (const fs::path& level : {dir.path() / "a", dir.path() / "a" / "b", folder}) {
    struct stat info {};
    ASSERT_EQ(::stat(level.c_str(), &info), 0);
    // 022 is the write permission for group and others; each created level is checked, not only
    // the last.
    EXPECT_EQ(info.st_mode & 022, 0u) << level;
  }
}

TEST(EnsureFolderExists, AnswersTrueForWhatExistsAndThrowsWhenItCannotCreate) {
  testkit::TempDir dir;
  const fs::path file = dir.WriteFile("file", "bytes");
  // An empty path counts as existing, and so does a regular file, which is left as it is. Code
  // that needs a folder cannot conclude from true that there is one.
  EXPECT_TRUE(PU::EnsureFolderExists(""));
  EXPECT_TRUE(PU::EnsureFolderExists(file.string()));
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_TRUE(PU::EnsureFolderExists(dir.path().string()));
  // A regular file stands where a parent folder would be needed, so creation fails with an
  // exception.
  EXPECT_THROW(PU::EnsureFolderExists((file / "below").string()), fs::filesystem_error);
}

// A tree with files at several depths, a folder that shares a file's name,
// and a link back to the top that would loop a walk following links.
class FileTree : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(top() / "sub" / "deep");
    fs::create_directories(top() / "Report.txt");
    // "Report.txt" at the top is already a folder; opening it for writing fails without an
    // exception, so it stays a folder and only the other names become files.
    for (const char* name : {"Report.txt", "sub/report.TXT", "sub/deep/Report.txt", "other.txt"}) {
      WriteFile(top() / name);
    }
    fs::create_directory_symlink(top(), top() / "sub" / "loop");
  }
  const fs::path& top() const { return dir_.path(); }
  testkit::TempDir dir_;
};

TEST_F(FileTree, ListsRegularFilesAtEveryDepthWithoutEnteringLinks) {
  // "Report.txt" at the top is a folder there, so only its sibling files count.
  fs::remove_all(top() / "Report.txt");
  WriteFile(top() / "Report.txt");
  const std::vector<std::string> expected = {(top() / "Report.txt").string(), (top() / "other.txt").string(),
                                             (top() / "sub" / "deep" / "Report.txt").string(),
                                             (top() / "sub" / "report.TXT").string()};
  EXPECT_EQ(Sorted(PU::ListFilesRecursively(top().string())), Sorted(expected));
  EXPECT_TRUE(PU::ListFilesRecursively("").empty());
  // A missing folder throws here, whereas FindFilesByName answers it with an empty list.
  EXPECT_THROW(PU::ListFilesRecursively((top() / "missing").string()), fs::filesystem_error);
}

TEST_F(FileTree, FindsFilesByNameWithOrWithoutCase) {
  struct Row {
    const char* name;
    bool ignoreCase;
    std::vector<fs::path> expected;
  };
  const fs::path deep = top() / "sub" / "deep" / "Report.txt";
  const fs::path upper = top() / "sub" / "report.TXT";
  // The whole file name is compared, so "Report" finds nothing even without regard to case. The
  // top-level folder named Report.txt is in no result, because only files count.
  const Row rows[] = {
      {"Report.txt", false, {deep}},
      {"report.txt", false, {}},
      {"report.txt", true, {deep, upper}},
      {"REPORT.TXT", true, {deep, upper}},
      {"Report", true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + (row.ignoreCase ? " ignoring case" : " exactly"));
    std::vector<std::wstring> expected;
    for (const fs::path& path : row.expected) expected.push_back(Wide(path));
    EXPECT_EQ(Sorted(PU::FindFilesByName(Wide(top()), row.name, row.ignoreCase)), Sorted(expected));
  }
  EXPECT_TRUE(PU::FindFilesByName(L"", "Report.txt", true).empty());
  EXPECT_TRUE(PU::FindFilesByName(Wide(top() / "missing"), "Report.txt", true).empty());
}

TEST_F(FileTree, FindsAnExistingFileByItsCanonicalPath) {
  // The detour through ".." must be gone from the result, which is the canonical path.
  const std::wstring indirect = Wide(top() / "sub" / ".." / "sub" / "deep");
  EXPECT_EQ(PU::FindExistingFile("Report.txt", indirect), Wide(fs::canonical(top() / "sub" / "deep" / "Report.txt")));
  EXPECT_EQ(PU::FindExistingFile("missing.txt", indirect), L"");
  EXPECT_EQ(PU::FindExistingFile("Report.txt", Wide(top())), L"") << "a folder is no file";
}

TEST(FindExistingFile, LooksBesideTheExecutableWhenNoFolderIsGiven) {
  // The running test program serves as a file known to lie beside the executable.
  const fs::path self = fs::canonical("/proc/self/exe");
  EXPECT_EQ(PU::FindExistingFile(self.filename().string(), L""), Wide(self));
  EXPECT_EQ(PU::FindExistingFile("no-such-file-beside-the-tests", L""), L"");
}

TEST_F(FileTree, ListsTheEntriesDirectlyInAFolderWithTheExactExtension) {
  WriteFile(top() / "notes.TXT");
  WriteFile(top() / "run.log");
  struct Row {
    const char* filter;
    std::vector<fs::path> expected;
  };
  // The extension is compared with its dot and its exact case: "txt" matches nothing, and ".TXT"
  // only notes.TXT. Folders count as entries, so Report.txt is listed under ".txt", and an empty
  // filter lists everything, "sub" included but not what lies in it.
  const Row rows[] = {
      {"", {top() / "Report.txt", top() / "other.txt", top() / "notes.TXT", top() / "run.log", top() / "sub"}},
      {".txt", {top() / "Report.txt", top() / "other.txt"}},
      {".TXT", {top() / "notes.TXT"}},
      {"txt", {}},
      {".md", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("filter '") + row.filter + "'");
    // The old entry must vanish, as the list is replaced and not extended.
    std::vector<std::string> entries = {"stale"};
    EXPECT_TRUE(PU::ListFolderEntries(Wide(top()), entries, row.filter));
    std::vector<std::string> expected;
    for (const fs::path& path : row.expected) expected.push_back(path.string());
    EXPECT_EQ(Sorted(entries), Sorted(expected));
  }
}

TEST(ListFolderEntries, FailsWithAnEmptyListForAMissingFolder) {
  testkit::TempDir dir;
  std::vector<std::string> entries = {"stale"};
  EXPECT_FALSE(PU::ListFolderEntries(Wide(dir.path() / "missing"), entries, ""));
  // The list is emptied on failure too, so a caller never sees old entries.
  EXPECT_TRUE(entries.empty());
}

TEST(AppendDialogUtilityOption, AppendsTheShortOptionThenTheValue) {
  struct Row {
    const wchar_t* option;
    const wchar_t* flag;
  };
  // An option that is not known, or is written in another case such as "Title", yields a bare "-",
  // and the value still follows it. The value stays one argument despite its blanks, and what was
  // in the list before is kept.
  const Row rows[] = {
      {L"title", L"-t"},    {L"dialogheader", L"-d"}, {L"message", L"-m"},    {L"oktext", L"-o"},
      {L"lockname", L"-l"}, {L"iconlevel", L"-i"},    {L"canceltext", L"-x"}, {L"callback", L"-b"},
      {L"Title", L"-"},     {L"unknown", L"-"},
  };
  for (const Row& row : rows) {
    std::vector<std::wstring> arguments = {L"dialog"};
    PU::AppendDialogUtilityOption(row.option, L"Value with blanks", arguments);
    EXPECT_EQ(arguments, (std::vector<std::wstring>{L"dialog", row.flag, L"Value with blanks"}));
  }
}

}  // namespace
