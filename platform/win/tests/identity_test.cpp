#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "win/identity.h"
#include "win/known_folders.h"

namespace {

using Norvane::Win::Identity;

// Sets or removes the variables of one case; the previous values come back
// when the case ends.
class Environment {
 public:
  void Set(const char* name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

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
    Environment env;
    env.Set("NORVANE_TEST_IDENTITY", c.identity);
    env.Set("XDG_DATA_HOME", c.xdg);
    env.Set("SUDO_UID", c.sudo_uid);
    env.Set("PKEXEC_UID", std::nullopt);
    env.Set("HOME", "/home/tester");
    EXPECT_EQ(Norvane::Win::LocalAppDataFolder(), c.expected) << c.name;
  }
}

TEST(Identity, RootIsElevatedOnlyOnBehalfOfAnInvokingUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  Environment env;
  env.Set("NORVANE_TEST_IDENTITY", std::nullopt);
  env.Set("PKEXEC_UID", std::nullopt);
  env.Set("SUDO_UID", std::nullopt);
  EXPECT_EQ(Norvane::Win::CurrentIdentity(), Identity::kLocalSystem);
  env.Set("SUDO_UID", "0");
  EXPECT_EQ(Norvane::Win::CurrentIdentity(), Identity::kLocalSystem) << "root invoking root";
  env.Set("SUDO_UID", "65534");
  EXPECT_EQ(Norvane::Win::CurrentIdentity(), Identity::kElevated);
  EXPECT_EQ(Norvane::Win::GetDesktopUser()->uid, 65534u);
}

TEST(Identity, TestOverrideNamesTheThreeIdentities) {
  Environment env;
  const std::pair<const char*, Identity> cases[] = {
      {"user", Identity::kUser}, {"elevated", Identity::kElevated}, {"localsystem", Identity::kLocalSystem}};
  for (const auto& [name, identity] : cases) {
    env.Set("NORVANE_TEST_IDENTITY", name);
    EXPECT_EQ(Norvane::Win::CurrentIdentity(), identity) << name;
  }
}

TEST(KnownFolders, ModuleDirectoryIsThisProgramsFolder) {
  EXPECT_EQ(Norvane::Win::ModuleDirectory(), std::filesystem::path(TEST_PROGRAM_DIR));
}

}  // namespace
