/*
 * Tests copies of files that can no longer be changed, and running a program from such a copy.
 * SealedCopyOf starts from an open descriptor and OpenSealedCopy from a path; both give a
 * descriptor that tests false on failure, with the reason in errno. The tests try to alter a copy
 * by several routes, probe the size bound and the kinds of file refused, and finally start the
 * copy as a child process.
 */
#include "win/sealed_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "testkit/scoped_settings.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"
#include "win/process.h"

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;

// Reads on from the descriptor's current offset, so the result also shows where that offset stood.
// The loop stops at end of file or on an error.
std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
  return bytes;
}

TEST(SealedCopy, HoldsTheFilesBytesAndRefusesEveryChange) {
  const testkit::TempDir dir;
  std::string content(3 << 20, '\0');
  // Byte i is i * 7 modulo 256, so the content starts 00 07 0E 15. Its 3 MiB take many rounds of
  // the 64 KiB buffer in ReadAll.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  const fs::path file = dir.WriteFile("program", content);
  const W::UniqueFd original(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // With the offset at 1000, a copy that read from the current position would lack the first 1000
  // bytes, and one that moved the offset would be noticed below.
  ASSERT_EQ(::lseek(original.get(), 1000, SEEK_SET), 1000);

  const W::UniqueFd copy = W::SealedCopyOf(original.get(), "program");
  ASSERT_TRUE(copy) << std::strerror(errno);
  EXPECT_EQ(::lseek(original.get(), 0, SEEK_CUR), 1000) << "the source's offset stays";
  EXPECT_TRUE(W::IsSealed(copy.get()));
  EXPECT_EQ(ReadAll(copy.get()), content) << "read from the copy's start";
  EXPECT_EQ(::fcntl(copy.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  EXPECT_EQ(::pwrite(copy.get(), "x", 1, 0), -1);
  EXPECT_EQ(errno, EPERM);
  // Shrinking and growing are covered by separate seals, so both directions are tried.
  EXPECT_EQ(::ftruncate(copy.get(), 10), -1);
  EXPECT_EQ(::ftruncate(copy.get(), content.size() + 1), -1);
  // Adding the empty set of seals changes nothing, yet it still fails once further sealing is
  // forbidden.
  EXPECT_EQ(::fcntl(copy.get(), F_ADD_SEALS, 0), -1) << "the seals themselves are sealed";
  // Reopened through the system's name for it, it still takes no write.
  const std::string name = "/proc/self/fd/" + std::to_string(copy.get());
  // Opening the /proc name gives a new open file description with write access. The write refused
  // below is therefore stopped by the seal on the file itself, not by the access mode of the first
  // descriptor.
  const W::UniqueFd reopened(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(::write(reopened.get(), "x", 1), -1);

  // Rewriting the file afterwards leaves the copy as it was.
  dir.WriteFile("program", std::string(content.size(), 'E'));
  // The four bytes read from the copy overwrite the start of content, so the next line compares
  // the copy and not the bytes generated above. The explicit length 4 is needed because the first
  // expected byte is NUL.
  EXPECT_EQ(::pread(copy.get(), content.data(), 4, 0), 4);
  EXPECT_EQ(content.substr(0, 4), std::string("\0\x07\x0E\x15", 4));
}

// A caller's own bound holds to the byte.
TEST(SealedCopy, RefusesAFileLargerThanTheCallersBound) {
  const testkit::TempDir dir;
  const fs::path file = dir.WriteFile("library", std::string(4096, 'L'));
  const W::UniqueFd original(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(original);

  EXPECT_TRUE(W::SealedCopyOf(original.get(), "library", 4096));
  // Cleared so that the EFBIG below must come from the refused call. 4096 bytes pass a bound of
  // 4096 and fail one of 4095.
  errno = 0;
  EXPECT_FALSE(W::SealedCopyOf(original.get(), "library", 4095));
  EXPECT_EQ(errno, EFBIG);
}

TEST(SealedCopy, RefusesWhatIsNoRegularFileAtOnce) {
  const testkit::TempDir dir;
  const testkit::SpecialFiles special(dir.path(), "program");
  ASSERT_TRUE(special.ready());
  for (const auto& entry : special.entries()) {
    // Reset in each round, so an errno left by the previous entry cannot satisfy the check.
    errno = 0;
    EXPECT_FALSE(W::OpenSealedCopy(entry.path.c_str())) << entry.name;
    EXPECT_NE(errno, 0) << entry.name;
  }
  EXPECT_FALSE(W::OpenSealedCopy(dir.path().c_str())) << "a folder";
  EXPECT_FALSE(W::OpenSealedCopy((dir.path() / "missing").c_str()));
  EXPECT_EQ(errno, ENOENT);
}

TEST(SealedCopy, RunsAsTheProgramItCopies) {
  const testkit::TempDir dir;
  const fs::path record = dir.path() / "record.json";
  // Set before the spawn, so that the child finds in its environment where to write its record.
  testkit::ScopedEnv recordEnv{"NVCHILD_RECORD", record.string()};
  const W::UniqueFd copy = W::OpenSealedCopy(NVCHILD);
  ASSERT_TRUE(copy);
  W::ChildProcess child = W::SpawnProgramFromDescriptor(copy.get(), {"shown name", "argument"});
  // The record is read only after the child has ended, when it is complete.
  EXPECT_EQ(child.Wait(), 0);
  Json::Value recorded;
  Json::Reader().parse(testkit::ReadFile(record), recorded);
  EXPECT_EQ(recorded["argv"][0].asString(), "shown name");
  EXPECT_EQ(recorded["argv"][1].asString(), "argument");
  EXPECT_EQ(recorded["fds"].size(), 0u) << "the copy's descriptor stays behind";

  // A file that may not be executed cannot be executed through its copy.
  const fs::path locked = dir.WriteFile("locked", testkit::ReadFile(NVCHILD));
  // Owner read access stays so that the copy can be made; what is missing is every execute bit.
  // The copy takes over the mode 0600, and execution without any execute bit fails with EACCES
  // even for root.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
  const W::UniqueFd lockedCopy = W::OpenSealedCopy(locked.c_str());
  ASSERT_TRUE(lockedCopy);
  struct stat status {};
  ASSERT_EQ(::fstat(lockedCopy.get(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  try {
    W::SpawnProgramFromDescriptor(lockedCopy.get(), {"locked"}).Wait();
    ADD_FAILURE() << "a copy without execute bits started";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code().value(), EACCES);
  }
}

}  // namespace
