/*
 * Runs file copies on worker threads fed, oldest job first, from one locked queue. submit() adds
 * at most one thread per call, even if others are idle, until the limit is reached. Each worker
 * copies outside the lock, and stop() answers what is still queued before it joins them.
 */
#include "temp_copy_pool.h"

#include <system_error>
#include <utility>

namespace imgenabler {

TempCopyPool::TempCopyPool(unsigned maxThreads) : maxThreads_(maxThreads > 0 ? maxThreads : 1) {}

TempCopyPool::~TempCopyPool() { stop(); }

// Every job's future answers, whatever became of the copy: its waiter
// would otherwise wait for ever.
void TempCopyPool::run(Job& job) { job.done.set_value(copyIntoClaim(job.source, std::move(job.claim))); }

std::shared_future<CopyOutcome> TempCopyPool::submit(std::filesystem::path source, TempCopyClaim claim) {
  Job job{.source = std::move(source), .claim = std::move(claim), .done = {}};
  std::shared_future<CopyOutcome> outcome = job.done.get_future().share();
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  if (workers_.size() < maxThreads_) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had: with none running, nobody would take the job.
      if (workers_.empty()) {
        std::unique_lock lock(mutex_);
        // With no workers the queue holds just this job, as earlier ones were run here too.
        Job queued = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        run(queued);
      }
    }
  }
  return outcome;
}

void TempCopyPool::work() {
  for (;;) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run(job);
  }
}

void TempCopyPool::stop() {
  std::deque<Job> dropped;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (Job& job : dropped) {
    // The claimed file goes before the future answers, so a waiter never wakes to find it still
    // there.
    job.claim = TempCopyClaim();
    job.done.set_value(CopyOutcome{});
  }
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  // Cleared only after the joins: a worker waking late would otherwise miss the stop and wait on,
  // blocking its join.
  const std::lock_guard lock(mutex_);
  stopping_ = false;
}

}  // namespace imgenabler
