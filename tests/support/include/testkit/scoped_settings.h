// Process-wide settings a test changes for its own run and restores after:
// environment variables, the file-creation mask, the file-size limit and
// standard input.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <optional>
#include <string>
#include <string_view>

#include "win/unique_fd.h"

namespace testkit {

// Sets (or, given nothing, removes) one environment variable for its lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Sets the file-creation mask for its lifetime.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// Limits the size of files this process writes, for its lifetime, so a write
// fails part way as on a full disk (EFBIG; the signal that would end the
// process is ignored meanwhile). `active()` tells whether the limit took.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) : signal_before_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limited = before_;
    limited.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, signal_before_);
  }
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
  bool active() const { return active_; }

 private:
  void (*signal_before_)(int);
  rlimit before_{};
  bool active_ = false;
};

// Makes standard input a pipe that holds `bytes` and stays open for the
// object's lifetime, like a console nobody types into: a child that inherits
// it reads the bytes and then waits, never reaching the end. `active()` tells
// whether the pipe took.
class ScopedStandardInputPipe {
 public:
  explicit ScopedStandardInputPipe(std::string_view bytes) {
    int ends[2];
    if (!saved_ || ::pipe2(ends, O_CLOEXEC) != 0) return;
    const Norvane::Win::UniqueFd readEnd(ends[0]);
    writeEnd_.Reset(ends[1]);
    active_ = Norvane::Win::WriteAll(writeEnd_.get(), bytes) && ::dup2(readEnd.get(), STDIN_FILENO) == STDIN_FILENO;
  }
  ~ScopedStandardInputPipe() {
    if (saved_) ::dup2(saved_.get(), STDIN_FILENO);
  }
  ScopedStandardInputPipe(const ScopedStandardInputPipe&) = delete;
  ScopedStandardInputPipe& operator=(const ScopedStandardInputPipe&) = delete;
  bool active() const { return active_; }

 private:
  Norvane::Win::UniqueFd saved_{::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)};
  Norvane::Win::UniqueFd writeEnd_;
  bool active_ = false;
};

}  // namespace testkit
