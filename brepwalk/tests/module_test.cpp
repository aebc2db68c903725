// The module as the host sees it: the classes it registers when it loads
// and removes when it unloads, the messages it answers, the dynamic
// linker's calls and the version handshake.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "brepwalk/kv_br_entity.h"
#include "brepwalk/kv_br_module.h"
#include "cadhost/kv_rx_module.h"
#include "cadhost/kv_string.h"
#include "drawing_fixture.h"

namespace {

using namespace brepwalk_test;

struct ClassRow {
  const char16_t* name;
  const char16_t* parent;
  bool concrete;
};

// In the order the module registers them.
const ClassRow kClassRows[] = {
    {u"KvBrEntity", u"KvRxObject", false},
    {u"KvBrBrep", u"KvBrEntity", true},
    {u"KvBrComplex", u"KvBrEntity", true},
    {u"KvBrShell", u"KvBrEntity", true},
    {u"KvBrFace", u"KvBrEntity", true},
    {u"KvBrLoop", u"KvBrEntity", true},
    {u"KvBrEdge", u"KvBrEntity", true},
    {u"KvBrVertex", u"KvBrEntity", true},
    {u"KvBrTraverser", u"KvRxObject", false},
    {u"KvBrBrepComplexTraverser", u"KvBrTraverser", true},
    {u"KvBrBrepShellTraverser", u"KvBrTraverser", true},
    {u"KvBrBrepFaceTraverser", u"KvBrTraverser", true},
    {u"KvBrBrepEdgeTraverser", u"KvBrTraverser", true},
    {u"KvBrBrepVertexTraverser", u"KvBrTraverser", true},
    {u"KvBrComplexShellTraverser", u"KvBrTraverser", true},
    {u"KvBrShellFaceTraverser", u"KvBrTraverser", true},
    {u"KvBrFaceLoopTraverser", u"KvBrTraverser", true},
    {u"KvBrLoopEdgeTraverser", u"KvBrTraverser", true},
    {u"KvBrLoopVertexTraverser", u"KvBrTraverser", true},
    {u"KvBrVertexLoopTraverser", u"KvBrTraverser", true},
    {u"KvBrVertexEdgeTraverser", u"KvBrTraverser", true},
    {u"KvBrEdgeLoopTraverser", u"KvBrTraverser", true},
    {u"KvBrHit", u"KvRxObject", true},
    {u"KvBrMeshEntity", u"KvRxObject", false},
    {u"KvBrMesh", u"KvBrMeshEntity", false},
    {u"KvBrMesh2d", u"KvBrMesh", true},
    {u"KvBrElement", u"KvBrMeshEntity", false},
    {u"KvBrElement2d", u"KvBrElement", true},
    {u"KvBrNode", u"KvBrMeshEntity", true},
    {u"KvBrMesh2dElement2dTraverser", u"KvBrTraverser", true},
    {u"KvBrElement2dNodeTraverser", u"KvBrTraverser", true},
    {u"KvBrMeshControl", u"KvRxObject", false},
    {u"KvBrMesh2dControl", u"KvBrMeshControl", true},
};

std::string utf8(const char16_t* text) { return kvStringToUtf8(text); }

void expectRegistered() {
  for (const ClassRow& row : kClassRows) {
    SCOPED_TRACE(utf8(row.name));
    KvRxClass* cls = kvrxFindKvRxClass(row.name);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(utf8(cls->parentName()), utf8(row.parent));
    ASSERT_NE(cls->myParent(), nullptr) << "the hierarchy is built";
    EXPECT_EQ(cls->constructor() != nullptr, row.concrete);
    if (!row.concrete) continue;
    KvRxObject* made = cls->create();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->isA(), cls);
    delete made;
  }
}

TEST(ModuleClasses, LoadingRegistersTheThirtyThreeClassesWithTheirParents) {
  ASSERT_EQ(sizeof kClassRows / sizeof kClassRows[0], 33u);
  expectRegistered();
  const KvBrFace face;
  EXPECT_EQ(face.isA(), KvBrFace::desc());
  EXPECT_TRUE(face.isKindOf(KvBrEntity::desc()));
}

TEST(ModuleClasses, UnloadingRemovesEveryClassAndLoadingAgainWorks) {
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  for (const ClassRow& row : kClassRows) EXPECT_EQ(kvrxFindKvRxClass(row.name), nullptr) << utf8(row.name);
  ModuleEnvironment::reload();
  expectRegistered();
  Drawing drawing;
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(boxShape()));
  KvBrBrep brep;
  EXPECT_EQ(brep.set(pathTo({solid})), KvBr::kOk);
  KvBrBrep copy(brep);
  EXPECT_TRUE(copy.isEqualTo(&brep));
}

TEST(ModuleClasses, RegisteringOverAnotherClassOfTheSameNameStopsTheHost) {
  KvRxClass* ours = KvBrFace::desc();
  ASSERT_NE(ours, nullptr);
  deleteKvRxClass(ours);
  // Something else takes the name; made after a class of another name so
  // it cannot take the freed class's place.
  KvRxClass* spacer = newKvRxClass(u"SomeoneElsesSpacer", u"KvRxObject");
  KvRxClass* foreign = newKvRxClass(u"KvBrFace", u"KvRxObject");
  ASSERT_NE(foreign, ours);
  EXPECT_DEATH(KvBrFace::rxInit(), "Class mismatch");
  // Put things back as they were for the tests that follow.
  deleteKvRxClass(foreign);
  deleteKvRxClass(spacer);
  KvBrFace::rxInit();
  kvrxBuildClassHierarchy();
  EXPECT_NE(KvBrFace::desc(), nullptr);
  expectRegistered();
}

TEST(ModuleMessages, EveryCodeAnswersZeroAndUnknownOnesDoNothing) {
  for (int message : {0, 5, 99, -1}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(kvrxEntryPoint(message, nullptr), 0);
  }
  expectRegistered();
}

TEST(ModuleMessages, LoadingHandsTheApplicationIdToTheDynamicLinkerTwice) {
  KvRxDynamicLinker* linker = KvRxDynamicLinker::cast(kvrxSysRegistry()->at(kKvRxDynamicLinker));
  ASSERT_NE(linker, nullptr);
  const std::size_t before = linker->calls().size();
  ASSERT_TRUE(kvrxUnloadExtensionModule(ModuleEnvironment::module()));
  ModuleEnvironment::reload();
  const std::vector<std::string>& calls = linker->calls();
  ASSERT_EQ(calls.size(), before + 2);
  char id[2 + 16 + 1];
  std::snprintf(id, sizeof id, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(ModuleEnvironment::module()));
  EXPECT_EQ(calls[before], std::string("lockApplication ") + id);
  EXPECT_EQ(calls[before + 1], std::string("unlockApplication ") + id);
}

TEST(ModuleHandshake, TheFirstCallAnswersTheVersionAndZeroStartsAgain) {
  EXPECT_EQ(kvrxGetApiVersion(0), 0u);
  const std::uint32_t version = kvrxGetApiVersion(0x1234u);
  const std::uint32_t mixed = kvrxGetApiVersion(0x5678u);
  EXPECT_NE(mixed, version);
  EXPECT_EQ(kvrxGetApiVersion(0), 0u);
  EXPECT_EQ(kvrxGetApiVersion(0x1234u), version) << "after a clear the first answer comes again";
  EXPECT_EQ(kvrxGetApiVersion(0x5678u), mixed) << "and the same mixing follows";
  kvrxGetApiVersion(0);
}

}  // namespace
