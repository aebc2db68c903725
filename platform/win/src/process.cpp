#include "win/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <thread>

#include "win/deployment.h"
#include "win/identity.h"
#include "win/win_error.h"

extern char** environ;

namespace Norvane::Win {
namespace {

constexpr const char* kDefaultHelper = "/usr/bin/pkexec";
// Where an elevation helper finds the program's descriptor.
constexpr int kHelperProgramFd = 3;

[[noreturn]] void ThrowErrno(int error, const char* what) {
  SetLastError(ErrorFromErrno(error));
  throw std::system_error(error, std::system_category(), what);
}

// Owns the posix_spawn attribute and action records for one start.
class SpawnPlan {
 public:
  explicit SpawnPlan(const SpawnOptions& options) {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
    // A child starts with default signal handling and nothing blocked, whatever this process changed.
    sigset_t all;
    sigset_t none;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (options.standardInput >= 0) Check(::posix_spawn_file_actions_adddup2(&actions_, options.standardInput, 0));
    if (options.standardOutput >= 0) Check(::posix_spawn_file_actions_adddup2(&actions_, options.standardOutput, 1));
    if (options.standardError >= 0) Check(::posix_spawn_file_actions_adddup2(&actions_, options.standardError, 2));
    if (!options.workingFolder.empty()) {
      Check(::posix_spawn_file_actions_addchdir_np(&actions_, options.workingFolder.c_str()));
    }
  }
  ~SpawnPlan() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnPlan(const SpawnPlan&) = delete;
  SpawnPlan& operator=(const SpawnPlan&) = delete;

  // Closes everything from 3 on except `kept`, which stays open only if it is
  // not close-on-exec (a descriptor that the exec itself still has to read).
  void CloseAllBut(int kept = -1) {
    for (int fd = 3; fd < kept; ++fd) Check(::posix_spawn_file_actions_addclose(&actions_, fd));
    Check(::posix_spawn_file_actions_addclosefrom_np(&actions_, kept < 3 ? 3 : kept + 1));
  }
  void Place(int fd, int target) { Check(::posix_spawn_file_actions_adddup2(&actions_, fd, target)); }

  ChildProcess Start(const char* path, const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    for (const std::string& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    pid_t pid = -1;
    // glibc's posix_spawn reports a failed exec (and failed file actions) as its result.
    if (const int error = ::posix_spawn(&pid, path, &actions_, &attributes_, pointers.data(), environ)) {
      ThrowErrno(error, "posix_spawn");
    }
    return AdoptChild(pid);
  }

 private:
  static void Check(int error) {
    if (error != 0) ThrowErrno(error, "posix_spawn_file_actions");
  }

  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attributes_{};
};

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

std::string ElevationHelper() {
  const Json::Value helper = ReadDeployment()["elevation"]["helper"];
  if (helper.isString() && std::filesystem::path(helper.asString()).is_absolute()) return helper.asString();
  return kDefaultHelper;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::move(other.pidfd_)) {}

ChildProcess::~ChildProcess() {
  if (!attached()) return;
  try {
    Kill();
  } catch (...) {
    // The child is already beyond reach (its status was taken elsewhere).
  }
}

int ChildProcess::Reap() {
  // Without a child of our own, waitpid(-1) would take another child's status.
  if (!attached()) ThrowErrno(ECHILD, "wait error");
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  const int error = errno;
  // Whatever the wait answered, this object no longer owns a child to wait for.
  pid_ = -1;
  pidfd_.Reset();
  if (reaped < 0) ThrowErrno(error, "wait error");
  return ExitCodeOf(status);
}

int ChildProcess::Wait() { return Reap(); }

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds timeout) {
  if (!attached()) ThrowErrno(ECHILD, "wait_for error");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{pidfd_.get(), POLLIN, 0};
    const int result = ::poll(&ready, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX)));
    if (result > 0) return Reap();
    if (result == 0) return std::nullopt;
    if (errno != EINTR) ThrowErrno(errno, "wait_for error");
  }
}

void ChildProcess::Kill() {
  if (!attached()) return;
  ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0);
  Reap();
}

void ChildProcess::Detach() {
  // Linux cannot disown a child: someone must reap it, and no second fork is
  // possible through posix_spawn, so a thread waits for this one child.
  std::thread([pid = pid_] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  pid_ = -1;
  pidfd_.Reset();
}

ChildProcess AdoptChild(pid_t pid) {
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ThrowErrno(error, "pidfd_open");
  }
  return ChildProcess(pid, std::move(pidfd));
}

ChildProcess SpawnProgram(const std::filesystem::path& path, const std::vector<std::string>& argv,
                          const SpawnOptions& options) {
  SpawnPlan plan(options);
  plan.CloseAllBut();
  return plan.Start(path.c_str(), argv);
}

ChildProcess SpawnProgramFromDescriptor(int programFd, const std::vector<std::string>& argv,
                                        const SpawnOptions& options) {
  // A close-on-exec copy: the kernel opens the program through it and then
  // closes it, so the child never holds it.
  UniqueFd program(::fcntl(programFd, F_DUPFD_CLOEXEC, 3));
  if (!program) ThrowErrno(errno, "fcntl");
  SpawnPlan plan(options);
  plan.CloseAllBut(program.get());
  return plan.Start(("/proc/self/fd/" + std::to_string(program.get())).c_str(), argv);
}

ElevatedChild SpawnElevated(int programFd, const std::string& programName, const std::vector<std::string>& arguments) {
  if (CurrentIdentity() != Identity::kUser) {
    std::vector<std::string> argv{programName};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return {SpawnProgramFromDescriptor(programFd, argv), false};
  }
  const std::string helper = ElevationHelper();
  std::vector<std::string> argv{helper, "/proc/self/fd/" + std::to_string(kHelperProgramFd)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  SpawnPlan plan({});
  plan.Place(programFd, kHelperProgramFd);
  plan.CloseAllBut(kHelperProgramFd);
  return {plan.Start(helper.c_str(), argv), true};
}

std::vector<std::wstring> ParseCommandLine(const std::wstring& commandLine) {
  std::vector<std::wstring> arguments;
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  std::size_t i = 0;
  for (;;) {
    while (i < commandLine.size() && blank(commandLine[i])) ++i;
    if (i == commandLine.size()) return arguments;
    std::wstring argument;
    bool quoted = false;
    while (i < commandLine.size() && (quoted || !blank(commandLine[i]))) {
      const wchar_t c = commandLine[i];
      if (c == L'\\') {
        std::size_t run = 0;
        while (i + run < commandLine.size() && commandLine[i + run] == L'\\') ++run;
        const bool beforeQuote = i + run < commandLine.size() && commandLine[i + run] == L'"';
        argument.append(beforeQuote ? run / 2 : run, L'\\');
        i += run;
        if (beforeQuote && run % 2 == 1) {
          argument += L'"';
          ++i;
        }
      } else if (c == L'"') {
        if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == L'"') {
          argument += L'"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument += c;
        ++i;
      }
    }
    arguments.push_back(std::move(argument));
  }
}

// Quotes go around anything with a blank or a quote (or nothing at all);
// inside them a quote is escaped with a backslash, and backslashes double
// where they stand before a quote or before the closing one.
std::wstring QuoteCommandLineArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

}  // namespace Norvane::Win
