#include "testkit/in_place_rewrite.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <utility>

namespace testkit {

InPlaceRewrite::InPlaceRewrite(std::filesystem::path file, std::string bytes, std::chrono::milliseconds delay)
    : file_(std::move(file)), bytes_(std::move(bytes)), delay_(delay) {
  events_.Reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  int ends[2];
  if (!events_ || ::inotify_add_watch(events_.get(), file_.c_str(), IN_ACCESS) < 0 || ::pipe2(ends, O_CLOEXEC) != 0) {
    events_.Reset();
    return;
  }
  stop_.Reset(ends[0]);
  stopWriter_.Reset(ends[1]);
  thread_ = std::thread([this] { Run(); });
}

InPlaceRewrite::~InPlaceRewrite() { Finish(); }

bool InPlaceRewrite::Finish() {
  stopWriter_.Reset();
  if (thread_.joinable()) thread_.join();
  return rewritten_;
}

void InPlaceRewrite::Run() {
  pollfd ready[2] = {{events_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
  if (::poll(ready, 2, -1) <= 0 || (ready[0].revents & POLLIN) == 0) return;
  std::this_thread::sleep_for(delay_);
  // No O_TRUNC: the inode and its size stay, only the first bytes change.
  const Norvane::Win::UniqueFd writer(::open(file_.c_str(), O_WRONLY | O_CLOEXEC));
  if (writer && ::pwrite(writer.get(), bytes_.data(), bytes_.size(), 0) == static_cast<ssize_t>(bytes_.size())) {
    rewritten_ = true;
  }
}

}  // namespace testkit
