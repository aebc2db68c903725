// The module as the host sees it: the classes it registers when it loads
// and removes when it unloads (with the values drawings keep), its service,
// the companion module it asks for, and the start-up list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cadhost/kv_db_host.h"
#include "cadhost/kv_rx_module.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "imgenabler/kv_db_raster_variables.h"
#include "imgenabler/kv_db_wipeout_variables.h"
#include "imgenabler/kv_pqv_module.h"

namespace {

using namespace imgenabler_test;

// The tests load, unload and message the real module, then read the host's class registry, service
// dictionary and linker call log to see what changed. One table of expected classes serves as the
// yardstick: a helper walks it after a load, and the unload test walks it to see that the names
// are gone. The module and those registries are shared by the whole process, so tests that unload
// the module load it again before they end. Objects that a test puts into the registries live on
// its stack or are deleted by hand, and must be taken out first.
struct ClassRow {
  const char16_t* name;
  const char16_t* parent;
  const char16_t* dxfName;
  const char16_t* appName;
  int dwgVersion;
  int proxyFlags;
  // False means the class must have no constructor, so the check makes no object of it.
  bool concrete;
  // Last and defaulted, so that rows may leave it out; KvDbWipeout alone sets it, to 377.
  int maintenanceVersion = 0;
};

// The application names are compared character by character, so their quotes and runs of spaces
// are part of what must be registered.
const ClassRow kClassRows[] = {
    {u"KvDbRasterImage", u"KvDbImage", u"IMAGE", u"PQV", 20, 0x87F, true},
    {u"KvDbRasterImageDef", u"KvDbObject", u"IMAGEDEF", u"PQV", 20, 0, true},
    {u"KvDbRasterImageDefReactor", u"KvDbObject", u"IMAGEDEF_REACTOR", u"PQV", 20, 1, true},
    {u"KvDbRasterVariables", u"KvDbObject", u"RASTERVARIABLES", u"PQV", 20, 0, true},
    {u"KvDbRasterImageDefTransReactor", u"KvDbObjectReactor", u"", u"", 0, 0, false},
    {u"KvDbRasterImageDefFileAccessReactor", u"KvDbObjectReactor", u"", u"", 0, 0, false},
    {u"KvDbWipeoutVariables", u"KvDbObject", u"WIPEOUTVARIABLES",
     u"\"WipeOut|Product Desc:     WipeOut Vlm Application|Company:          Norvane, Inc.|WEB Address:      \"", 25, 0,
     true},
    {u"KvDbWipeout", u"KvDbRasterImage", u"WIPEOUT",
     u"WipeOut|Product Desc: Object Enabler for WipeOut entity | Company: Norvane, Inc. | WEB Address: ", 33, 0x87F,
     true, 377},
    {u"ImageGripAppData", u"KvRxObject", u"", u"", 0, 0, true},
    {u"PQVVlmServices", u"KvRxService", u"", u"", 0, 0, false},
};

// EXPECT_EQ on two char16_t pointers would compare addresses; as UTF-8 strings the texts are
// compared and a failure prints them readably.
std::string utf8(const char16_t* text) { return kvStringToUtf8(text); }

// A failed ASSERT leaves this function but not the calling test, so the rows after it go unchecked
// while the test runs on, marked as failed.
void expectRegistered() {
  for (const ClassRow& row : kClassRows) {
    SCOPED_TRACE(utf8(row.name));
    KvRxClass* cls = kvrxFindKvRxClass(row.name);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(utf8(cls->parentName()), utf8(row.parent));
    // The parent's name can be right while the link to the parent class is still unset, so the
    // pointer is checked as well.
    ASSERT_NE(cls->myParent(), nullptr) << "the hierarchy is built";
    EXPECT_EQ(utf8(cls->dxfName()), utf8(row.dxfName));
    EXPECT_EQ(utf8(cls->appName()), utf8(row.appName));
    EXPECT_EQ(cls->dwgVersion(), row.dwgVersion);
    EXPECT_EQ(cls->maintenanceVersion(), row.maintenanceVersion);
    EXPECT_EQ(cls->proxyFlags(), row.proxyFlags);
    EXPECT_EQ(cls->constructor() != nullptr, row.concrete);
    // Both lookups must lead to the same class object: IMAGE, for example, must give the one found
    // as KvDbRasterImage.
    if (row.dxfName[0] != 0) {
      EXPECT_EQ(kvrxFindClassByDxfName(row.dxfName), cls);
    }
    if (!row.concrete) continue;
    KvRxObject* made = cls->create();
    ASSERT_NE(made, nullptr);
    // Asking the new object for its class catches a constructor that makes an object of some other
    // class.
    EXPECT_EQ(made->isA(), cls);
    delete made;
  }
}

// The dictionary is looked up afresh on each call, and callers use the result without a null
// check.
KvRxDictionary* services() { return KvRxDictionary::cast(kvrxSysRegistry()->at(kKvRxServiceDictionary)); }

TEST(ImageModuleClasses, LoadingRegistersTheClassesWithTheValuesDrawingsKeep) {
  expectRegistered();
  EXPECT_TRUE(kvrxServiceIsRegistered(u"PQV"));
  EXPECT_NE(PQVVlmServices::cast(services()->at(u"PQV")), nullptr);
}

TEST(ImageModuleClasses, UnloadingRemovesThemAllAndLoadingAgainBringsThemBack) {
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  for (const ClassRow& row : kClassRows) EXPECT_EQ(kvrxFindKvRxClass(row.name), nullptr) << utf8(row.name);
  EXPECT_EQ(kvrxFindClassByDxfName(u"IMAGE"), nullptr);
  EXPECT_FALSE(kvrxServiceIsRegistered(u"PQV"));
  EXPECT_EQ(fileSavingIndicator(), nullptr) << "the host's events no longer reach the module";
  ModuleEnvironment::reload();
  expectRegistered();
  EXPECT_TRUE(kvrxServiceIsRegistered(u"PQV"));
  EXPECT_NE(fileSavingIndicator(), nullptr);
}

TEST(ImageModuleClasses, TheWipeoutVariablesNameTheDeploymentsWebAddress) {
  testkit::TempDir folder;
  const std::filesystem::path deployment =
      folder.WriteFile("deployment.json", R"({"maker": {"webAddress": "https://maker.example/objects"}})");
  // The web address is picked up while the module loads, so the module has to be out before the
  // variable is set and come in again after it.
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  ::setenv("NORVANE_DEPLOYMENT", deployment.c_str(), 1);
  ModuleEnvironment::reload();
  ::unsetenv("NORVANE_DEPLOYMENT");
  const KvRxClass* cls = kvrxFindKvRxClass(u"KvDbWipeoutVariables");
  ASSERT_NE(cls, nullptr);
  // The variable is already unset here, so the address can only come from the name stored during
  // the load.
  EXPECT_EQ(kvStringToUtf8(cls->appName()),
            "\"WipeOut|Product Desc:     WipeOut Vlm Application|Company:          Norvane, Inc.|"
            "WEB Address:      https://maker.example/objects\"");
  // Another round without the variable brings back the table's values for the tests that follow.
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  ModuleEnvironment::reload();
  expectRegistered();
}

TEST(ImageModuleClasses, ASecondLoadMessageChangesNothing) {
  // Pointers taken before the message must still match after it, which shows that neither the
  // class nor the service was made anew.
  KvRxClass* before = KvDbRasterImage::desc();
  KvRxObject* service = services()->at(u"PQV");
  EXPECT_EQ(kvrxEntryPoint(1, ModuleEnvironment::module()), 0);
  EXPECT_EQ(KvDbRasterImage::desc(), before);
  EXPECT_EQ(services()->at(u"PQV"), service);
  expectRegistered();
}

TEST(ImageModuleClasses, ARegisteredClassOfAnotherModuleUnderOurNameStopsTheHost) {
  KvRxClass* ours = KvDbRasterVariables::desc();
  ASSERT_NE(ours, nullptr);
  // Our class goes first to free its name for the foreign one.
  deleteKvRxClass(ours);
  // Allocated first to take up the memory just freed; otherwise the foreign class could land on
  // the old class's address and pass for it.
  KvRxClass* spacer = newKvRxClass(u"SomeoneElsesSpacer", u"KvRxObject");
  KvRxClass* foreign = newKvRxClass(u"KvDbRasterVariables", u"KvDbObject");
  ASSERT_NE(foreign, ours);
  // The death test runs the call in a child process, so the abort does not end the test run.
  EXPECT_DEATH(KvDbRasterVariables::rxInit(), "Class mismatch");
  deleteKvRxClass(foreign);
  deleteKvRxClass(spacer);
}

TEST(ImageModuleClasses, UnloadingLeavesAClassAnotherModuleMadeUnderOneOfItsNames) {
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  // Made while the module is out, so that the module finds the name taken when it loads.
  KvRxClass* foreign = newKvRxClass(u"ImageGripAppData", u"KvRxObject");
  ModuleEnvironment::reload();
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  EXPECT_EQ(kvrxFindKvRxClass(u"ImageGripAppData"), foreign) << "not the module's to delete";
  deleteKvRxClass(foreign);
  ModuleEnvironment::reload();
  expectRegistered();
}

class ForeignService : public KvRxService {};

TEST(ImageModuleService, AServiceOfAnotherModuleUnderTheNameIsNeitherReplacedNorRemoved) {
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  ForeignService foreign;
  // The dictionary gets the address of a stack object, so the entry has to be removed before the
  // test returns.
  services()->atPut(u"PQV", &foreign);
  ModuleEnvironment::reload();
  EXPECT_EQ(services()->at(u"PQV"), &foreign);
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  EXPECT_EQ(services()->at(u"PQV"), &foreign) << "only the module's own object leaves with it";
  services()->remove(u"PQV");
  ModuleEnvironment::reload();
  EXPECT_NE(PQVVlmServices::cast(services()->at(u"PQV")), nullptr);
}

class ProductServices : public KvDbHostApplicationServices {
 public:
  explicit ProductServices(int product) : product_(product) {}
  int prodcode() const override { return product_; }

 private:
  int product_;
};

struct CompanionCase {
  const char* name;
  int product;
  bool companionRegistered;
  bool loaded;
};

// Without this, GoogleTest would print the row as raw bytes in its messages.
void PrintTo(const CompanionCase& row, std::ostream* out) { *out << row.name; }

class CompanionModule : public ::testing::TestWithParam<CompanionCase> {};

INSTANTIATE_TEST_SUITE_P(Products, CompanionModule,
                         ::testing::Values(CompanionCase{"Product1", 1, false, true},
                                           CompanionCase{"Product3", 3, false, true},
                                           CompanionCase{"Product2", 2, false, false},
                                           CompanionCase{"Product4", 4, false, false},
                                           CompanionCase{"Product1WithTheCompanionThere", 1, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Products 1 and 3 lead to a request, 2 and 4 do not. The last row is product 1 again with the
// companion's service already there, which alone must stop the request.
TEST_P(CompanionModule, IsAskedForOnlyByInteractiveProductsThatLackIt) {
  ProductServices host(GetParam().product);
  kvdbSetHostApplicationServices(&host);
  KvRxService companion;
  if (GetParam().companionRegistered) services()->atPut(u"PQVUI_CRX", &companion);
  KvRxDynamicLinker* linker = KvRxDynamicLinker::cast(kvrxSysRegistry()->at(kKvRxDynamicLinker));
  // The linker's log keeps growing across tests, so only the calls added after this count are
  // examined.
  const std::size_t before = linker->calls().size();
  EXPECT_EQ(kvrxEntryPoint(1, ModuleEnvironment::module()), 0);
  const std::vector<std::string> calls(linker->calls().begin() + static_cast<std::ptrdiff_t>(before),
                                       linker->calls().end());
  const bool asked = std::find(calls.begin(), calls.end(), "loadModule kvPQVui.crx 1 1") != calls.end();
  EXPECT_EQ(asked, GetParam().loaded);
  // Both the companion and the host services live on this stack frame, so the host must forget
  // them before it ends.
  services()->remove(u"PQVUI_CRX");
  kvdbSetHostApplicationServices(nullptr);
}

TEST(ImageModuleStartup, TheListHoldsTheTwoEntriesAndEachCallbackWorksOnce) {
  const KvArray<TesselStartupEntry>& list = tesselStartupList();
  ASSERT_EQ(list.length(), 2);
  EXPECT_EQ(utf8(list[0].name.text()), "TesselVlmInitializers");
  EXPECT_EQ(list[0].function, &tesselInitializeModule);
  EXPECT_EQ(utf8(list[1].name.text()), "TesselVlmFinalizers");
  EXPECT_EQ(list[1].function, &tesselFinalizeModule);
  KvRxDynamicLinker* linker = KvRxDynamicLinker::cast(kvrxSysRegistry()->at(kKvRxDynamicLinker));
  const std::size_t before = linker->calls().size();
  int* first = tesselInitializeModule();
  EXPECT_EQ(tesselInitializeModule(), first);
  tesselFinalizeModule();
  tesselFinalizeModule();
  const std::vector<std::string> calls(linker->calls().begin() + static_cast<std::ptrdiff_t>(before),
                                       linker->calls().end());
  // Four callback calls leave three log entries: the first start registers and loads, the first
  // finish unloads, and the repeats add nothing.
  ASSERT_EQ(calls.size(), 3u);
  // Finding the text at position 0 is a prefix test; what follows it in the entry is not compared.
  EXPECT_EQ(calls[0].rfind("registerModule 8 PQV imgenabler.vlm", 0), 0u) << calls[0];
  EXPECT_EQ(calls[1], "loadModule imgenabler.vlm 0 0");
  EXPECT_EQ(calls[2], "unloadModule imgenabler.vlm 0");
}

TEST(ImageModuleClasses, CastsFollowTheClassTree) {
  EXPECT_EQ(KvDbRasterImageDef::cast(nullptr), nullptr);
  EXPECT_EQ(KvDbRasterImageDefCast(nullptr), nullptr);
  KvDbRasterImage image;
  EXPECT_EQ(KvDbRasterImage::cast(&image), &image);
  EXPECT_EQ(KvDbImage::cast(&image), &image);
  // The definition class is not an ancestor of the image class, so this cast gives null, while
  // casts to the image's own class and its parent give the same object.
  EXPECT_EQ(KvDbRasterImageDef::cast(&image), nullptr);
  KvDbRasterImageDef definition;
  EXPECT_EQ(KvDbRasterImageDefCast(&definition), &definition);
  EXPECT_EQ(utf8(KvDbRasterImageDef::dictionaryName()), "KVAD_IMAGE_DICT");
  EXPECT_EQ(KvDbRasterImageDefReactor::classVersion(), 2);
}

// The answer depends on the position in the sequence: after a zero, the first value yields the
// version and the second a mixed number. Repeating the sequence must repeat both answers, and the
// closing zero leaves the state reset.
TEST(ImageModuleHandshake, TheFirstCallAnswersTheVersionAndZeroStartsAgain) {
  EXPECT_EQ(kvrxGetApiVersion(0), 0u);
  const std::uint32_t version = kvrxGetApiVersion(0x1234u);
  const std::uint32_t mixed = kvrxGetApiVersion(0x5678u);
  EXPECT_NE(mixed, version);
  EXPECT_EQ(kvrxGetApiVersion(0), 0u);
  EXPECT_EQ(kvrxGetApiVersion(0x1234u), version);
  EXPECT_EQ(kvrxGetApiVersion(0x5678u), mixed);
  kvrxGetApiVersion(0);
}

}  // namespace
