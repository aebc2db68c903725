#include "image_async_loader.h"

#include <chrono>
#include <exception>
#include <functional>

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
  static auto* slot = new std::unique_ptr<ImageAsyncLoader>();
  return *slot;
}

bool isLive(KvDbObjectId id) { return id.isValid() && !id.isErased(); }

}  // namespace

bool ObjectIdOrder::operator()(const KvDbObjectId& a, const KvDbObjectId& b) const {
  const std::uint64_t left = a.isNull() ? 0 : a.handle().value();
  const std::uint64_t right = b.isNull() ? 0 : b.handle().value();
  if (left != right) return left < right;
  return a < b;
}

unsigned ImageLoadPool::poolSize(unsigned hardwareThreads) {
  const auto n = static_cast<unsigned>(static_cast<double>(hardwareThreads) * 0.75);
  return n == 0 ? 1 : std::min(n, kMostWorkers);
}

ImageLoadPool::~ImageLoadPool() { stopWorkers(); }

void ImageLoadPool::startWorkers(unsigned count) {
  {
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
  auto state = std::make_shared<std::packaged_task<Kv::ErrorStatus()>>(std::move(task));
  std::future<Kv::ErrorStatus> future = state->get_future();
  enqueueTask([state] { (*state)(); });
  return future;
}

std::uint64_t ImageLoadPool::enqueueTask(QueuedTask task) {
  std::uint64_t number = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    number = sequence_++;
    queue_.emplace_back(number, std::move(task));
  }
  wake_.notify_one();
  return number;
}

void ImageLoadPool::workerLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    QueuedTask task = std::move(queue_.front().second);
    queue_.pop_front();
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
  workers_.clear();
  // Tasks never run: their futures report a broken promise.
  std::deque<std::pair<std::uint64_t, QueuedTask>> dropped;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(queue_);
  }
}

ImageAsyncLoader::ImageAsyncLoader(unsigned workers) { pool_.startWorkers(workers); }

ImageAsyncLoader::~ImageAsyncLoader() { pool_.stopWorkers(); }

bool ImageAsyncLoader::submitIfNotPending(KvDbObjectId definition, LoadTask task) {
  if (isPending(definition)) return false;
  pendingLoads_.emplace(definition, pool_.submitTask(std::move(task)));
  return true;
}

void ImageAsyncLoader::registerWaitingImage(KvDbObjectId image, KvDbObjectId definition) {
  waitingImages_.emplace(definition, image);
}

bool ImageAsyncLoader::onIdle() {
  if (pendingLoads_.empty()) return false;
  auto ready = pendingLoads_.begin();
  for (; ready != pendingLoads_.end(); ++ready) {
    if (ready->second.valid() && ready->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
  }
  if (ready == pendingLoads_.end()) return true;
  const KvDbObjectId definition = ready->first;
  Kv::ErrorStatus status = Kv::eInvalidInput;
  // A task that threw, or one dropped unrun, is a failed load: the waiting
  // images draw again by themselves and nothing leaves the idle hook.
  try {
    status = ready->second.get();
  } catch (...) {
    status = Kv::eInvalidInput;
  }
  KvAdInternalServices* services = kvadInternalServices();
  bool asked = false;
  const bool loaded = status == Kv::eOk && isLive(definition);
  if (loaded && definition.database() != workingDatabase()) {
    walkXrefGraphFrom(definition.database(), [&asked](KvAdInternalServices& host, const KvDbXrefGraphNode* node) {
      asked = requestXrefReferenceRegens(host, node);
    });
  }
  const auto [first, last] = waitingImages_.equal_range(definition);
  for (auto waiting = first; waiting != last; ++waiting) {
    if (services != nullptr && loaded && isLive(waiting->second)) {
      services->requestEntityRegen(waiting->second, true);
      asked = true;
    }
  }
  waitingImages_.erase(first, last);
  if (services != nullptr && asked) services->flushEntityRegens();
  pendingLoads_.erase(ready);
  return true;
}

std::size_t ImageAsyncLoader::finishedLoads() const {
  std::size_t finished = 0;
  for (const auto& [definition, future] : pendingLoads_) {
    if (future.valid() && future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) ++finished;
  }
  return finished;
}

ImageAsyncLoader& imageAsyncLoader() {
  std::unique_ptr<ImageAsyncLoader>& slot = loaderSlot();
  if (!slot) slot = std::make_unique<ImageAsyncLoader>(ImageLoadPool::poolSize(std::thread::hardware_concurrency()));
  return *slot;
}

void stopImageAsyncLoader() { loaderSlot().reset(); }

bool isAsyncLoadEnabled(const RasterImageDefImp* implementation) {
  static KvRxVariable* const variable = KvRxVariablesDictionary::get()->getVariable(u"IMAGEASYNC");
  if (variable == nullptr) return false;
  const KvAdInternalServices* services = kvadInternalServices();
  if (services == nullptr || !services->supportsAsyncImageLoad()) return false;
  if (KvRxVariablesDictionary::get()->getInt16(u"IMAGEASYNC", 0) != 1) return false;
  return dynamic_cast<const KvDbImpRasterImageDef*>(implementation) != nullptr;
}

Kv::ErrorStatus runAsyncLoad(const std::shared_ptr<DefinitionImageState>& state) {
  const std::lock_guard<std::mutex> lock(state->mutex);
  if (state->wrapper != nullptr) state->wrapper->setLoading(true);
  Kv::ErrorStatus status = Kv::eInvalidInput;
  if (state->loaded.load()) {
    status = state->wrapper == nullptr ? Kv::eNotImplementedYet : state->wrapper->load();
    // A file that cannot be decoded is given up for good.
    if (status == Kv::eInvalidInput) state->wrapper.reset();
  }
  if (state->wrapper != nullptr) state->wrapper->setLoading(false);
  return status;
}

bool submitBackgroundLoad(const KvDbImpRasterImageDef& definition) {
  std::shared_ptr<DefinitionImageState> state = definition.imageState();
  return imageAsyncLoader().submitIfNotPending(definition.self()->objectId(),
                                               [state] { return runAsyncLoad(state); });
}

}  // namespace imgenabler

bool kvdbRasterImageAsyncTaskOnIdle() { return imgenabler::imageAsyncLoader().onIdle(); }

bool kvdbRasterImageIsLoadingAsync(const KvDbObjectId& definition) {
  return imgenabler::imageAsyncLoader().isPending(definition);
}
