// The entities whose shape is the modeller's: the body they hold, the
// count of its changes, and the subentity ids of its faces, edges and
// vertices.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "cadhost/cadhost.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_topo.h"

namespace {

using KvModeler::ENTITY;

ENTITY* box() { return KvModeler::Create::bodyFromShape(BRepPrimAPI_MakeBox(1, 2, 3).Shape()); }

TEST(ModelerEntities, TheFourClassesHoldBodies) {
  const std::unique_ptr<KvDbModelerEntity> entities[] = {
      std::make_unique<KvDb3dSolid>(), std::make_unique<KvDbRegion>(), std::make_unique<KvDbBody>(),
      std::make_unique<KvDbPlaneSurface>()};
  for (const auto& entity : entities) {
    EXPECT_EQ(entity->body(), nullptr);
    EXPECT_EQ(entity->changeCount(), 0u);
    EXPECT_EQ(entity->setBody(box()), Kv::eOk);
    EXPECT_NE(entity->body(), nullptr);
    EXPECT_EQ(entity->changeCount(), 1u);
  }
}

// Every face, edge and vertex has an id of its kind, from 1, and the id
// leads back to it.
TEST(ModelerEntities, SubentityIdsNameEachFaceEdgeAndVertexOnce) {
  KvDb3dSolid solid;
  ASSERT_EQ(solid.setBody(box()), Kv::eOk);
  const struct {
    KvDb::SubentType type;
    std::int64_t count;
  } kinds[] = {{KvDb::kFaceSubentType, 6}, {KvDb::kEdgeSubentType, 12}, {KvDb::kVertexSubentType, 8}};
  for (const auto& kind : kinds) {
    std::set<ENTITY*> seen;
    for (std::int64_t index = 1; index <= kind.count; ++index) {
      const KvDbSubentId id(kind.type, index);
      ENTITY* entity = solid.subentEntity(id);
      ASSERT_NE(entity, nullptr) << kind.type << " " << index;
      seen.insert(entity);
      KvDbSubentId back;
      EXPECT_EQ(solid.subentIdOf(entity, back), Kv::eOk);
      EXPECT_EQ(back, id);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kind.count));
    EXPECT_EQ(solid.subentEntity(KvDbSubentId(kind.type, 0)), nullptr);
    EXPECT_EQ(solid.subentEntity(KvDbSubentId(kind.type, kind.count + 1)), nullptr);
  }
  EXPECT_EQ(solid.subentEntity(KvDbSubentId()), nullptr);
  // What is not a face, edge or vertex of this body has no id.
  KvDbSubentId none(KvDb::kFaceSubentType, 1);
  EXPECT_EQ(solid.subentIdOf(solid.body(), none), Kv::eInvalidInput);
  EXPECT_TRUE(none.isNull());
  const std::unique_ptr<ENTITY, void (*)(ENTITY*)> other(box(), KvModeler::Base::deleteEntity);
  const KvModeler::Topo::KvKrnFace foreign =
      KvModeler::Topo::KvKrnBody(other.get()).getFirstLump().getFirstShell().getFirstFace();
  EXPECT_EQ(solid.subentIdOf(foreign.entity(), none), Kv::eInvalidInput);
}

// A replaced body is retired: what was bound to it stays walkable, the
// change is counted and the ids name the new body's entities.
TEST(ModelerEntities, AReplacedBodyIsRetiredNotFreed) {
  KvDb3dSolid solid;
  ASSERT_EQ(solid.setBody(box()), Kv::eOk);
  ENTITY* oldFace = solid.subentEntity(KvDbSubentId(KvDb::kFaceSubentType, 1));
  ENTITY* oldBody = solid.body();
  ASSERT_EQ(solid.setBody(KvModeler::Create::bodyFromShape(BRepPrimAPI_MakeCylinder(1, 2).Shape())), Kv::eOk);
  EXPECT_EQ(solid.changeCount(), 2u);
  EXPECT_TRUE(KvModeler::isRetired(oldFace));
  EXPECT_EQ(KvModeler::Topo::KvKrnFace(oldFace).getBody().entity(), oldBody);
  EXPECT_NE(solid.subentEntity(KvDbSubentId(KvDb::kFaceSubentType, 1)), oldFace);
  EXPECT_EQ(solid.subentEntity(KvDbSubentId(KvDb::kFaceSubentType, 4)), nullptr) << "a cylinder has three faces";
  // Setting the body it holds changes nothing; a face is no body.
  EXPECT_EQ(solid.setBody(solid.body()), Kv::eOk);
  EXPECT_EQ(solid.changeCount(), 2u);
  EXPECT_EQ(solid.setBody(solid.subentEntity(KvDbSubentId(KvDb::kFaceSubentType, 1))), Kv::eInvalidInput);
  EXPECT_EQ(solid.setBody(nullptr), Kv::eOk);
  EXPECT_EQ(solid.body(), nullptr);
  EXPECT_EQ(solid.subentEntity(KvDbSubentId(KvDb::kFaceSubentType, 1)), nullptr);
}

TEST(ModelerEntities, ASolidInADrawingKeepsItsBodyBetweenOpenings) {
  KvDbDatabase database;
  KvDbBlockTableRecord* modelSpace = nullptr;
  ASSERT_EQ(kvdbOpenObject(modelSpace, database.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  auto* solid = new KvDb3dSolid();
  KvDbObjectId id;
  ASSERT_EQ(modelSpace->appendKvDbEntity(id, solid), Kv::eOk);
  ASSERT_EQ(solid->setBody(box()), Kv::eOk);
  ENTITY* body = solid->body();
  solid->close();
  modelSpace->close();
  KvDb3dSolid* reopened = nullptr;
  ASSERT_EQ(kvdbOpenObject(reopened, id, KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(reopened->body(), body) << "the same body while the solid is unchanged";
  EXPECT_EQ(reopened->changeCount(), 1u);
  reopened->close();
}

TEST(ModelerStart, StaysStartedUntilEveryStartIsEndedAndIgnoresUnmatchedEnds) {
  ASSERT_FALSE(kvdbModelerIsStarted()) << "nothing in this program starts the modeller on its own";
  kvdbModelerStart();
  kvdbModelerStart();
  kvdbModelerEnd();
  EXPECT_TRUE(kvdbModelerIsStarted()) << "one start is still open";
  kvdbModelerEnd();
  EXPECT_FALSE(kvdbModelerIsStarted());
  kvdbModelerEnd();
  kvdbModelerStart();
  EXPECT_TRUE(kvdbModelerIsStarted()) << "an end without a start does not eat a later start";
  kvdbModelerEnd();
  EXPECT_FALSE(kvdbModelerIsStarted());
}

}  // namespace
