// Child programs: started from an argument vector with posix_spawn (never a
// shell, never a search of PATH), waited for with or without a time-out,
// killed or left to run on. Only descriptors 0-2 (and, for an elevation
// helper, the program's descriptor) reach a child; everything else the
// process holds stays behind, whether or not its owner asked for close-on-exec.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "win/unique_fd.h"

namespace Norvane::Win {

struct SpawnOptions {
  std::filesystem::path workingFolder;  // empty: the caller's
  int standardInput = -1;               // -1: the caller's own
  int standardOutput = -1;              // -1: the caller's own
  int standardError = -1;               // -1: the caller's own
};

// One started child. A child still attached when the object goes is killed
// and reaped, as the Windows process library does when it releases a child.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, UniqueFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t id() const { return pid_; }
  bool attached() const { return pid_ > 0; }

  // Waits without limit and answers the exit code (128 + the signal for a
  // child that a signal ended). Throws std::system_error when the wait fails.
  int Wait();
  // The exit code when the child ends within `timeout`; nothing otherwise,
  // and the child keeps running.
  std::optional<int> WaitFor(std::chrono::milliseconds timeout);
  // Ends the child and reaps it.
  void Kill();
  // Leaves the child to run on; it is reaped when it ends, so it never
  // lingers as a zombie. The object is no longer attached afterwards.
  void Detach();

 private:
  int Reap();

  pid_t pid_;
  UniqueFd pidfd_;
};

// Takes charge of a child this process has just started by other means (a
// fork): answers its handle, or kills and reaps it and throws as SpawnProgram
// does when no handle can be had.
ChildProcess AdoptChild(pid_t pid);

// Starts the program at `path` with `argv` as its whole argument vector.
// Throws std::system_error (errno category) when the program cannot be
// started, and leaves the matching Windows code as the thread's last error.
ChildProcess SpawnProgram(const std::filesystem::path& path, const std::vector<std::string>& argv,
                          const SpawnOptions& options = {});
// The same for the program open at `programFd`: what runs is the file behind
// the descriptor, whatever its path names by now. Callers that verify the
// program first pass its sealed copy (win/sealed_copy.h), so what runs is
// byte for byte what was verified. The descriptor should be close-on-exec;
// the child does not keep it.
ChildProcess SpawnProgramFromDescriptor(int programFd, const std::vector<std::string>& argv,
                                        const SpawnOptions& options = {});

// The argument vector a Windows program would see for `commandLine`, by the
// rules of CommandLineToArgvW: blanks and tabs separate, double quotes group,
// "" inside quotes is one quote, and backslashes count only before a quote.
std::vector<std::wstring> ParseCommandLine(const std::wstring& commandLine);
// `argument` written so that ParseCommandLine gives it back whole and
// unchanged: blanks, quotes, trailing backslashes and the empty text
// included.
std::wstring QuoteCommandLineArgument(const std::wstring& argument);

// A program started with administrator rights. Through a helper, the helper's
// exits 126 and 127 mean the user declined (or could not be asked).
struct ElevatedChild {
  ChildProcess child;
  bool throughHelper;
};
// Starts the program open at `programFd` with administrator rights: directly
// when the process has them already, else through the deployment's
// "elevation"/"helper" (an absolute path; "/usr/bin/pkexec" by default),
// which is given "/proc/self/fd/3" with the program's descriptor as its
// descriptor 3, so the helper runs the very file that was opened. `arguments`
// follow the program. Throws as SpawnProgram does.
ElevatedChild SpawnElevated(int programFd, const std::string& programName, const std::vector<std::string>& arguments);

inline constexpr int kElevationDeclined = 126;
inline constexpr int kElevationHelperUnavailable = 127;

}  // namespace Norvane::Win
