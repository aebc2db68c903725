/*
 * Starts verified programs for an elevated caller under a user's token: the desktop user's in
 * LaunchProcessDeElevated, the one from CreateActiveUserToken in LaunchProcessWithImpersonation.
 * Both first let OpenVerified turn the path into a descriptor, and that descriptor travels down to
 * SpawnAsUser, so the program is not looked up by path again. The two functions that spawn turn
 * exceptions into error codes and log lines, and the launchers above them answer with KWZ status
 * codes.
 */
#include "process/token_launch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "process/admin_rights.h"
#include "process/logon_users.h"
#include "process/process_utils.h"
#include "utils/string_utils.h"
#include "verified_program.h"
#include "win/identity.h"
#include "win/process.h"
#include "win/run_as_user.h"
#include "win/win_error.h"

extern char** environ;

namespace Norvane::KWZUtils::ProcessUtils {
namespace {

namespace W = Norvane::Win;

constexpr const char* kDeElevated = "Norvane::KWZUtils::ProcessUtils::LaunchProcessDeElevated";
constexpr const char* kImpersonation = "Norvane::KWZUtils::ProcessUtils::LaunchProcessWithImpersonation";
constexpr const char* kImpersonationHelper = "Norvane::KWZUtils::ProcessUtils::LaunchProcessWithImpersonationHelper";

// Copies the entries into strings of its own. The null test on environ matters because clearenv
// can leave it null.
std::vector<std::string> CallerEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

// Falls back to a general failure when the exception's code maps to success: the impersonation
// helper returns this value, and its caller reads 0 as a program that started.
W::ErrorCode ErrorOf(const std::system_error& e) {
  const W::ErrorCode code = W::ErrorFromErrorCode(e.code());
  return code == W::ERROR_SUCCESS ? W::ERROR_GEN_FAILURE : code;
}

}  // namespace

// Returns true once the child is started, without waiting for it. errorCode may be null, so each
// write to it is guarded.
bool CreateProcessDeElevated(int programFd, const std::vector<std::string>& argv, const std::wstring& currentDirectory,
                             ProcessInformation& processInformation, std::uint32_t* errorCode,
                             const std::string& context) {
  const std::string tag = MakeLogTag("CreateProcessDeElevated");
  // The desktop shell's user is the one the elevated process acts for.
  const std::optional<W::DesktopUser> desktop =
      W::CurrentIdentity() == W::Identity::kElevated ? W::GetDesktopUser() : std::nullopt;
  // A desktop user with uid 0 is refused as well, since starting the program as root would shed
  // nothing. The same branch takes a caller whose identity is not kElevated, for which no desktop
  // user is looked up.
  if (!desktop || desktop->uid == 0) {
    WriteJoinedLog(kLogWarning, tag, context, "Could not get Shell window or any user window!");
    return false;
  }
  const std::optional<W::UserToken> token = W::UserTokenOf(desktop->uid);
  if (!token) {
    if (errorCode) *errorCode = W::ERROR_NOT_FOUND;
    WriteJoinedLog(kLogWarning, tag, context, "Failed to get desktop shell process token. Error code:",
                   W::ERROR_NOT_FOUND);
    return false;
  }
  try {
    // Detached and the desktop user's: it gets none of this process's
    // descriptors, its output streams included.
    const W::UniqueFd nothing = OpenNullDevice();
    // The options hold plain descriptor numbers borrowed from `nothing`, which therefore has to
    // stay open until SpawnAsUser returns.
    W::SpawnOptions options;
    options.standardInput = nothing.get();
    options.standardOutput = nothing.get();
    options.standardError = nothing.get();
    options.workingFolder = currentDirectory;
    // The child receives a copy of this process's environment, unlike the impersonation helper,
    // which asks for the user's own.
    W::ChildProcess child = W::SpawnAsUser(programFd, argv, CallerEnvironment(), *token, options);
    processInformation.processId = static_cast<std::uint32_t>(child.id());
    child.Detach();
    return true;
  } catch (const std::system_error& e) {
    if (errorCode) *errorCode = ErrorOf(e);
    WriteJoinedLog(kLogWarning, tag, context, "Failure occured in CreateProcessWithTokenW. Error code:", ErrorOf(e));
    return false;
  } catch (...) {
    // Nothing escapes a launch: building the child's arguments can fail too.
    if (errorCode) *errorCode = W::ERROR_GEN_FAILURE;
    WriteJoinedLog(kLogWarning, tag, context, "Failure occured in CreateProcessWithTokenW. Error code:",
                   W::ERROR_GEN_FAILURE);
    return false;
  }
}

// Answers OpenVerified's code when the program is refused, KWZ_STATUS_FAILED when it cannot be
// started as the desktop user, and success once it runs.
int LaunchProcessDeElevated(const std::wstring& program, const std::vector<std::wstring>& arguments, bool hideWindow,
                            std::uint32_t* errorOrExitCode, const bool& strict, const std::string& context) {
  std::uint32_t self = 0;
  // Id 0 stands for the current process. Without administrator rights there is nothing to shed, so
  // the ordinary launch with the same privilege does the work, also without waiting.
  if (!IsProcessAdmin(self, context)) {
    const bool dontWait = true;
    return LaunchProcessWithSamePrivilege(program, arguments, hideWindow, errorOrExitCode, dontWait, context);
  }
  std::wstring verified = program;
  W::UniqueFd file;
  // Any code other than 0 ends the launch before a child exists. On success `verified` may have
  // become a shortcut's target.
  if (const int code = OpenVerified(verified, file, kDeElevated, context)) return code;
  // Taken from the path as the caller gave it: a shortcut starts its target in the shortcut's own
  // folder, and a bare file name gives an empty folder.
  const std::wstring folder = std::filesystem::path(program).parent_path().wstring();
  ProcessInformation information;
  if (CreateProcessDeElevated(file.get(), ArgumentVector(verified, arguments), folder, information, errorOrExitCode,
                              "")) {
    // Nothing waits for the child, so this 0 says that it started, not that it ended well.
    if (errorOrExitCode) *errorOrExitCode = 0;
    return KWZ_STATUS_SUCCESS;
  }
  // Whether strict or not: falling back would run the program with the very
  // administrator rights the caller asked to shed.
  (void)strict;
  WriteJoinedLog(kLogWarning, MakeLogTag(kDeElevated), context, "Fail to De-Elevate the process. Error code:",
                 errorOrExitCode ? *errorOrExitCode : std::uint32_t{0});
  return KWZ_STATUS_FAILED;
}

// Returns 0 for a detached start, the child's exit code after a wait, or an error code. The last
// two share one range of numbers, so a result other than 0 does not tell which of them it is.
// exitCode is written after a wait, startedProcessId as soon as the child exists.
std::uint32_t LaunchProcessWithImpersonationHelper(std::optional<W::UserToken> token, int programFd,
                                                   const std::wstring& programText, const std::wstring& argumentText,
                                                   const bool& dontWait, std::int32_t& exitCode,
                                                   std::int32_t& startedProcessId, const std::string& context) {
  const std::string tag = MakeLogTag(kImpersonationHelper);
  if (!token) return W::ERROR_INVALID_HANDLE;
  // A text beyond its buffer is refused: a cut-short path or argument would start something else.
  if (programText.size() > kMaxImpersonatedProgramText || argumentText.size() > kMaxImpersonatedArgumentText) {
    WriteJoinedLog(kLogError, tag, context, "CreateProcessAsUser failed: ", W::ERROR_FILENAME_EXCED_RANGE);
    return W::ERROR_FILENAME_EXCED_RANGE;
  }
  // programText must arrive quoted, or a path with a space, such as C:\A B\x.exe, would split into
  // two words. argumentText brings its own leading space; the doubled space is just a separator.
  const std::wstring commandLine = programText + L" " + argumentText;
  WriteJoinedLog(kLogInfo, tag, context, "CreateProcessAsUser: ", commandLine);
  std::vector<std::wstring> arguments = W::ParseCommandLine(commandLine);
  // Guards front() below, which is undefined on an empty vector.
  if (arguments.empty()) return W::ERROR_INVALID_PARAMETER;
  // The first word becomes the name that the child sees as its program; what runs is decided by
  // programFd.
  const std::wstring shownProgram = arguments.front();
  arguments.erase(arguments.begin());
  try {
    // The user's program gets none of this process's descriptors, its
    // output streams included: they may be a log or pipe only root may write.
    const W::UniqueFd nothing = OpenNullDevice();
    W::SpawnOptions options;
    options.standardInput = nothing.get();
    options.standardOutput = nothing.get();
    options.standardError = nothing.get();
    W::ChildProcess child =
        W::SpawnAsUser(programFd, ArgumentVector(shownProgram, arguments), W::UserEnvironment(*token), *token, options);
    // Set before the wait, so the id is recorded even when waiting for the child fails.
    startedProcessId = static_cast<std::int32_t>(child.id());
    if (dontWait) {
      child.Detach();
      return 0;
    }
    exitCode = child.Wait();
    WriteJoinedLog(kLogTrace, tag, context, "CreateProcessAsUser exitCode=", exitCode);
    // A negative exit code turns into a large number, -1 into 4294967295, and so still differs
    // from 0.
    return static_cast<std::uint32_t>(exitCode);
  } catch (const std::system_error& e) {
    WriteJoinedLog(kLogError, tag, context, "CreateProcessAsUser failed: ", ErrorOf(e));
    return ErrorOf(e);
  } catch (...) {
    WriteJoinedLog(kLogError, tag, context, "CreateProcessAsUser failed: ", W::ERROR_GEN_FAILURE);
    return W::ERROR_GEN_FAILURE;
  }
}

// Verification comes before the token, so a refused program ends the call without a user token
// being made. With dontWait the result tells whether the child started; without it, whether the
// child also ended with exit code 0.
int LaunchProcessWithImpersonation(const std::uint32_t& processId, const std::wstring& program,
                                   const std::vector<std::wstring>& arguments, std::int32_t& exitCode,
                                   std::int32_t& startedProcessId, const bool& dontWait, const std::string& context) {
  std::wstring verified = program;
  W::UniqueFd file;
  if (const int code = OpenVerified(verified, file, kImpersonation, "")) return code;
  // A copy to hand on, which keeps the caller's id as it was.
  std::uint32_t id = processId;
  std::optional<W::UserToken> token;
  if (const int code = CreateActiveUserToken(id, token, context)) return code;
  // This text goes into the command line and the log. Changing its slashes has no effect on which
  // file runs, because the verified descriptor is already open.
  std::wstring programText = program;
  std::replace(programText.begin(), programText.end(), L'/', L'\\');
  programText = StringUtils::QuoteArgument(programText, context);
  // Each argument quoted so that the helper's split gives it back whole: a
  // quote or a trailing backslash in outside text cannot make more arguments.
  std::wstring argumentText;
  for (const std::wstring& argument : arguments) argumentText += L" " + W::QuoteCommandLineArgument(argument);
  const std::uint32_t result = LaunchProcessWithImpersonationHelper(std::move(token), file.get(), programText,
                                                                    argumentText, dontWait, exitCode,
                                                                    startedProcessId, context);
  // A child that was waited for and ended with, say, 3 is reported as KWZ_STATUS_FAILED, and
  // exitCode then holds the 3.
  return result == 0 ? KWZ_STATUS_SUCCESS : KWZ_STATUS_FAILED;
}

}  // namespace Norvane::KWZUtils::ProcessUtils
