#include "cadhost/kv_rx_module.h"

#include <dlfcn.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct LibraryCloser {
  void operator()(void* library) const { ::dlclose(library); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

struct LoadedModule {
  Library library;  // also the module's handle and application id
  KvRxEntryPoint entry;
};

// The loaded modules in load order. Only the main thread loads, unloads and
// sends (see the header), so the table needs no lock. It lives until the
// process ends: a database destroyed during static destruction still sends
// its messages here.
std::vector<LoadedModule>& loadedModules() {
  static auto* modules = new std::vector<LoadedModule>();
  return *modules;
}

std::vector<LoadedModule>::iterator findModule(const void* handle) {
  std::vector<LoadedModule>& modules = loadedModules();
  return std::find_if(modules.begin(), modules.end(),
                      [handle](const LoadedModule& module) { return module.library.get() == handle; });
}

void* refuse(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
  return nullptr;
}

}  // namespace

void* kvrxLoadExtensionModule(const char* path, std::string* reason) {
  if (path == nullptr || path[0] == '\0') return refuse(reason, "no module path given");
  Library library(::dlopen(path, RTLD_NOW | RTLD_LOCAL));
  if (!library) {
    const char* text = ::dlerror();
    return refuse(reason, std::string("cannot load module ") + path + ": " + (text != nullptr ? text : "unknown"));
  }
  // The loader answers the same handle for a library already open; the
  // extra reference it took is dropped when `library` goes.
  if (auto loaded = findModule(library.get()); loaded != loadedModules().end()) return loaded->library.get();
  const auto entry = reinterpret_cast<KvRxEntryPoint>(::dlsym(library.get(), "kvrxEntryPoint"));
  if (entry == nullptr) return refuse(reason, std::string("module ") + path + " has no kvrxEntryPoint");
  void* handle = library.get();
  // In the table before the first message, so a module that asks to be
  // loaded again while it starts gets its handle and nothing more.
  loadedModules().push_back({std::move(library), entry});
  entry(kKvInitModuleMsg, handle);
  return handle;
}

bool kvrxUnloadExtensionModule(void* module) {
  if (module == nullptr) return false;
  auto loaded = findModule(module);
  if (loaded == loadedModules().end()) return false;
  loaded->entry(kKvUnloadModuleMsg, module);
  // Found again: the module may have loaded or unloaded others meanwhile.
  loaded = findModule(module);
  if (loaded != loadedModules().end()) loadedModules().erase(loaded);
  return true;
}

void kvrxSendModuleMessage(int message) {
  std::vector<LoadedModule>& modules = loadedModules();
  // By index: a module may load another while it handles the message.
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const KvRxEntryPoint entry = modules[i].entry;
    entry(message, modules[i].library.get());
  }
}

void kvrxRegisterModuleClass(KvRxModuleClass& slot, const KvRxClassSpec& spec) {
  KvRxClass* known = kvrxFindKvRxClass(spec.name);
  if (slot.stored != nullptr && known == slot.stored) return;
  // Someone else's class under our name: the host stops here.
  if (slot.stored != nullptr && known != nullptr) kvrx_abort(u"Class mismatch");
  slot.stored = newKvRxClass(spec.name, spec.parent, spec.dwgVersion, spec.maintenanceVersion, spec.proxyFlags,
                             spec.constructor, spec.dxfName, spec.appName, spec.appNameChange, spec.memberBuilder);
  slot.made = slot.made || known == nullptr;
}

KvRxClass* kvrxModuleClass(KvRxModuleClass& slot, const KvChar* name) {
  if (slot.stored == nullptr) slot.stored = kvrxFindKvRxClass(name);
  return slot.stored;
}

void kvrxRemoveModuleClass(KvRxModuleClass& slot, const KvChar* name) {
  KvRxClass* cls = kvrxFindKvRxClass(name);
  if (cls != nullptr && cls == kvrxModuleClass(slot, name) && slot.made) deleteKvRxClass(cls);
  slot = KvRxModuleClass{};
}

std::uint32_t kvrxAnswerApiVersion(std::uint32_t hostValue, std::uint32_t apiVersion, std::uint32_t fingerprint,
                                   std::uint32_t& kept) {
  if (hostValue == 0) {
    kept = 0;
    return 0;
  }
  if (kept == 0) {
    kept = hostValue ^ fingerprint;
    return apiVersion;
  }
  kept = (kept * 31u) ^ hostValue;
  return kept;
}
