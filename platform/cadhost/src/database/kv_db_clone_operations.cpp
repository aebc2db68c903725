// The host's copy operations between drawings and the order in which they
// tell the event object's reactors of their steps (see kv_db_clone.h).
#include "cadhost/kv_db_clone.h"

#include <functional>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_rx_event_reactor.h"
#include "database/kv_db_deep_clone.h"
#include "database/kv_db_host_access.h"

namespace {

// The block-record flag of a block that stands for another drawing.
constexpr std::int16_t kExternalReference = 4;

using TableIdOf = KvDbObjectId (KvDbDatabase::*)() const;
// Pointers to the id getters let one loop ask both drawings for the same table, so the source's
// layer table is paired with the destination's layer table and not with another kind.
constexpr TableIdOf kSymbolTables[] = {
    &KvDbDatabase::blockTableId,    &KvDbDatabase::layerTableId, &KvDbDatabase::linetypeTableId,
    &KvDbDatabase::textStyleTableId, &KvDbDatabase::viewportTableId, &KvDbDatabase::viewTableId,
    &KvDbDatabase::UCSTableId,      &KvDbDatabase::regAppTableId, &KvDbDatabase::dimStyleTableId};

// An empty result covers a record that cannot be opened as well as one without a name;
// matchSymbolTables leaves both unpaired.
KvString recordName(KvDbObjectId record) {
  KvString name;
  KvDbSymbolTableRecord* opened = nullptr;
  if (kvdbOpenObject(opened, record, KvDb::kForRead) != Kv::eOk) return name;
  opened->getName(name);
  opened->close();
  return name;
}

// The source's tables are the destination's, and each record is the
// destination's record of the same name where there is one: a copied
// entity keeps to the destination's layer "0", not a second one.
void matchSymbolTables(const KvDbDatabase& source, const KvDbDatabase& destination, KvDbIdMapping& mapping) {
  for (TableIdOf tableIdOf : kSymbolTables) {
    const KvDbObjectId from = (source.*tableIdOf)();
    const KvDbObjectId to = (destination.*tableIdOf)();
    // The pair is marked as not cloned. cloneAt finds it and copies no table, and translation
    // turns the source table's id into the destination's. It is assigned before the tables are
    // opened, so it stands even if one cannot be read.
    mapping.assign(KvDbIdPair(from, to, false));
    KvDbSymbolTable* fromTable = nullptr;
    if (kvdbOpenObject(fromTable, from, KvDb::kForRead) != Kv::eOk) continue;
    KvDbSymbolTable* toTable = nullptr;
    if (kvdbOpenObject(toTable, to, KvDb::kForRead) == Kv::eOk) {
      for (KvDbObjectId record : fromTable->recordIds()) {
        KvDbObjectId match;
        const KvString name = recordName(record);
        // If both drawings have a layer "Walls", the copies end up on the destination's. A name
        // only the source has gets no pair, so its record is copied when an entity hard-points to
        // it and joins the paired table during translation.
        if (!name.isEmpty() && toTable->getIdAt(name.text(), match) == Kv::eOk) {
          mapping.assign(KvDbIdPair(record, match, false));
        }
      }
      toTable->close();
    }
    fromTable->close();
  }
}

// Copies each entity to the end of the block, in the order given.
Kv::ErrorStatus cloneEntities(kvdbclone::CloneRun& run, const KvDbObjectIdArray& entities, KvDbObjectId blockId) {
  KvDbBlockTableRecord* block = nullptr;
  if (const Kv::ErrorStatus status = kvdbOpenObject(block, blockId, KvDb::kForWrite); status != Kv::eOk) return status;
  Kv::ErrorStatus status = Kv::eOk;
  for (KvDbObjectId id : entities) {
    KvDbObject* entity = nullptr;
    status = kvdbOpenObject(entity, id, KvDb::kForRead);
    // The first failure ends the loop. Copies already made stay listed in run.made, from which
    // copyIntoBlock erases them.
    if (status != Kv::eOk) break;
    KvDbObject* copy = nullptr;
    status = kvdbclone::cloneObject(run, *entity, blockId, true, copy);
    entity->close();
    // No copy with an eOk status means the mapping already pairs this id, so the list A, B, A
    // yields one copy of A and one of B.
    if (copy == nullptr) {
      if (status != Kv::eOk) break;
      continue;
    }
    const KvDbObjectId copyId = copy->objectId();
    // cloneObject hands the copy back open. It is closed here because translateClones later opens
    // each copy for writing itself.
    copy->close();
    status = block->adoptEntity(copyId);
    if (status != Kv::eOk) break;
  }
  block->close();
  return status;
}

// Steps 1 to 7 of kv_db_clone.h; `beforeEnd` is the operation's own step 6.
Kv::ErrorStatus copyIntoBlock(KvDbIdMapping& mapping, const KvDbObjectIdArray& entities, KvDbObjectId block,
                              const std::function<void()>& beforeEnd) {
  KvDbDatabase* source = mapping.origDb();
  KvDbDatabase* destination = mapping.destDb();
  KvRxEvent* events = kvrxEvent();
  events->sendBeginDeepClone(source, mapping);
  // While this is set, KvDbObject::deepClone with the same mapping leaves ids untranslated, as the
  // pairs are not complete yet. It is cleared before the status is tested, so success and failure
  // both leave it off.
  KvDbHostAccess::translationDeferred(mapping) = true;
  kvdbclone::CloneRun run{mapping, destination, {}};
  // Within one drawing no pairs are needed: translation keeps an unpaired id that already belongs
  // to the destination.
  if (source != destination) matchSymbolTables(*source, *destination, mapping);
  Kv::ErrorStatus status = cloneEntities(run, entities, block);
  if (status == Kv::eOk) {
    // Translation waits until all entities are copied. If A points to B and B comes later in the
    // list, the copy of A holds B's old id until B has a pair.
    events->sendBeginDeepCloneXlation(destination, mapping);
    status = kvdbclone::translateClones(mapping, destination, run.made, nullptr);
  }
  KvDbHostAccess::translationDeferred(mapping) = false;
  if (status != Kv::eOk) {
    // Reactors hear of the abort while the copies still stand; only then are they erased.
    events->sendAbortDeepClone(mapping);
    kvdbclone::eraseClones(run.made);
    return status;
  }
  events->sendEndDeepCloneXlation(mapping);
  if (beforeEnd) beforeEnd();
  events->sendEndDeepClone(mapping);
  return Kv::eOk;
}

KvDbObjectIdArray modelSpaceEntities(const KvDbDatabase& database) {
  KvDbObjectIdArray entities;
  KvDbBlockTableRecord* model = nullptr;
  if (kvdbOpenObject(model, database.modelSpaceId(), KvDb::kForRead) != Kv::eOk) return entities;
  for (KvDbObjectId id : model->entityIds()) {
    // cloneEntities stops at an entity it cannot open, so one erased id in the list would fail the
    // whole copy.
    if (!id.isErased()) entities.push_back(id);
  }
  model->close();
  return entities;
}

Kv::ErrorStatus addBlock(KvDbDatabase& database, const KvChar* name, KvDbObjectId& blockId,
                         const std::function<void(KvDbBlockTableRecord&)>& setUp = nullptr) {
  KvDbBlockTable* table = nullptr;
  if (const Kv::ErrorStatus status = database.getBlockTable(table, KvDb::kForWrite); status != Kv::eOk) return status;
  auto* block = new KvDbBlockTableRecord();
  Kv::ErrorStatus status = block->setName(name);
  if (status == Kv::eOk) status = table->add(blockId, block);
  table->close();
  if (status != Kv::eOk) {
    // A record the table did not take still belongs to this function; one that has entered a
    // database belongs to its stub and must not be deleted here.
    if (block->isNewObject()) delete block;
    return status;
  }
  // setUp runs once the record is in the table but before it is closed, so it can still write to
  // it.
  if (setUp) setUp(*block);
  block->close();
  return Kv::eOk;
}

void eraseObject(KvDbObjectId id) { kvdbclone::eraseClones({id}); }

}  // namespace

Kv::ErrorStatus kvdbInsertDrawing(KvDbDatabase* destination, const KvChar* blockName, KvDbDatabase* source,
                                  KvDbObjectId& blockId) {
  if (destination == nullptr || source == nullptr || destination == source || blockName == nullptr ||
      blockName[0] == 0) {
    return Kv::eInvalidInput;
  }
  KvDbObjectId block;
  if (const Kv::ErrorStatus status = addBlock(*destination, blockName, block); status != Kv::eOk) return status;
  KvDbIdMapping mapping;
  mapping.setDeepCloneContext(KvDb::kDcInsert);
  mapping.setDestDb(destination);
  mapping.setOrigDb(source);
  // The entities' owner is the source's model space. Pairing it with the new block moves ownership
  // there and keeps model space itself from being copied.
  mapping.assign(KvDbIdPair(source->modelSpaceId(), block, false));
  const Kv::ErrorStatus status = copyIntoBlock(mapping, modelSpaceEntities(*source), block, [&] {
    kvrxEvent()->sendOtherInsert(destination, mapping, source);
  });
  if (status != Kv::eOk) {
    eraseObject(block);
    return status;
  }
  // The caller's id is written only on success; on failure the new block is erased along with the
  // copies.
  blockId = block;
  return Kv::eOk;
}

Kv::ErrorStatus kvdbCopyEntities(const KvDbObjectIdArray& entities, KvDbObjectId block, KvDbIdMapping& mapping) {
  if (entities.empty() || block.isNull()) return Kv::eInvalidInput;
  KvDbDatabase* source = entities.front().database();
  for (KvDbObjectId id : entities) {
    // A mapping has a single source drawing, so a list mixing two drawings is refused before
    // anything is copied.
    if (id.database() != source) return Kv::eInvalidInput;
  }
  KvDbDatabase* destination = block.database();
  mapping.setDeepCloneContext(source == destination ? KvDb::kDcCopy : KvDb::kDcObjects);
  mapping.setDestDb(destination);
  mapping.setOrigDb(source);
  return copyIntoBlock(mapping, entities, block, nullptr);
}

Kv::ErrorStatus kvdbAttachXref(KvDbDatabase* host, const KvChar* name, KvDbDatabase* xref, KvDbObjectId& blockId) {
  if (host == nullptr || xref == nullptr || host == xref || name == nullptr) return Kv::eInvalidInput;
  // Nothing is copied on attaching: the block only records the path and the drawing, and
  // kvdbBindXref fetches the entities later.
  return addBlock(*host, name, blockId, [&](KvDbBlockTableRecord& block) {
    block.setFlags(static_cast<std::int16_t>(block.flags() | kExternalReference));
    block.setPathName(xref->filename().text());
    block.setXrefDatabase(xref);
  });
}

Kv::ErrorStatus kvdbBindXref(KvDbObjectId xrefBlock, bool insertStyle) {
  KvDbBlockTableRecord* block = nullptr;
  if (const Kv::ErrorStatus status = kvdbOpenObject(block, xrefBlock, KvDb::kForRead); status != Kv::eOk) {
    return status;
  }
  KvDbDatabase* xref = block->xrefDatabase();
  KvDbDatabase* host = block->database();
  // The block must be closed again before copying, since cloneEntities opens the same block for
  // writing.
  block->close();
  if (xref == nullptr) return Kv::eInvalidInput;
  KvDbIdMapping mapping;
  mapping.setDeepCloneContext(insertStyle ? KvDb::kDcXrefInsert : KvDb::kDcInsert);
  mapping.setDestDb(host);
  mapping.setOrigDb(xref);
  mapping.assign(KvDbIdPair(xref->modelSpaceId(), xrefBlock, false));
  // This step runs only after copying and translation succeed, so a failed bind leaves the link
  // and the flag in place.
  return copyIntoBlock(mapping, modelSpaceEntities(*xref), xrefBlock, [&] {
    kvrxEvent()->sendXrefSubCommand(host, KvDb::kXrefBind, xrefBlock);
    // Bound: the block is the host drawing's own from now on.
    KvDbBlockTableRecord* bound = nullptr;
    if (kvdbOpenObject(bound, xrefBlock, KvDb::kForWrite) != Kv::eOk) return;
    bound->setXrefDatabase(nullptr);
    bound->setPathName(u"");
    // Only the external-reference bit is cleared: flags of 6 become 2.
    bound->setFlags(static_cast<std::int16_t>(bound->flags() & ~kExternalReference));
    bound->close();
  });
}
