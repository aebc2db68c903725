// What the module's tests stand on: the module loaded into the host as a
// host loads it, bodies OCCT makes, and drawings holding them in model
// space or in nested blocks.
#pragma once

#include <TopoDS_Shape.hxx>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brepwalk/kv_br_entity.h"
#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_kept_entities.h"
#include "modeler/kv_krn_entity.h"
#include "support/module_environment.h"
#include "test_shapes.h"

namespace brepwalk_test {

using kvdbtest::ModuleEnvironment;

// A shape OCCT made, as a new modeller body (the caller owns it).
KvModeler::ENTITY* bodyOf(const TopoDS_Shape& shape);

// A drawing of the host, with helpers that put entities in it.
class Drawing {
 public:
  Drawing() = default;

  KvDbDatabase& database() { return database_; }
  // A new named block; its id.
  KvDbObjectId addBlock(const char16_t* name);
  // Appends the entity (made with new) to the block (model space when the
  // id is null); its id.
  KvDbObjectId append(KvDbEntity* entity, KvDbObjectId block = KvDbObjectId());
  // A solid (or other modeller entity) holding the body, appended.
  template <class Entity = KvDb3dSolid>
  KvDbObjectId addModelerEntity(KvModeler::ENTITY* body, KvDbObjectId block = KvDbObjectId()) {
    auto* entity = new Entity();
    EXPECT_EQ(entity->setBody(body), Kv::eOk);
    return append(entity, block);
  }
  // A reference to the block, placed by the arguments.
  KvDbObjectId addReference(KvDbObjectId block, const KvGePoint3d& position, double rotation, double scale,
                            KvDbObjectId into = KvDbObjectId());
  // The same with a scale of its own along each axis: stretched or mirrored.
  KvDbObjectId addReference(KvDbObjectId block, const KvGePoint3d& position, double rotation,
                            const KvGeScale3d& scale, KvDbObjectId into = KvDbObjectId());
  // A brep bound through the path of a new entity of the class, in model
  // space, holding a body of the shape; the entity's id in `id` when asked.
  template <class Entity = KvDb3dSolid>
  KvBrBrep brepOf(const TopoDS_Shape& shape, KvDbObjectId* id = nullptr) {
    const KvDbObjectId made = addModelerEntity<Entity>(bodyOf(shape));
    if (id != nullptr) *id = made;
    KvBrBrep brep;
    EXPECT_EQ(brep.set(KvDbFullSubentPath(made, KvDbSubentId())), KvBr::kOk);
    return brep;
  }
  // Gives the modeller entity a new body (a copy of its own), as an edit
  // does: its change counter moves.
  void edit(KvDbObjectId id);

 private:
  KvDbDatabase database_;
};

// A test with a drawing of its own, and breps of shapes bound through it.
class DrawingTest : public ::testing::Test {
 protected:
  template <class Entity = KvDb3dSolid>
  KvBrBrep brepOf(const TopoDS_Shape& shape, KvDbObjectId* id = nullptr) {
    return drawing_.brepOf<Entity>(shape, id);
  }

  Drawing drawing_;
};

// The faces, or the edges, of a brep in the order its traversers give them.
// Bounded, so a walk that never ends fails instead of hanging.
std::vector<KvBrFace> facesOf(const KvBrBrep& brep);
std::vector<KvBrEdge> edgesOf(const KvBrBrep& brep);

// The full path to an entity through references, with the subentity.
KvDbFullSubentPath pathTo(const std::vector<KvDbObjectId>& ids, KvDbSubentId subent = KvDbSubentId());

}  // namespace brepwalk_test
