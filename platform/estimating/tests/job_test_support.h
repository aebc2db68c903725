// What the job tests share: a lock held as another program would hold it,
// and the texts that name a holder.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <string_view>

#include <json/json.h>

#include <memory>

#include <gtest/gtest.h>

#include "win/unique_fd.h"

namespace jobtest {

// `text` as JSON; a failure to parse fails the test that asked.
inline Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors << "\n" << text;
  return root;
}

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
