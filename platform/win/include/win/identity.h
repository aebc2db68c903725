// Who the process runs as, in the terms the utilities ask about: a plain
// user, an elevated administrator acting for a desktop user, or the system
// account (LocalSystem).
//
// On this platform "elevated" is root started by sudo or pkexec on behalf of a
// signed-in user (SUDO_UID / PKEXEC_UID name that user); root with no such
// user is the system account. NORVANE_TEST_IDENTITY ("user", "elevated" or
// "localsystem") overrides the answer, because tests run as root, but only
// under a deployment that allows it (win/deployment.h).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace Norvane::Win {

enum class Identity { kUser, kElevated, kLocalSystem };

Identity CurrentIdentity();

struct DesktopUser {
  uid_t uid;
  gid_t gid;
  std::filesystem::path home;
  std::string name;
};

// The signed-in user the process acts for: the invoking user when elevated,
// otherwise the process's own user. Nothing when the account cannot be found.
std::optional<DesktopUser> GetDesktopUser();

}  // namespace Norvane::Win
