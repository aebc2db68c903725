/*
 * Drives the table of injected file faults that all threads of the process share. ArmFileFault
 * adds a fault for one operation, optionally bound to a path and a number of hits; CheckFileFault
 * answers with the error of the first match and uses up one hit, and RaiseFileFault throws instead
 * of returning. The table outlives a single test, so the fixture empties it after each one.
 */
#include "win/file_faults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;
using W::FileOperation;

class FileFaults : public ::testing::Test {
 protected:
  // GoogleTest runs this even after a failed assertion, so a fault armed without a count cannot
  // leak into the next test.
  void TearDown() override { W::ClearFileFaults(); }
};

TEST_F(FileFaults, InjectedFailuresMapBackToTheArmedWindowsCode) {
  const W::ErrorCode codes[] = {W::ERROR_ACCESS_DENIED, W::ERROR_SHARING_VIOLATION, W::ERROR_LOCK_VIOLATION,
                                W::ERROR_NOT_SAME_DEVICE, W::ERROR_FILE_NOT_FOUND, W::ERROR_DISK_FULL};
  for (W::ErrorCode code : codes) {
    // The count of 1 lets each fault wear off with its own check; otherwise the first code would
    // keep answering, since earlier faults come first.
    W::ArmFileFault(FileOperation::kRemove, code, {}, 1);
    const std::error_code error = W::CheckFileFault(FileOperation::kRemove, "/any");
    EXPECT_EQ(W::ErrorFromErrorCode(error), code) << error.message();
  }
  // A code that is refused must leave nothing armed, which the check after it confirms.
  EXPECT_THROW(W::ArmFileFault(FileOperation::kOpen, 99999), std::invalid_argument);
  EXPECT_FALSE(W::CheckFileFault(FileOperation::kOpen, "/any"));
}

TEST_F(FileFaults, FaultsHitOnlyTheirOperationAndPath) {
  W::ArmFileFault(FileOperation::kRename, W::ERROR_SHARING_VIOLATION, "/a/locked");
  EXPECT_TRUE(W::CheckFileFault(FileOperation::kRename, "/a/locked"));
  EXPECT_TRUE(W::CheckFileFault(FileOperation::kRename, "/a//locked")) << "the same path, spelled otherwise";
  EXPECT_FALSE(W::CheckFileFault(FileOperation::kRename, "/a/other"));
  EXPECT_FALSE(W::CheckFileFault(FileOperation::kCopy, "/a/locked"));
  EXPECT_TRUE(W::CheckFileFault(FileOperation::kRename, "/a/locked")) << "armed until cleared";

  // Without a path the fault hits its operation on whatever path is asked about.
  W::ArmFileFault(FileOperation::kCopy, W::ERROR_ACCESS_DENIED);
  EXPECT_TRUE(W::CheckFileFault(FileOperation::kCopy, "/b"));
  EXPECT_TRUE(W::CheckFileFault(FileOperation::kCopy, "/c/d"));

  W::ClearFileFaults();
  EXPECT_FALSE(W::CheckFileFault(FileOperation::kRename, "/a/locked"));
  EXPECT_FALSE(W::CheckFileFault(FileOperation::kCopy, "/b"));
}

TEST_F(FileFaults, CountedFaultsWearOffAndEarlierOnesComeFirst) {
  W::ArmFileFault(FileOperation::kCopy, W::ERROR_ACCESS_DENIED, "/f", 2);
  // Both faults match /f. The first answers twice and is spent, the second answers once, and the
  // fourth check finds nothing.
  W::ArmFileFault(FileOperation::kCopy, W::ERROR_SHARING_VIOLATION, {}, 1);
  EXPECT_EQ(W::ErrorFromErrorCode(W::CheckFileFault(FileOperation::kCopy, "/f")), W::ERROR_ACCESS_DENIED);
  EXPECT_EQ(W::ErrorFromErrorCode(W::CheckFileFault(FileOperation::kCopy, "/f")), W::ERROR_ACCESS_DENIED);
  EXPECT_EQ(W::ErrorFromErrorCode(W::CheckFileFault(FileOperation::kCopy, "/f")), W::ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(W::CheckFileFault(FileOperation::kCopy, "/f"));

  // Zero is a real count here and does not stand for "no limit".
  W::ArmFileFault(FileOperation::kCopy, W::ERROR_ACCESS_DENIED, "/f", 0);
  EXPECT_FALSE(W::CheckFileFault(FileOperation::kCopy, "/f")) << "armed for no check at all";
}

TEST_F(FileFaults, RaisedFaultsAreFileSystemErrorsNamingThePath) {
  W::ArmFileFault(FileOperation::kStatus, W::ERROR_ACCESS_DENIED, "/x");
  EXPECT_NO_THROW(W::RaiseFileFault(FileOperation::kStatus, "/y", "status"));
  try {
    W::RaiseFileFault(FileOperation::kStatus, "/x", "status");
    ADD_FAILURE() << "no error raised";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(W::ErrorFromErrorCode(error.code()), W::ERROR_ACCESS_DENIED);
    EXPECT_EQ(error.path1(), "/x");
  }
}

TEST_F(FileFaults, ConcurrentChecksUseUpACountedFaultExactlyOnceEach) {
  constexpr unsigned kTimes = 500;
  W::ArmFileFault(FileOperation::kOpen, W::ERROR_SHARING_VIOLATION, {}, kTimes);
  std::atomic<unsigned> failures{0};
  std::vector<std::thread> threads;
  // 8 threads make 200 checks each, 1600 in all against 500 hits, so the count runs out while
  // threads still compete. A lost decrement would show up as more than 500 failures.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (W::CheckFileFault(FileOperation::kOpen, "/shared")) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), kTimes);
}

}  // namespace
