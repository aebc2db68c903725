/*
 * Brings the wipeout classes, texts and service up and down around one static record of what this
 * application holds. Starting tests that record and the host's registries before each step, so a
 * repeated call adds nothing twice. Ending reads the same record to give back only what was taken,
 * and clears it so that a later start begins afresh.
 */
#include "wipeout_application.h"

#include <memory>

#include "imgenabler/kv_db_wipeout.h"
#include "imgenabler/kv_db_wipeout_variables.h"
#include "imgenabler/kv_pqv_module.h"
#include "module_classes.h"
#include "module_services.h"
#include "wipeout_shared_definition.h"

namespace {

constexpr const KvChar* kWipeoutService = u"WipeOut";

// The wipeout's texts: listing labels and the class's localized name. They
// are labels, printed as values, never formats.
using imgenabler::kBoundaryVertex;
using imgenabler::kBoundaryVertexCount;
using imgenabler::kWipeoutClassName;

const std::vector<std::pair<unsigned, const KvChar*>>& wipeoutTexts() {
  static const std::vector<std::pair<unsigned, const KvChar*>> texts = {
      {kBoundaryVertexCount, u"Boundary vertices"},
      {kBoundaryVertex, u"Boundary vertex"},
      {kWipeoutClassName, u"Wipeout"},
  };
  return texts;
}

struct WipeoutApplication {
  std::unique_ptr<KvRxResourceInstance> texts;
  // Registered by us; null when another module holds the name.
  std::unique_ptr<KvRxService> service;
  // Counted in on the image module's service until the application ends.
  bool dependsOnImageService = false;
};

WipeoutApplication& application() {
  static WipeoutApplication running;
  return running;
}

KvRxService* imageService() {
  KvRxDictionary* services = imgenabler::serviceDictionary();
  return services != nullptr ? KvRxService::cast(services->at(PQVVlmServices::serviceName())) : nullptr;
}

}  // namespace

bool initWipeOutApplication() {
  WipeoutApplication& app = application();
  // Loaded before the service check, so the texts stay available through wipeoutResources even
  // when the start answers false.
  if (app.texts == nullptr) app.texts = std::make_unique<KvRxResourceInstance>(wipeoutTexts());
  if (!imgenabler::isImageServiceRegistered()) return false;
  // The flag keeps the count at one per application however often this runs; it stays false when
  // the lookup finds no service, so a later call tries again.
  if (!app.dependsOnImageService) {
    if (KvRxService* service = imageService()) {
      service->addDependency();
      app.dependsOnImageService = true;
    }
  }
  if (!kvrxServiceIsRegistered(kWipeoutService)) {
    if (KvRxDynamicLinker* linker = imgenabler::dynamicLinker()) {
      app.service = std::make_unique<KvRxService>();
      // The linker is handed a raw pointer while the application keeps ownership, so the entry
      // must leave the dictionary before the object is destroyed.
      linker->registerService(kWipeoutService, app.service.get());
    }
  }
  KvDbWipeout::rxInit();
  KvDbWipeoutVariables::rxInit();
  // Runs after both rxInit calls so that the hierarchy takes in both classes.
  kvrxBuildClassHierarchy();
  if (fileSavingIndicator() == nullptr) addFileSavingIndicator();
  return true;
}

void termWipeOutApplication() {
  WipeoutApplication& app = application();
  removeFileSavingIndicator();
  // The definition all wipeouts share goes with the application.
  imgenabler::deleteWipeoutImageDefinition();
  imgenabler::removeClass(imgenabler::kClassWipeout);
  imgenabler::removeClass(imgenabler::kClassWipeoutVariables);
  if (app.dependsOnImageService) {
    // Looked up anew, since the service may have left the dictionary meanwhile; the flag is
    // cleared either way.
    if (KvRxService* service = imageService()) service->removeDependency();
    app.dependsOnImageService = false;
  }
  if (app.service != nullptr) {
    KvRxDictionary* services = imgenabler::serviceDictionary();
    // Comparing the pointers, not just the name, spares an entry that another module has put
    // there.
    if (services != nullptr && services->at(kWipeoutService) == app.service.get()) services->remove(kWipeoutService);
    app.service.reset();
  }
  app.texts.reset();
}

namespace imgenabler {

const KvRxResourceInstance* wipeoutResources() { return application().texts.get(); }

}  // namespace imgenabler
