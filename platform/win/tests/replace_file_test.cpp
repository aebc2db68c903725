/*
 * Checks on disk what replacing a file's contents leaves behind. Each test works in its own
 * temporary folder, calls ReplaceFileContents once and then reads back content, mode bits or
 * folder entries. The parameterized suite covers the resulting mode, and the two plain tests cover
 * a rename made to fail and a symbolic link as the destination. The call returns an error value,
 * so a false result means success.
 */
#include "win/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>

#include "testkit/temp_dir.h"
#include "win/file_faults.h"
#include "win/win_error.h"

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;

std::set<std::string> FolderNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// In these rows the result is the old mode, or new_file_mode when there was no file, masked with
// 0755. 06755 becomes 0755 and 0666 becomes 0644, while 0600 stays 0600 even though 0644 was asked
// for.
struct ModeCase {
  const char* name;
  mode_t before;  // 0: there is no file before
  mode_t new_file_mode;
  mode_t after;
};

void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.name; }

class ReplacedModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ReplacedModes, KeepTheOldModeWithoutWriteAccessForOthers) {
  const testkit::TempDir dir;
  const fs::path file = dir.path() / "a.txt";
  if (GetParam().before != 0) {
    dir.WriteFile("a.txt", "old");
    // An explicit chmod sets the exact starting bits, whatever mode and umask the file was created
    // with.
    ASSERT_EQ(::chmod(file.c_str(), GetParam().before), 0);
  }
  ASSERT_FALSE(W::ReplaceFileContents(file, "new", GetParam().new_file_mode));
  EXPECT_EQ(testkit::ReadFile(file), "new");
  EXPECT_EQ(testkit::ModeBits(file), GetParam().after);
  // Comparing the whole listing also catches a temporary file left under some other name.
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"a.txt"});
}

INSTANTIATE_TEST_SUITE_P(ReplaceFile, ReplacedModes,
                         ::testing::Values(ModeCase{"WorldWritable", 0666, 0600, 0644},
                                           ModeCase{"Private", 0600, 0644, 0600},
                                           ModeCase{"GroupWritableProgram", 0775, 0644, 0755},
                                           ModeCase{"SetId", 06755, 0644, 0755},
                                           ModeCase{"NewPrivate", 0, 0600, 0600},
                                           ModeCase{"NewAskedWorldWritable", 0, 0666, 0644}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFile, AFailedRenameLeavesTheOldFileAndNoTemporary) {
  const testkit::TempDir dir;
  const fs::path file = dir.WriteFile("a.txt", "old");
  W::ArmFileFault(W::FileOperation::kRename, W::ERROR_ACCESS_DENIED, file);
  // True here means that the error was reported. The fault is cleared before the checks so that it
  // cannot reach later tests.
  EXPECT_TRUE(W::ReplaceFileContents(file, "new", 0644));
  W::ClearFileFaults();
  EXPECT_EQ(testkit::ReadFile(file), "old");
  EXPECT_EQ(FolderNames(dir.path()), std::set<std::string>{"a.txt"});
}

TEST(ReplaceFile, ALinkIsRefusedAndLeftAlone) {
  const testkit::TempDir dir;
  const fs::path target = dir.WriteFile("target.txt", "old");
  const fs::path link = dir.path() / "link.txt";
  fs::create_symlink(target, link);
  // The error is the ELOOP condition. The next checks show that the link was not replaced by a
  // file and that nothing was written through it.
  EXPECT_EQ(W::ReplaceFileContents(link, "new", 0644), std::errc::too_many_symbolic_link_levels);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testkit::ReadFile(target), "old");
}

}  // namespace
