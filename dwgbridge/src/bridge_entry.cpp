// Load and unload of the library: host services are installed when the
// loading program has none, and only those are removed again at unload.
#include <cstdint>
#include <new>

#include "bridge_state.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_pal.h"
#include "host_app.h"

namespace dwgbridge {
namespace {

constexpr std::uint32_t kEnglishLocale = 1033;

void installOwnServices() {
  HostApp* services = new (std::nothrow) HostApp();
  if (services == nullptr || kvdbSetHostApplicationServices(services) != Kv::eOk) {
    delete services;
    LastErrorText() = u"Failed to initialise Host Services";
    SupportedEntitiesMask = 0;
    return;
  }
  InstalledHostApp = services;
  if (SupportedEntitiesMask != 0 && kvdbValidateSetup(KvLocale(kEnglishLocale)) != Kv::eOk) {
    LastErrorText() = u"Language DLL missing";
    SupportedEntitiesMask = 0;
  }
}

// Loading always succeeds: a failed set-up shows only as a mask of 0, which
// every export that does work refuses, and as the error text.
__attribute__((constructor)) void onLoad() {
  if (kvdbHostApplicationServices() == nullptr) installOwnServices();
}

__attribute__((destructor)) void onUnload() {
  kvdbCleanUp();
  if (InstalledHostApp == nullptr) return;
  // A program may have installed other services since; those stay.
  if (kvdbHostApplicationServices() == InstalledHostApp) kvdbSetHostApplicationServices(nullptr);
  delete InstalledHostApp;
  InstalledHostApp = nullptr;
}

}  // namespace
}  // namespace dwgbridge
