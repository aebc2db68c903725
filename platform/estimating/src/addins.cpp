#include "estimating/addins.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "addin_library.h"
#include "estimating/addin_abi.h"
#include "win/utf8.h"

namespace Norvane::Estimating::Plugdock {
namespace {

struct State {
  std::mutex mutex;  // guards every member below
  std::condition_variable calls_ended;  // signalled whenever `busy` loses a call
  bool resolver_initialised = false;
  std::filesystem::path resolver_folder;
  AddInThreadHelperAppInterface* app = nullptr;  // not owned: the shell keeps it alive while set
  // Calls running in each interface, so a withdrawn one is not deleted under them.
  std::map<const AddInThreadHelperAppInterface*, int> busy;
  struct Loaded {
    std::wstring name;
    std::wstring path;
    AddinCommand command;
    std::shared_ptr<AddinLibrary> library;  // null for an add-in made in-process
  };
  std::vector<Loaded> loaded;
};

State& GetState() {
  static State state;
  return state;
}

// One host call: the interface is looked up and marked busy under the lock,
// and called outside it, since the call may wait for the UI thread.
template <typename Call>
int CallApp(Call call) {
  State& state = GetState();
  AddInThreadHelperAppInterface* app = nullptr;
  {
    std::lock_guard lock(state.mutex);
    app = state.app;
    if (app == nullptr) return 0;
    ++state.busy[app];
  }
  const int result = call(*app);
  {
    std::lock_guard lock(state.mutex);
    if (--state.busy[app] == 0) state.busy.erase(app);
  }
  state.calls_ended.notify_all();
  return result;
}

int HostIsAppEnabled() {
  return CallApp([](AddInThreadHelperAppInterface& app) { return app.IsAppEnabled(); });
}
int HostEnableApp(int flag) {
  return CallApp([flag](AddInThreadHelperAppInterface& app) { return app.EnableApp(flag); });
}
int HostCheckSignature(const char* utf8_path) {
  if (utf8_path == nullptr) return 0;
  const std::optional<std::wstring> path = Text::Utf8ToWide(utf8_path);
  if (!path) return 0;
  return CallApp([&path](AddInThreadHelperAppInterface& app) { return app.CheckSignature(*path); });
}

constexpr NorvaneAddinHost kHost{NORVANE_ADDIN_HOST_VERSION, &HostIsAppEnabled, &HostEnableApp,
                                 &HostCheckSignature};

// Unloads outside the lock: an add-in's unload entry may still call the host.
void Unload(std::vector<State::Loaded> loaded) {
  for (State::Loaded& addin : loaded) {
    if (addin.library) addin.library->unload();
  }
}

}  // namespace

// Add-ins here are native libraries resolved by the process-wide loader, so
// a thread needs nothing of its own before it loads one; the call stays so
// callers keep the start-up order they have elsewhere.
void initResolverThreadState() {}

void initialiseResolver(const std::filesystem::path& folder) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  state.resolver_folder = folder;
  state.resolver_initialised = true;
}

bool resolverInitialised() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.resolver_initialised;
}

std::filesystem::path resolverFolder() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.resolver_folder;
}

void setAppInterface(AddInThreadHelperAppInterface* app) {
  State& state = GetState();
  AddInThreadHelperAppInterface* old = nullptr;
  {
    std::lock_guard lock(state.mutex);
    old = std::exchange(state.app, app);
  }
  if (old == nullptr || old == app) return;
  old->withdrawn();
  std::unique_lock lock(state.mutex);
  state.calls_ended.wait(lock, [&state, old] { return state.busy.count(old) == 0; });
}

AddInThreadHelperAppInterface* appInterface() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.app;
}

bool exists(const std::filesystem::path& program_folder) {
  std::error_code error;
  return std::filesystem::is_regular_file(program_folder / kInstallationFolder / kManifestFile, error);
}

LoadResult load(const std::filesystem::path& program_folder) {
  LoadResult result;
  const std::filesystem::path folder = program_folder / kInstallationFolder;
  std::vector<ManifestEntry> entries;
  if (!ReadManifest(folder, entries, result.error)) return result;
  unloadAllAddins();
  std::vector<State::Loaded> loaded;
  for (const ManifestEntry& entry : entries) {
    std::wstring reason;
    std::shared_ptr<AddinLibrary> library = AddinLibrary::open(folder, entry.library, reason);
    if (!library) {
      result.refused.push_back(entry.name + L": " + reason);
      continue;
    }
    NorvaneAddinExecute run = library->execute();
    loaded.push_back(State::Loaded{entry.name, library->path().wstring(), [run] { run(&kHost); }, library});
  }
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  for (State::Loaded& addin : loaded) state.loaded.push_back(std::move(addin));
  result.ok = true;
  return result;
}

std::vector<std::wstring> enumerate() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  std::vector<std::wstring> names;
  for (const State::Loaded& addin : state.loaded) names.push_back(addin.name);
  return names;
}

std::vector<std::wstring> enumerateAssembly() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  std::vector<std::wstring> paths;
  for (const State::Loaded& addin : state.loaded) paths.push_back(addin.path);
  return paths;
}

void registerLoadedAddin(std::wstring name, AddinCommand command) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  state.loaded.push_back(State::Loaded{std::move(name), {}, std::move(command), nullptr});
}

bool execute(std::size_t index) {
  AddinCommand command;
  std::shared_ptr<AddinLibrary> keep_loaded;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    if (index >= state.loaded.size()) return false;
    command = state.loaded[index].command;
    keep_loaded = state.loaded[index].library;
  }
  if (!command) return false;
  command();
  return true;
}

void unloadAllAddins() {
  std::vector<State::Loaded> loaded;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    loaded = std::exchange(state.loaded, {});
  }
  Unload(std::move(loaded));
}

std::size_t loadedAddinCount() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.loaded.size();
}

}  // namespace Norvane::Estimating::Plugdock
