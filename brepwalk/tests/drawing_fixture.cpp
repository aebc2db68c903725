/*
 * Builds drawings in memory for the tests and reads breps back out of them. Bodies go into
 * entities, entities into blocks, and blocks into model space or one another through references,
 * with each step returning the id that the next one takes. addBlock and append close what they
 * opened before returning, so a test holds ids and reopens an object to change it, as edit does.
 * The face and edge lists share one bounded walk.
 */
#include "drawing_fixture.h"

#include "brepwalk/kv_br_traverser.h"
#include "cadhost/kv_rx_module.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_query.h"

namespace brepwalk_test {
namespace {
// Runs during static initialisation, so the environment is added before main starts; the pointer
// itself is never read.
[[maybe_unused]] ModuleEnvironment* const environment = ModuleEnvironment::add(BREPWALK_MODULE_PATH);
}  // namespace

KvModeler::ENTITY* bodyOf(const TopoDS_Shape& shape) { return KvModeler::Create::bodyFromShape(shape); }

KvDbObjectId Drawing::addBlock(const char16_t* name) {
  KvDbBlockTable* table = nullptr;
  EXPECT_EQ(database_.getBlockTable(table, KvDb::kForWrite), Kv::eOk);
  auto* block = new KvDbBlockTableRecord();
  EXPECT_EQ(block->setName(name), Kv::eOk);
  KvDbObjectId id;
  EXPECT_EQ(table->add(id, block), Kv::eOk);
  block->close();
  table->close();
  return id;
}

// Closes the entity as well as its owner, so the caller must finish setting it up first and use
// the returned id afterwards.
KvDbObjectId Drawing::append(KvDbEntity* entity, KvDbObjectId block) {
  KvDbBlockTableRecord* owner = nullptr;
  EXPECT_EQ(kvdbOpenObject(owner, block.isNull() ? database_.modelSpaceId() : block, KvDb::kForWrite), Kv::eOk);
  KvDbObjectId id;
  EXPECT_EQ(owner->appendKvDbEntity(id, entity), Kv::eOk);
  entity->close();
  owner->close();
  return id;
}

KvDbObjectId Drawing::addReference(KvDbObjectId block, const KvGePoint3d& position, double rotation, double scale,
                                   KvDbObjectId into) {
  return addReference(block, position, rotation, KvGeScale3d(scale, scale, scale), into);
}

KvDbObjectId Drawing::addReference(KvDbObjectId block, const KvGePoint3d& position, double rotation,
                                   const KvGeScale3d& scale, KvDbObjectId into) {
  auto* reference = new KvDbBlockReference(position, block);
  // Rotation and scale are set while the new reference is still open, because append closes it.
  EXPECT_EQ(reference->setRotation(rotation), Kv::eOk);
  EXPECT_EQ(reference->setScaleFactors(scale), Kv::eOk);
  return append(reference, into);
}

void Drawing::edit(KvDbObjectId id) {
  KvDbModelerEntity* entity = nullptr;
  KvDbObject* object = nullptr;
  ASSERT_EQ(kvdbOpenObject(object, id, KvDb::kForWrite), Kv::eOk);
  entity = static_cast<KvDbModelerEntity*>(object);
  ASSERT_EQ(entity->setBody(KvModeler::Base::copyWithOwner(entity->body(), true, true)), Kv::eOk);
  object->close();
}

namespace {
// The items a brep-level walk of the class hands out through `get`.
template <class Walk, class Item>
std::vector<Item> itemsOf(const KvBrBrep& brep, KvBr::ErrorStatus (Walk::*get)(Item&) const) {
  std::vector<Item> items;
  Walk walk;
  EXPECT_EQ(walk.setBrep(brep), KvBr::kOk);
  // At most 10000 items are collected; a walk still not done after that is reported as a failure
  // and cut off.
  for (int guard = 0; !walk.done(); ++guard) {
    if (guard == 10000) {
      ADD_FAILURE() << "the walk never ends";
      break;
    }
    Item item;
    EXPECT_EQ((walk.*get)(item), KvBr::kOk);
    items.push_back(item);
    const KvBr::ErrorStatus moved = walk.next();
    EXPECT_EQ(moved, KvBr::kOk);
    // A failed step may leave the walk where it was, so going on could collect the same item
    // repeatedly.
    if (moved != KvBr::kOk) break;
  }
  return items;
}
}  // namespace

std::vector<KvBrFace> facesOf(const KvBrBrep& brep) {
  return itemsOf(brep, &KvBrBrepFaceTraverser::getFace);
}

std::vector<KvBrEdge> edgesOf(const KvBrBrep& brep) {
  return itemsOf(brep, &KvBrBrepEdgeTraverser::getEdge);
}

// The ids run from the outermost reference down to the entity itself, as in {reference, solid}.
KvDbFullSubentPath pathTo(const std::vector<KvDbObjectId>& ids, KvDbSubentId subent) {
  KvDbFullSubentPath::ObjectIds array(0, 8);
  for (const KvDbObjectId& id : ids) array.append(id);
  return KvDbFullSubentPath(array, subent);
}

}  // namespace brepwalk_test

