// User "tokens": who a started program runs as. Windows hands out a kernel
// object; here a token is the account's identity record (user, primary
// group, supplementary groups, name, home), taken from the account database
// when the token is made, so later changes to the account do not alter a
// token already in hand.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Norvane::Win {

struct UserToken {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // supplementary groups, the primary one included
  std::string name;
  std::filesystem::path home;
  std::string shell;
};

// The account's token; nothing when no account has the uid.
std::optional<UserToken> UserTokenOf(uid_t uid);
// The token of the account that process `pid` runs as (its real user);
// nothing when the process cannot be read or its account is unknown.
std::optional<UserToken> UserTokenOfProcess(pid_t pid);

// The account's SID text, in the form Unix accounts are given when they meet
// Windows networks ("S-1-22-1-" and the uid).
std::string SidText(uid_t uid);

// The environment a program started for the user sees, built from the token
// alone: HOME, LOGNAME, USER, SHELL and a system PATH. Nothing of the
// caller's environment is inherited.
std::vector<std::string> UserEnvironment(const UserToken& token);

}  // namespace Norvane::Win
