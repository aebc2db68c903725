#include "drawing_fixture.h"

#include "cadhost/kv_rx_module.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_query.h"

namespace brepwalk_test {
namespace {
void*& loadedModule() {
  static void* module = nullptr;
  return module;
}

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ModuleEnvironment());
}  // namespace

void ModuleEnvironment::SetUp() { reload(); }

void ModuleEnvironment::TearDown() {
  if (loadedModule() != nullptr) kvrxUnloadExtensionModule(loadedModule());
  loadedModule() = nullptr;
}

void* ModuleEnvironment::module() { return loadedModule(); }

void ModuleEnvironment::reload() {
  std::string reason;
  loadedModule() = kvrxLoadExtensionModule(BREPWALK_MODULE_PATH, &reason);
  ASSERT_NE(loadedModule(), nullptr) << reason;
}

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
  auto* reference = new KvDbBlockReference(position, block);
  EXPECT_EQ(reference->setRotation(rotation), Kv::eOk);
  EXPECT_EQ(reference->setScaleFactors(KvGeScale3d(scale, scale, scale)), Kv::eOk);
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

KvDbFullSubentPath pathTo(const std::vector<KvDbObjectId>& ids, KvDbSubentId subent) {
  KvDbFullSubentPath::ObjectIds array(0, 8);
  for (const KvDbObjectId& id : ids) array.append(id);
  return KvDbFullSubentPath(array, subent);
}

}  // namespace brepwalk_test

