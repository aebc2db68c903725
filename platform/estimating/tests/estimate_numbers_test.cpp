// Estimate numbers: two holders of one folder's counter never get the same
// number, and a number not used is given back while nothing came after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "estimating/job.h"
#include "job_test_support.h"
#include "testkit/temp_dir.h"
#include "win/unique_fd.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

class EstimateNumbers : public ::testing::Test {
 protected:
  // The counter file holds the last number handed out, as decimal text and a newline. The next
  // number is that value plus one, and a folder without the file starts at 1.
  fs::path Counter() const { return dir_.path() / "ESTNO.DAT"; }

  testkit::TempDir dir_;
};

TEST_F(EstimateNumbers, TwoJobsNeverGetTheSameNumber) {
  MerrowJob first;
  MerrowJob second;
  EXPECT_EQ(first.lockNewEstimateNo(dir_.path()), 1);
  // The first job has not yet said whether it uses 1, and the second still gets 2: the counter
  // moves on when a number is reserved, not when it is confirmed.
  EXPECT_EQ(second.lockNewEstimateNo(dir_.path()), 2);
  EXPECT_EQ(testkit::ReadFile(Counter()), "2\n");
  // Passing true keeps the number as used, so the file stays at 2 and the next reservation is 3.
  first.unlockNewEstimateNo(true);
  second.unlockNewEstimateNo(true);
  EXPECT_EQ(first.lockNewEstimateNo(dir_.path()), 3);
}

TEST_F(EstimateNumbers, AnUnusedNumberIsGivenBackWhileNoneCameAfterIt) {
  MerrowJob first;
  MerrowJob second;
  ASSERT_EQ(first.lockNewEstimateNo(dir_.path()), 1);
  // Passing false while the file still holds this job's number sets it back by one, here from 1 to
  // 0, so 1 is handed out again.
  first.unlockNewEstimateNo(false);
  EXPECT_EQ(testkit::ReadFile(Counter()), "0\n");
  EXPECT_EQ(second.lockNewEstimateNo(dir_.path()), 1);

  // With 2 handed out since, 1 cannot be counted again.
  ASSERT_EQ(first.lockNewEstimateNo(dir_.path()), 2);
  // The second job gives back 1 while the file says 2. Setting it back to 0 would hand out 2 a
  // second time, so the file stays as it is and 1 remains a gap.
  second.unlockNewEstimateNo(false);
  EXPECT_EQ(testkit::ReadFile(Counter()), "2\n");
  first.unlockNewEstimateNo(true);
  EXPECT_EQ(second.lockNewEstimateNo(dir_.path()), 3);
}

TEST_F(EstimateNumbers, AJobGoingAwayGivesItsReservationBack) {
  {
    // The job is destroyed while it still holds its reservation, which has the same effect as
    // unlocking with false.
    MerrowJob job;
    ASSERT_EQ(job.lockNewEstimateNo(dir_.path()), 1);
  }
  EXPECT_EQ(testkit::ReadFile(Counter()), "0\n");
}

TEST_F(EstimateNumbers, TheOpenJobTakesANumberOfItsFolder) {
  dir_.WriteFile("ESTNO.DAT", "41\n");
  MerrowJob job;
  EXPECT_EQ(job.getNewEstimateNo(), 0);
  job.createNew({});
  EXPECT_EQ(job.getNewEstimateNo(), 0);  // no file, so no folder
  ASSERT_EQ(job.newJob(JobInfo{.file = dir_.path() / "JOB0001.zqj"}), JobStatus::kOk);
  // The folder comes from the job's file, so 41 in its counter gives 42. The number is also stored
  // in the job's info, which marks the job as modified.
  EXPECT_EQ(job.getNewEstimateNo(), 42);
  EXPECT_EQ(job.info().estimate_number, 42);
  EXPECT_TRUE(job.modified());
  // Closing keeps 42 counted, unlike the bare reservation that a destroyed job gives back.
  job.closeJob();
  EXPECT_EQ(testkit::ReadFile(Counter()), "42\n");
}

TEST_F(EstimateNumbers, ACounterThatIsNoNumberIsLeftAlone) {
  // The contents are a word, a negative number, a value too large for a 32-bit int, and two
  // numbers on a line. Each yields 0 and an error naming the file, and the bytes stay untouched.
  for (const char* bytes : {"forty\n", "-3\n", "99999999999\n", "7 8\n"}) {
    dir_.WriteFile("ESTNO.DAT", bytes);
    MerrowJob job;
    EXPECT_EQ(job.lockNewEstimateNo(dir_.path()), 0) << bytes;
    EXPECT_NE(job.errorText().find("ESTNO.DAT"), std::string::npos) << job.errorText();
    EXPECT_EQ(testkit::ReadFile(Counter()), bytes);
  }
}

TEST_F(EstimateNumbers, ACounterLockHeldByAnotherProgramRefusesANumber) {
  // Another program's hold: a whole-file lock of its own open file.
  const fs::path lock = dir_.path() / "ESTNO.DAT.lock";
  // flock belongs to the open file description, so this hold conflicts with a descriptor the job
  // opens itself, even within one process.
  const Norvane::Win::UniqueFd held(::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(held && ::flock(held.get(), LOCK_EX) == 0);
  MerrowJob job;
  EXPECT_EQ(job.lockNewEstimateNo(dir_.path()), 0);
  EXPECT_NE(job.errorText().find("locked by another program"), std::string::npos) << job.errorText();
  EXPECT_FALSE(fs::exists(Counter()));
}

// Parent and child each take 40 numbers from one folder. Merged and sorted, the two lists must be
// exactly 1 to 80, so a duplicate, a gap or a refused number (0) fails the comparison.
TEST_F(EstimateNumbers, TwoProcessesNeverGetTheSameNumber) {
  constexpr int kEach = 40;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  const auto take = [&](int out) {
    MerrowJob job;
    for (int i = 0; i < kEach; ++i) {
      const int number = job.lockNewEstimateNo(dir_.path());
      job.unlockNewEstimateNo(true);
      // Nobody reads until all numbers are taken. That works because 40 ints of 4 bytes are 160
      // bytes, which fit into the pipe's buffer without blocking the writer.
      if (::write(out, &number, sizeof number) != sizeof number) return false;
    }
    return true;
  };
  // The child leaves through _exit, which skips destructors and exit handlers, so it neither tears
  // down the fixture the parent is using nor carries on with the test run.
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::_exit(take(pipe_fds[1]) ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  int ours[2];
  ASSERT_EQ(::pipe(ours), 0);
  const bool taken = take(ours[1]);
  ::close(ours[1]);
  std::vector<int> numbers;
  // Read returns 0 at the end only once every write end is closed. The parent has closed both of
  // its own by now, and the child's goes when it exits.
  for (const int fd : {pipe_fds[0], ours[0]}) {
    int number = 0;
    while (::read(fd, &number, sizeof number) == sizeof number) numbers.push_back(number);
    ::close(fd);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(taken);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::sort(numbers.begin(), numbers.end());
  std::vector<int> expected(2 * kEach);
  for (int i = 0; i < 2 * kEach; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
  EXPECT_EQ(numbers, expected);
}

}  // namespace
}  // namespace Norvane::Estimating
