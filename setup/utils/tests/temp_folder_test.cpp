/*
 * Checks how a private temporary folder is chosen, created and validated, using real folders,
 * modes and owners on disk. The fixture points TMPDIR at a folder of its own and clears the umask,
 * so any privacy seen must come from the code under test. The tests follow the fallbacks in order:
 * the suffix folder below the base, a random name below the base, then a random name directly in
 * the temporary folder. Log lines are counted by text and level to show which path was taken.
 * Giving folders to another user needs the privilege to change owners, so the tests must run with
 * it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>

#include "log_capture.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "utils/file_system_util.h"
#include "win/file_faults.h"

namespace {

namespace FSU = Norvane::KWZUtils::FileSystemUtil;
namespace W = Norvane::Win;
namespace fs = std::filesystem;

// Owner for folders that must count as someone else's; it has to differ from the user running the
// tests.
constexpr uid_t kNobody = 65534;

struct stat StatOf(const fs::path& path) {
  struct stat status {};
  // lstat describes a link itself instead of its target, so a link cannot pass for the folder it
  // points to. On failure the zeroed status is returned and the test goes on, marked as failed.
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Four groups of four lower-case hexadecimal digits joined by "-".
bool IsRandomName(const fs::path& path) {
  const std::string name = path.filename().string();
  // Four groups of four digits and three hyphens make 19.
  if (name.size() != 19) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Every fifth character, at indexes 4, 9 and 14, must be the hyphen.
    const bool in_place = i % 5 == 4 ? name[i] == '-'
                                     : std::string_view("0123456789abcdef").find(name[i]) != std::string_view::npos;
    if (!in_place) return false;
  }
  return true;
}

// Counts the lines that contain part and have exactly this level; the same text at another level
// does not count.
int CountLines(const std::vector<LoggedLine>& lines, const std::string& part, int level) {
  return static_cast<int>(std::ranges::count_if(lines, [&](const LoggedLine& line) {
    return line.level == level && line.text.find(part) != std::string::npos;
  }));
}

// A private folder that stands for the system temporary folder.
class TempFolder : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ended the test early, so an armed file fault does not reach the next
  // test.
  void TearDown() override { W::ClearFileFaults(); }

  // The folder the code under test is expected to make or reuse inside the temporary folder.
  fs::path base() const { return temp_.path() / "tarn_download_dest"; }

  // Expects `folder` to be a private folder of this process's user.
  void ExpectPrivate(const fs::path& folder, const std::string& row) {
    const struct stat status = StatOf(folder);
    EXPECT_TRUE(S_ISDIR(status.st_mode)) << row << ": " << folder;
    // The mask 07777 takes in the set-id and sticky bits too, so the mode must be 0700 and nothing
    // more.
    EXPECT_EQ(status.st_mode & 07777, 0700u) << row << ": " << folder;
    EXPECT_EQ(status.st_uid, ::geteuid()) << row << ": " << folder;
  }

  // Must stay the first member: tmpdir_ reads its path while being initialised, and members are
  // destroyed in reverse order, so the folder object outlives the setting that refers to it.
  testkit::TempDir temp_;
  testkit::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
  testkit::ScopedUmask mask_{0};  // the widest mask: what is made must still be private
};

TEST_F(TempFolder, TheSuffixNamesAPrivateFolderBelowThePrivateBase) {
  // Characters outside letters, digits, ".", "-" and "_" are dropped before the name is judged.
  // "my pkg/1.0" loses its blank and slash, "///" loses everything and means the base, and "./" is
  // reduced to ".", which names the base and is turned down with a warning, as ".." is.
  const struct {
    const char* name;
    std::wstring suffix;
    const char* folder;  // below the base; nullptr: a random name
    int suffix_warnings;
  } rows[] = {
      {"letters, digits and . - _ are kept", L"my pkg/1.0", "mypkg1.0", 0},
      {"dashes and underscores", L"a-b_c", "a-b_c", 0},
      {"nothing kept gives the base itself", L"///", "", 0},
      {"no suffix gives a random name", L"", nullptr, 0},
      {"a suffix naming the temporary folder is not used", L"..", nullptr, 1},
      {"a suffix naming the base is not used", L"./", nullptr, 1},
  };
  // The base is not removed between rows: the first row has it created, the later ones find it in
  // place and must accept it again.
  for (const auto& row : rows) {
    fs::path folder;
    LogCapture log;
    EXPECT_TRUE(FSU::CreateTARNTempDirectory(folder, L"ignored", row.suffix, "ctx")) << row.name;
    if (row.folder) {
      // An empty name is compared with base() itself, because appending "" to a path adds a
      // trailing separator and the paths would differ.
      EXPECT_EQ(folder, *row.folder ? base() / row.folder : base()) << row.name;
    } else {
      EXPECT_EQ(folder.parent_path(), base()) << row.name;
      EXPECT_TRUE(IsRandomName(folder)) << row.name << ": " << folder;
    }
    ExpectPrivate(base(), row.name);
    ExpectPrivate(folder, row.name);
    EXPECT_EQ(CountLines(log.lines(), "ctx Unable to create folder wrt temporary path suffix", Norvane::kLogWarning),
              row.suffix_warnings)
        << row.name;
    // None of these rows may reach the base fallback; a refused suffix is a warning, not an error
    // about the base.
    EXPECT_EQ(CountLines(log.lines(), "Unable to create folder wrt temporary path base", Norvane::kLogError), 0)
        << row.name;
  }
}

TEST_F(TempFolder, AnUnusableBaseGivesARandomFolderInTheTemporaryFolder) {
  // The mode is set before the owner changes, while the folder still belongs to the test's user.
  const auto make_folder = [this](mode_t mode, uid_t owner) {
    fs::create_directory(base());
    ::chmod(base().c_str(), mode);
    // ASSERT works here because the lambda returns nothing. It leaves the lambda only, so the
    // row's other checks still run.
    ASSERT_EQ(::chown(base().c_str(), owner, owner), 0);
  };
  // The rows hold functions, not ready folders, because each one puts something different at the
  // same path and must run just before its check.
  const struct {
    const char* name;
    std::function<void()> setup;
  } rows[] = {
      {"a file", [this] { std::ofstream(base()) << "x"; }},
      {"a read-only folder", [&] { make_folder(0500, ::geteuid()); }},
      {"a folder of another user", [&] { make_folder(0700, kNobody); }},
      {"a folder that others may write", [&] { make_folder(0770, ::geteuid()); }},
      {"a link to a private folder", [this] {
         // The target is private and owned by the user, so the link itself is the sole reason for
         // refusal.
         fs::create_directory(temp_.path() / "elsewhere");
         ::chmod((temp_.path() / "elsewhere").c_str(), 0700);
         fs::create_directory_symlink(temp_.path() / "elsewhere", base());
       }},
  };
  for (const auto& row : rows) {
    row.setup();
    // Taken before the call, so that the end of the row can show that an unusable base was neither
    // repaired nor taken over.
    const struct stat before = StatOf(base());
    fs::path folder;
    LogCapture log;
    EXPECT_TRUE(FSU::CreateTARNTempDirectory(folder, L"", L"pkg", "ctx")) << row.name;
    // The random folder lies directly in the temporary folder, not below the rejected base.
    EXPECT_EQ(folder.parent_path(), temp_.path()) << row.name;
    EXPECT_TRUE(IsRandomName(folder)) << row.name << ": " << folder;
    ExpectPrivate(folder, row.name);
    EXPECT_EQ(CountLines(log.lines(), "ctx Unable to create folder wrt temporary path base " + base().string() +
                                          " . Trying to create path with a random suffix",
                         Norvane::kLogError),
              1)
        << row.name;
    const struct stat after = StatOf(base());
    EXPECT_EQ(after.st_mode, before.st_mode) << row.name << ": the base is left as it was";
    EXPECT_EQ(after.st_uid, before.st_uid) << row.name;
    // Both are removed so that the next row can set up base() afresh. remove_all deletes a link
    // itself and leaves its target.
    fs::remove_all(folder);
    fs::remove_all(base());
  }
}

TEST_F(TempFolder, AnExistingSuffixFolderIsUsedAgainOnlyWhenItIsPrivate) {
  // With the umask at 0 these folders start open to everyone, so both need the chmod calls that
  // follow to count as private.
  fs::create_directories(base() / "pkg");
  ::chmod(base().c_str(), 0700);
  ::chmod((base() / "pkg").c_str(), 0700);
  const std::string pkg = (base() / "pkg").string();
  // Both values of the second argument must lead to the same folder, and the second pass finds
  // what the first one used.
  for (const wchar_t* unused : {L"", L"anything"}) {
    fs::path folder;
    LogCapture log;
    EXPECT_TRUE(FSU::CreateTARNTempDirectory(folder, unused, L"pkg", ""));
    EXPECT_EQ(folder, base() / "pkg");
    EXPECT_EQ(CountLines(log.lines(), "creating folder", Norvane::kLogDebug), 0);
    // The blank after the path makes sure the whole path ends there, so a longer name starting
    // with "pkg" would not match.
    EXPECT_EQ(CountLines(log.lines(), "Validating permissions of directory: " + pkg + " ", Norvane::kLogDebug), 1);
    EXPECT_EQ(CountLines(log.lines(), "Write permission:  1 ", Norvane::kLogDebug), 2) << "the base's and pkg's";
  }

  // From here pkg belongs to someone else while the base is still good, so the fallback is a
  // random name below the base rather than in the temporary folder.
  ASSERT_EQ(::chown((base() / "pkg").c_str(), kNobody, kNobody), 0);
  fs::path folder;
  LogCapture log;
  EXPECT_TRUE(FSU::CreateTARNTempDirectory(folder, L"", L"pkg", "ctx"));
  EXPECT_EQ(folder.parent_path(), base());
  EXPECT_TRUE(IsRandomName(folder)) << folder;
  EXPECT_EQ(
      CountLines(log.lines(), "ctx Unable to create folder wrt temporary path suffix " + pkg, Norvane::kLogWarning), 1);
}

TEST_F(TempFolder, AnUnknownTemporaryFolderIsTheCallersError) {
  // Overrides the fixture's TMPDIR with the path of a plain file, which cannot serve as a
  // temporary folder.
  testkit::ScopedEnv tmpdir("TMPDIR", temp_.WriteFile("not-a-folder", "").string());
  fs::path folder = "untouched";
  EXPECT_THROW(FSU::CreateTARNTempDirectory(folder, L"", L"pkg", ""), fs::filesystem_error);
  // The exception must come before the out value is written.
  EXPECT_EQ(folder, "untouched");
}

// A folder is usable when it is a real folder of this user, readable and writable by its owner,
// and not writable by others. Mode 0755 therefore passes, while 0770 and 0707 fail.
TEST_F(TempFolder, ValidationAcceptsOnlyPrivateReadableWritableFoldersOfOurOwn) {
  const auto folder = [this](const char* name, mode_t mode, uid_t owner) {
    const fs::path path = temp_.path() / name;
    fs::create_directory(path);
    ::chmod(path.c_str(), mode);
    // EXPECT instead of ASSERT, because the lambda returns a value and ASSERT needs a void
    // function.
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    return path;
  };
  const uid_t self = ::geteuid();
  fs::create_directory_symlink(folder("target", 0700, self), temp_.path() / "link");
  // The path is never created. The armed fault makes its status query fail with access denied, so
  // the row reaches the exception message rather than the "not a directory" one that a missing
  // path gives.
  W::ArmFileFault(W::FileOperation::kStatus, W::ERROR_ACCESS_DENIED, temp_.path() / "faulty");
  constexpr int kDebug = Norvane::kLogDebug;
  constexpr int kWarning = Norvane::kLogWarning;
  // Besides the verdict, each row names one line and its level that must occur exactly once, which
  // tells the reasons for refusal apart. The folders are made while this table is being filled.
  const struct {
    const char* name;
    fs::path path;
    bool usable;
    int level;
    const char* line;
  } rows[] = {
      {"a private folder", folder("private", 0700, self), true, kDebug, "Write permission:  1 "},
      {"a folder others may only read", folder("shared", 0755, self), true, kDebug, "Read permission: 1 "},
      {"a read-only folder", folder("read-only", 0500, self), false, kDebug, "Write permission:  0 "},
      {"a folder the owner may not read", folder("write-only", 0300, self), false, kDebug, "Read permission: 0 "},
      {"a group-writable folder", folder("group", 0770, self), false, kWarning,
       "The directory is not private to this user:"},
      {"a world-writable folder", folder("world", 0707, self), false, kWarning,
       "The directory is not private to this user:"},
      {"a folder of another user", folder("foreign", 0700, kNobody), false, kWarning,
       "The directory is not private to this user:"},
      {"a link to a private folder", temp_.path() / "link", false, kWarning, "The given path is not a directory."},
      {"a file", temp_.WriteFile("file", ""), false, kWarning, "The given path is not a directory."},
      {"a missing path", temp_.path() / "missing", false, kWarning, "The given path is not a directory."},
      {"a status that cannot be read", temp_.path() / "faulty", false, kWarning, "ctx Exception occurred:"},
  };
  for (const auto& row : rows) {
    LogCapture log;
    EXPECT_EQ(FSU::ValidateR_W_EFolderPermissions(row.path, "ctx"), row.usable) << row.name;
    EXPECT_EQ(CountLines(log.lines(), "ctx Validating permissions of directory: " + row.path.string(),
                         Norvane::kLogDebug),
              1)
        << row.name;
    EXPECT_EQ(CountLines(log.lines(), row.line, row.level), 1)
        << row.name;
  }
}

TEST_F(TempFolder, CreateOrValidateMakesMissingFoldersPrivate) {
  LogCapture log;
  EXPECT_TRUE(FSU::CreateOrValidateFolderPermissions(temp_.path() / "new", "ctx"));
  ExpectPrivate(temp_.path() / "new", "new");
  EXPECT_EQ(CountLines(log.lines(), "ctx creating folder " + (temp_.path() / "new").string(), Norvane::kLogDebug), 1);
  EXPECT_TRUE(FSU::CreateOrValidateFolderPermissions(temp_.path() / "new", "ctx")) << "checked, not made again";
  // Only the last folder of a path is created: with its parent missing the call fails, and the
  // parent must not be left behind.
  EXPECT_FALSE(FSU::CreateOrValidateFolderPermissions(temp_.path() / "missing" / "new", "ctx"));
  EXPECT_FALSE(fs::exists(temp_.path() / "missing"));
}

}  // namespace
