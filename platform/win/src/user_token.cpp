/*
 * Builds a UserToken from the account database, for a given user id or for the user a process runs
 * as. The process path only reads the id from /proc and then takes the same lookup, so the groups
 * are those the database lists, not those the process holds. Two helpers derive a SID text and a
 * starting environment.
 */
#include "win/user_token.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

#include "win/unique_fd.h"

namespace Norvane::Win {
namespace {

// The kernel's own bound on supplementary groups.
constexpr int kMaxGroups = 65536;
constexpr std::size_t kMaxStatusBytes = 64 * 1024;

}  // namespace

std::optional<UserToken> UserTokenOf(uid_t uid) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when it knows no bound; 16384 bytes then serve.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return std::nullopt;
  UserToken token{entry.pw_uid, entry.pw_gid, {}, entry.pw_name, entry.pw_dir, entry.pw_shell ? entry.pw_shell : ""};
  int count = 32;
  for (;;) {
    token.groups.resize(static_cast<std::size_t>(count));
    int asked = count;
    if (::getgrouplist(entry.pw_name, entry.pw_gid, token.groups.data(), &asked) >= 0) {
      token.groups.resize(static_cast<std::size_t>(asked));
      return token;
    }
    // On a short buffer getgrouplist stores the number needed: with 40 groups the first round
    // offers 32 and fails, and the second has room. A count that did not grow would repeat the
    // same round forever, so it gives up.
    if (asked <= count || asked > kMaxGroups) return std::nullopt;
    count = asked;
  }
}

std::optional<UserToken> UserTokenOfProcess(pid_t pid) {
  // A /proc file reports no size, so it is read up to the bound rather than checked first.
  const UniqueFd file(::open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;
  std::string status(kMaxStatusBytes, '\0');
  const ssize_t got = ::read(file.get(), status.data(), status.size());
  if (got <= 0) return std::nullopt;
  status.resize(static_cast<std::size_t>(got));
  // The leading newline ties the match to the start of a line. The first number there is the real
  // user id, and from_chars stops at the tab after it.
  const std::size_t at = status.find("\nUid:\t");
  if (at == std::string::npos) return std::nullopt;
  const char* first = status.data() + at + 6;
  uid_t uid = 0;
  if (std::from_chars(first, status.data() + status.size(), uid).ec != std::errc{}) return std::nullopt;
  return UserTokenOf(uid);
}

std::string SidText(uid_t uid) { return "S-1-22-1-" + std::to_string(uid); }

std::vector<std::string> UserEnvironment(const UserToken& token) {
  return {"HOME=" + token.home.string(), "LOGNAME=" + token.name, "USER=" + token.name,
          "SHELL=" + (token.shell.empty() ? std::string("/bin/sh") : token.shell),
          "PATH=/usr/local/bin:/usr/bin:/bin"};
}

}  // namespace Norvane::Win
