/*
 * Exercises the file system helpers on real files in temporary folders and checks three things:
 * the value returned, what is left on disk and the lines logged. Failures that a real disk seldom
 * gives are armed as faults for one operation on one path, and the fixture disarms them
 * afterwards. Most of the larger tests are tables: a row prepares its files, makes one call under
 * a LogCapture and compares the outcome. The closing test needs no armed faults; it forks a child
 * without privileges, so that genuine kernel denials have to produce the expected status codes.
 */
#include "utils/file_system_util.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>

#include "log_capture.h"
#include "testkit/scoped_settings.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"
#include "utils/string_utils.h"
#include "win/access_list.h"
#include "win/file_faults.h"

namespace {

namespace FSU = Norvane::KWZUtils::FileSystemUtil;
namespace W = Norvane::Win;
namespace fs = std::filesystem;
using W::FileOperation;

// Converts with the utilities' own UTF-8 decoder and an empty log context. Malformed bytes would
// come back as empty text plus a warning, so pass valid UTF-8 here.
std::wstring Wide(const fs::path& path) { return Norvane::KWZUtils::StringUtils::StringToWString(path.string(), ""); }

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 drops the file
// type but keeps the set-ID and sticky bits, so a copy that wrongly kept 04755 would not compare
// equal to 0755.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Counts lines, not occurrences: a line that holds the part twice counts once, and an empty part
// matches every line.
int CountLines(const std::vector<LoggedLine>& lines, std::string_view part) {
  return static_cast<int>(std::count_if(
      lines.begin(), lines.end(), [&](const LoggedLine& line) { return line.text.find(part) != std::string::npos; }));
}

// Each failure names the rows' expectations that did not hold.
void ExpectLines(const std::vector<LoggedLine>& lines, const std::vector<std::string>& present,
                 const std::vector<std::string>& absent, const char* row) {
  for (const auto& part : present) EXPECT_GT(CountLines(lines, part), 0) << row << ": no line with " << part;
  for (const auto& part : absent) EXPECT_EQ(CountLines(lines, part), 0) << row << ": a line with " << part;
}

// The argument types through which the helpers can be called. Tables and loops choose one at run
// time, and InForm turns the choice into the matching overload.
enum class Form { kUtf8, kWide, kPath };
constexpr std::pair<Form, const char*> kForms[] = {
    {Form::kUtf8, "UTF-8"}, {Form::kWide, "wide"}, {Form::kPath, "path"}};

// Calls `call` with `path` in the given form.
template <typename Call>
auto InForm(Form form, const fs::path& path, Call call) {
  // The callable is compiled for a string, a wide string and a path, so it needs a generic
  // parameter. Its result must have the same type in the three cases, or the return type cannot be
  // deduced.
  if (form == Form::kUtf8) return call(path.string());
  if (form == Form::kWide) return call(Wide(path));
  return call(path);
}

class FaultsCleared : public ::testing::Test {
 protected:
  // Runs even when a fatal assertion leaves the test body early, so a fault that was armed but not
  // yet used up does not reach the next test.
  void TearDown() override { W::ClearFileFaults(); }
};

// --- Queries -----------------------------------------------------------------

TEST(FileSystemQueries, ExistenceCountsFoldersAndDirectoryTestDoesNot) {
  testkit::TempDir dir;
  const auto file = dir.WriteFile("f.txt", "x");
  EXPECT_TRUE(FSU::IsFileExists(file.wstring(), ""));
  EXPECT_TRUE(FSU::IsFileExists(dir.path(), ""));
  EXPECT_FALSE(FSU::IsFileExists((dir.path() / "missing").wstring(), ""));
  EXPECT_TRUE(FSU::IsDirectory(dir.path().wstring(), ""));
  EXPECT_FALSE(FSU::IsDirectory(file.wstring(), ""));
  EXPECT_FALSE(FSU::IsDirectory((dir.path() / "missing").wstring(), ""));
}

TEST(FileSystemQueries, WidePathsWithNonAsciiNamesWorkWhateverTheLocale) {
  testkit::TempDir dir;
  // The literal is split because a hexadecimal escape swallows the hex digits that follow it:
  // written in one piece, \x9F and the letter e would be read as a single escape.
  dir.WriteFile("Gr\xC3\xB6\xC3\x9F" "e.txt", "x");
  const std::wstring folder = dir.path().wstring();
  EXPECT_TRUE(FSU::IsFileExists(folder + L"/Gr\u00F6\u00DFe.txt", ""));
  EXPECT_TRUE(FSU::CreateCompletePath(folder + L"/\u00E9t\u00E9/\u6587", ""));
  EXPECT_TRUE(FSU::IsDirectory(folder + L"/\u00E9t\u00E9/\u6587", ""));
  // Spells the names as UTF-8 bytes. Without this, a conversion that is wrong in the same way when
  // creating and when asking would go unnoticed.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "\xC3\xA9t\xC3\xA9" / "\xE6\x96\x87"));
}

TEST(FileSystemQueries, EveryPathFormGivesTheSameAnswers) {
  testkit::TempDir dir;
  dir.WriteFile("full", "x");
  dir.WriteFile("empty", "");
  dir.WriteFile("Gr\xC3\xB6\xC3\x9F" "e", "x");
  fs::create_directory(dir.path() / "folder");
  fs::create_directory(dir.path() / "filled");
  dir.WriteFile("filled/entry", "x");
  fs::create_symlink(dir.path() / "full", dir.path() / "link");
  // The target is not created, so a query that follows the link finds nothing and the link answers
  // like a missing path.
  fs::create_symlink(dir.path() / "gone", dir.path() / "broken");
  const struct {
    const char* name;
    // In the order of the calls in the lambda below. Empty means no bytes for a file and no
    // entries for a folder, so "folder" expects true, true, false, true and "filled" differs from
    // it in the last answer alone.
    std::array<bool, 4> exists_folder_regular_empty;
  } rows[] = {
      {"full", {true, false, true, false}},   {"empty", {true, false, true, true}},
      {"Gr\xC3\xB6\xC3\x9F" "e", {true, false, true, false}},
      {"folder", {true, true, false, true}},  {"filled", {true, true, false, false}},
      {"link", {true, false, true, false}},   {"broken", {false, false, false, false}},
      {"missing", {false, false, false, false}},
  };
  for (const auto& [form, form_name] : kForms) {
    for (const auto& row : rows) {
      const auto answers = InForm(form, dir.path() / row.name, [](const auto& path) {
        // The array's type is deduced from the four bool results, so it can be compared with the
        // row directly, and the three forms return the same type as InForm requires.
        return std::array{FSU::IsFileExists(path, ""), FSU::IsDirectory(path, ""), FSU::IsRegularFile(path, ""),
                          FSU::IsEmpty(path, "")};
      });
      EXPECT_EQ(answers, row.exists_folder_regular_empty) << form_name << " " << row.name;
    }
  }
}

using QueryFailures = FaultsCleared;

TEST_F(QueryFailures, AreLoggedWithTheContextTheirFormPasses) {
  testkit::TempDir dir;
  const fs::path missing = dir.path() / "missing";
  // Four calls follow, and each should log exactly one line. The checks by index rely on that
  // order.
  LogCapture log;
  EXPECT_FALSE(FSU::IsEmpty(Wide(missing), "ctx"));
  EXPECT_FALSE(FSU::IsEmpty(missing, "ctx"));
  // The byte C3 opens a two-byte sequence that "(" cannot continue, so the conversion fails and
  // the query goes on with an empty path, which does not exist and adds no line of its own.
  EXPECT_FALSE(FSU::IsFileExists(std::string("bad\xC3("), "ctx"));
  const auto file = dir.WriteFile("f", "x");
  // A path that is not there is an ordinary "no" for IsFileExists. To reach its logging, the
  // status call itself has to fail, which the armed fault brings about.
  W::ArmFileFault(FileOperation::kStatus, W::ERROR_ACCESS_DENIED, file);
  EXPECT_FALSE(FSU::IsFileExists(file, "ctx"));

  const auto lines = log.Take();
  // Fatal, because the indexes below would run past the end of a shorter list.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].text.starts_with("[ Norvane::KWZUtils::FileSystemUtil::IsEmpty ]  ctx Exception occurred: "));
  EXPECT_TRUE(lines[1].text.starts_with("[ Norvane::KWZUtils::FileSystemUtil::IsEmpty ]   Exception occurred: "))
      << "the path form passes an empty context";
  EXPECT_EQ(lines[2].text, "[ Norvane::KWZUtils::StringUtils::StringToWString ]   Exception occurred: bad conversion ")
      << "malformed UTF-8 is decoded once, with an empty context, to the empty path";
  EXPECT_TRUE(
      lines[3].text.starts_with("[ Norvane::KWZUtils::FileSystemUtil::IsFileExists ]  ctx Exception occurred: "));
  for (const auto& line : lines) EXPECT_EQ(line.level, Norvane::kLogWarning);
}

TEST(FileSystemQueries, EquivalenceFollowsTheFileNotItsSpelling) {
  testkit::TempDir dir;
  const auto y = dir.WriteFile("y", "1");
  const auto other = dir.WriteFile("other", "1");
  // Has to exist, since the system resolves the ".." in x/../y through a real folder.
  fs::create_directory(dir.path() / "x");
  // A hard link is a second name for the same file and counts as equivalent, while "other" has the
  // same content but is a different file.
  fs::create_hard_link(y, dir.path() / "hard");
  const fs::path missing = dir.path() / "missing";
  LogCapture log;
  EXPECT_TRUE(FSU::IsEquivalent(dir.path() / "x" / ".." / "y", y, ""));
  EXPECT_TRUE(FSU::IsEquivalent((dir.path() / "hard").string(), y.string(), ""));
  EXPECT_FALSE(FSU::IsEquivalent(Wide(y), Wide(other), ""));
  EXPECT_FALSE(FSU::IsEquivalent(y, missing, ""));
  EXPECT_TRUE(log.Take().empty()) << "one missing path is simply not the same file";
  // With neither path present there is nothing to compare, and that is reported: the answer is
  // still false, but a line with the context is logged.
  EXPECT_FALSE(FSU::IsEquivalent(missing, dir.path() / "missing2", "ctx"));
  EXPECT_EQ(CountLines(log.Take(), "ctx Exception occurred:"), 1);
}

TEST(FileSystemQueries, AccessAndLockErrorsAreExactlyThreeCodes) {
  // These are access denied, sharing violation and lock violation, the codes that RemoveWithStatus
  // answers with 28. The list below holds their neighbours 4, 6, 31 and 34, the status 28 itself
  // and a negative 5, so a range check or a mix-up of codes and statuses would be caught.
  for (int code : {5, 32, 33}) EXPECT_TRUE(FSU::IsAccessOrLockError(code)) << code;
  for (int code : {0, 2, 4, 6, 28, 31, 34, -5}) EXPECT_FALSE(FSU::IsAccessOrLockError(code)) << code;
}

TEST(PathText, EquivalenceByTextNeedsARootAndIgnoresLetterCase) {
  testkit::TempDir dir;
  // Two files whose names differ only in case must exist side by side, which needs a
  // case-sensitive file system. They are what shows that existing files are compared as files, not
  // by their names.
  const auto upper = dir.WriteFile("A", "1");
  const auto lower = dir.WriteFile("a", "2");
  const struct {
    const char* name;
    fs::path a;
    fs::path b;
    bool same;
    // Tells which route gave the answer, read from the log. Text decides for rooted paths that
    // name no existing native files. Paths without a root give false with no comparison at all,
    // even for two identical spellings such as "Temp\\A".
    bool compared_as_text;
  } rows[] = {
      {"drive paths differing in separators and case", "c:/Temp/A", "C:\\temp\\a", true, true},
      {"server paths", "\\\\srv\\share\\x", "//SRV/share/X", true, true},
      {"different files by text", "C:\\a\\b", "C:\\a\\c", false, true},
      {"no root name", "Temp\\A", "Temp\\A", false, false},
      {"a root name without a root folder", "C:", "C:", false, false},
      {"a server without a root folder", "\\\\srv", "\\\\srv", false, false},
      {"an empty path", "", "C:\\a", false, false},
      {"native paths that do not exist", dir.path() / "New" / "X", dir.path() / "new" / "x", true, true},
      {"a native path and its relative spelling", dir.path() / "A", "A", false, false},
      {"existing native files compare as files", upper, lower, false, false},
      {"one existing native file, spelt twice", upper, dir.path() / "." / "A", true, false},
  };
  for (const auto& row : rows) {
    // New for each row, so that the count of 0 or 1 concerns this call alone.
    LogCapture log;
    EXPECT_EQ(FSU::IsPathEquivalent(row.a, row.b), row.same) << row.name;
    EXPECT_EQ(CountLines(log.lines(), "Comparing paths:"), row.compared_as_text ? 1 : 0) << row.name;
  }
  LogCapture log;
  FSU::IsPathEquivalent("c:/Temp/A", "C:\\temp\\a");
  ASSERT_EQ(log.lines().size(), 1u);
  // Separators are unified in the logged text but letters are kept: c:/Temp/A appears as
  // c:\Temp\A. Case is ignored in the comparison and not folded beforehand.
  EXPECT_EQ(log.lines()[0],
            (LoggedLine{Norvane::kLogDebug, "[ Norvane::KWZUtils::FileSystemUtil::IsPathEquivalent ]  Comparing paths: "
                                            "c:\\Temp\\A and C:\\temp\\a as case-insensitive "}));
}

TEST(PathText, SubPathsAreAncestorsElementByElement) {
  // Comparing characters would not do: /a/bc starts with the text of /a/b, but its second element
  // bc is not b, so it lies outside. An empty base contains nothing, not even the empty path, and
  // unlike in IsPathEquivalent letter case counts.
  const struct {
    fs::path path;
    fs::path base;
    bool inside;
  } rows[] = {
      {"/a/b/c", "/a", true}, {"/a/b", "/a/b", true}, {"/a/bc", "/a/b", false}, {"/a", "/a/b", false},
      {"a/b", "a", true},     {"/", "/", true},       {"/x", "", false},        {"", "", false},
      {"/A/b", "/a", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FSU::IsSameOrSubPath(row.path, row.base, ""), row.inside) << row.path << " in " << row.base;
  }
}

TEST(FileSystemQueries, TheTemporaryFolderFollowsTmpdir) {
  testkit::TempDir dir;
  testkit::ScopedEnv tmpdir("TMPDIR", dir.path().string());
  EXPECT_EQ(FSU::GetTempDirectoryPath(), dir.path());
}

// --- Folders and removal ------------------------------------------------

TEST(CreateFolder, MakesOneLevelThatNoOneElseMayWrite) {
  const struct {
    const char* name;
    // Under mask 0 the result is still 0755, so the function itself withholds group and world
    // write access. Mask 0277 would cut 0755 down to 0500, yet 0700 is expected: the owner gets
    // the write bit back, while the bits masked for others stay off.
    mode_t umask;
    const char* path;
    bool created;
    // Zero means that there is no mode to check, as with the missing parent, where nothing exists
    // afterwards.
    mode_t mode;  // of the folder afterwards
    int exception_lines;
  } rows[] = {
      {"a new folder under the widest mask", 0, "new", true, 0755, 0},
      {"a new folder under a mask that hides the owner's write bit", 0277, "new", true, 0700, 0},
      {"a folder that exists", 022, "old", false, 0750, 0},
      {"a missing parent", 022, "missing/new", false, 0, 1},
      {"a file in the way", 022, "file", false, 0644, 1},
  };
  for (const auto& row : rows) {
    testkit::TempDir dir;
    fs::create_directory(dir.path() / "old");
    // Set explicitly, so the mask of the test process has no say in it. The unusual value 0750
    // also shows that CreateFolder leaves the mode of an existing folder alone.
    fs::permissions(dir.path() / "old", fs::perms(0750));
    ::chmod(dir.WriteFile("file", "").c_str(), 0644);
    const fs::path path = dir.path() / row.path;
    LogCapture log;
    {
      // Confined to this block, so the preparation above and the checks below run under the
      // process's ordinary mask.
      testkit::ScopedUmask mask(row.umask);
      EXPECT_EQ(FSU::CreateFolder(path, ""), row.created) << row.name;
    }
    EXPECT_EQ(CountLines(log.lines(), "Exception occurred:"), row.exception_lines) << row.name;
    // Together with the count above, this says that the exception lines are the whole log. An
    // existing folder therefore answers false in silence, unlike a file in the way.
    EXPECT_EQ(log.lines().size(), static_cast<std::size_t>(row.exception_lines)) << row.name;
    if (row.mode != 0) {
      EXPECT_EQ(ModeOf(path), row.mode) << row.name;
    }
  }
}

TEST(CreateFolder, EveryPathFormCreatesTheSameFolder) {
  for (const auto& [form, form_name] : kForms) {
    // A fresh folder for each form, because creating the same folder a second time answers false.
    testkit::TempDir dir;
    const fs::path path = dir.path() / "\xC3\xA9t\xC3\xA9";
    EXPECT_TRUE(InForm(form, path, [](const auto& p) { return FSU::CreateFolder(p, ""); })) << form_name;
    EXPECT_TRUE(fs::is_directory(path)) << form_name;
  }
}

TEST(CreateCompletePath, ThePathFormMakesEveryLevel) {
  testkit::TempDir dir;
  EXPECT_TRUE(FSU::CreateCompletePath(dir.path() / "a" / "b", ""));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));
  // A plain file cannot hold a folder, so creation fails at the level below it.
  EXPECT_FALSE(FSU::CreateCompletePath(dir.WriteFile("f", "") / "below", ""));
}

TEST(FileSystemQueries, CreateCompletePathMakesEveryLevelOrReportsWhyNot) {
  testkit::TempDir dir;
  const auto deep = dir.path() / "a" / "b" / "c";
  EXPECT_TRUE(FSU::CreateCompletePath(deep.wstring(), ""));
  EXPECT_TRUE(FSU::IsDirectory(deep.wstring(), ""));
  EXPECT_TRUE(FSU::CreateCompletePath(deep.wstring(), "")) << "an existing folder is success";

  const auto file = dir.WriteFile("plain", "");
  EXPECT_FALSE(FSU::CreateCompletePath((file / "below").wstring(), ""));

  const mode_t old_mask = ::umask(0);  // the widest mask: new levels must still not be group/world-writable
  const auto open_mask = dir.path() / "m" / "n";
  EXPECT_TRUE(FSU::CreateCompletePath(open_mask.wstring(), ""));
  ::umask(old_mask);
  // Both levels come from one call, and an intermediate level could easily be given looser
  // permissions than the last one.
  for (const auto& level : {dir.path() / "m", open_mask}) {
    struct stat status {};
    // Fatal, because a failed stat would leave the zeroed structure behind, and its mode would
    // pass the check below.
    ASSERT_EQ(::stat(level.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & (S_IWGRP | S_IWOTH), 0u) << level;
  }
}

using FileRemoval = FaultsCleared;

TEST_F(FileRemoval, RemoveWithStatusAnswersForEachKindOfPathAndFailure) {
  const struct {
    const char* name;
    const char* path;
    bool make_writable;
    std::optional<W::ErrorCode> fault;
    // 0 says that nothing is left at the path, 28 that access or a lock stood in the way, and 2
    // covers the other failures, including a folder that still has entries.
    int status;
    bool gone;
    const char* line;
  } rows[] = {
      {"a missing path counts as removed", "missing", false, {}, 0, true, "Path to remove does not exist"},
      {"a file", "file", false, {}, 0, true, nullptr},
      {"a read-only file made writable", "read-only", true, {}, 0, true, nullptr},
      {"an empty folder", "empty", false, {}, 0, true, nullptr},
      {"a folder with entries", "filled", false, {}, 2, false, "Exception occurred:"},
      {"access denied", "file", true, W::ERROR_ACCESS_DENIED, 28, false, "Exception occurred:"},
      {"a sharing violation", "file", false, W::ERROR_SHARING_VIOLATION, 28, false, "Exception occurred:"},
      {"a lock violation", "file", false, W::ERROR_LOCK_VIOLATION, 28, false, "Exception occurred:"},
      {"any other failure", "file", false, W::ERROR_WRITE_PROTECT, 2, false, "Exception occurred:"},
  };
  for (const auto& [form, form_name] : kForms) {
    for (const auto& row : rows) {
      // Rebuilt for each form and row, since a successful row removes the file that the next one
      // needs.
      testkit::TempDir dir;
      dir.WriteFile("file", "x");
      ::chmod(dir.WriteFile("read-only", "x").c_str(), 0444);
      fs::create_directory(dir.path() / "empty");
      fs::create_directory(dir.path() / "filled");
      dir.WriteFile("filled/entry", "x");
      const fs::path path = dir.path() / row.path;
      // Armed for removal of this path alone. The "access denied" row also asks for the file to be
      // made writable, which shows that a denial is still reported after that step.
      if (row.fault) W::ArmFileFault(FileOperation::kRemove, *row.fault, path);
      LogCapture log;
      const int status =
          InForm(form, path, [&](const auto& p) { return FSU::RemoveWithStatus(p, row.make_writable, "ctx"); });
      EXPECT_EQ(status, row.status) << form_name << ": " << row.name;
      // Looks at the name itself without following it, so a link left behind would count as
      // present even if it led nowhere.
      EXPECT_EQ(!fs::exists(fs::symlink_status(path)), row.gone) << form_name << ": " << row.name;
      EXPECT_EQ(log.lines().size(), row.line ? 1u : 0u) << form_name << ": " << row.name;
      if (row.line) {
        EXPECT_EQ(CountLines(log.lines(), std::string(" ctx ") + row.line), 1) << row.name;
      }
      // Disarmed before the removal below, which is meant to run on an ordinary file.
      W::ClearFileFaults();

      // Depending on the row, "file" is still there or already gone by now. The answer has to
      // agree with the disk either way, so an absent file must count as removed here too.
      const bool removed = InForm(form, dir.path() / "file", [](const auto& p) { return FSU::Remove(p, false, ""); });
      EXPECT_EQ(removed, !fs::exists(dir.path() / "file")) << form_name << ": Remove says what happened";
    }
  }
}

TEST_F(FileRemoval, MakingALinkWritableLeavesItsTargetAlone) {
  testkit::TempDir dir;
  const auto target = dir.WriteFile("target", "x");
  ::chmod(target.c_str(), 0444);
  fs::create_symlink(target, dir.path() / "link");
  EXPECT_EQ(FSU::RemoveWithStatus(dir.path() / "link", true, ""), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "link")));
  // An ordinary chmod follows links. Applied to the link, it would have made the target writable
  // and changed this 0444.
  EXPECT_EQ(ModeOf(target), 0444u);
}

TEST(RemoveAll, ReportsWhatWasRemovedInEachForm) {
  const struct {
    const char* name;
    Form form;
    bool with_message;
    bool tree;  // false: the path does not exist
    // The overloads differ on a missing path. Without a message the wide form answers false. With
    // one, the path and wide forms answer true and set "Success", whereas the UTF-8 form answers
    // false and leaves the message as it was. The rows keep these differences fixed.
    bool result;
    const char* message;  // expected afterwards
  } rows[] = {
      {"a tree", Form::kPath, false, true, true, "untouched"},
      {"nothing", Form::kWide, false, false, false, "untouched"},
      {"a tree, with message (path)", Form::kPath, true, true, true, "Success"},
      {"nothing, with message (path)", Form::kPath, true, false, true, "Success"},
      {"nothing, with message (wide)", Form::kWide, true, false, true, "Success"},
      {"a tree, with message (UTF-8)", Form::kUtf8, true, true, true, "Success"},
      {"nothing, with message (UTF-8)", Form::kUtf8, true, false, false, "untouched"},
  };
  for (const auto& row : rows) {
    testkit::TempDir dir;
    const fs::path tree = dir.path() / "tree";
    if (row.tree) {
      fs::create_directories(tree / "a" / "b");
      dir.WriteFile("tree/a/b/f", "x");
      // WriteFile returns the path it wrote, which becomes a link target outside the tree.
      // Removing the tree has to delete the link without reaching through it.
      fs::create_symlink(dir.WriteFile("outside", "x"), tree / "link");
    }
    // A starting text that the function does not produce, so it shows whether the call wrote to
    // the message.
    std::string message = "untouched";
    const bool result = InForm(row.form, tree, [&](const auto& p) {
      return row.with_message ? FSU::RemoveAll(p, message, "") : FSU::RemoveAll(p, "");
    });
    EXPECT_EQ(result, row.result) << row.name;
    EXPECT_EQ(message, row.message) << row.name;
    EXPECT_FALSE(fs::exists(tree)) << row.name;
    // "outside" is created only in rows that have a tree, hence the second condition.
    EXPECT_TRUE(fs::exists(dir.path() / "outside") || !row.tree) << row.name << ": links are not followed";
  }
}

TEST(RemoveDirectoryIfEmpty, RemovesTheFoldersThatBecameEmptyUpToTheFirstThatIsNot) {
  testkit::TempDir dir;
  // Keeps the temporary folder from becoming empty. Otherwise the walk would remove that folder as
  // well in the second half of the test.
  dir.WriteFile("keep", "x");
  fs::create_directories(dir.path() / "a" / "b" / "c");
  fs::create_directories(dir.path() / "a" / "side");
  // The path itself need not exist. The walk climbs from f.txt, removes c and then b, which is
  // empty once c has gone, and stops at a because of "side".
  FSU::RemoveDirectoryIfEmpty(dir.path() / "a" / "b" / "c" / "f.txt", "");
  EXPECT_FALSE(fs::exists(dir.path() / "a" / "b"));
  EXPECT_TRUE(fs::exists(dir.path() / "a" / "side")) << "a is not empty, so the walk stops below it";

  fs::remove(dir.path() / "a" / "side");
  FSU::RemoveDirectoryIfEmpty(dir.path() / "a" / "side", "");
  EXPECT_FALSE(fs::exists(dir.path() / "a"));
  EXPECT_TRUE(fs::exists(dir.path() / "keep")) << "the folder holding other entries stays";
}

// --- Copy ----------------------------------------------------------------

using FileCopy = FaultsCleared;

TEST_F(FileCopy, CopyFileToPathAnswersAndRepairsAsItShould) {
  struct Fault {
    W::ErrorCode code;
    // How many copy attempts the fault refuses. With 1, the retry after the repair goes through;
    // with 2, the retry is refused as well.
    unsigned times;
  };
  const struct {
    const char* name;
    const char* source;
    const char* destination;
    bool destination_exists;
    // Without it an existing destination is kept and the status is still 0, so a status of 0 does
    // not prove that anything was copied.
    bool overwrite;
    // Who the process passes for during the row. "elevated" and "localsystem" may repair the
    // source's permissions, "user" may not.
    const char* identity;
    std::optional<Fault> fault;  // on copying the source
    // 5 is a missing source. 451 covers a source that is no regular file as well as a copy that
    // failed, whether at once or on the retry.
    int status;
    const char* destination_after;  // nullptr: absent
    // The source starts at 0444, so that value means its permissions were not touched. 0744 is the
    // trace of a repair, and it remains even when the retry fails.
    mode_t source_mode_after;
    std::vector<std::string> lines;
    std::vector<std::string> absent;  // "[" begins every line
  } rows[] = {
      {"a missing source", "missing", "dst", false, true, "user", {}, 5, nullptr, 0444, {}, {"["}},
      {"one file under two names", "src", "src", false, true, "user", {}, 0, nullptr, 0444, {}, {"["}},
      {"an existing destination without overwrite", "src", "dst", true, false, "user", {}, 0, "old", 0444, {}, {"["}},
      {"an existing destination with overwrite", "src", "dst", true, true, "user", {}, 0, "source", 0444, {}, {"["}},
      {"a folder is no file",
       "folder",
       "dst",
       false,
       true,
       "user",
       {},
       451,
       nullptr,
       0444,
       {"ctx Input file is not identified as a regular file"},
       {"CopyFile failed"}},
      {"a missing destination folder",
       "src",
       "no/dst",
       false,
       true,
       "user",
       {},
       451,
       nullptr,
       0444,
       {"ctx CopyFile failed. Error code: 3 message: "},
       {"Trying to fix"}},
      {"denied and not elevated: no repair, no second copy",
       "src",
       "dst",
       false,
       true,
       "user",
       Fault{W::ERROR_ACCESS_DENIED, 1},
       451,
       nullptr,
       0444,
       {"ctx CopyFile failed. Error code: 5 message: ",
        "ctx Trying to fix source file permissions for Access Denied error.",
        "SetFilePermissionForAdmin ]   Process is not running with elevated privileges. Skipping operation!"},
       {"retry"}},
      {"denied and elevated: the access list is repaired and the copy made",
       "src",
       "dst",
       false,
       true,
       "elevated",
       Fault{W::ERROR_ACCESS_DENIED, 1},
       0,
       "source",
       0744,
       {"CopyFile failed. Error code: 5 ", "Trying to fix source file permissions"},
       {"Skipping", "retry"}},
      {"denied twice and elevated: the retry fails",
       "src",
       "dst",
       false,
       true,
       "elevated",
       Fault{W::ERROR_ACCESS_DENIED, 2},
       451,
       nullptr,
       0744,
       {"ctx CopyFile retry operation is failed. Error code: 5 message: "},
       {"Skipping"}},
      {"a sharing violation is not repaired",
       "src",
       "dst",
       false,
       true,
       "elevated",
       Fault{W::ERROR_SHARING_VIOLATION, 1},
       451,
       nullptr,
       0444,
       {"CopyFile failed. Error code: 32 "},
       {"Trying to fix"}},
      {"a system account may repair too",
       "src",
       "dst",
       false,
       true,
       "localsystem",
       Fault{W::ERROR_ACCESS_DENIED, 1},
       0,
       "source",
       0744,
       {},
       {"Skipping"}},
  };
  for (const auto& row : rows) {
    testkit::TempDir dir;
    const auto source_file = dir.WriteFile("src", "source");
    ::chmod(source_file.c_str(), 0444);
    fs::create_directory(dir.path() / "folder");
    if (row.destination_exists) dir.WriteFile(row.destination, "old");
    const fs::path source = dir.path() / row.source;
    const fs::path destination = dir.path() / row.destination;
    testkit::ScopedTestIdentity identity(row.identity);
    if (row.fault) W::ArmFileFault(FileOperation::kCopy, row.fault->code, source, row.fault->times);

    LogCapture log;
    EXPECT_EQ(FSU::CopyFileToPath(source, destination, row.overwrite, "ctx"), row.status) << row.name;
    if (row.destination_after) {
      EXPECT_EQ(testkit::ReadFile(destination), row.destination_after) << row.name;
    } else if (destination != source_file) {
      // Not checked when both paths are the same file: that row has no expected content either,
      // but the file naturally still exists.
      EXPECT_FALSE(fs::exists(destination)) << row.name;
    }
    // Holds for every row, since neither a failed copy nor a repair may change the source's bytes.
    EXPECT_EQ(testkit::ReadFile(source_file), "source") << row.name;
    EXPECT_EQ(ModeOf(source_file), row.source_mode_after) << row.name;
    ExpectLines(log.lines(), row.lines, row.absent, row.name);
    // Needed inside the loop, because TearDown runs once after the last row and a leftover fault
    // could affect the rows in between.
    W::ClearFileFaults();
  }
}

TEST_F(FileCopy, TheRepairGrantsTheAdministratorsThroughTheAccessList) {
  testkit::TempDir dir;
  const auto source = dir.WriteFile("src", "source");
  // With an owner other than the administrators, their grant has to appear as an entry of its own,
  // apart from the owner's bits. Giving a file away needs privileges, so the test cannot go on if
  // this fails.
  ASSERT_EQ(::chown(source.c_str(), 65534, 65534), 0);
  ::chmod(source.c_str(), 0400);
  testkit::ScopedTestIdentity identity("elevated");
  W::ArmFileFault(FileOperation::kCopy, W::ERROR_ACCESS_DENIED, source, 1);
  EXPECT_EQ(FSU::CopyFileToPath(source, dir.path() / "dst", true, ""), 0);

  struct stat status {};
  ASSERT_EQ(::stat(source.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u) << "the owner stays";
  // The mask 0707 leaves the group bits out. On a file with an extended POSIX access list those
  // bits show the list's mask and not the owning group's rights, so they may change when an entry
  // is added.
  EXPECT_EQ(status.st_mode & 0707, 0400u) << "the owner's and others' bits stay";
  const auto list = W::AccessList::Read(source);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GrantedTo(W::Administrators()), W::kAccessRead | W::kAccessWrite | W::kAccessExecute);
  EXPECT_EQ(list->GrantedTo({std::nullopt, {65534}}), 0u) << "the owning group gains nothing";
}

TEST_F(FileCopy, CopiesAreNeverGroupOrWorldWritableNorWrittenThroughLinks) {
  testkit::TempDir dir;
  // With an empty mask the process filters nothing, so the limits on the modes below must come
  // from the copy itself.
  testkit::ScopedUmask mask(0);
  const struct {
    mode_t source;
    // The source's mode without the set-ID bits and without write access for group and others:
    // 04755 becomes 0755, 0777 becomes 0755, and 0600 has nothing to lose.
    mode_t copy;
  } modes[] = {{0666, 0644}, {04755, 0755}, {0600, 0600}, {0777, 0755}};
  for (const auto& mode : modes) {
    const auto source = dir.WriteFile("src", "bytes");
    ASSERT_EQ(::chmod(source.c_str(), mode.source), 0);
    EXPECT_EQ(FSU::CopyFileToPath(source, dir.path() / "fresh", true, ""), 0);
    // Unlike "fresh", this copy is not deleted at the end of the round, so from the second round
    // on it is overwritten. It has to take its mode from the new source and not keep the one from
    // the round before.
    EXPECT_EQ(FSU::CopyFileToPath(source, dir.path() / "existing", true, ""), 0);
    EXPECT_EQ(ModeOf(dir.path() / "fresh"), mode.copy) << std::oct << mode.source;
    EXPECT_EQ(ModeOf(dir.path() / "existing"), mode.copy) << std::oct << mode.source;
    fs::remove(dir.path() / "fresh");
    fs::remove(source);
  }

  const auto victim = dir.WriteFile("victim", "victim");
  fs::create_symlink(victim, dir.path() / "link");
  LogCapture log;
  // A link as destination is refused even though overwriting is allowed, so the file it points to
  // keeps its content.
  EXPECT_EQ(FSU::CopyFileToPath(dir.WriteFile("src", "bytes"), dir.path() / "link", true, ""), 451);
  EXPECT_EQ(testkit::ReadFile(victim), "victim");
  EXPECT_EQ(CountLines(log.lines(), "CopyFile failed. Error code: 1921 "), 1);
}

TEST_F(FileCopy, LargeFilesArriveWhole) {
  testkit::TempDir dir;
  // Three times 64 KiB plus 7 bytes, so a copy that works in blocks of that size also has to
  // handle a short last block.
  std::string bytes(3 * 65536 + 7, '\0');
  // The pattern repeats every 251 bytes, and 65536 leaves a remainder of 25 when divided by 251.
  // Successive 64 KiB blocks therefore start at different points of the pattern, and a block that
  // is lost, repeated or swapped changes the content.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  const auto source = dir.WriteFile("big", bytes);
  EXPECT_EQ(FSU::CopyFileToPath(source, dir.path() / "copy", true, ""), 0);
  EXPECT_EQ(testkit::ReadFile(dir.path() / "copy"), bytes);
}

TEST_F(FileCopy, ACopyThatFailsPartWayLeavesTheOldDestination) {
  testkit::TempDir dir;
  const auto source = dir.WriteFile("new", std::string(8192, 'n'));
  const auto destination = dir.WriteFile("old", "the old content");
  int copied;
  {
    // The source has 8192 bytes and the limit is 1024, so writing stops part way. The block ends
    // right after the copy to lift the limit before the checks.
    testkit::ScopedFileSizeLimit limit(1024);
    // Without a working limit the copy would succeed, and the checks below would blame the wrong
    // thing.
    ASSERT_TRUE(limit.active());
    copied = FSU::CopyFileToPath(source, destination, true, "");
  }
  EXPECT_NE(copied, 0);
  EXPECT_EQ(testkit::ReadFile(destination), "the old content");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new", "old"})) << "no staged copy is left behind";
}

// --- Move ------------------------------------------------------------------

using FileMove = FaultsCleared;

TEST_F(FileMove, RenameFilePathFallsBackAndCleansUpOnlyWhatItMade) {
  struct Fault {
    FileOperation operation;
    W::ErrorCode code;
  };
  const struct {
    const char* name;
    const char* source;
    const char* destination;
    bool destination_exists;
    // A rename fault pushes the move into its copy and delete fallback, and a copy or removal
    // fault then breaks one step of that fallback.
    std::vector<Fault> faults;  // on the source
    // 28 is given when the rename itself meets an access or lock error, in which case no fallback
    // is tried. A failure inside the fallback gives 2, even when the cause is a denied removal.
    int status;
    // Asked of the file "src" in every row, which is why it is true for the missing source as
    // well: that row names another path.
    bool source_stays;
    // When the source cannot be removed, a newly made copy is deleted again, but a destination
    // that was there before stays and holds the new content. In that last case both paths end up
    // with "moving".
    const char* destination_after;  // nullptr: absent
    std::vector<std::string> lines;
    std::vector<std::string> absent;
    std::vector<const char*> gone;  // folders that must not exist afterwards
    std::vector<const char*> kept;  // folders that must
  } rows[] = {
      {"a missing source", "missing", "moved", false, {}, 5, true, nullptr, {}, {"["}, {}, {}},
      {"a move on one file system", "src", "moved", false, {}, 0, false, "moving", {}, {"["}, {}, {}},
      {"into folders that do not exist yet",
       "src",
       "pre/a/b/moved",
       false,
       {},
       0,
       false,
       "moving",
       {},
       {},
       {},
       {"pre/a/b"}},
      {"a locked source: nothing is copied",
       "src",
       "moved",
       false,
       {{FileOperation::kRename, W::ERROR_SHARING_VIOLATION}},
       28,
       true,
       nullptr,
       {"ctx Exception occurred in Move Operation:", ". Trying copy/delete operation. Error code: 32 "},
       {"CopyFile"},
       {},
       {}},
      {"a denied move",
       "src",
       "moved",
       false,
       {{FileOperation::kRename, W::ERROR_ACCESS_DENIED}},
       28,
       true,
       nullptr,
       {"Error code: 5 "},
       {},
       {},
       {}},
      {"across file systems: copied, then the source removed",
       "src",
       "moved",
       false,
       {{FileOperation::kRename, W::ERROR_NOT_SAME_DEVICE}},
       0,
       false,
       "moving",
       {". Trying copy/delete operation. Error code: 17 "},
       {},
       {},
       {}},
      {"the fallback copy fails: the folders made for it go, older ones stay",
       "src",
       "pre/a/b/moved",
       false,
       {{FileOperation::kRename, W::ERROR_NOT_SAME_DEVICE}, {FileOperation::kCopy, W::ERROR_DISK_FULL}},
       2,
       true,
       nullptr,
       {"CopyFile failed. Error code: 112 "},
       {},
       {"pre/a"},
       {"pre"}},
      {"the fallback copy fails: an existing destination stays",
       "src",
       "dst",
       true,
       {{FileOperation::kRename, W::ERROR_NOT_SAME_DEVICE}, {FileOperation::kCopy, W::ERROR_DISK_FULL}},
       2,
       true,
       "old",
       {},
       {},
       {},
       {}},
      {"the source cannot be removed: the copy made goes",
       "src",
       "moved",
       false,
       {{FileOperation::kRename, W::ERROR_NOT_SAME_DEVICE}, {FileOperation::kRemove, W::ERROR_ACCESS_DENIED}},
       2,
       true,
       nullptr,
       {"ctx Unable to remove source file copy:", ". Removing Destination Copy:"},
       {},
       {},
       {}},
      {"the source cannot be removed: a destination that was there stays",
       "src",
       "dst",
       true,
       {{FileOperation::kRename, W::ERROR_NOT_SAME_DEVICE}, {FileOperation::kRemove, W::ERROR_ACCESS_DENIED}},
       2,
       true,
       "moving",
       {"Unable to remove source file copy:"},
       {},
       {},
       {}},
  };
  for (const auto& row : rows) {
    testkit::TempDir dir;
    const auto source_file = dir.WriteFile("src", "moving");
    // Present before the move, which gives the clean-up a boundary: for pre/a/b/moved the folders
    // a and b are new and may go again, pre may not.
    fs::create_directory(dir.path() / "pre");
    if (row.destination_exists) dir.WriteFile(row.destination, "old");
    const fs::path source = dir.path() / row.source;
    // Refusing the rename with ERROR_NOT_SAME_DEVICE, logged as code 17, plays a second file
    // system within a single folder. A move between two real ones is tested further down.
    for (const auto& fault : row.faults) W::ArmFileFault(fault.operation, fault.code, source);

    LogCapture log;
    EXPECT_EQ(FSU::RenameFilePath(source, dir.path() / row.destination, "ctx"), row.status) << row.name;
    EXPECT_EQ(fs::exists(source_file), row.source_stays) << row.name;
    if (row.destination_after) {
      EXPECT_EQ(testkit::ReadFile(dir.path() / row.destination), row.destination_after) << row.name;
    } else {
      EXPECT_FALSE(fs::exists(dir.path() / row.destination)) << row.name;
    }
    ExpectLines(log.lines(), row.lines, row.absent, row.name);
    for (const char* folder : row.gone) EXPECT_FALSE(fs::exists(dir.path() / folder)) << row.name << ": " << folder;
    for (const char* folder : row.kept)
      EXPECT_TRUE(fs::is_directory(dir.path() / folder)) << row.name << ": " << folder;
    W::ClearFileFaults();
  }
}

// A folder made below `parent`, removed with everything in it at the end.
class FolderIn {
 public:
  explicit FolderIn(const fs::path& parent) {
    // mkdtemp writes the chosen name over the six X characters, so it needs a modifiable buffer of
    // its own. If it fails, path_ stays empty, and users of the class have to check for that.
    std::string pattern = (parent / "nvtest-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~FolderIn() {
    // The overload taking an error code keeps the destructor from throwing when something cannot
    // be removed.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST_F(FileMove, AMoveAcrossFileSystemsCopiesAndRemovesTheSource) {
  FolderIn memory("/dev/shm");
  // /proc/self/exe links to the running test program, so its folder is found wherever the test was
  // started from. The tests assume nothing more about that folder than that it can be written to.
  FolderIn build_tree(fs::read_symlink("/proc/self/exe").parent_path());
  ASSERT_FALSE(memory.path().empty());
  ASSERT_FALSE(build_tree.path().empty());
  struct stat a {}, b {};
  ASSERT_EQ(::stat(memory.path().c_str(), &a), 0);
  ASSERT_EQ(::stat(build_tree.path().c_str(), &b), 0);
  // On one device the plain rename would succeed and the fallback line expected below would not
  // appear.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm and the build tree share one file system here";

  const struct {
    const char* name;
    fs::path from;
    // "sub" does not exist yet on either side, so the move also has to create the destination's
    // folder.
    fs::path to;
  } rows[] = {
      {"from memory to the build tree", memory.path() / "file", build_tree.path() / "sub" / "file"},
      {"from the build tree to memory", build_tree.path() / "back", memory.path() / "sub" / "back"},
  };
  for (const auto& row : rows) {
    {
      // The stream is a temporary that closes at the end of the statement, so the payload has been
      // written out before the move starts.
      std::ofstream(row.from) << "payload";
    }
    LogCapture log;
    EXPECT_EQ(FSU::RenameFilePath(row.from, row.to, ""), 0) << row.name;
    EXPECT_FALSE(fs::exists(row.from)) << row.name;
    EXPECT_EQ(testkit::ReadFile(row.to), "payload") << row.name;
    // The kernel's own cross-device error has to arrive as 17, the same code that the armed faults
    // use.
    EXPECT_EQ(CountLines(log.lines(), ". Trying copy/delete operation. Error code: 17 "), 1) << row.name;
  }
}

// --- Contents ---------------------------------------------------------------

using FileContents = FaultsCleared;

TEST_F(FileContents, WritingTruncatesOrAppendsAndEndsWithCrLf) {
  testkit::TempDir dir;
  // An empty mask, so that the 0644 checked below is the function's own choice.
  testkit::ScopedUmask mask(0);
  const fs::path file = dir.path() / "text";
  EXPECT_EQ(FSU::CreateFileWithContentsAtPath(file, L"one", false, ""), 0);
  EXPECT_EQ(ModeOf(file), 0644u);
  EXPECT_EQ(FSU::CreateFileWithContentsAtPath(file, L"two", true, ""), 0);
  // A line ending is written after each text, so appending needs no separator. The next call
  // passes false and therefore drops both of these lines.
  EXPECT_EQ(testkit::ReadFile(file), "one\r\ntwo\r\n");
  EXPECT_EQ(FSU::CreateFileWithContentsAtPath(file, L"Gr\u00FC\u00DFe", false, ""), 0);
  EXPECT_EQ(testkit::ReadFile(file), "Gr\xC3\xBC\xC3\x9F" "e\r\n");
}

TEST_F(FileContents, WritingRefusesLinksAndReportsFilesThatCannotBeOpened) {
  testkit::TempDir dir;
  const auto victim = dir.WriteFile("victim", "victim");
  fs::create_symlink(victim, dir.path() / "link");
  const auto faulty = dir.path() / "faulty";
  W::ArmFileFault(FileOperation::kOpen, W::ERROR_SHARING_VIOLATION, faulty);
  // Three ways for opening to fail: a link as the last element, a file refused by the armed fault,
  // and a parent folder that does not exist. They share the status 454 and the same log line.
  for (const fs::path& path : {dir.path() / "link", faulty, dir.path() / "missing" / "f"}) {
    LogCapture log;
    EXPECT_EQ(FSU::CreateFileWithContentsAtPath(path, L"x", false, "ctx"), 454) << path;
    EXPECT_EQ(CountLines(log.lines(), "ctx Unable to open file: " + path.string()), 1) << path;
  }
  EXPECT_EQ(testkit::ReadFile(victim), "victim");
  // The refusal comes before anything is created, so no empty file may remain.
  EXPECT_FALSE(fs::exists(faulty));
}

TEST_F(FileContents, CreateFileFromStringMakesTheFolderAndStartsAfresh) {
  testkit::TempDir dir;
  EXPECT_EQ(FSU::CreateFileFromString(dir.path() / "new", L"f.txt", L"first", false, ""), 0);
  EXPECT_EQ(ModeOf(dir.path() / "new"), 0755u);
  EXPECT_EQ(FSU::CreateFileFromString(dir.path() / "new", L"f.txt", L"second", true, ""), 0);
  EXPECT_EQ(testkit::ReadFile(dir.path() / "new" / "f.txt"), "second\r\n") << "the old file is removed first";
  // 451 is for the folder that could not be made, as opposed to the 454 for a file that could not
  // be opened.
  EXPECT_EQ(FSU::CreateFileFromString(dir.WriteFile("plain", "") / "sub", L"f.txt", L"x", false, ""), 451);
}

TEST_F(FileContents, LoadingBytesHonoursTheLimitAndReportsWhatCannotBeRead) {
  testkit::TempDir dir;
  std::string hundred(100, '\0');
  // The values 0 to 99 include a zero byte, a line feed (10) and a carriage return (13), so
  // treating the data as text would change its length or content.
  for (int i = 0; i < 100; ++i) hundred[i] = static_cast<char>(i);
  const auto file = dir.WriteFile("hundred", hundred);
  dir.WriteFile("empty", "");
  W::ArmFileFault(FileOperation::kOpen, W::ERROR_SHARING_VIOLATION, dir.path() / "locked");
  dir.WriteFile("locked", "x");
  const struct {
    const char* name;
    const char* path;
    // 0 means no limit, and a limit beyond the end of the file changes nothing.
    std::uint32_t limit;
    int status;
    // A missing file leaves the caller's bytes as they were, whereas an empty file and one that
    // cannot be opened clear them.
    std::string content;
  } rows[] = {
      {"the first bytes up to the limit", "hundred", 10, 0, hundred.substr(0, 10)},
      {"the whole file without a limit", "hundred", 0, 0, hundred},
      {"the whole file below the limit", "hundred", 1000, 0, hundred},
      {"an empty file", "empty", 0, 2, ""},
      {"a missing file", "missing", 0, 5, "kept"},
      {"a file that cannot be opened", "locked", 0, 2, ""},
  };
  for (const auto& row : rows) {
    std::vector<std::uint8_t> content{'k', 'e', 'p', 't'};
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(dir.path() / row.path, row.limit, content, ""), row.status) << row.name;
    EXPECT_EQ(std::string(content.begin(), content.end()), row.content) << row.name;
  }
}

TEST(FileContentsLarge, SizesBeyondFourGibibytesAreNotCutTo32Bits) {
  testkit::TempDir dir;
  const auto file = dir.WriteFile("sparse", "abcdefghij");
  // Cut to 32 bits, the size would be 4, and the load below would stop at "abcd". The limit of 10
  // also spares the test from reading four gibibytes.
  fs::resize_file(file, (std::uint64_t{1} << 32) + 4);  // sparse: its size's low 32 bits say 4
  std::vector<std::uint8_t> content;
  EXPECT_EQ(FSU::LoadContentOfFileAtPath(file, 10, content, ""), 0);
  EXPECT_EQ(std::string(content.begin(), content.end()), "abcdefghij");

  std::string bytes(3 * 65536 + 7, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  // The vector still holds the ten bytes from the load above, so this also shows that old content
  // is replaced and not added to.
  EXPECT_EQ(FSU::LoadContentOfFileAtPath(dir.WriteFile("big", bytes), 0, content, ""), 0);
  EXPECT_EQ(std::string(content.begin(), content.end()), bytes);
}

TEST_F(FileContents, LoadingTextDecodesUtf8AndTurnsCrLfIntoLf) {
  testkit::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;  // nothing written when empty and missing is set
    bool missing;
    // An empty file is a success for text, while the byte overload answers 2 for one. Malformed
    // UTF-8 gives 2 and clears the text, and a missing file gives 5 and leaves it alone.
    int status;
    // CR LF as a pair becomes LF, but a CR on its own is kept, as between "two" and "three". A
    // byte-order mark at the start is dropped.
    std::wstring text;
  } rows[] = {
      {"lines", "one\r\ntwo\rthree\n", false, 0, L"one\ntwo\rthree\n"},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e", false, 0, L"Gr\u00FC\u00DFe"},
      {"a long line", std::string(70000, 'x'), false, 0, std::wstring(70000, L'x')},
      {"an empty file", "", false, 0, L""},
      {"no UTF-8", "bad\xC3(", false, 2, L""},
      {"a missing file", "", true, 5, L"kept"},
  };
  for (const auto& row : rows) {
    // The row's name doubles as the file name, so names must differ from each other and contain no
    // slash.
    const fs::path path = dir.path() / row.name;
    if (!row.missing) dir.WriteFile(row.name, row.bytes);
    std::wstring text = L"kept";
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(path, text, ""), row.status) << row.name;
    EXPECT_EQ(text, row.text) << row.name;
  }
}

TEST_F(FileContents, LoadingRefusesAtOnceWhatIsNoRegularFile) {
  testkit::TempDir dir;
  const testkit::SpecialFiles special(dir.path(), "content");
  ASSERT_TRUE(special.ready());
  for (const auto& entry : special.entries()) {
    std::vector<std::uint8_t> bytes;
    std::wstring text;
    // Opening some special files can block, for example a pipe that has no writer. A loader that
    // opens before it checks the kind may therefore hang here instead of failing.
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(entry.path, 0, bytes, ""), 2) << entry.name;
    EXPECT_EQ(FSU::LoadContentOfFileAtPath(entry.path, text, ""), 2) << entry.name;
    EXPECT_TRUE(bytes.empty() && text.empty()) << entry.name;
  }
}

TEST_F(FileContents, ModificationCountsOnlyMoreThanTwoSecondsAfterCreation) {
  testkit::TempDir dir;
  const struct {
    const char* name;
    long long offset_ns;  // last write relative to creation
    bool modified;
  } rows[] = {
      {"three seconds later", 3'000'000'000, true},
      {"just over two seconds later", 2'000'000'001, true},
      {"exactly two seconds later", 2'000'000'000, false},
      {"one second later", 1'000'000'000, false},
      {"before creation", -10'000'000'000, false},
  };
  for (const auto& row : rows) {
    const auto file = dir.WriteFile(row.name, "x");
    struct statx times {};
    // A creation time cannot be set like the other times, so it is read first and the last write
    // is then placed relative to it.
    ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &times), 0);
    // statx succeeds even where no creation time is kept, and the returned mask tells whether the
    // field was filled.
    if ((times.stx_mask & STATX_BTIME) == 0) GTEST_SKIP() << "this file system keeps no creation times";
    const long long created = times.stx_btime.tv_sec * 1'000'000'000LL + times.stx_btime.tv_nsec;
    const long long written = created + row.offset_ns;
    // The first entry is the access time, left as it is; the second is the last write, split into
    // seconds and nanoseconds. A file created at 100 s and 5 ns with an offset of 2'000'000'001
    // gets 102 s and 6 ns, just past the threshold.
    const timespec stamps[2] = {{0, UTIME_OMIT}, {written / 1'000'000'000, written % 1'000'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), stamps, 0), 0);
    // Starts as the opposite of the expected answer, so a call that does not write it fails the
    // check.
    bool modified = !row.modified;
    EXPECT_EQ(FSU::IsFileModifiedAfterCreation(file, modified), 0) << row.name;
    EXPECT_EQ(modified, row.modified) << row.name;
  }
  bool untouched = true;
  // A missing file gives 2 here, not the 5 of the loading functions, and the caller's flag keeps
  // its value.
  EXPECT_EQ(FSU::IsFileModifiedAfterCreation(dir.path() / "missing", untouched), 2);
  EXPECT_TRUE(untouched);
}

// --- Real access errors -------------------------------------------------------

constexpr uid_t kNobody = 65534;

// Runs the probes in a child that has dropped to the unprivileged account, so
// the kernel's own permission checks apply; answers what each returned.
std::vector<int> RunUnprivileged(const std::vector<std::function<int()>>& probes) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  // The child works on a copy of the parent's memory, so probes that capture by reference still
  // find their paths, but what they change in variables is lost. Changes to files are visible to
  // both, and results come back through the pipe.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The order matters: once the user id is dropped, the process may no longer change its groups.
    // Setting the real, effective and saved ids together leaves no privileged id to return to.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      ::_exit(90);
    }
    for (const auto& probe : probes) {
      const int result = probe();
      // Leaving through _exit keeps the child from carrying on with the parent's test and deleting
      // its temporary folder. The code 91 tells a failed write from 90, a failed change of
      // identity.
      if (::write(pipe_fds[1], &result, sizeof result) != sizeof result) ::_exit(91);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // The parent has closed its own writing end by now; otherwise reading would not end after the
  // child exits. Reading comes before waiting, so a full pipe cannot hold up the child.
  std::vector<int> results;
  int result;
  while (::read(pipe_fds[0], &result, sizeof result) == sizeof result) results.push_back(result);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  // Shorter than the list of probes if the child ended early, so callers have to check the size
  // before they match results to probes.
  return results;
}

TEST(AsUnprivilegedUser, RealAccessErrorsGiveTheCodesOfTheirOperations) {
  testkit::TempDir dir;
  // The child has to pass through this folder, or the probes would be denied for a reason that has
  // nothing to do with them.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const fs::path locked = dir.path() / "locked";
  fs::create_directory(locked);
  // Others may enter and list the folder but not add or remove entries, which is what the probes
  // for removing, moving and creating run into.
  fs::permissions(locked, fs::perms(0755));
  const auto file = dir.WriteFile("locked/f", "f");
  ::chmod(file.c_str(), 0644);
  const auto secret = dir.WriteFile("locked/secret", "s");
  ::chmod(secret.c_str(), 0600);
  const fs::path drop = dir.path() / "drop";
  fs::create_directory(drop);
  // A folder the child may write to, so a copy or move into it that fails can only have failed at
  // the source.
  ASSERT_EQ(::chown(drop.c_str(), kNobody, kNobody), 0);
  const fs::path listing = dir.path() / "listing";
  fs::create_directories(listing / "closed");
  fs::permissions(listing, fs::perms(0755));
  // The listing starts in a readable folder and is stopped one level down, and one closed folder
  // is enough to make the whole listing fail.
  fs::permissions(listing / "closed", fs::perms(0700));
  dir.WriteFile("listing/open.txt", "x");
  dir.WriteFile("listing/closed/hidden.txt", "x");
  ASSERT_EQ(::getenv("NORVANE_TEST_IDENTITY"), nullptr) << "the child must answer for itself";

  // Reduces an action to the number of matching log lines, since a single int is what a probe can
  // send back.
  const auto lines_with = [](std::string_view part, const std::function<void()>& action) {
    LogCapture log;
    action();
    return CountLines(log.lines(), part);
  };
  const struct {
    const char* name;
    std::function<int()> probe;
    // Mostly a status, but not in each row: the repair row counts one line about missing
    // elevation, the emptying row counts two warnings, for f and secret, and the CreateFolder row
    // expects false as 0.
    int expected;
  } rows[] = {
      {"removing from a folder of another user is denied: 28",
       [&] { return FSU::RemoveWithStatus(file, false, ""); }, 28},
      {"making another user's file writable is denied too: 28",
       [&] { return FSU::RemoveWithStatus(file, true, ""); }, 28},
      {"moving out of a folder of another user is denied: 28",
       [&] { return FSU::RenameFilePath(file, drop / "moved", ""); }, 28},
      {"copying an unreadable file fails: 451", [&] { return FSU::CopyFileToPath(secret, drop / "copy", true, ""); },
       451},
      {"and no repair is tried without elevation",
       [&] {
         return lines_with("Process is not running with elevated privileges",
                           [&] { FSU::CopyFileToPath(secret, drop / "copy", true, ""); });
       },
       1},
      {"reading an unreadable file fails: 2",
       [&] {
         std::vector<std::uint8_t> bytes;
         return FSU::LoadContentOfFileAtPath(secret, 0, bytes, "");
       },
       2},
      {"a listing that cannot enter a folder fails: 2",
       [&] {
         std::vector<fs::path> files;
         return FSU::GetFilesInFolder(listing, files, "");
       },
       2},
      {"a folder tree that cannot be listed is not copied: 2",
       [&] { return FSU::CopyFolder(listing / "closed", drop / "tree", false, ""); }, 2},
      {"a folder cannot be made in another user's folder", [&] { return int{FSU::CreateFolder(locked / "new", "")}; },
       0},
      {"emptying another user's folder warns once per entry",
       [&] { return lines_with("Exception occurred:", [&] { FSU::DeleteContentsOfDirectory(locked, ""); }); }, 2},
      {"another user's access list cannot be written: 2",
       [&] { return FSU::SetUsersGroupReadWritePermissions(Wide(file), ""); }, 2},
  };
  std::vector<std::function<int()>> probes;
  for (const auto& row : rows) probes.push_back(row.probe);
  const std::vector<int> results = RunUnprivileged(probes);
  // Fatal, because results are matched to rows by position.
  ASSERT_EQ(results.size(), std::size(rows));
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], rows[i].expected) << rows[i].name;

  // The parent still has its privileges, so it can look into the folders that were closed to the
  // child. The refused operations must have left nothing changed, and no partial copy even in
  // "drop", where the child could have created one.
  EXPECT_EQ(testkit::ReadFile(file), "f");
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_FALSE(fs::exists(drop / "moved"));
  EXPECT_FALSE(fs::exists(drop / "copy"));
  EXPECT_FALSE(fs::exists(locked / "new"));
}

}  // namespace
