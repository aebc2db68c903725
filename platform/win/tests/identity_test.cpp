#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testkit/scoped_settings.h"
#include "win/identity.h"
#include "win/known_folders.h"

namespace {

using Norvane::Win::Identity;

std::string HomeOf(uid_t uid) {
  passwd* entry = ::getpwuid(uid);
  return entry ? entry->pw_dir : "";
}

struct FolderCase {
  const char* name;
  const char* identity;
  std::optional<std::string> xdg;
  std::optional<std::string> sudo_uid;
  std::string expected;
};

TEST(KnownFolders, LocalAppDataIsTheDesktopUsersEvenWhenElevated) {
  const uid_t nobody = 65534;
  ASSERT_FALSE(HomeOf(nobody).empty()) << "the test needs the account 'nobody'";
  const FolderCase cases[] = {
      {"own data home", "user", "/srv/data", std::nullopt, "/srv/data"},
      {"relative data home is ignored", "user", "data", std::nullopt, "/home/tester/.local/share"},
      {"no data home", "user", std::nullopt, std::nullopt, "/home/tester/.local/share"},
      {"elevated: the invoking user's, not the environment's", "elevated", "/root/.local/share",
       std::to_string(nobody), HomeOf(nobody) + "/.local/share"},
      {"system account: its own", "localsystem", std::nullopt, std::nullopt, "/home/tester/.local/share"},
  };
  for (const auto& c : cases) {
    testkit::ScopedEnv identity("NORVANE_TEST_IDENTITY", c.identity);
    testkit::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    testkit::ScopedEnv sudo("SUDO_UID", c.sudo_uid);
    testkit::ScopedEnv pkexec("PKEXEC_UID", std::nullopt);
    testkit::ScopedEnv home("HOME", "/home/tester");
    EXPECT_EQ(Norvane::Win::LocalAppDataFolder(), c.expected) << c.name;
  }
}

TEST(Identity, RootIsElevatedOnlyOnBehalfOfAnInvokingUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testkit::ScopedEnv identity("NORVANE_TEST_IDENTITY", std::nullopt);
  testkit::ScopedEnv pkexec("PKEXEC_UID", std::nullopt);
  const std::pair<std::optional<std::string>, Identity> cases[] = {
      {std::nullopt, Identity::kLocalSystem}, {"0", Identity::kLocalSystem}, {"65534", Identity::kElevated}};
  for (const auto& [sudo_uid, expected] : cases) {
    testkit::ScopedEnv sudo("SUDO_UID", sudo_uid);
    EXPECT_EQ(Norvane::Win::CurrentIdentity(), expected) << sudo_uid.value_or("unset");
  }
  testkit::ScopedEnv sudo("SUDO_UID", "65534");
  EXPECT_EQ(Norvane::Win::GetDesktopUser()->uid, 65534u);
}

TEST(Identity, TestOverrideNamesTheThreeIdentities) {
  const std::pair<const char*, Identity> cases[] = {
      {"user", Identity::kUser}, {"elevated", Identity::kElevated}, {"localsystem", Identity::kLocalSystem}};
  for (const auto& [name, identity] : cases) {
    testkit::ScopedEnv override_identity("NORVANE_TEST_IDENTITY", name);
    EXPECT_EQ(Norvane::Win::CurrentIdentity(), identity) << name;
  }
}

TEST(KnownFolders, ModuleDirectoryIsThisProgramsFolder) {
  EXPECT_EQ(Norvane::Win::ModuleDirectory(), std::filesystem::path(TEST_PROGRAM_DIR));
}

}  // namespace
