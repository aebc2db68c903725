// Starting a program as another user. Only the child changes identity: after
// the fork it takes the token's groups, then its group, then its user, and
// only then runs the program, so the caller keeps its own identity
// throughout. The program runs from its open descriptor, so what runs is the
// file that was verified.
#pragma once

#include <string>
#include <vector>

#include "win/process.h"
#include "win/user_token.h"

namespace Norvane::Win {

// Starts the program open at `programFd` as `token`, with `argv` as its
// whole argument vector, `environment` as its whole environment and
// `options` as in SpawnProgram. Returns once the program has replaced the
// child. Throws std::system_error (errno category, the thread's last error
// set) when the identity cannot be taken, the working folder cannot be
// entered or the program cannot be run; the child then never runs it.
ChildProcess SpawnAsUser(int programFd, const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         const UserToken& token, const SpawnOptions& options = {});

}  // namespace Norvane::Win
