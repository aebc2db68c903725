/*
 * Checks the function that appends one line to a record file, creating the file when needed. The
 * tests run it on real files in a temporary folder and then inspect content, mode bits or the
 * return value. They cover concurrent writers as well as paths that are no regular file, where the
 * append must fail and leave the other end untouched.
 */
#include "win/record_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using Norvane::Win::AppendRecordLine;
using Norvane::Win::UniqueFd;

TEST(RecordLine, LinesAreAppendedToAFileCreatedWithTheGivenMode) {
  // A fixed mask makes the result independent of the caller's environment: 0640 with the 022 bits
  // cleared is still 0640.
  const testkit::ScopedUmask umask(022);
  const testkit::TempDir dir;
  const fs::path record = dir.path() / "record.jsonl";
  ASSERT_TRUE(AppendRecordLine(record.c_str(), "{\"n\":1}\n", 0640));
  ASSERT_TRUE(AppendRecordLine(record.c_str(), "{\"n\":2}\n", 0600));
  EXPECT_EQ(testkit::ReadFile(record), "{\"n\":1}\n{\"n\":2}\n");
  EXPECT_EQ(testkit::ModeBits(record), mode_t{0640}) << "the mode applies only to a new file";
}

// Eight threads write 25 lines of 3001 bytes, each thread with its own letter, so a torn or
// interleaved line can be recognised by its length or its letters.
TEST(RecordLine, LinesOfWritersAppendingAtOnceStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  const testkit::TempDir dir;
  const fs::path record = dir.path() / "record.jsonl";
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&record, t] {
      const std::string line = std::string(3000, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(AppendRecordLine(record.c_str(), line, 0600));
    });
  // The file is read only after all writers have finished, otherwise the count could fall short.
  for (std::thread& thread : threads) thread.join();
  std::istringstream lines(testkit::ReadFile(record));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // Stops the test on a wrong length, which also ensures that front() below is not called on an
    // empty line.
    ASSERT_EQ(line.size(), 3000u);
    EXPECT_EQ(line.find_first_not_of(line.front()), std::string::npos) << "line " << count << " is mixed";
  }
  // Whole lines are not enough: 8 times 25 gives 200, so a lost or overwritten line shows here.
  EXPECT_EQ(count, kThreads * kEach);
}

// A FIFO at the path, with or without a reader, neither holds the writer nor
// gets the line.
TEST(RecordLine, AFifoIsNotWrittenAndDoesNotBlock) {
  const testkit::TempDir dir;
  const fs::path record = dir.path() / "record.jsonl";
  ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
  EXPECT_FALSE(AppendRecordLine(record.c_str(), "unread\n", 0600)) << "without a reader";

  // O_NONBLOCK lets the read end open although no writer exists. From here on a non-blocking open
  // for writing would succeed, so the refusal cannot rest on the missing reader alone.
  const UniqueFd reader(::open(record.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  EXPECT_FALSE(AppendRecordLine(record.c_str(), "unread\n", 0600)) << "with a reader";
  // Nothing to read: no writer yet (EAGAIN) or one that came and went (0).
  char byte = 0;
  EXPECT_LE(::read(reader.get(), &byte, 1), 0) << "the FIFO got a line";
}

TEST(RecordLine, ASymbolicLinkIsNotFollowed) {
  const testkit::TempDir dir;
  const fs::path target = dir.WriteFile("target.jsonl", "old\n");
  const fs::path record = dir.path() / "record.jsonl";
  fs::create_symlink(target, record);
  EXPECT_FALSE(AppendRecordLine(record.c_str(), "new\n", 0600));
  EXPECT_EQ(testkit::ReadFile(target), "old\n");

  // A dangling link is a separate case, because an open that creates files could follow it and
  // make the missing target.
  const fs::path absent = dir.path() / "absent.jsonl";
  const fs::path dangling = dir.path() / "dangling.jsonl";
  fs::create_symlink(absent, dangling);
  EXPECT_FALSE(AppendRecordLine(dangling.c_str(), "new\n", 0600));
  EXPECT_FALSE(fs::exists(absent)) << "the link's target was created";
}

}  // namespace
