#include "temp_image_copies.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_pal.h"
#include "imp_raster_image_def.h"
#include "drawing_paths.h"
#include "kv_rx_variable_cache.h"
#include "open_object.h"
#include "temp_copy_pool.h"

namespace imgenabler {

namespace {

namespace fs = std::filesystem;

constexpr const KvChar* kLoadControlVariable = u"XLOADCTL";
constexpr std::int16_t kLoadFromCopies = 2;
constexpr const char* kCopyFolderName = "TempXRefImageFiles";
constexpr std::chrono::seconds kCopyLifetime{86400};

struct CopyRecord {
  fs::path copy;
  SourceStamp stamp;
};

struct ServiceState {
  std::once_flag loadControlMade;
  std::unique_ptr<KvRxVariableCache> loadControl;
  // Host thread only.
  // Each drawing with its lifetime: a new drawing at a freed one's address
  // is not taken for it.
  std::unordered_map<const KvDbDatabase*, std::weak_ptr<const void>> handledDatabases;
  std::unordered_map<std::string, std::shared_future<CopyOutcome>> pendingCopies;
  std::mutex mutex;  // guards completedCopies and holders
  std::unordered_map<std::string, CopyRecord> completedCopies;
  // How many definitions read each copy: one drawing's image is often
  // another's too, and a copy goes only when its last reader lets go.
  std::unordered_map<std::string, int> holders;
  // Last, so that it stops (and its threads are joined) before the rest goes.
  TempCopyPool pool;
};

// The service between its start and its stop. A process that ends without
// unloading the module leaves it to the system: its threads must not be
// joined, nor the host's variables reached, while libraries are being torn
// down.
struct RunningService {
  std::unique_ptr<ServiceState> state;
  ~RunningService() { static_cast<void>(state.release()); }
};

RunningService& runningService() {
  static RunningService service;
  return service;
}

ServiceState* running() { return runningService().state.get(); }

std::atomic<bool> walkingImageDictionary{false};

// Set for the time one definition of the image dictionary is open.
class WalkingImageDictionary {
 public:
  WalkingImageDictionary() { walkingImageDictionary.store(true); }
  ~WalkingImageDictionary() { walkingImageDictionary.store(false); }
  WalkingImageDictionary(const WalkingImageDictionary&) = delete;
  WalkingImageDictionary& operator=(const WalkingImageDictionary&) = delete;
};


// The search and the copies started for a drawing write one source in
// different ways ("a/./b", "a//b"); both must meet the same record.
std::string keyOf(const fs::path& source) {
  std::error_code error;
  const fs::path full = fs::absolute(source, error);
  return (error ? source : full).lexically_normal().string();
}

const KvRxVariableCache& loadControlCache(ServiceState& state) {
  std::call_once(state.loadControlMade,
                 [&state] { state.loadControl = std::make_unique<KvRxVariableCache>(kLoadControlVariable); });
  return *state.loadControl;
}

bool isSeparator(char ch) { return ch == '/' || ch == '\\'; }

// The text before the last separator, trailing separators removed (never
// the root itself).
fs::path drawingFolderOf(const KvString& drawingPath) {
  std::string text = kvStringToUtf8(drawingPath);
  const std::size_t separator = text.find_last_of("/\\");
  if (separator == std::string::npos) return {};
  text.resize(separator);
  while (text.size() > 1 && isSeparator(text.back())) text.pop_back();
  return text.empty() ? fs::path("/") : fs::path(text);
}

// Copies are bounded in size: a larger file a drawing names is read from
// where it lies.
constexpr std::uintmax_t kMostCopyBytes = std::uintmax_t{1} << 30;

bool worthCopying(const fs::path& source) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(source, error);
  return !error && size <= kMostCopyBytes;
}

bool isHeld(ServiceState& state, const fs::path& copy) {
  const std::lock_guard lock(state.mutex);
  const auto found = state.holders.find(copy.string());
  return found != state.holders.end() && found->second > 0;
}

// Deletes a copy nobody reads; one still read goes when its last reader
// lets it go.
void deleteCopyFile(ServiceState& state, const fs::path& copy) {
  if (isHeld(state, copy)) return;
  const std::optional<TempCopyFolder> folder = tempImageFolder();
  if (!folder) return;
  if (const std::optional<std::string> name = folder->entryName(copy)) folder->removeRegularFile(*name);
}

void hold(ServiceState& state, const fs::path& copy) {
  const std::lock_guard lock(state.mutex);
  ++state.holders[copy.string()];
}

// One reader less; true when it was the last.
bool letGo(ServiceState& state, const fs::path& copy) {
  const std::lock_guard lock(state.mutex);
  const auto found = state.holders.find(copy.string());
  if (found == state.holders.end()) return true;
  if (--found->second > 0) return false;
  state.holders.erase(found);
  return true;
}

// A copy recorded again for the same source takes the place of the earlier
// one, which nobody would find any more: it goes.
void recordCopy(ServiceState& state, const fs::path& source, const CopyOutcome& outcome) {
  if (outcome.copy.empty()) return;
  fs::path replaced;
  {
    const std::lock_guard lock(state.mutex);
    CopyRecord& record = state.completedCopies[keyOf(source)];
    if (!record.copy.empty() && record.copy != outcome.copy) replaced = record.copy;
    record = CopyRecord{.copy = outcome.copy, .stamp = outcome.stamp};
  }
  if (!replaced.empty()) deleteCopyFile(state, replaced);
}

CopyOutcome outcomeOf(const std::shared_future<CopyOutcome>& pending) {
  try {
    return pending.get();
  } catch (const std::future_error&) {
    return {};
  }
}

// Waits for the source's pending copy, if any, and records what it made.
void settlePendingCopy(ServiceState& state, const fs::path& source) {
  const auto found = state.pendingCopies.find(keyOf(source));
  if (found == state.pendingCopies.end()) return;
  const std::shared_future<CopyOutcome> pending = std::move(found->second);
  state.pendingCopies.erase(found);
  recordCopy(state, source, outcomeOf(pending));
}

void forgetRecord(ServiceState& state, const std::string& key, const fs::path& copy) {
  const std::lock_guard lock(state.mutex);
  const auto found = state.completedCopies.find(key);
  if (found != state.completedCopies.end() && found->second.copy == copy) state.completedCopies.erase(found);
}

// The recorded copy of the source while it is still in the folder and its
// source has not changed since it was read; a changed source's copy is
// deleted. A source that cannot be examined now keeps its copy: it may be
// all there is to read.
bool currentCopy(ServiceState& state, const fs::path& source, fs::path& copy) {
  const std::string key = keyOf(source);
  CopyRecord record;
  {
    const std::lock_guard lock(state.mutex);
    const auto found = state.completedCopies.find(key);
    if (found == state.completedCopies.end()) return false;
    record = found->second;
  }
  const std::optional<TempCopyFolder> folder = tempImageFolder();
  const std::optional<std::string> name = folder ? folder->entryName(record.copy) : std::nullopt;
  const bool present = name && folder->holdsRegularFile(*name);
  const std::optional<SourceStamp> now = stampOf(source);
  const bool changed = now && *now != record.stamp;
  if (present && !changed) {
    copy = record.copy;
    return true;
  }
  if (present && !isHeld(state, record.copy)) folder->removeRegularFile(*name);
  forgetRecord(state, key, record.copy);
  return false;
}

}  // namespace

bool loadControlAsksForCopies(const KvResBuf& loadControl) {
  return loadControl.restype != kResShort || loadControl.integer == kLoadFromCopies;
}

void startTempImageCopyService() {
  RunningService& service = runningService();
  if (service.state != nullptr) return;
  service.state = std::make_unique<ServiceState>();
  if (const std::optional<TempCopyFolder> folder = tempImageFolder()) folder->removeFilesAgedBeyond(kCopyLifetime);
}

void stopTempImageCopyService() {
  RunningService& service = runningService();
  if (service.state == nullptr) return;
  removeAllTempCopies();
  service.state.reset();
}

void removeTempCopy(KvString& copyPath) {
  if (copyPath.isEmpty()) return;
  const fs::path copy = pathOf(copyPath);
  copyPath.clear();
  if (ServiceState* state = running(); state != nullptr && !letGo(*state, copy)) return;
  const std::optional<TempCopyFolder> folder = tempImageFolder();
  if (!folder) return;
  const std::optional<std::string> name = folder->entryName(copy);
  if (!name || !folder->removeRegularFile(*name)) return;
  ServiceState* state = running();
  if (state == nullptr) return;
  const fs::path removed = folder->path() / *name;
  const std::lock_guard lock(state->mutex);
  std::erase_if(state->completedCopies, [&](const auto& entry) { return entry.second.copy == removed; });
}

void removeAllTempCopies() {
  ServiceState* state = running();
  if (state == nullptr) return;
  // Copies not started yet would only be deleted again.
  state->pool.stop();
  for (const auto& [key, pending] : std::exchange(state->pendingCopies, {})) {
    recordCopy(*state, fs::path(key), outcomeOf(pending));
  }
  std::unordered_map<std::string, CopyRecord> completed;
  {
    const std::lock_guard lock(state->mutex);
    completed.swap(state->completedCopies);
  }
  const std::optional<TempCopyFolder> folder = tempImageFolder();
  if (!folder) return;
  for (const auto& [key, record] : completed) {
    if (const std::optional<std::string> name = folder->entryName(record.copy)) folder->removeRegularFile(*name);
  }
}

std::optional<TempCopyFolder> tempImageFolder() {
  const KvString loadPath = kvdbGetXloadPath();
  if (!loadPath.isEmpty()) return TempCopyFolder::open(pathOf(loadPath) / kCopyFolderName);
  const KvString temporary = PAL::FileSystem::temp_directory_path();
  if (temporary.isEmpty()) return std::nullopt;
  // The system's temporary folder is everyone's: each user's copies get a
  // folder of their own there, so no one else can take the name first.
  return TempCopyFolder::open(pathOf(temporary) / (std::string(kCopyFolderName) + "-" + std::to_string(::geteuid())));
}

TempCopyClaim uniqueTempCopyPath(const fs::path& source) {
  const std::optional<TempCopyFolder> folder = tempImageFolder();
  return folder ? TempCopyClaim::firstFreeName(*folder, source) : TempCopyClaim();
}

fs::path copyToTemp(const fs::path& source, TempCopyClaim target) {
  const CopyOutcome outcome = copyIntoClaim(source, std::move(target));
  if (ServiceState* state = running()) recordCopy(*state, source, outcome);
  return outcome.copy;
}

bool findCompletedCopy(const fs::path& source, fs::path& copy) {
  ServiceState* state = running();
  if (state == nullptr) return false;
  settlePendingCopy(*state, source);
  return currentCopy(*state, source, copy);
}

fs::path resolveSourcePath(const KvString& sourceFileName, const fs::path& drawingFolder) {
  std::string name = kvStringToUtf8(sourceFileName);
  if (name.empty()) return {};
  if (isRelativeName(name)) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return drawingFolder.empty() ? fs::path(name) : drawingFolder / name;
  }
  std::error_code error;
  if (fs::exists(name, error) || drawingFolder.empty()) return name;
  return drawingFolder / lastNameComponent(name);
}

void collectNetworkImages(KvDbDatabase* database, std::vector<fs::path>& paths, std::vector<KvDbObjectId>& ids) {
  if (database == nullptr) return;
  const fs::path folder = drawingFolderOf(drawingFilePath(database));
  KvDbDictionary* opened = nullptr;
  const KvDbObjectId dictionaryId = KvDbRasterImageDef::imageDictionary(database);
  if (dictionaryId.isNull() || kvdbOpenObject(opened, dictionaryId, KvDb::kForRead) != Kv::eOk) return;
  const OpenObject<KvDbDictionary> dictionary(opened);
  const std::unique_ptr<KvDbDictionaryIterator> entries(dictionary->newIterator());
  for (; entries != nullptr && !entries->done(); entries->next()) {
    const KvDbObjectId id = entries->objectId();
    if (id.isErased()) continue;
    ids.push_back(id);
    fs::path source;
    {
      const WalkingImageDictionary walking;
      KvDbRasterImageDef* definition = nullptr;
      if (kvdbOpenObject(definition, id, KvDb::kForRead) != Kv::eOk) continue;
      const OpenObject<KvDbRasterImageDef> closing(definition);
      source = resolveSourcePath(definition->sourceFileName(), folder);
    }
    if (!source.empty() && PAL::FileSystem::isPathNetworkPath(textOf(source))) paths.push_back(std::move(source));
  }
}

void reloadImageDefinitions(const std::vector<KvDbObjectId>& ids) {
  for (const KvDbObjectId& id : ids) {
    KvDbRasterImageDef* opened = nullptr;
    if (kvdbOpenObject(opened, id, KvDb::kForRead) != Kv::eOk) continue;
    const OpenObject<KvDbRasterImageDef> definition(opened);
    auto* imp = dynamic_cast<KvDbImpRasterImageDef*>(definition->ptrImp());
    if (imp == nullptr || !definition->shouldLoad() || definition->upgradeOpen() != Kv::eOk) continue;
    const KvString source = definition->sourceFileName();
    if (imp->assignSourceFile(source.text(), false) == Kv::eOk) definition->load();
  }
}

}  // namespace imgenabler

using namespace imgenabler;

void TempImageCopyService::resolveImagePath(KvString& result, const KvString& foundPath, KvString& copyPath,
                                            KvDbDatabase* database) {
  const KvString found = foundPath;  // the caller may pass one string for both
  result = found;
  ServiceState* state = running();
  if (state == nullptr || found.isEmpty()) return;
  if (!loadControlAsksForCopies(loadControlCache(*state).value()) || !PAL::FileSystem::isPathNetworkPath(found)) return;
  const fs::path source = pathOf(found);
  fs::path copy;
  if (!copyPath.isEmpty()) {
    if (currentCopy(*state, source, copy) && copy == pathOf(copyPath)) {
      result = copyPath;
      return;
    }
    // The copy it read is out of date: let it go before taking another.
    removeTempCopy(copyPath);
  }
  if (database != nullptr && !drawingFilePath(database).isEmpty()) {
    const auto [entry, added] = state->handledDatabases.try_emplace(database, database->lifetime());
    const bool gone = !added && entry->second.expired();
    if (gone) entry->second = database->lifetime();
    if (added || gone) triggerMultiThreadCopy(database);
  }
  if (!findCompletedCopy(source, copy)) {
    if (!worthCopying(source)) return;
    copy = copyToTemp(source, uniqueTempCopyPath(source));
  }
  if (copy.empty()) return;
  hold(*state, copy);
  copyPath = textOf(copy);
  result = copyPath;
}

void TempImageCopyService::triggerMultiThreadCopy(KvDbDatabase* database) {
  ServiceState* state = running();
  if (state == nullptr || drawingFilePath(database).isEmpty()) return;
  std::vector<fs::path> paths;
  std::vector<KvDbObjectId> ids;
  collectNetworkImages(database, paths, ids);
  const std::optional<TempCopyFolder> folder = paths.empty() ? std::nullopt : tempImageFolder();
  for (const fs::path& source : paths) {
    if (!folder) break;
    const std::string key = keyOf(source);
    fs::path current;
    if (state->pendingCopies.contains(key) || currentCopy(*state, source, current) || !worthCopying(source)) continue;
    TempCopyClaim claim = TempCopyClaim::firstFreeName(*folder, source);
    if (claim.empty()) continue;
    state->pendingCopies.emplace(key, state->pool.submit(source, std::move(claim)));
  }
  reloadImageDefinitions(ids);
}

void TempImageCopyService::forgetDatabase(KvDbDatabase* database) {
  if (ServiceState* state = running()) state->handledDatabases.erase(database);
}

bool TempImageCopyService::isWalkingImageDictionary() { return walkingImageDictionary.load(); }
