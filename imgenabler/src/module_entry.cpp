// The module's entry, its service object and the start-up list.
#include <mutex>

#include "cadhost/kv_db_host.h"
#include "cadhost/kv_rx_event_reactor.h"
#include "cadhost/kv_rx_module.h"
#include "imaging/pixor_services.h"
#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_db_raster_image_def.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "imgenabler/kv_db_raster_variables.h"
#include "imgenabler/kv_pqv_module.h"
#include "image_async_loader.h"
#include "image_file_finder.h"
#include "image_value_types.h"
#include "module_classes.h"
#include "module_properties.h"
#include "module_services.h"
#include "pqv_event_reactor.h"
#include "raster_variables_shared.h"
#include "temp_image_copies.h"
#include "wipeout_application.h"

KVPQV_DEFINE_RX_MEMBERS(PQVVlmServices, kClassServices)

KvDbRasterVariables* PQVVlmServices::openRasterVariables(KvDb::OpenMode mode, KvDbDatabase* database) {
  return KvDbRasterVariables::openRasterVariables(mode, database);
}

namespace {

enum ModuleMessage : int { kLoad = 1, kUnload = 2 };

// The API version this module was built for, and a fingerprint of it that
// the handshake mixes in.
constexpr std::uint32_t kApiVersion = 0x00190001u;
constexpr std::uint32_t kFingerprint = 0x6b767176u;

// Products whose user runs the module's dialogs, and the companion that
// holds them.
constexpr int kInteractiveProducts[] = {1, 3};
constexpr const KvChar* kCompanionService = u"PQVUI_CRX";
constexpr const KvChar* kCompanionModule = u"kvPQVui.crx";
constexpr const KvChar* kModuleFile = u"imgenabler.vlm";
constexpr int kLinkerRegisterFlags = 8;

struct ModuleState {
  KvString serviceName{PQVVlmServices::serviceName()};
  PQVVlmServices service;
  bool serviceRegistered = false;
  // On the host's event object from message 1 to message 2.
  PqvEventReactor eventReactor;
};

ModuleState& state() {
  static ModuleState module;
  return module;
}

using imgenabler::dynamicLinker;
using imgenabler::serviceDictionary;

// Safe to call more than once: classes already registered are left, and
// the service is registered once.
void registerPqvClasses() {
  KvDbRasterVariables::rxInit();
  KvDbRasterImage::rxInit();
  KvDbRasterImageDef::rxInit();
  KvDbRasterImageDefReactor::rxInit();
  KvDbRasterImageDefTransReactor::rxInit();
  KvDbRasterImageDefFileAccessReactor::rxInit();
  imgenabler::attachImagePropagation();
  ImageGripAppData::rxInit();
  kvrxBuildClassHierarchy();
  ModuleState& module = state();
  if (module.serviceRegistered) return;
  PQVVlmServices::rxInit();
  kvrxBuildClassHierarchy();
  if (!module.serviceName.isEmpty() && !kvrxServiceIsRegistered(module.serviceName.text())) {
    if (KvRxDynamicLinker* linker = dynamicLinker()) linker->registerService(module.serviceName.text(), &module.service);
  }
  module.serviceRegistered = true;
}

bool isInteractiveProduct() {
  const KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  if (services == nullptr) return false;
  const int product = services->prodcode();
  for (int interactive : kInteractiveProducts) {
    if (product == interactive) return true;
  }
  return false;
}

void initialise(void* appId) {
  getNvHostImageAppServices();
  if (KvRxDynamicLinker* linker = dynamicLinker()) linker->lockApplication(appId);
  if (KvRxDynamicLinker* linker = dynamicLinker()) linker->unlockApplication(appId);
  registerPqvClasses();
  kvrxEvent()->addReactor(&state().eventReactor);
  initWipeOutApplication();
  imgenabler::startTempImageCopyService();
}

void unload() {
  using namespace imgenabler;
  termWipeOutApplication();
  kvrxEvent()->removeReactor(&state().eventReactor);
  // Workers end here, on the host's thread, never in the library's unload:
  // the copy threads are joined and the host's variables are still there
  // to let go of.
  stopImageAsyncLoader();
  stopTempImageCopyService();
  detachImagePropagation();
  for (ClassIndex index : {kClassRasterImage, kClassRasterImageDef, kClassRasterVariables, kClassRasterImageDefReactor,
                           kClassRasterImageDefTransReactor, kClassRasterImageDefFileAccessReactor,
                           kClassImageGripAppData}) {
    removeClass(index);
  }
  removePqvValueTypes();
  removeImageOverrules();
  ModuleState& module = state();
  if (module.serviceRegistered && classDescriptor(kClassServices) != nullptr && !module.serviceName.isEmpty()) {
    // Only our own object goes: a service another module registered under
    // the name stays theirs.
    KvRxDictionary* services = serviceDictionary();
    if (services != nullptr && services->at(module.serviceName.text()) == &module.service) {
      services->remove(module.serviceName.text());
    }
    removeClass(kClassServices);
  }
  module.serviceRegistered = false;
}

// The finder the file search asks, installed while the module's statics live.
KvImageFileFinder imageFileFinderInstance;

int* onceFlag(std::once_flag& flag, int& answer, void (*work)()) {
  std::call_once(flag, work);
  return &answer;
}

// The start-up list's two entries, added while the module's statics are made.
const bool startupEntriesAdded = [] {
  tesselStartupList().append({KvString(u"TesselVlmInitializers"), &tesselInitializeModule});
  tesselStartupList().append({KvString(u"TesselVlmFinalizers"), &tesselFinalizeModule});
  return true;
}();

}  // namespace

KvArray<TesselStartupEntry>& tesselStartupList() {
  static KvArray<TesselStartupEntry> list(8, 8);
  return list;
}

int* tesselInitializeModule() {
  static std::once_flag flag;
  static int answer = 0;
  return onceFlag(flag, answer, [] {
    if (KvRxDynamicLinker* linker = dynamicLinker()) {
      linker->registerModule(kLinkerRegisterFlags, PQVVlmServices::serviceName(), kModuleFile,
                             reinterpret_cast<void*>(&kvrxEntryPoint_PqvObj));
    }
    if (KvRxDynamicLinker* linker = dynamicLinker()) linker->loadModule(kModuleFile, false, false);
  });
}

int* tesselFinalizeModule() {
  static std::once_flag flag;
  static int answer = 0;
  return onceFlag(flag, answer, [] {
    if (KvRxDynamicLinker* linker = dynamicLinker()) linker->unloadModule(kModuleFile, false);
  });
}

extern "C" int kvrxEntryPoint_PqvObj(int message, void* appId) {
  if (message == kLoad) initialise(appId);
  if (message == kUnload) unload();
  return 0;
}

extern "C" int kvrxEntryPoint(int message, void* appId) {
  kvrxEntryPoint_PqvObj(message, appId);
  if (message == kLoad && isInteractiveProduct() && !kvrxServiceIsRegistered(kCompanionService)) {
    kvrxLoadModule(kCompanionModule, true, true);
  }
  return 0;
}

extern "C" std::uint32_t kvrxGetApiVersion(std::uint32_t hostValue) {
  static std::uint32_t kept = 0;
  return kvrxAnswerApiVersion(hostValue, kApiVersion, kFingerprint, kept);
}
