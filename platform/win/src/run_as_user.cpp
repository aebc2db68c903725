#include "win/run_as_user.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "win/win_error.h"

namespace Norvane::Win {
namespace {

[[noreturn]] void ThrowErrno(int error, const char* what) {
  SetLastError(ErrorFromErrno(error));
  throw std::system_error(error, std::system_category(), what);
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork and exec only async-signal-safe calls are made: everything
// that needs the account database or memory was prepared by the parent.
struct ChildPlan {
  int programFd;
  int reportFd;
  const SpawnOptions* options;
  const UserToken* token;
  char* const* argv;
  char* const* envp;
};

[[noreturn]] void Fail(int reportFd) {
  const int error = errno;
  (void)!::write(reportFd, &error, sizeof error);
  ::_exit(127);
}

// The parent forks with every signal blocked, so none of its handlers can
// run in the child: they are set back to the default before the mask opens.
[[noreturn]] void RunChild(const ChildPlan& plan) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const SpawnOptions& options = *plan.options;
  const int targets[] = {options.standardInput, options.standardOutput, options.standardError};
  for (int fd = 0; fd < 3; ++fd) {
    if (targets[fd] >= 0 && ::dup2(targets[fd], fd) < 0) Fail(plan.reportFd);
  }
  // The groups first and the user last: once the user is dropped, the rights to change the rest are gone.
  const UserToken& token = *plan.token;
  if (::setgroups(token.groups.size(), token.groups.data()) != 0) Fail(plan.reportFd);
  if (::setresgid(token.gid, token.gid, token.gid) != 0) Fail(plan.reportFd);
  if (::setresuid(token.uid, token.uid, token.uid) != 0) Fail(plan.reportFd);
  // Entered as the user, so a folder the user may not enter is refused.
  if (!options.workingFolder.empty() && ::chdir(options.workingFolder.c_str()) != 0) Fail(plan.reportFd);
  // Nothing but 0-2 reaches the program; the program and report descriptors close with the exec.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) Fail(plan.reportFd);
  ::syscall(SYS_execveat, plan.programFd, "", plan.argv, plan.envp, AT_EMPTY_PATH);
  Fail(plan.reportFd);
}

}  // namespace

ChildProcess SpawnAsUser(int programFd, const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         const UserToken& token, const SpawnOptions& options) {
  UniqueFd program(::fcntl(programFd, F_DUPFD_CLOEXEC, 3));
  if (!program) ThrowErrno(errno, "fcntl");
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) ThrowErrno(errno, "pipe");
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  const std::vector<char*> argPointers = Pointers(argv);
  const std::vector<char*> envPointers = Pointers(environment);
  const ChildPlan plan{program.get(), writeEnd.get(), &options, &token, argPointers.data(), envPointers.data()};
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  const pid_t pid = ::fork();
  const int forkError = errno;
  if (pid == 0) RunChild(plan);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) ThrowErrno(forkError, "fork");
  writeEnd.Reset();
  // The report pipe closes unread when the exec took place.
  int childError = 0;
  ssize_t got;
  do {
    got = ::read(readEnd.get(), &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  if (got > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ThrowErrno(childError, "run as user");
  }
  return AdoptChild(pid);
}

}  // namespace Norvane::Win
