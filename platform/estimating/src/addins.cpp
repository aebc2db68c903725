#include "estimating/addins.h"

#include <mutex>
#include <utility>

namespace Norvane::Estimating::Plugdock {
namespace {

struct State {
  std::mutex mutex;  // guards every member below
  bool resolver_initialised = false;
  std::filesystem::path resolver_folder;
  AddInThreadHelperAppInterface* app = nullptr;  // not owned: the shell keeps it alive while set
  struct Loaded {
    std::wstring name;
    AddinCommand command;
  };
  std::vector<Loaded> loaded;
};

State& GetState() {
  static State state;
  return state;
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
  std::lock_guard lock(state.mutex);
  state.app = app;
}

AddInThreadHelperAppInterface* appInterface() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.app;
}

void registerLoadedAddin(std::wstring name, AddinCommand command) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  state.loaded.push_back(State::Loaded{std::move(name), std::move(command)});
}

bool execute(std::size_t index) {
  AddinCommand command;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    if (index >= state.loaded.size()) return false;
    command = state.loaded[index].command;
  }
  if (!command) return false;
  command();
  return true;
}

void unloadAllAddins() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  state.loaded.clear();
}

std::size_t loadedAddinCount() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.loaded.size();
}

}  // namespace Norvane::Estimating::Plugdock
