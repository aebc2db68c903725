// Extension modules: shared libraries the host loads at run time, each
// exporting one plain C entry,
//   extern "C" int kvrxEntryPoint(int message, void* appId);
// through which the host tells it what happens (messages below). A module
// registers its classes when it loads and removes them when it unloads.
// Loading, unloading and sending run on the host's one main thread; no
// call here may run beside another.
#pragma once

#include <string>

enum KvRxModuleMessage : int {
  kKvInitModuleMsg = 1,           // the module loads: registers its classes
  kKvUnloadModuleMsg = 2,         // the module unloads: removes its classes
  kKvDropDrawingCachesMsg = 3,    // a drawing goes: drop caches that name its objects
  kKvRebuildDrawingCachesMsg = 4  // make those caches anew
};

// A module's entry; the application id is the module's handle. Its answer
// is not consulted.
using KvRxEntryPoint = int (*)(int message, void* appId);

// Loads the shared library (every symbol resolved now, none offered to
// other libraries), finds "kvrxEntryPoint" and sends it kKvInitModuleMsg
// with the module's handle as the application id. Answers the handle, or
// null with the reason in *reason when given: "cannot load module <path>:
// <the dynamic loader's text>", "module <path> has no kvrxEntryPoint", or
// "no module path given". A module already loaded (under any path naming
// the same library) answers the same handle and is sent nothing again.
void* kvrxLoadExtensionModule(const char* path, std::string* reason = nullptr);

// Sends kKvUnloadModuleMsg, forgets the module and closes the library.
// False, with nothing sent, for a handle that is not a loaded module.
bool kvrxUnloadExtensionModule(void* module);

// Sends the message to every loaded module, in load order.
void kvrxSendModuleMessage(int message);

#include <cstdint>

#include "cadhost/kv_rx.h"

// What a module registers for one of its run-time classes.
struct KvRxClassSpec {
  const KvChar* name;
  const KvChar* parent;
  int dwgVersion = 0;
  int maintenanceVersion = 0;
  int proxyFlags = 0;
  KvPseudoConstructor constructor = nullptr;
  const KvChar* dxfName = nullptr;
  const KvChar* appName = nullptr;
  KvAppNameChangeFunc appNameChange = nullptr;
  // Builds the class's properties when they are first asked for.
  KvRxMemberCollectionConstructorPtr memberBuilder = nullptr;
};

// What a module keeps of one of its classes: the descriptor, and whether
// the module made it (only a class it made is its to delete).
struct KvRxModuleClass {
  KvRxClass* stored = nullptr;
  bool made = false;
};

// The registration every module class follows: nothing when the slot holds
// the class registered under the name; the host's fatal stop ("Class
// mismatch") when another class holds the name; otherwise the class is
// registered and kept.
void kvrxRegisterModuleClass(KvRxModuleClass& slot, const KvRxClassSpec& spec);
// The kept descriptor, or the class registered under the name (then kept);
// null while the class is not registered.
KvRxClass* kvrxModuleClass(KvRxModuleClass& slot, const KvChar* name);
// Deletes the class when the module made it and it is still the one
// registered under the name; the slot is emptied either way.
void kvrxRemoveModuleClass(KvRxModuleClass& slot, const KvChar* name);

// The module side of the host's API-version handshake: the first call
// answers the module's API version, later calls a running word the host
// checks; a host value of 0 starts again. `kept` is the module's state.
std::uint32_t kvrxAnswerApiVersion(std::uint32_t hostValue, std::uint32_t apiVersion, std::uint32_t fingerprint,
                                   std::uint32_t& kept);
