/*
 * Starts other programs, each only after its signature was checked. Every launch first goes
 * through OpenVerified, which resolves the path, takes a sealed copy of the file and checks that
 * copy; the start then uses the same descriptor, so a change to the file on disk in between does
 * not reach the child. From there the paths part: the same-privilege launches spawn and then wait
 * or detach themselves, the Execute functions share RunCaptured, which also drains the output, and
 * both elevated forms end in Elevate. Failures to start, thrown by the spawn calls, come back as
 * status codes.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <optional>
#include <system_error>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "process/process_utils.h"
#include "process/signature_utils.h"
#include "verified_program.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"
#include "win/process.h"
#include "win/sealed_copy.h"
#include "win/unique_fd.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils::ProcessUtils {
namespace {

namespace W = Norvane::Win;

constexpr const char* kLaunch = "Norvane::KWZUtils::ProcessUtils::LaunchProcessWithSamePrivilege";
constexpr const char* kElevated = "Norvane::KWZUtils::ProcessUtils::LaunchProcessAsElevated";
constexpr const char* kExecute = "Norvane::KWZUtils::ProcessUtils::ExecuteCommandSilently";
constexpr const char* kExecuteWithArguments = "Norvane::KWZUtils::ProcessUtils::ExecuteProcessWithArguments";
constexpr const char* kExecuteWithOutput = "Norvane::KWZUtils::ProcessUtils::ExecuteProcessWithOutput";
constexpr const char* kUnknownException = "Some exception occured during command execution";

std::vector<std::string> Narrow(const std::vector<std::wstring>& texts) {
  std::vector<std::string> narrow;
  for (const std::wstring& text : texts) narrow.push_back(StringUtils::WStringToString(text, ""));
  return narrow;
}

}  // namespace

// Answers success only with `program` holding the copy that passed the check; with any other code
// the caller must not start anything. `path` is in and out: it may name another file afterwards,
// and callers go on with the new value.
int OpenVerified(std::wstring& path, W::UniqueFd& program, const char* function, const std::string& context) {
  // A shortcut is replaced by its target first, so the target is what is copied, verified and started.
  int code = ResolveProgramPath(path, "");
  if (code == KWZ_STATUS_SUCCESS) {
    program = W::OpenSealedCopy(FileSystemUtil::ToPath(path, "").c_str());
    // Saved at once, because the signature check below may change errno before the message is
    // built.
    const int copyError = errno;
    if (program) {
      code = SignatureUtils::IsProgramSignatureValid(program.get(), path, false, "");
    } else {
      // Only for its code and line (5 missing, 15 unsigned); a signed file
      // that could not be copied (too large, out of memory) is not started,
      // and that is no fault of its signature.
      code = VerifyProcessSignature(path, "");
      if (code == KWZ_STATUS_SUCCESS) {
        WriteJoinedLog(kLogError, MakeLogTag(function), context, "Cannot copy the program to run it:", path,
                       std::strerror(copyError));
        code = KWZ_STATUS_FAILED;
      }
    }
  }
  if (code != KWZ_STATUS_SUCCESS) {
    WriteJoinedLog(kLogWarning, MakeLogTag(function), context, "Error occured in verifying process (", path,
                   "). Error code:", StringUtils::GetStatusName(code));
  }
  return code;
}

namespace {

// The command line shown in the log for a program and its argument list.
std::wstring CommandLineText(const std::wstring& program, const std::vector<std::wstring>& arguments,
                             const std::string& context) {
  std::wstring commandLine = StringUtils::QuoteArgument(program, context);
  if (!arguments.empty()) commandLine += L" " + StringUtils::JoinArguments(arguments);
  return commandLine;
}

// Blocks until the child ends. `exitCode` is written only on success and `lastError` only on
// failure, so a caller must look at the status before reading either; both pointers may be null.
int Elevate(const std::wstring& program, const std::vector<std::wstring>& arguments, std::uint32_t* lastError,
            std::int32_t* exitCode, const std::string& context) {
  std::wstring verified = program;
  W::UniqueFd file;
  if (const int code = OpenVerified(verified, file, kElevated, context)) return code;
  const std::string tag = MakeLogTag(kElevated);
  // Stands for the one failure that throws nothing: a helper that ran but reported that the
  // elevation was declined or unavailable.
  W::ErrorCode error = W::ERROR_CANCELLED;
  try {
    W::ElevatedChild started =
        W::SpawnElevated(file.get(), StringUtils::WStringToString(verified, ""), Narrow(arguments));
    const int code = started.child.Wait();
    // These two codes mean a refusal only when a helper was in between. From a child started
    // directly the same number is the program's own exit code and counts as a successful launch.
    const bool declined =
        started.throughHelper && (code == W::kElevationDeclined || code == W::kElevationHelperUnavailable);
    if (!declined) {
      WriteJoinedLog(kLogDebug, tag, context, "Successful launch, blocking this thread to wait for exit");
      if (exitCode) {
        *exitCode = code;
        WriteJoinedLog(kLogInfo, tag, context, "Process:", program, "is returned with an exit code:", code);
      }
      return KWZ_STATUS_SUCCESS;
    }
  } catch (const std::system_error& e) {
    error = W::ErrorFromErrorCode(e.code());
  }
  // A start that failed is a failure even if no error code came with it.
  if (error == W::ERROR_SUCCESS) error = W::ERROR_GEN_FAILURE;
  if (lastError) *lastError = error;
  WriteJoinedLog(kLogWarning, tag, context, "ShellExecuteEx is returned with an error code:", error);
  return KWZ_STATUS_FAILED;
}

// Starts the verified program with its standard output on a pipe that is
// drained to the end, so the child never blocks on a full pipe. With `kept`
// the output is collected there, up to kMaxKeptOutputBytes.
int RunCaptured(int programFd, const std::vector<std::string>& argv, const std::wstring& commandLine,
                std::int32_t& exitCode, bool dontWait, const char* function, std::string* kept,
                const std::string& context) {
  const std::string tag = MakeLogTag(function);
  try {
    WriteJoinedLog(kLogDebug, tag, context, "Executing command: ", commandLine);
    int ends[2];
    // Close-on-exec keeps a program started at the same time by another thread from inheriting the
    // ends; a stray copy of the write end would hold off the end of the output.
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe");
    W::UniqueFd readEnd(ends[0]);
    W::UniqueFd writeEnd(ends[1]);
    // Standard input and error are connected to nothing, as the child's output must not reach the console.
    const W::UniqueFd nothing = OpenNullDevice();
    W::SpawnOptions options;
    options.standardInput = nothing.get();
    // A child left running must not write into a pipe nobody reads: it would die of SIGPIPE.
    options.standardOutput = dontWait ? nothing.get() : writeEnd.get();
    options.standardError = nothing.get();
    W::ChildProcess child = W::SpawnProgramFromDescriptor(programFd, argv, options);
    // This process's own write end has to go before reading: while it is open, read would never
    // report the end of the output.
    writeEnd.Reset();
    if (dontWait) {
      // Zero says only that the child was started; its real exit code is not collected.
      exitCode = 0;
      child.Detach();
      return KWZ_STATUS_SUCCESS;
    }
    // Gathered apart from `kept` and moved there only on success, so a failed run leaves the
    // caller's string as it was.
    std::string output;
    // Drain until the output ends, or until the child has ended: a process it
    // left behind may hold the pipe open for as long as it runs.
    char buffer[4096];
    for (;;) {
      pollfd ready{readEnd.get(), POLLIN, 0};
      // The 100 ms limit returns control when the pipe is silent, so that the child's own end can
      // be noticed below.
      const int polled = ::poll(&ready, 1, 100);
      if (polled < 0 && errno != EINTR) throw std::system_error(errno, std::system_category(), "poll");
      if (polled > 0) {
        const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
        // Zero bytes means that every write end is closed; the exit code is fetched after the
        // loop.
        if (got == 0) break;
        if (got < 0 && errno != EINTR) throw std::system_error(errno, std::system_category(), "read");
        // Covers an interrupted read and a caller that wants no output: the bytes are read to
        // empty the pipe and then dropped.
        if (got < 0 || !kept) continue;
        // The child is ended as `child` goes: an endless writer cannot exhaust memory.
        if (output.size() + static_cast<std::size_t>(got) > kMaxKeptOutputBytes) {
          WriteJoinedLog(kLogWarning, tag, context, "Output of", commandLine, "is larger than",
                         kMaxKeptOutputBytes, "bytes");
          return KWZ_STATUS_FAILED;
        }
        output.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      // Reached when the pipe gave nothing for 100 ms or a signal broke the poll. A zero wait only
      // asks whether the child has ended; if not, the loop goes on.
      if (auto ended = child.WaitFor(std::chrono::milliseconds(0))) {
        exitCode = *ended;
        if (kept) *kept = std::move(output);
        return KWZ_STATUS_SUCCESS;
      }
    }
    // The output can end before the child does, as when it closes its standard output and works
    // on, so this may still block.
    exitCode = child.Wait();
    if (kept) *kept = std::move(output);
    return KWZ_STATUS_SUCCESS;
  } catch (const std::exception& e) {
    WriteJoinedLog(kLogWarning, tag, context, "Exception caught()", e.what());
    return KWZ_STATUS_FAILED;
  } catch (...) {
    // Nothing may leave a launch as an exception, whatever a callee throws.
    WriteJoinedLog(kLogWarning, tag, context, kUnknownException);
    return KWZ_STATUS_FAILED;
  }
}

}  // namespace

// By convention the first argument is the program's own name, so the real arguments start at index
// 1: "tool" with "-a" and "b" gives "tool", "-a", "b".
std::vector<std::string> ArgumentVector(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::vector<std::string> argv = Narrow(arguments);
  argv.insert(argv.begin(), StringUtils::WStringToString(program, ""));
  return argv;
}

W::UniqueFd OpenNullDevice() {
  W::UniqueFd nothing(::open("/dev/null", O_RDWR | O_CLOEXEC));
  // Throws instead of returning an empty descriptor, so call it inside a try block that turns
  // exceptions into a status.
  if (!nothing) throw std::system_error(errno, std::system_category(), "open /dev/null");
  return nothing;
}

int LaunchProcessWithSamePrivilege(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                   bool hideWindow, std::uint32_t* exitCode, const bool& dontWait,
                                   const std::string& context) {
  std::wstring verified = program;
  W::UniqueFd file;
  if (const int code = OpenVerified(verified, file, kLaunch, context)) return code;
  std::vector<std::wstring> prepared;
  for (const std::wstring& argument : arguments) {
    // Empty arguments are dropped, so later ones move up: "a", "", "b" becomes "a", "b".
    // ExecuteProcessWithArguments keeps empty ones in its list.
    if (!argument.empty()) prepared.push_back(StringUtils::UnquoteString(argument, context));
  }
  const std::string tag = MakeLogTag(kLaunch);
  const std::wstring shown = prepared.empty() ? StringUtils::QuoteArgument(verified, context) : verified;
  SendToLogSink(kLogDebug, JoinLogArgs(tag, "Launching process:", shown, StringUtils::JoinArguments(prepared)));
  // Declared outside the try so that the wait further down is not covered by its handler.
  std::optional<W::ChildProcess> child;
  try {
    // Has to live until the spawn is done, as the options hold just the bare descriptor number.
    W::UniqueFd nothing;
    W::SpawnOptions options;
    if (hideWindow) {
      nothing = OpenNullDevice();
      options.standardInput = nothing.get();
    }
    child.emplace(W::SpawnProgramFromDescriptor(file.get(), ArgumentVector(verified, prepared), options));
  } catch (const std::system_error& e) {
    WriteJoinedLog(kLogError, tag, context, "exception thrown while creating process. errorCode: ",
                   W::ErrorFromErrorCode(e.code()), ", detail:", e.what(), ", lastError:", W::GetLastError());
    return KWZ_STATUS_FAILED;
  }
  if (dontWait) {
    // `exitCode` is not written on this path.
    child->Detach();
    return KWZ_STATUS_SUCCESS;
  }
  // A failed wait is the caller's to handle.
  const int code = child->Wait();
  if (exitCode) *exitCode = static_cast<std::uint32_t>(code);
  return KWZ_STATUS_SUCCESS;
}

int LaunchProcessWithSamePrivilege(std::wstring& program, const std::wstring& argumentText,
                                   std::chrono::milliseconds timeout, std::int32_t& exitCode,
                                   const std::string& context) {
  const std::string tag = MakeLogTag(kLaunch);
  if (program.empty()) {
    WriteJoinedLog(kLogError, tag, context, "Empty file path not allowed.");
    return KWZ_STATUS_INVALID_FILE_PATH;
  }
  // Built before OpenVerified may rewrite `program`, so the log shows the command as the caller
  // gave it.
  const std::wstring commandLine =
      StringUtils::QuoteArgument(program, context) + (argumentText.empty() ? L"" : L" " + argumentText);
  WriteJoinedLog(kLogInfo, tag, context, "To execute command line: ", commandLine);
  W::UniqueFd file;
  if (const int code = OpenVerified(program, file, kLaunch, context)) return code;
  try {
    const W::UniqueFd nothing = OpenNullDevice();
    W::SpawnOptions hidden;
    hidden.standardInput = nothing.get();
    W::ChildProcess child =
        W::SpawnProgramFromDescriptor(file.get(), ArgumentVector(program, W::ParseCommandLine(argumentText)), hidden);
    // An empty result means the time ran out with the child still running; it is then killed and
    // `exitCode` keeps its old value.
    if (const std::optional<int> code = child.WaitFor(timeout)) {
      exitCode = *code;
      return KWZ_STATUS_SUCCESS;
    }
    WriteJoinedLog(kLogWarning, tag, context, "Command line execution: ", commandLine, " timed out");
    child.Kill();
    return KWZ_STATUS_FAILED;
  } catch (const std::exception& e) {
    WriteJoinedLog(kLogError, tag, context, "Exception caught()", e.what());
    return KWZ_STATUS_FAILED;
  } catch (...) {
    WriteJoinedLog(kLogError, tag, context, kUnknownException);
    return KWZ_STATUS_FAILED;
  }
}

int LaunchProcessAsElevated(const std::wstring& program, const std::wstring& parameters, std::uint32_t* lastError,
                            std::int32_t* exitCode, const std::string& context) {
  return Elevate(program, W::ParseCommandLine(parameters), lastError, exitCode, context);
}

int LaunchProcessAsElevated(const std::wstring& program, const std::vector<std::wstring>& arguments,
                            std::uint32_t* lastError, std::int32_t* exitCode, const std::string& context) {
  return Elevate(program, arguments, lastError, exitCode, context);
}

int ExecuteCommandSilently(const std::wstring& commandLine, std::int32_t& exitCode, const bool& dontWait,
                           const std::string& context) {
  std::vector<std::wstring> argv = W::ParseCommandLine(commandLine);
  if (argv.empty()) {
    WriteJoinedLog(kLogWarning, MakeLogTag(kExecute), context, "Input command is empty!");
    return KWZ_STATUS_BAD_ARGS;
  }
  W::UniqueFd file;
  // The first word is the program. It is updated in place, so a resolved path also becomes the
  // first argument the child sees.
  if (const int code = OpenVerified(argv.front(), file, kExecute, context)) return code;
  return RunCaptured(file.get(), Narrow(argv), commandLine, exitCode, dontWait, kExecute, nullptr, context);
}

int ExecuteProcessWithArguments(const std::wstring& program, const std::vector<std::wstring>& arguments,
                                std::int32_t& exitCode, const bool& dontWait, const std::string& context) {
  std::wstring verified = program;
  W::UniqueFd file;
  if (const int code = OpenVerified(verified, file, kExecuteWithArguments, context)) return code;
  return RunCaptured(file.get(), ArgumentVector(verified, arguments), CommandLineText(verified, arguments, context),
                     exitCode, dontWait, kExecute, nullptr, context);
}

// Always waits for the child, since the output is complete only at the end. More than
// kMaxKeptOutputBytes of it makes the call fail with `output` unchanged; exactly that many bytes
// still pass.
int ExecuteProcessWithOutput(const std::wstring& program, const std::vector<std::wstring>& arguments,
                             std::string& output, std::int32_t& exitCode, const std::string& context) {
  std::wstring verified = program;
  W::UniqueFd file;
  if (const int code = OpenVerified(verified, file, kExecuteWithOutput, context)) return code;
  return RunCaptured(file.get(), ArgumentVector(verified, arguments), CommandLineText(verified, arguments, context),
                     exitCode, false, kExecuteWithOutput, &output, context);
}

}  // namespace Norvane::KWZUtils::ProcessUtils
