// Decoding images on worker threads. A definition whose file is open but
// not decoded may hand its decode to a pool of workers; the host's idle
// call then collects one finished load at a time, on the host's thread, and
// asks the host to redraw the images that waited for it. A task holds the
// definition's shared image state, so a definition that goes while its load
// is queued or running leaves the task nothing dangling.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cadhost/kv_db_object.h"
#include "imp_raster_image_def.h"

namespace imgenabler {

using LoadTask = std::function<Kv::ErrorStatus()>;

// Workers taking tasks first in, first out from one queue.
class ImageLoadPool {
 public:
  // Three quarters of the hardware threads, truncated, at least 1 and at
  // most 32.
  static unsigned poolSize(unsigned hardwareThreads);

  ImageLoadPool() = default;
  ~ImageLoadPool();
  ImageLoadPool(const ImageLoadPool&) = delete;
  ImageLoadPool& operator=(const ImageLoadPool&) = delete;

  void startWorkers(unsigned count);
  // The task's status comes back through the future; an exception it
  // throws is kept there instead.
  std::future<Kv::ErrorStatus> submitTask(LoadTask task);
  // Stops taking tasks, lets running ones finish, joins every worker and
  // drops the tasks still queued (their futures report a broken promise).
  void stopWorkers();
  // True once stopWorkers has begun: no task is taken after that.
  bool stopping();

 private:
  using QueuedTask = std::function<void()>;
  void enqueueTask(QueuedTask task);
  void workerLoop();

  std::deque<QueuedTask> queue_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

// An object as the loader keeps it across idle turns: its handle and
// drawing taken when it was handed over, so the order (handle first, the
// identity value drawings give objects) and every lookup work without
// touching an id whose drawing may have gone since.
struct LoadKey {
  std::uint64_t handle = 0;
  std::uintptr_t drawing = 0;
  auto operator<=>(const LoadKey&) const = default;
};

// An id with the lifetime of its drawing.
struct KeptId {
  explicit KeptId(KvDbObjectId id);
  // The id when its drawing still lives and it names an object not erased.
  bool isLive() const;
  KvDbObjectId id;
  std::weak_ptr<const void> drawing;
};

class ImageAsyncLoader {
 public:
  explicit ImageAsyncLoader(unsigned workers);
  ~ImageAsyncLoader();

  // Queues the task unless a load of the definition is pending already.
  bool submitIfNotPending(KvDbObjectId definition, LoadTask task);
  bool isPending(KvDbObjectId definition) const;
  void registerWaitingImage(KvDbObjectId image, KvDbObjectId definition);
  // Handles at most one finished load (the smallest definition id first):
  // false when none is pending, true otherwise. Never blocks on a task.
  bool onIdle();
  // Loads finished and not yet handled by onIdle.
  std::size_t finishedLoads() const;

 private:
  struct PendingLoad {
    KeptId definition;
    std::future<Kv::ErrorStatus> status;
  };
  // Forgets what belongs to drawings that have gone, so a new drawing at a
  // freed one's address starts afresh.
  void forgetGoneDrawings();
  std::multimap<LoadKey, KeptId> waitingImages_;
  std::map<LoadKey, PendingLoad> pendingLoads_;
  ImageLoadPool pool_;
};

// The process's loader, made (and its workers started) on first use;
// throws std::system_error when the system gives no thread.
ImageAsyncLoader& imageAsyncLoader();
// The loader when it has been made, else null.
ImageAsyncLoader* madeImageAsyncLoader();
// Stops the loader's workers and drops it; the module's unload calls it,
// never the library's static destruction.
void stopImageAsyncLoader();

// Whether a definition may decode on the workers: IMAGEASYNC is 1, the
// host's internal services allow it, and the implementation is this
// module's.
bool isAsyncLoadEnabled(const RasterImageDefImp* implementation);
// The decode a load task runs, on the definition's shared state.
Kv::ErrorStatus runAsyncLoad(const std::shared_ptr<DefinitionImageState>& state);
// Queues the decode of a definition whose file is open: true when a task
// was queued now.
bool submitBackgroundLoad(const KvDbImpRasterImageDef& definition);

}  // namespace imgenabler

// The host's idle hook, and whether a definition's load is pending.
bool kvdbRasterImageAsyncTaskOnIdle();
bool kvdbRasterImageIsLoadingAsync(const KvDbObjectId& definition);
