// What the job tests share: a lock held as another program would hold it,
// and the texts that name a holder.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <string_view>

#include "win/unique_fd.h"

namespace jobtest {

inline std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

inline std::string LockLine(const std::string& user, const std::string& host, long long pid) {
  return R"({"user":")" + user + R"(","host":")" + host + R"(","pid":)" + std::to_string(pid) + "}\n";
}

inline std::filesystem::path LockOf(const std::filesystem::path& job) { return job.string() + ".lock"; }

// Holds the lock file `lock`, holding `bytes`, as another program would: a
// write lock of its own open file description, given up when it goes.
class ForeignHolder {
 public:
  ForeignHolder(const std::filesystem::path& lock, std::string_view bytes)
      : fd_(::open(lock.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    held_ = fd_ && Norvane::Win::WriteAll(fd_.get(), bytes) && ::fcntl(fd_.get(), F_OFD_SETLK, &request) == 0;
  }
  bool held() const { return held_; }

 private:
  Norvane::Win::UniqueFd fd_;
  bool held_ = false;
};

}  // namespace jobtest
