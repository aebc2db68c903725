/*
 * Tests opening files with the rights of the desktop user while the process itself runs as root.
 * The fixture sets up an elevated identity acting for the user "nobody", with one folder belonging
 * to that user and one to root. Its tests check who owns a created file and that links do not lead
 * the open elsewhere; the last test covers a process that is not elevated.
 */
#include "win/user_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"

namespace {

namespace fs = std::filesystem;
// Must match the number given as text in SUDO_UID by SetUp.
constexpr uid_t kNobody = 65534;

// Root acting for the user "nobody", as sudo would start it.
class ElevatedForNobody : public ::testing::Test {
 protected:
  void SetUp() override {
    // Changing a folder's owner and acting for another user need root, so the tests are skipped
    // otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    testkit::SetTestIdentity("elevated");
    ::setenv("SUDO_UID", "65534", 1);
    ::chown(users_folder_.path().c_str(), kNobody, kNobody);
  }
  // lstat describes a link itself, not its target. If it fails, the zeroed status reads as owner
  // 0, which does not equal kNobody.
  uid_t OwnerOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_uid;
  }
  testkit::TempDir users_folder_;  // handed to nobody
  testkit::TempDir roots_folder_;  // stays root's, 0700
};

TEST_F(ElevatedForNobody, CreatedFilesBelongToTheDesktopUser) {
  const fs::path file = users_folder_.path() / "Setup.log";
  int fd = Norvane::Win::OpenAsDesktopUser(file, O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ::close(fd);
  EXPECT_EQ(OwnerOf(file), kNobody);
  EXPECT_EQ(::geteuid(), 0u) << "the process keeps its own rights";
}

TEST_F(ElevatedForNobody, ALinkIntoAFolderOnlyRootMayWriteLeadsNowhere) {
  const fs::path linked = users_folder_.path() / "TARN";
  fs::create_directory_symlink(roots_folder_.path(), linked);
  // Root could create this file. EACCES shows that the path was resolved with the user's rights,
  // and errno must still hold it when the call returns.
  int fd = Norvane::Win::OpenAsDesktopUser(linked / "Setup.log", O_WRONLY | O_CREAT, 0644);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(fs::is_empty(roots_folder_.path()));
}

TEST_F(ElevatedForNobody, ALinkAsTheFileItselfIsNeverFollowed) {
  const fs::path victim = users_folder_.path() / "victim";
  const fs::path link = users_folder_.path() / "Setup.log";
  // The link dangles, so an open with O_CREAT that followed it would create the victim file.
  fs::create_symlink(victim, link);
  EXPECT_EQ(Norvane::Win::OpenAsDesktopUser(link, O_WRONLY | O_CREAT, 0644), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fs::exists(victim));
}

TEST(DesktopUserFileAccess, ChangesNothingForAPlainUser) {
  testkit::SetTestIdentity("user");
  testkit::TempDir dir;
  int fd = Norvane::Win::OpenAsDesktopUser(dir.path() / "f", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct stat status {};
  ::stat((dir.path() / "f").c_str(), &status);
  EXPECT_EQ(status.st_uid, ::geteuid());
}

}  // namespace
