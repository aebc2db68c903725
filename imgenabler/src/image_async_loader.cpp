/*
 * Runs image decodes on a pool of threads and collects the results on the host's thread.
 * submitBackgroundLoad wraps the shared image state in a task, the pool runs it, and the future
 * waits in pendingLoads_ until onIdle finds it ready and asks for redraws. The two maps have no
 * lock, as only the host's thread may touch them; the pool's mutex guards the queue and the stop
 * flag, and each decode holds its own state's mutex.
 */
#include "image_async_loader.h"

#include <chrono>
#include <exception>
#include <functional>
#include <system_error>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_rx_variables.h"
#include "module_services.h"
#include "xref_walks.h"

namespace imgenabler {
namespace {

constexpr unsigned kMostWorkers = 32;

// Only the host's thread makes, uses and stops the loader.
std::unique_ptr<ImageAsyncLoader>& loaderSlot() {
  // The slot itself is not deleted, so static destruction at process exit does not join threads;
  // stopImageAsyncLoader has to do that earlier.
  static auto* slot = new std::unique_ptr<ImageAsyncLoader>();
  return *slot;
}

LoadKey keyOf(KvDbObjectId id) {
  if (id.isNull()) return {};
  return {id.handle().value(), reinterpret_cast<std::uintptr_t>(id.database())};
}

}  // namespace

// An id without a database leaves the weak pointer empty, which reads as expired, so its entry
// goes at the next forgetGoneDrawings.
KeptId::KeptId(KvDbObjectId kept) : id(kept) {
  if (const KvDbDatabase* database = kept.database()) drawing = database->lifetime();
}

// The drawing is tested first: once it has expired, the id is not asked anything.
bool KeptId::isLive() const { return !drawing.expired() && id.isValid() && !id.isErased(); }

// For example 8 threads give 6 workers, 64 give 48 cut to 32, and 1 gives 0 raised to 1, as does
// 0, the answer of a system that cannot tell.
unsigned ImageLoadPool::poolSize(unsigned hardwareThreads) {
  const auto n = static_cast<unsigned>(static_cast<double>(hardwareThreads) * 0.75);
  return n == 0 ? 1 : std::min(n, kMostWorkers);
}

ImageLoadPool::~ImageLoadPool() { stopWorkers(); }

void ImageLoadPool::startWorkers(unsigned count) {
  {
    // The flag is cleared before any thread starts; a worker that found it still set would return
    // at once.
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = false;
  }
  for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { workerLoop(); });
}

bool ImageLoadPool::stopping() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

std::future<Kv::ErrorStatus> ImageLoadPool::submitTask(LoadTask task) {
  // A packaged_task can only be moved while std::function needs a copyable callable, so the queue
  // holds a lambda sharing it.
  auto state = std::make_shared<std::packaged_task<Kv::ErrorStatus()>>(std::move(task));
  std::future<Kv::ErrorStatus> future = state->get_future();
  enqueueTask([state] { (*state)(); });
  return future;
}

void ImageLoadPool::enqueueTask(QueuedTask task) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ImageLoadPool::workerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // The condition is checked before sleeping and after each wake-up, so neither an early
    // notification nor a spurious one matters.
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    // Stopping wins over queued work; what is left in the queue is dropped by stopWorkers.
    if (stop_) return;
    QueuedTask task = std::move(queue_.front());
    queue_.pop_front();
    // The task runs unlocked so that other workers can take tasks and the host can queue more
    // during a long decode.
    lock.unlock();
    task();
    lock.lock();
  }
}

void ImageLoadPool::stopWorkers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  // An empty list lets a second call join nothing, as when the pool's destructor follows the
  // loader's.
  workers_.clear();
  // Tasks never run: their futures report a broken promise.
  std::deque<QueuedTask> dropped;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
  }
}

// If a thread cannot be started the exception leaves this constructor, and the destructor of pool_
// joins the workers already running.
ImageAsyncLoader::ImageAsyncLoader(unsigned workers) { pool_.startWorkers(workers); }

ImageAsyncLoader::~ImageAsyncLoader() { pool_.stopWorkers(); }

// Erasing a pending entry does not block: a future from a packaged_task, unlike one from
// std::async, does not wait for its task when destroyed.
void ImageAsyncLoader::forgetGoneDrawings() {
  std::erase_if(waitingImages_, [](const auto& entry) { return entry.second.drawing.expired(); });
  // A gone drawing's load still finishes on its worker; only its entry goes.
  std::erase_if(pendingLoads_, [](const auto& entry) { return entry.second.definition.drawing.expired(); });
}

bool ImageAsyncLoader::isPending(KvDbObjectId definition) const {
  const auto found = pendingLoads_.find(keyOf(definition));
  return found != pendingLoads_.end() && !found->second.definition.drawing.expired();
}

bool ImageAsyncLoader::submitIfNotPending(KvDbObjectId definition, LoadTask task) {
  // Stale entries must go first: emplace keeps an existing key, so a leftover from a gone drawing
  // would swallow the new load's future.
  forgetGoneDrawings();
  if (isPending(definition)) return false;
  pendingLoads_.emplace(keyOf(definition), PendingLoad{KeptId(definition), pool_.submitTask(std::move(task))});
  return true;
}

// The key is the definition's but the lifetime kept is that of the image's drawing, which may be
// another one.
void ImageAsyncLoader::registerWaitingImage(KvDbObjectId image, KvDbObjectId definition) {
  waitingImages_.emplace(keyOf(definition), KeptId(image));
}

bool ImageAsyncLoader::onIdle() {
  forgetGoneDrawings();
  if (pendingLoads_.empty()) return false;
  auto ready = pendingLoads_.begin();
  // A wait of zero seconds only polls. The map is ordered by key, so the first ready load has the
  // smallest handle.
  for (; ready != pendingLoads_.end(); ++ready) {
    const std::future<Kv::ErrorStatus>& status = ready->second.status;
    if (status.valid() && status.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
  }
  if (ready == pendingLoads_.end()) return true;
  Kv::ErrorStatus status = Kv::eInvalidInput;
  // A task that threw, or one dropped unrun, is a failed load: the waiting
  // images draw again by themselves and nothing leaves the idle hook.
  try {
    status = ready->second.status.get();
  } catch (...) {
    status = Kv::eInvalidInput;
  }
  KvAdInternalServices* services = kvadInternalServices();
  const KeptId& definition = ready->second.definition;
  bool asked = false;
  const bool loaded = status == Kv::eOk && definition.isLive();
  // A definition outside the working drawing may be seen through references, so regens are also
  // requested along its drawing's xref graph.
  if (loaded && definition.id.database() != workingDatabase()) {
    walkXrefGraphFrom(definition.id.database(), [&asked](KvAdInternalServices& host, const KvDbXrefGraphNode* node) {
      asked = requestXrefReferenceRegens(host, node);
    });
  }
  const auto [first, last] = waitingImages_.equal_range(ready->first);
  for (auto waiting = first; waiting != last; ++waiting) {
    if (services != nullptr && loaded && waiting->second.isLive()) {
      services->requestEntityRegen(waiting->second.id, true);
      asked = true;
    }
  }
  // Waiting images are forgotten after a failed load too, just without a regen request.
  waitingImages_.erase(first, last);
  if (services != nullptr && asked) services->flushEntityRegens();
  // Erased last, since the definition reference and the key used above live in this entry.
  pendingLoads_.erase(ready);
  return true;
}

std::size_t ImageAsyncLoader::finishedLoads() const {
  std::size_t finished = 0;
  for (const auto& [key, load] : pendingLoads_) {
    if (load.status.valid() && load.status.wait_for(std::chrono::seconds(0)) == std::future_status::ready) ++finished;
  }
  return finished;
}

ImageAsyncLoader& imageAsyncLoader() {
  std::unique_ptr<ImageAsyncLoader>& slot = loaderSlot();
  // When construction throws, the slot stays empty and the next call tries again.
  if (!slot) slot = std::make_unique<ImageAsyncLoader>(ImageLoadPool::poolSize(std::thread::hardware_concurrency()));
  return *slot;
}

ImageAsyncLoader* madeImageAsyncLoader() { return loaderSlot().get(); }

// Destroying the loader joins its workers, so this waits for decodes already running.
void stopImageAsyncLoader() { loaderSlot().reset(); }

bool isAsyncLoadEnabled(const RasterImageDefImp* implementation) {
  // The variable is looked up once, but its value is read on each call that gets past the host
  // test, so a change takes effect without a restart.
  static KvRxVariable* const variable = KvRxVariablesDictionary::get()->getVariable(u"IMAGEASYNC");
  if (variable == nullptr) return false;
  const KvAdInternalServices* services = kvadInternalServices();
  if (services == nullptr || !services->supportsAsyncImageLoad()) return false;
  if (KvRxVariablesDictionary::get()->getInt16(u"IMAGEASYNC", 0) != 1) return false;
  return dynamic_cast<const KvDbImpRasterImageDef*>(implementation) != nullptr;
}

// The state's mutex is held for the whole decode. A file no longer loaded gives eInvalidInput
// without decoding, a loaded one without a wrapper gives eNotImplementedYet, and only
// eInvalidInput from the decode itself gives up further decoding.
Kv::ErrorStatus runAsyncLoad(const std::shared_ptr<DefinitionImageState>& state) {
  const std::lock_guard<std::mutex> lock(state->mutex);
  if (state->wrapper != nullptr) state->wrapper->setLoading(true);
  Kv::ErrorStatus status = Kv::eInvalidInput;
  if (state->loaded.load()) {
    status = state->wrapper == nullptr ? Kv::eNotImplementedYet : state->wrapper->load();
    if (status == Kv::eInvalidInput) state->giveUpDecode();
  }
  if (state->wrapper != nullptr) state->wrapper->setLoading(false);
  return status;
}

bool submitBackgroundLoad(const KvDbImpRasterImageDef& definition) {
  std::shared_ptr<DefinitionImageState> state = definition.imageState();
  // Without workers (the system gave no thread) the caller decodes itself.
  try {
    return imageAsyncLoader().submitIfNotPending(definition.self()->objectId(),
                                                 [state] { return runAsyncLoad(state); });
  } catch (const std::system_error&) {
    // The same answer as for a load already pending; isPending tells the two apart.
    return false;
  }
}

}  // namespace imgenabler

// Asking makes no loader: after the module's unload no worker may start.
bool kvdbRasterImageAsyncTaskOnIdle() {
  imgenabler::ImageAsyncLoader* loader = imgenabler::madeImageAsyncLoader();
  return loader != nullptr && loader->onIdle();
}

bool kvdbRasterImageIsLoadingAsync(const KvDbObjectId& definition) {
  const imgenabler::ImageAsyncLoader* loader = imgenabler::madeImageAsyncLoader();
  return loader != nullptr && loader->isPending(definition);
}
