/*
 * Checks that KnownFolderPath turns a folder id, a GUID written as text, into a path below
 * NORVANE_SYSTEM_ROOT or the user's data home, and into an empty path when it cannot.
 */
#include "win/known_folders.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;

TEST(KnownFolders, IdsNameTheFoldersOfTheSystemRootAndTheUser) {
  const testkit::TempDir dir;
  const testkit::ScopedEnv root("NORVANE_SYSTEM_ROOT", dir.path().string());
  const testkit::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
  // Letter case does not matter, but the braces do, and a last digit of B instead of A already
  // makes the id unknown.
  const struct {
    const wchar_t* id;
    fs::path folder;
  } rows[] = {
      {W::kFolderIdProgramFiles, dir.path() / "Program Files"},
      {W::kFolderIdProgramData, dir.path() / "ProgramData"},
      {W::kFolderIdLocalAppData, dir.path() / "data"},
      {L"{905e63b6-c1bf-494e-b29c-65b732d3d21a}", dir.path() / "Program Files"},
      {L"{905E63B6-C1BF-494E-B29C-65B732D3D21B}", {}},
      {L"905E63B6-C1BF-494E-B29C-65B732D3D21A", {}},
      {L"", {}},
  };
  for (const auto& row : rows) EXPECT_EQ(W::KnownFolderPath(row.id), row.folder) << fs::path(row.id);
}

// There is no fallback location for the machine folders.
TEST(KnownFolders, MachineFoldersAreEmptyWithoutASystemRoot) {
  const testkit::ScopedEnv root("NORVANE_SYSTEM_ROOT", std::nullopt);
  EXPECT_EQ(W::KnownFolderPath(W::kFolderIdProgramFiles), fs::path());
  EXPECT_EQ(W::KnownFolderPath(W::kFolderIdProgramData), fs::path());
}

}  // namespace
