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
