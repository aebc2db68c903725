// ProcessUtils: starting a program as another user than the caller. The
// de-elevated form runs it as the desktop user an elevated process acts for;
// the logged-on-user form runs it as a logged-on user (process/logon_users.h),
// with that user's own environment.
//
// Both verify the program first and run the very file they verified. Only the
// child takes the user's identity (win/run_as_user.h); the caller keeps its
// own. A de-elevated start that fails is a failure: it never falls back to
// starting the program with the caller's administrator rights.
//
// Results: 0 started, 2 failed, the signature check's code, or 3080 when no
// user token was found. Exit codes, process ids and Windows error codes
// travel only through the out-parameters. Nothing raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win/user_token.h"

namespace Norvane::KWZUtils::ProcessUtils {

// The fixed buffers of the logged-on-user form: longer texts are refused
// (ERROR_FILENAME_EXCED_RANGE), never cut short.
inline constexpr std::size_t kMaxImpersonatedProgramText = 259;
inline constexpr std::size_t kMaxImpersonatedArgumentText = 1039;

struct ProcessInformation {
  std::uint32_t processId = 0;
};

// A caller that is no administrator starts the program with its own rights
// (not waited for). `strict` is kept for callers; either way a failed
// de-elevation gives 2.
int LaunchProcessDeElevated(const std::wstring& program, const std::vector<std::wstring>& arguments, bool hideWindow,
                            std::uint32_t* errorOrExitCode, const bool& strict, const std::string& context);
// Starts the verified program open at `programFd` with `argv` as the desktop
// user, in `currentDirectory` (empty: the caller's), with the caller's
// environment; the child is left to run on.
bool CreateProcessDeElevated(int programFd, const std::vector<std::string>& argv, const std::wstring& currentDirectory,
                             ProcessInformation& processInformation, std::uint32_t* errorCode,
                             const std::string& context);

// `processId` 0: as the first logged-on user; else as the user of that process.
int LaunchProcessWithImpersonation(const std::uint32_t& processId, const std::wstring& program,
                                   const std::vector<std::wstring>& arguments, std::int32_t& exitCode,
                                   std::int32_t& startedProcessId, const bool& dontWait, const std::string& context);
// Runs the verified program open at `programFd` as `token`: `programText` and
// `argumentText` are the command line's two parts (the child receives the
// arguments as a Windows program would split them). Answers 0, the waited
// child's exit code, or a Windows error code.
std::uint32_t LaunchProcessWithImpersonationHelper(std::optional<Norvane::Win::UserToken> token, int programFd,
                                                   const std::wstring& programText, const std::wstring& argumentText,
                                                   const bool& dontWait, std::int32_t& exitCode,
                                                   std::int32_t& startedProcessId, const std::string& context);

}  // namespace Norvane::KWZUtils::ProcessUtils
