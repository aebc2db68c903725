#include "brep_data_internal.h"
#include "brepwalk/kv_br_module.h"
#include "cadhost/kv_db_modeler.h"
#include "cadhost/kv_rx.h"
#include "cadhost/kv_rx_module.h"
#include "module_classes.h"

namespace {

enum ModuleMessage : int { kLoad = 1, kUnload = 2, kDrawingGone = 3, kDrawingCachesAnew = 4 };

// The API version this module was built for, and a fingerprint of it that
// the handshake mixes in; the host checks the words it gets back.
constexpr std::uint32_t kApiVersion = 0x00190001u;
constexpr std::uint32_t kFingerprint = 0x6b766272u;

void load(void* appId) {
  kvdbModelerStart();
  brepwalk::registerAllClasses();
  kvrxBuildClassHierarchy();
  brepwalk::resetDrawingCaches();
  KvRxDynamicLinker* linker = KvRxDynamicLinker::cast(kvrxSysRegistry()->at(kKvRxDynamicLinker));
  if (linker == nullptr) return;
  linker->lockApplication(appId);
  linker->unlockApplication(appId);
}

void unload() {
  brepwalk::dropDrawingCaches();
  brepwalk::removeAllClasses();
  kvdbModelerEnd();
}

}  // namespace

extern "C" int kvrxEntryPoint(int message, void* appId) {
  switch (message) {
    case kLoad: load(appId); break;
    case kUnload: unload(); break;
    case kDrawingGone:
    case kDrawingCachesAnew: brepwalk::resetDrawingCaches(); break;
    default: break;
  }
  return 0;
}

extern "C" std::uint32_t kvrxGetApiVersion(std::uint32_t hostValue) {
  static std::uint32_t kept = 0;
  return kvrxAnswerApiVersion(hostValue, kApiVersion, kFingerprint, kept);
}
