#include "brep_module.h"

#include <dlfcn.h>

#include "brepwalk/kv_br_module.h"
#include "cadhost/kv_rx_module.h"

namespace dwgbridge {
namespace {

void* LoadedBrepModule = nullptr;

}  // namespace

bool ensureBrepModule() {
  if (LoadedBrepModule != nullptr) return true;
  Dl_info linked{};
  if (dladdr(reinterpret_cast<void*>(&kvrxEntryPoint), &linked) == 0 || linked.dli_fname == nullptr) return false;
  LoadedBrepModule = kvrxLoadExtensionModule(linked.dli_fname);
  return LoadedBrepModule != nullptr;
}

}  // namespace dwgbridge
