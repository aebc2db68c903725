/*
 * Checks who the process acts for and which data folder follows from that. Root counts as elevated
 * when SUDO_UID names another user and as the system account otherwise, and the local data folder
 * then belongs to the invoking user. NORVANE_TEST_IDENTITY can replace that answer, but only when
 * the file named by NORVANE_DEPLOYMENT allows it. The tests steer all this through scoped
 * environment settings, which have to be in place before the identity or folder is asked for.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"
#include "win/identity.h"
#include "win/known_folders.h"

namespace {

using Norvane::Win::Identity;

// Gives an empty string for a uid without an account. The text is copied out because getpwuid may
// overwrite its static storage on the next call.
std::string HomeOf(uid_t uid) {
  passwd* entry = ::getpwuid(uid);
  return entry ? entry->pw_dir : "";
}

struct FolderCase {
  const char* name;
  const char* identity;
  // Here and below, nullopt stands for a variable that is not set, which differs from one set to
  // an empty text.
  std::optional<std::string> xdg;
  std::optional<std::string> sudo_uid;
  std::string expected;
};

TEST(KnownFolders, LocalAppDataIsTheDesktopUsersEvenWhenElevated) {
  const uid_t nobody = 65534;
  ASSERT_FALSE(HomeOf(nobody).empty()) << "the test needs the account 'nobody'";
  // In the elevated row both XDG_DATA_HOME and HOME are set but must lose: the expected path is
  // the home that the account database gives for uid 65534, plus /.local/share.
  const FolderCase cases[] = {
      {"own data home", "user", "/srv/data", std::nullopt, "/srv/data"},
      {"relative data home is ignored", "user", "data", std::nullopt, "/home/tester/.local/share"},
      {"no data home", "user", std::nullopt, std::nullopt, "/home/tester/.local/share"},
      {"elevated: the invoking user's, not the environment's", "elevated", "/root/.local/share",
       std::to_string(nobody), HomeOf(nobody) + "/.local/share"},
      {"system account: its own", "localsystem", std::nullopt, std::nullopt, "/home/tester/.local/share"},
  };
  for (const auto& c : cases) {
    testkit::ScopedTestIdentity identity(c.identity);
    testkit::ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    testkit::ScopedEnv sudo("SUDO_UID", c.sudo_uid);
    // Cleared so that a value inherited from whoever started the tests cannot name a different
    // invoking user.
    testkit::ScopedEnv pkexec("PKEXEC_UID", std::nullopt);
    testkit::ScopedEnv home("HOME", "/home/tester");
    EXPECT_EQ(Norvane::Win::LocalAppDataFolder(), c.expected) << c.name;
  }
}

TEST(Identity, RootIsElevatedOnlyOnBehalfOfAnInvokingUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // Takes the override away, so the real user id and SUDO_UID decide.
  testkit::ScopedTestIdentity identity(std::nullopt);
  testkit::ScopedEnv pkexec("PKEXEC_UID", std::nullopt);
  // A SUDO_UID of 0 names root itself, so nobody else is being acted for and the result equals
  // that of an unset variable.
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
    testkit::ScopedTestIdentity override_identity(name);
    EXPECT_EQ(Norvane::Win::CurrentIdentity(), identity) << name;
  }
}

// A shipped deployment leaves the allowance out, so a shipped program's
// environment can neither claim nor deny administrator rights.
TEST(Identity, TestOverrideIsIgnoredUnlessTheDeploymentAllowsIt) {
  // Both the expected identities and the chown calls further down depend on running as root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const uid_t nobody = 65534;
  ASSERT_FALSE(HomeOf(nobody).empty()) << "the test needs the account 'nobody'";
  testkit::TempDir dir;
  // None of these grants the override: the text "true" is not the boolean, and the last row lacks
  // its final closing brace.
  const struct {
    const char* name;
    std::optional<std::string> deployment;
  } rows[] = {
      {.name = "no deployment", .deployment = std::nullopt},
      {.name = "shipped deployment", .deployment = R"({"signing": {}})"},
      {.name = "allowance set false", .deployment = R"({"testing": {"identityOverride": false}})"},
      {.name = "allowance as text", .deployment = R"({"testing": {"identityOverride": "true"}})"},
      {.name = "not JSON", .deployment = R"({"testing": {"identityOverride": true})"},
  };
  for (const auto& row : rows) {
    const auto file = dir.path() / "deployment.json";
    // Without this the row that has no deployment could find a file left by an earlier run of the
    // loop.
    std::filesystem::remove(file);
    if (row.deployment) dir.WriteFile("deployment.json", *row.deployment);
    testkit::ScopedEnv deployment("NORVANE_DEPLOYMENT", file.string());
    testkit::ScopedEnv pkexec("PKEXEC_UID", std::nullopt);
    testkit::ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    {
      // Tries a claim of more standing first, then one of less below. Each claim differs from the
      // real identity, so an override that took effect would change the answer.
      testkit::ScopedEnv sudo("SUDO_UID", std::nullopt);
      testkit::ScopedEnv claim("NORVANE_TEST_IDENTITY", "elevated");
      EXPECT_EQ(Norvane::Win::CurrentIdentity(), Identity::kLocalSystem) << row.name;
    }
    testkit::ScopedEnv sudo("SUDO_UID", std::to_string(nobody));
    testkit::ScopedEnv claim("NORVANE_TEST_IDENTITY", "user");
    EXPECT_EQ(Norvane::Win::CurrentIdentity(), Identity::kElevated) << row.name;
    EXPECT_EQ(Norvane::Win::GetDesktopUser()->uid, nobody) << row.name;
    EXPECT_EQ(Norvane::Win::LocalAppDataFolder(), HomeOf(nobody) + "/.local/share") << row.name;
  }
  // From here on the content stays the same and grants the override; only owner and mode change,
  // so they alone decide between refusal and acceptance.
  const auto allowing = dir.WriteFile("deployment.json", std::string("{") + testkit::kIdentityOverrideMember + "}");
  testkit::ScopedEnv deployment("NORVANE_DEPLOYMENT", allowing.string());
  testkit::ScopedEnv claim("NORVANE_TEST_IDENTITY", "user");
  // Whoever sets the environment names the file too: a file they could have
  // written allows nothing to a root process.
  const struct {
    const char* name;
    uid_t owner;
    std::filesystem::perms mode;
  } untrusted[] = {
      {"a file every user may write", 0, std::filesystem::perms(0666)},
      {"another user's file", nobody, std::filesystem::perms(0644)},
  };
  for (const auto& row : untrusted) {
    ASSERT_EQ(::chown(allowing.c_str(), row.owner, 0), 0);
    std::filesystem::permissions(allowing, row.mode);
    EXPECT_EQ(Norvane::Win::CurrentIdentity(), Identity::kLocalSystem) << row.name;
  }
  // Root ownership and mode 0644 are both put back, since either one alone would leave the file
  // refused.
  ASSERT_EQ(::chown(allowing.c_str(), 0, 0), 0);
  std::filesystem::permissions(allowing, std::filesystem::perms(0644));
  EXPECT_EQ(Norvane::Win::CurrentIdentity(), Identity::kUser) << "a test deployment allows it";
}

TEST(KnownFolders, ModuleDirectoryIsThisProgramsFolder) {
  // TEST_PROGRAM_DIR must be the folder this test binary runs from, spelled just as
  // ModuleDirectory returns it.
  EXPECT_EQ(Norvane::Win::ModuleDirectory(), std::filesystem::path(TEST_PROGRAM_DIR));
}

}  // namespace
