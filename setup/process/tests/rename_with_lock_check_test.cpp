#include "process/rename_with_lock_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "testkit/temp_dir.h"
#include "win/file_faults.h"

namespace {

namespace FSU = Norvane::KWZUtils::FileSystemUtil;
namespace W = Norvane::Win;
namespace fs = std::filesystem;

class RenameWithLockCheck : public ::testing::Test {
 protected:
  void TearDown() override { W::ClearFileFaults(); }
  testkit::TempDir dir_;
};

TEST_F(RenameWithLockCheck, AMoveRefusedWhileAProgramHoldsTheFileNamesThatProgram) {
  // A running copy of a program maps its own file, as a loaded module is held
  // on Windows; the refusal Windows gives for moving it is armed on purpose,
  // since Linux would let the move happen.
  const fs::path held = dir_.path() / "held-tool";
  fs::copy_file("/bin/sleep", held);
  ChildProcess holder(held);
  W::ArmFileFault(W::FileOperation::kRename, W::ERROR_SHARING_VIOLATION, held);

  std::vector<std::wstring> images;
  EXPECT_EQ(FSU::RenameFilePathWithLockCheck(held, dir_.path() / "moved", images, ""), 28);
  ASSERT_FALSE(images.empty());
  for (const std::wstring& image : images) EXPECT_EQ(fs::path(image), fs::canonical(held));
  EXPECT_TRUE(fs::exists(held)) << "nothing moved";
  EXPECT_FALSE(fs::exists(dir_.path() / "moved"));
}

TEST_F(RenameWithLockCheck, OtherOutcomesAreTheMovesOwn) {
  const struct {
    const char* name;
    const char* source;  // written with its own name as contents unless absent
    bool sourceExists;
    const char* target;
    bool targetExists;
    std::optional<W::ErrorCode> fault;
    std::vector<std::wstring> listed;  // what the caller's list held before
    int expected;
  } rows[] = {
      {"an absent source", "absent", false, "t1", false, std::nullopt, {}, 5},
      {"an existing target is replaced", "s2", true, "t2", true, std::nullopt, {}, 0},
      {"a move into a new folder", "s3", true, "new/t3", false, std::nullopt, {}, 0},
      {"a denied move no program holds", "s4", true, "t4", false, W::ERROR_ACCESS_DENIED, {}, 28},
      {"the caller's list is not emptied first", "absent", false, "t5", false, std::nullopt, {L"/earlier"}, 28},
      {"a success leaves the caller's list alone", "s6", true, "t6", false, std::nullopt, {L"/earlier"}, 0},
  };
  for (const auto& row : rows) {
    const fs::path source = dir_.path() / row.source;
    const fs::path target = dir_.path() / row.target;
    if (row.sourceExists) dir_.WriteFile(row.source, row.source);
    if (row.targetExists) dir_.WriteFile(row.target, "old");
    if (row.fault) W::ArmFileFault(W::FileOperation::kRename, *row.fault, source, 1);
    std::vector<std::wstring> images = row.listed;

    EXPECT_EQ(FSU::RenameFilePathWithLockCheck(source, target, images, ""), row.expected) << row.name;
    EXPECT_EQ(images, row.listed) << row.name << ": no program holds the file";
    if (row.expected == 0) {
      EXPECT_FALSE(fs::exists(source)) << row.name;
      EXPECT_EQ(testkit::ReadFile(target), row.source) << row.name;
    } else {
      EXPECT_EQ(fs::exists(source), row.sourceExists) << row.name << ": the source stays";
      EXPECT_EQ(fs::exists(target), row.targetExists) << row.name;
    }
  }
}

}  // namespace
