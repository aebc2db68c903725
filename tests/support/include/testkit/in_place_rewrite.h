// An attacker with write access to a file: once someone has begun to read the
// file, it rewrites the file's first bytes in place (same inode, same size),
// from a thread of its own. Tests use it to prove that what was verified is
// what runs.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "win/unique_fd.h"

namespace testkit {

class InPlaceRewrite {
 public:
  // Watches `file` for its first read, then waits `delay` and writes `bytes`
  // over its start. Check `watching()`.
  InPlaceRewrite(std::filesystem::path file, std::string bytes, std::chrono::milliseconds delay);
  // Stops watching (when no read came) and joins the thread.
  ~InPlaceRewrite();
  InPlaceRewrite(const InPlaceRewrite&) = delete;
  InPlaceRewrite& operator=(const InPlaceRewrite&) = delete;

  bool watching() const { return static_cast<bool>(events_); }
  // Waits for the thread; true when the rewrite happened.
  bool Finish();

 private:
  void Run();

  std::filesystem::path file_;
  std::string bytes_;
  std::chrono::milliseconds delay_;
  Norvane::Win::UniqueFd events_;
  Norvane::Win::UniqueFd stop_;  // readable once the owner wants the thread to end
  Norvane::Win::UniqueFd stopWriter_;
  std::atomic<bool> rewritten_{false};
  std::thread thread_;
};

}  // namespace testkit
