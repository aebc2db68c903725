#include "cadhost/kv_rx.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_rx_value.h"

// A class of a module, registered at run time by the tests.
class TestWidget : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(TestWidget);
};

class TestGadget : public TestWidget {
 public:
  KVRX_DECLARE_MEMBERS(TestGadget);
};

KVRX_DEFINE_MEMBERS(TestWidget, KvRxObject, []() -> KvRxObject* { return new TestWidget(); }, u"TESTWIDGET")
KVRX_DEFINE_MEMBERS(TestGadget, TestWidget, []() -> KvRxObject* { return new TestGadget(); }, nullptr)

namespace {

struct Abort {
  std::u16string message;
};

std::vector<std::u16string> hookMessages;

[[noreturn]] void throwingHook(const KvChar* message) {
  hookMessages.emplace_back(message);
  throw Abort{message};
}

void recordingHook(const KvChar* message) { hookMessages.emplace_back(message); }

class Extension : public KvRxObject {};

TEST(KvErrorStatus, EveryStatusHasItsOwnText) {
  std::set<std::u16string> texts;
  const std::u16string unknown = Kv::errorStatusText(static_cast<Kv::ErrorStatus>(-1));
  std::vector<int> statuses;
  for (int status = Kv::eOk; status <= Kv::eNoThumbnail; ++status) statuses.push_back(status);
  // The statuses images answer keep the numbers callers of images know.
  for (int status : {Kv::eFileNotUsable, Kv::eAlreadyOpenForEdit, Kv::eVetoed, Kv::eDictionaryBusy, Kv::eMakeMeProxy}) {
    statuses.push_back(status);
  }
  for (int status : statuses) {
    const std::u16string text = Kv::errorStatusText(static_cast<Kv::ErrorStatus>(status));
    EXPECT_NE(text, unknown) << status;
    EXPECT_TRUE(texts.insert(text).second) << status;
  }
  for (int outside : {Kv::eNoThumbnail + 1, 71, 302}) {
    EXPECT_EQ(std::u16string(Kv::errorStatusText(static_cast<Kv::ErrorStatus>(outside))), unknown) << outside;
  }
}

TEST(KvRxRegistry, HoldsTheClassAndServiceDictionariesAndTheDynamicLinker) {
  KvRxDictionary* registry = kvrxSysRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry, kvrxSysRegistry());
  EXPECT_NE(KvRxDictionary::cast(registry->at(kKvRxClassDictionary)), nullptr);
  EXPECT_NE(KvRxDictionary::cast(registry->at(kKvRxServiceDictionary)), nullptr);
  EXPECT_NE(KvRxDynamicLinker::cast(registry->at(kKvRxDynamicLinker)), nullptr);
  EXPECT_EQ(KvRxDynamicLinker::cast(registry->at(kKvRxClassDictionary)), nullptr);

  auto* classes = KvRxDictionary::cast(registry->at(kKvRxClassDictionary));
  for (const KvChar* name :
       {u"KvRxObject", u"KvRxClass", u"KvRxDictionary", u"KvRxService", u"KvRxDynamicLinker", u"KvRxValueType"}) {
    KvRxClass* cls = kvrxFindKvRxClass(name);
    ASSERT_NE(cls, nullptr) << kvStringToUtf8(name);
    EXPECT_EQ(classes->at(name), cls) << kvStringToUtf8(name);
    EXPECT_TRUE(cls->isDerivedFrom(KvRxObject::desc())) << kvStringToUtf8(name);
    EXPECT_EQ(cls->isA(), KvRxClass::desc()) << kvStringToUtf8(name);
  }
  EXPECT_EQ(KvRxObject::desc()->myParent(), nullptr);
}

TEST(KvRxRegistry, RegistersTheHostsDatabaseClassesWithTheirDxfNames) {
  KvRxClass* line = kvrxFindKvRxClass(u"KvDbLine");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(kvrxFindClassByDxfName(u"LINE"), line);
  EXPECT_TRUE(line->isDerivedFrom(kvrxFindKvRxClass(u"KvDbObject")));
}

TEST(KvRxClasses, RegisterFindCreateAndRefuseASecondRegistration) {
  TestWidget::rxInit();
  KvRxClass* widget = TestWidget::desc();
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(KvString(widget->name()), u"TestWidget");
  EXPECT_EQ(KvString(widget->parentName()), u"KvRxObject");
  EXPECT_EQ(KvString(widget->dxfName()), u"TESTWIDGET");
  EXPECT_EQ(kvrxFindClassByDxfName(u"TESTWIDGET"), widget);
  EXPECT_EQ(kvrxFindClassByDxfName(u"testwidget"), nullptr);
  EXPECT_EQ(widget->myParent(), KvRxObject::desc());

  KvRxClass* again = newKvRxClass(u"TestWidget", u"KvRxDictionary", 7, nullptr, u"OTHER", nullptr);
  EXPECT_EQ(again, widget);
  EXPECT_EQ(KvString(widget->parentName()), u"KvRxObject");
  EXPECT_EQ(kvrxFindClassByDxfName(u"OTHER"), nullptr);

  KvRxObject* made = widget->create();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->isA(), widget);
  EXPECT_NE(TestWidget::cast(made), nullptr);
  EXPECT_EQ(TestGadget::cast(made), nullptr);
  EXPECT_EQ(KvRxDictionary::cast(made), nullptr);
  delete made;

  KvRxClass* abstract = newKvRxClass(u"TestAbstract", u"KvRxObject");
  EXPECT_EQ(abstract->create(), nullptr);
  EXPECT_EQ(newKvRxClass(nullptr, u"KvRxObject"), nullptr);
  EXPECT_EQ(kvrxFindKvRxClass(nullptr), nullptr);
  EXPECT_EQ(kvrxFindKvRxClass(u"NoSuchClass"), nullptr);
}

TEST(KvRxClasses, FullFormKeepsEveryRegistrationValue) {
  auto changeName = [](const KvRxClass*, KvString&, int) {};
  KvRxClass* cls = newKvRxClass(u"TestImage", u"KvRxObject", 20, 3, 0x87F, nullptr, u"TESTIMAGE", u"PQV", changeName);
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->dwgVersion(), 20);
  EXPECT_EQ(cls->maintenanceVersion(), 3);
  EXPECT_EQ(cls->proxyFlags(), 0x87F);
  EXPECT_EQ(KvString(cls->appName()), u"PQV");
  EXPECT_NE(cls->appNameCallback(), nullptr);
  EXPECT_EQ(kvrxFindClassByDxfName(u"TESTIMAGE"), cls);
}

TEST(KvRxClasses, ParentsLinkOnceTheHierarchyIsBuilt) {
  KvRxClass* child = newKvRxClass(u"TestLateChild", u"TestLateParent");
  EXPECT_EQ(child->myParent(), nullptr);
  KvRxClass* parent = newKvRxClass(u"TestLateParent", u"KvRxObject");
  EXPECT_EQ(child->myParent(), nullptr);
  kvrxBuildClassHierarchy();
  EXPECT_EQ(child->myParent(), parent);
  EXPECT_TRUE(child->isDerivedFrom(parent));
  EXPECT_TRUE(child->isDerivedFrom(KvRxObject::desc()));
  EXPECT_FALSE(parent->isDerivedFrom(child));
  EXPECT_FALSE(child->isDerivedFrom(nullptr));
}

TEST(KvRxClasses, DeletingAClassRemovesItAndOrphansItsChildren) {
  KvRxClass* parent = newKvRxClass(u"TestDoomed", u"KvRxObject", 0, nullptr, u"TESTDOOMED");
  KvRxClass* child = newKvRxClass(u"TestDoomedChild", u"TestDoomed");
  ASSERT_EQ(child->myParent(), parent);

  deleteKvRxClass(parent);
  EXPECT_EQ(kvrxFindKvRxClass(u"TestDoomed"), nullptr);
  EXPECT_EQ(kvrxFindClassByDxfName(u"TESTDOOMED"), nullptr);
  EXPECT_EQ(child->myParent(), nullptr);
  EXPECT_FALSE(child->isDerivedFrom(KvRxObject::desc()));

  KvRxClass* renewed = newKvRxClass(u"TestDoomed", u"KvRxObject", 0, nullptr, u"TESTDOOMED");
  EXPECT_EQ(child->myParent(), nullptr);
  kvrxBuildClassHierarchy();
  EXPECT_EQ(child->myParent(), renewed);
  EXPECT_EQ(kvrxFindClassByDxfName(u"TESTDOOMED"), renewed);
  deleteKvRxClass(nullptr);
}

// A module that is unloaded deletes its classes and registers them again
// when it is loaded again; its cached descriptors must follow.
TEST(KvRxClasses, CachedDescriptorsFollowAClassDeletedAndRegisteredAgain) {
  TestWidget::rxInit();
  KvRxClass* first = TestWidget::desc();
  ASSERT_NE(first, nullptr);
  deleteKvRxClass(first);
  EXPECT_EQ(TestWidget::desc(), nullptr);

  TestWidget::rxInit();
  kvrxBuildClassHierarchy();
  KvRxClass* second = kvrxFindKvRxClass(u"TestWidget");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(TestWidget::desc(), second);
  TestWidget widget;
  EXPECT_EQ(widget.isA(), second);
  EXPECT_EQ(TestWidget::cast(&widget), &widget);
}

TEST(KvRxClasses, ADxfNameStaysWithItsFirstClassAndPassesOnWhenItGoes) {
  KvRxClass* first = newKvRxClass(u"TestFirstShape", u"KvRxObject", 0, nullptr, u"TESTSHAPE");
  KvRxClass* second = newKvRxClass(u"TestSecondShape", u"KvRxObject", 0, nullptr, u"TESTSHAPE");
  EXPECT_EQ(kvrxFindClassByDxfName(u"TESTSHAPE"), first);
  deleteKvRxClass(first);
  EXPECT_EQ(kvrxFindClassByDxfName(u"TESTSHAPE"), second);
  deleteKvRxClass(second);
  EXPECT_EQ(kvrxFindClassByDxfName(u"TESTSHAPE"), nullptr);
}

TEST(KvRxProtocolExtensions, AreFoundOnTheClassOrItsParents) {
  TestWidget::rxInit();
  TestGadget::rxInit();
  KvRxClass* protocol = newKvRxClass(u"TestProtocol", u"KvRxObject");
  Extension onWidget;
  Extension onGadget;

  EXPECT_EQ(TestWidget::desc()->addX(protocol, &onWidget), nullptr);
  TestGadget gadget;
  EXPECT_EQ(gadget.queryX(protocol), &onWidget);
  EXPECT_EQ(TestGadget::desc()->getX(protocol), nullptr);

  EXPECT_EQ(TestGadget::desc()->addX(protocol, &onGadget), nullptr);
  EXPECT_EQ(gadget.x(protocol), &onGadget);
  EXPECT_EQ(TestWidget().queryX(protocol), &onWidget);

  Extension replacement;
  EXPECT_EQ(TestGadget::desc()->addX(protocol, &replacement), &onGadget);
  EXPECT_EQ(TestGadget::desc()->delX(protocol), &replacement);
  EXPECT_EQ(TestGadget::desc()->delX(protocol), nullptr);
  EXPECT_EQ(gadget.queryX(protocol), &onWidget);
  EXPECT_EQ(TestWidget::desc()->delX(protocol), &onWidget);
  EXPECT_EQ(gadget.queryX(protocol), nullptr);
  EXPECT_EQ(gadget.queryX(nullptr), nullptr);
}

TEST(KvRxObjects, DefaultsCompareByIdentity) {
  KvRxDictionary first;
  KvRxDictionary second;
  EXPECT_TRUE(first.isEqualTo(&first));
  EXPECT_FALSE(first.isEqualTo(&second));
  EXPECT_EQ(first.comparedTo(&first), 0);
  EXPECT_EQ(first.comparedTo(&second), -second.comparedTo(&first));
  EXPECT_NE(first.comparedTo(&second), 0);
  EXPECT_EQ(first.clone(), nullptr);
  EXPECT_EQ(first.copyFrom(&second), Kv::eNotApplicable);
  EXPECT_TRUE(first.isKindOf(KvRxObject::desc()));
  EXPECT_FALSE(first.isKindOf(KvRxService::desc()));
  EXPECT_FALSE(first.isKindOf(nullptr));
}

TEST(KvRxDictionaries, PutReplaceAndRemoveEntries) {
  KvRxDictionary dictionary;
  KvRxDictionary a;
  KvRxDictionary b;
  EXPECT_EQ(dictionary.atPut(u"key", &a), nullptr);
  EXPECT_EQ(dictionary.at(u"key"), &a);
  EXPECT_EQ(dictionary.at(u"KEY"), nullptr);
  EXPECT_EQ(dictionary.atPut(u"key", &b), &a);
  EXPECT_EQ(dictionary.numEntries(), 1u);
  EXPECT_TRUE(dictionary.has(u"key"));
  EXPECT_EQ(dictionary.remove(u"key"), &b);
  EXPECT_EQ(dictionary.remove(u"key"), nullptr);
  EXPECT_FALSE(dictionary.has(u"key"));
  EXPECT_EQ(dictionary.at(nullptr), nullptr);
  EXPECT_EQ(dictionary.numEntries(), 0u);
}

TEST(KvRxValueTypes, MayShareTheClassDictionaryWithoutPassingForClasses) {
  KvRxValueType units(u"TestUnits", 4);
  EXPECT_EQ(KvRxValueType::cast(&units), &units);
  auto* classes = KvRxDictionary::cast(kvrxSysRegistry()->at(kKvRxClassDictionary));
  classes->atPut(units.name(), &units);
  EXPECT_EQ(kvrxFindKvRxClass(u"TestUnits"), nullptr);
  kvrxBuildClassHierarchy();
  EXPECT_EQ(classes->remove(units.name()), &units);
}

TEST(KvRxAbort, CallsTheHookWithTheMessage) {
  EXPECT_EQ(kvrxSetAbortHook(throwingHook), nullptr);
  try {
    kvrx_abort(u"Class mismatch");
    FAIL() << "kvrx_abort returned";
  } catch (const Abort& abort) {
    EXPECT_EQ(abort.message, u"Class mismatch");
  }
  EXPECT_EQ(hookMessages, std::vector<std::u16string>{u"Class mismatch"});
  EXPECT_EQ(kvrxSetAbortHook(nullptr), throwingHook);
}

TEST(KvRxAbortDeathTest, EndsTheProcessWhenTheHookReturnsOrWithoutAHook) {
  EXPECT_DEATH(kvrx_abort(u"Class mismatch"), "Class mismatch");
  EXPECT_DEATH(
      {
        kvrxSetAbortHook(recordingHook);
        kvrx_abort(u"stop");
      },
      "");
}

TEST(KvRxDynamicLinker, RecordsEveryCallAndRegistersServices) {
  KvRxDynamicLinker* linker = KvRxDynamicLinker::cast(kvrxSysRegistry()->at(kKvRxDynamicLinker));
  ASSERT_NE(linker, nullptr);
  int module = 0;
  void* appId = reinterpret_cast<void*>(0x1234);
  KvRxService service;

  EXPECT_TRUE(linker->lockApplication(appId));
  EXPECT_TRUE(linker->unlockApplication(appId));
  EXPECT_TRUE(linker->registerModule(8, u"PQV", u"imgenabler.vlm", &module));
  EXPECT_FALSE(kvrxServiceIsRegistered(u"PQV"));
  EXPECT_EQ(linker->registerService(u"PQV", &service), nullptr);
  EXPECT_TRUE(kvrxServiceIsRegistered(u"PQV"));
  EXPECT_FALSE(kvrxServiceIsRegistered(u"PQVUI_CRX"));
  EXPECT_FALSE(kvrxServiceIsRegistered(nullptr));
  EXPECT_TRUE(kvrxLoadModule(u"kvPQVui.crx", true, true));
  linker->setLoadResult(false);
  EXPECT_FALSE(linker->loadModule(u"imgenabler.vlm", false));
  EXPECT_FALSE(linker->unloadModule(u"imgenabler.vlm", false));

  const std::vector<std::string> expected = {
      "lockApplication 0x1234",
      "unlockApplication 0x1234",
      "registerModule 8 PQV imgenabler.vlm",
      "registerService PQV",
      "loadModule kvPQVui.crx 1 1",
      "loadModule imgenabler.vlm 0 0",
      "unloadModule imgenabler.vlm 0",
  };
  EXPECT_EQ(linker->calls(), expected);

  auto* services = KvRxDictionary::cast(kvrxSysRegistry()->at(kKvRxServiceDictionary));
  EXPECT_EQ(services->at(u"PQV"), &service);
  KvRxService other;
  EXPECT_EQ(linker->registerService(u"PQV", &other), &service);
  EXPECT_EQ(services->remove(u"PQV"), &other);
}

}  // namespace

TEST(KvRxServices, CountTheirDependentsAndNeverGoBelowNone) {
  KvRxService service;
  EXPECT_TRUE(service.unloadable());
  service.addDependency();
  service.addDependency();
  service.removeDependency();
  EXPECT_EQ(service.dependencyCount(), 1);
  EXPECT_FALSE(service.unloadable());
  service.removeDependency();
  service.removeDependency();
  EXPECT_EQ(service.dependencyCount(), 0);
  EXPECT_TRUE(service.unloadable());
}
