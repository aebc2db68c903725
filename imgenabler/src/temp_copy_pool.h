// The few threads that make copies of network images in the background.
// A job owns its source path and its claimed copy file and nothing else,
// so it never reaches a drawing or a definition that may be gone by the
// time it runs; its outcome goes back through its future.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "temp_copy_folder.h"

namespace imgenabler {

class TempCopyPool {
 public:
  explicit TempCopyPool(unsigned maxThreads = 4);
  // Stops as stop() does.
  ~TempCopyPool();
  TempCopyPool(const TempCopyPool&) = delete;
  TempCopyPool& operator=(const TempCopyPool&) = delete;

  // Queues the copy; the future answers its outcome. Threads are started as
  // jobs come, up to the limit; when none can be started, the copy is made
  // at once on the caller's thread.
  std::shared_future<CopyOutcome> submit(std::filesystem::path source, TempCopyClaim claim);
  // Drops the jobs not started yet (their futures answer no copy and their
  // claimed files go), waits for the running ones and joins the threads.
  // The pool takes jobs again afterwards. Called from the thread that
  // submits, never from a job.
  void stop();

 private:
  struct Job {
    std::filesystem::path source;
    TempCopyClaim claim;
    std::promise<CopyOutcome> done;
  };
  void work();
  static void run(Job& job);

  const unsigned maxThreads_;
  std::mutex mutex_;  // guards queue_ and stopping_
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;  // only the submitting thread starts and joins them
};

}  // namespace imgenabler
