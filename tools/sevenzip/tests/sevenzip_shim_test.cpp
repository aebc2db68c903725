// The 7-Zip runner as a program: what it runs, what it passes on, and how it
// fails when there is nothing to run.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A shell script in its place would let /bin/sh read every argument.
TEST(SevenZipShim, RunsAProgramNotAScript) {
  const std::string program = testkit::ReadFile(SEVENZIP_PROGRAM);
  ASSERT_GE(program.size(), 4u);
  EXPECT_EQ(program.substr(0, 4), std::string("\x7f" "ELF")) << SEVENZIP_PROGRAM << " is not a compiled program";
}

// Names with blanks, quotes and a dollar reach 7-Zip as they are, and the
// files it writes are not group- or world-writable whatever mask it was given.
TEST(SevenZipShim, PassesEveryArgumentAsItIsUnderAClosedMask) {
  const testkit::TempDir dir;
  const fs::path input = dir.WriteFile("in \"put\" $HOME", "bytes to keep");
  const fs::path archive = dir.path() / "arch ive; x.7z";
  const fs::path output = dir.path() / "out $(dir)";
  const testkit::ScopedUmask permissive(0);
  fs::permissions(input, fs::perms::all);

  const testkit::ProgramRun packed =
      testkit::RunProgram(SEVENZIP_SHIM, {"7za.exe", "a", "-bd", archive.string(), input.string()});
  ASSERT_EQ(packed.exit_status, 0) << packed.err;
  const testkit::ProgramRun unpacked =
      testkit::RunProgram(SEVENZIP_SHIM, {"7za.exe", "x", "-bd", archive.string(), "-o" + output.string()});
  ASSERT_EQ(unpacked.exit_status, 0) << unpacked.err;

  const fs::path extracted = output / input.filename();
  EXPECT_EQ(testkit::ReadFile(extracted), "bytes to keep");
  struct stat status {};
  ASSERT_EQ(::stat(extracted.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & (S_IWGRP | S_IWOTH), 0u);
  ASSERT_EQ(::stat(output.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & (S_IWGRP | S_IWOTH), 0u);
}

TEST(SevenZipShim, FailsWithTwoNamingAProgramThatIsMissing) {
  const testkit::ProgramRun run = testkit::RunProgram(SEVENZIP_SHIM_WITHOUT_PROGRAM, {"7za.exe", "i"});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.find("7za.exe: cannot run "), 0u) << run.err;
  EXPECT_NE(run.err.find("no such folder/7za: No such file or directory\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
}

}  // namespace
