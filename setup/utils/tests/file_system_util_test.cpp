#include "utils/file_system_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testkit/temp_dir.h"

namespace {

namespace FSU = Norvane::KWZUtils::FileSystemUtil;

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
  dir.WriteFile("Gr\xC3\xB6\xC3\x9F" "e.txt", "x");
  const std::wstring folder = dir.path().wstring();
  EXPECT_TRUE(FSU::IsFileExists(folder + L"/Gr\u00F6\u00DFe.txt", ""));
  EXPECT_TRUE(FSU::CreateCompletePath(folder + L"/\u00E9t\u00E9/\u6587", ""));
  EXPECT_TRUE(FSU::IsDirectory(folder + L"/\u00E9t\u00E9/\u6587", ""));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "\xC3\xA9t\xC3\xA9" / "\xE6\x96\x87"));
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
  for (const auto& level : {dir.path() / "m", open_mask}) {
    struct stat status {};
    ASSERT_EQ(::stat(level.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & (S_IWGRP | S_IWOTH), 0u) << level;
  }
}

}  // namespace
