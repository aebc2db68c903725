// The wipeout application: what it registers with the host while the
// module is loaded, what it takes away again, and that it registers
// nothing without the image module's service.
#include <gtest/gtest.h>

#include "cadhost/kv_rx.h"
#include "cadhost/kv_rx_module.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_wipeout_variables.h"
#include "imgenabler/kv_pqv_module.h"
#include "wipeout_application.h"

namespace {

using namespace imgenabler_test;

// Finds a service by name in the system registry's service dictionary, and gives null when that
// dictionary is missing. The pointer is the registered object itself, which lets a test tell whose
// service holds a name.
KvRxService* registeredService(const KvChar* name) {
  auto* services = KvRxDictionary::cast(kvrxSysRegistry()->at(kKvRxServiceDictionary));
  return services != nullptr ? KvRxService::cast(services->at(name)) : nullptr;
}

// Answers -1 when the image service is gone, so that this differs from a service that is there
// with nobody using it, which counts 0.
int imageServiceDependents() {
  const KvRxService* service = registeredService(PQVVlmServices::serviceName());
  return service != nullptr ? service->dependencyCount() : -1;
}

struct Running {
  bool classes;
  bool service;
  int dependents;
  bool indicator;
  bool texts;
};

// Holds the whole state against one row. The trace text tells which of a test's several calls
// failed, and `classes` stands for three lookups that must agree.
void expectRunning(const Running& expected, const char* when) {
  SCOPED_TRACE(when);
  EXPECT_EQ(kvrxFindKvRxClass(u"KvDbWipeout") != nullptr, expected.classes);
  EXPECT_EQ(kvrxFindKvRxClass(u"KvDbWipeoutVariables") != nullptr, expected.classes);
  EXPECT_EQ(kvrxFindClassByDxfName(u"WIPEOUT") != nullptr, expected.classes);
  EXPECT_EQ(kvrxServiceIsRegistered(u"WipeOut"), expected.service);
  EXPECT_EQ(imageServiceDependents(), expected.dependents);
  EXPECT_EQ(fileSavingIndicator() != nullptr, expected.indicator);
  EXPECT_EQ(imgenabler::wipeoutResources() != nullptr, expected.texts);
}

TEST(WipeoutApplication, RunsFromTheModulesLoadToItsUnloadAndStartsAgain) {
  expectRunning({.classes = true, .service = true, .dependents = 1, .indicator = true, .texts = true}, "loaded");
  termWipeOutApplication();
  expectRunning({.classes = false, .service = false, .dependents = 0, .indicator = false, .texts = false}, "ended");
  ASSERT_TRUE(initWipeOutApplication());
  // The state checked next still has one dependent, so a repeated start must not count the
  // application twice.
  ASSERT_TRUE(initWipeOutApplication()) << "a second start changes nothing";
  expectRunning({.classes = true, .service = true, .dependents = 1, .indicator = true, .texts = true}, "again");
  KvString label;
  EXPECT_TRUE(imgenabler::wipeoutResources()->tryLoadString(label, 437));
  EXPECT_EQ(kvStringToUtf8(label), "Wipeout");
}

TEST(WipeoutApplication, RegistersNothingWithoutTheImageService) {
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  EXPECT_FALSE(initWipeOutApplication());
  expectRunning({.classes = false, .service = false, .dependents = -1, .indicator = false, .texts = true},
                "without the image service");
  // The texts are there even after the refused start, and this call drops them before the module
  // is loaded again.
  termWipeOutApplication();
  ModuleEnvironment::reload();
  expectRunning({.classes = true, .service = true, .dependents = 1, .indicator = true, .texts = true}, "reloaded");
}

TEST(WipeoutApplication, LeavesAWipeOutServiceOfAnotherModuleInPlace) {
  // Ends the running application first, so that its own service gives up the name.
  termWipeOutApplication();
  KvRxService theirs;
  auto* linker = KvRxDynamicLinker::cast(kvrxSysRegistry()->at(kKvRxDynamicLinker));
  ASSERT_NE(linker, nullptr);
  linker->registerService(u"WipeOut", &theirs);
  ASSERT_TRUE(initWipeOutApplication());
  EXPECT_EQ(registeredService(u"WipeOut"), &theirs);
  termWipeOutApplication();
  EXPECT_EQ(registeredService(u"WipeOut"), &theirs);
  // The service lives on this test's stack and the application leaves it registered, so it has to
  // be taken out by hand before the test returns.
  KvRxDictionary::cast(kvrxSysRegistry()->at(kKvRxServiceDictionary))->remove(u"WipeOut");
  // Leaves the application running again, as the first test expects to find it.
  ASSERT_TRUE(initWipeOutApplication());
}

}  // namespace
