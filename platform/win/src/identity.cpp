/*
 * Determines whether the process acts for an ordinary user, for a user who gained root rights, or
 * for the system itself, and finds the desktop user's account accordingly. The effective uid and
 * the variables set by pkexec and sudo decide, unless the deployment file permits a forced test
 * identity.
 */
#include "win/identity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "win/deployment.h"

namespace Norvane::Win {
namespace {

// The uid in SUDO_UID or PKEXEC_UID: the user who asked for root rights.
std::optional<uid_t> InvokingUid() {
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') continue;
    char* end;
    unsigned long uid = std::strtoul(text, &end, 10);
    // Trailing text or uid 0 moves on to the next variable, so root calling sudo does not count as
    // an invoking user.
    if (*end == '\0' && uid != 0) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

std::optional<DesktopUser> Account(uid_t uid) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no size, hence the fallback.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return DesktopUser{entry.pw_uid, entry.pw_gid, entry.pw_dir, entry.pw_name};
}

}  // namespace

Identity CurrentIdentity() {
  const char* forced = std::getenv("NORVANE_TEST_IDENTITY");
  if (forced != nullptr && DeploymentAllowsTestIdentity()) {
    std::string_view name = forced;
    if (name == "user") return Identity::kUser;
    if (name == "elevated") return Identity::kElevated;
    if (name == "localsystem") return Identity::kLocalSystem;
  }
  // An unknown forced name also ends up here and gets the real identity.
  if (::geteuid() != 0) return Identity::kUser;
  return InvokingUid() ? Identity::kElevated : Identity::kLocalSystem;
}

std::optional<DesktopUser> GetDesktopUser() {
  if (CurrentIdentity() == Identity::kElevated) {
    // A forced elevated identity may have no invoking uid; the process's own account then serves.
    if (auto uid = InvokingUid()) return Account(*uid);
  }
  auto self = Account(::geteuid());
  if (self) {
    // The process's own environment may name another home than the account does.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') self->home = home;
  }
  return self;
}

}  // namespace Norvane::Win
