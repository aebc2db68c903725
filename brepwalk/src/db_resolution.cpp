/*
 * Turns database ids and subentity paths into what the rest of the module works on: kernel bodies
 * and subentities, change counters and the transform of a block reference chain. Each query builds
 * a ReadOpening on its stack, opens one object through it, checks the object's class, reads what
 * it wants and ends with `finish`. A return without `finish` leaves the clean-up to the
 * destructor, which aborts a transaction the opening had started. Failures of the host come back
 * as its own status numbers cast to KvBr::ErrorStatus.
 */
#include "db_resolution.h"

#include "brep_data_internal.h"

#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_kept_entities.h"
#include "cadhost/kv_db_transaction.h"

namespace brepwalk {
namespace {

// The number is carried over unchanged, so callers that compare the result with kOk rely on
// Kv::eOk and KvBr::kOk having the same value.
KvBr::ErrorStatus fromHost(Kv::ErrorStatus status) { return static_cast<KvBr::ErrorStatus>(status); }

bool isOf(const KvDbObject* object, KvRxClass* cls) {
  return cls != nullptr && object->isA() != nullptr && object->isA()->isDerivedFrom(cls);
}

// Opens the object a path names: its last id, which must be there and not
// the null id.
KvBr::ErrorStatus openPathObject(const KvDbFullSubentPath& path, ReadOpening& opening) {
  KvArray<KvDbObjectId> ids = path.objectIds();
  // The order matters: `last()` is asked for only once the array is known to hold an id.
  if (path == nullSubentPath() || ids.isEmpty() || ids.last().isNull()) return KvBr::kInvalidPath;
  return opening.open(ids.last());
}

}  // namespace

ReadOpening::~ReadOpening() {
  // Reached with started_ still set only when `finish` was not called, as on an early return after
  // a failed open.
  if (started_) manager_->abortTransaction();
}

KvBr::ErrorStatus ReadOpening::open(const KvDbObjectId& id) {
  KvDbDatabase* database = id.database();
  manager_ = database != nullptr ? database->transactionManager() : nullptr;
  if (manager_ == nullptr) return KvBr::kTransactionFailed;
  // An active transaction is joined, not nested: started_ stays false, so neither `finish` nor the
  // destructor ends a transaction that belongs to someone else.
  if (manager_->numActiveTransactions() == 0) {
    if (manager_->startTransaction() == nullptr) return KvBr::kTransactionFailed;
    // Set only after the start succeeded, so the destructor never aborts a transaction that did
    // not begin.
    started_ = true;
  }
  const Kv::ErrorStatus status = manager_->getObject(object_, id, KvDb::kForRead, false);
  if (status != Kv::eOk) {
    object_ = nullptr;
    return fromHost(status);  // the destructor aborts what this opening started
  }
  return KvBr::kOk;
}

KvBr::ErrorStatus ReadOpening::finish() {
  // The pointer is dropped even when the transaction was joined, so callers must read what they
  // need from `object()` before they finish.
  object_ = nullptr;
  if (!started_) return KvBr::kOk;
  // Cleared before the end is tried: if ending fails, the destructor does not abort the same
  // transaction a second time.
  started_ = false;
  return fromHost(manager_->endTransaction());
}

KvDbModelerEntity* modelerEntityOf(KvDbObject* object, bool withSurfaces) {
  if (object == nullptr) return nullptr;
  if (isOf(object, KvDb3dSolid::desc()) || (withSurfaces && isOf(object, KvDbSurface::desc())) ||
      isOf(object, KvDbRegion::desc()) || isOf(object, KvDbBody::desc())) {
    return static_cast<KvDbModelerEntity*>(object);
  }
  return nullptr;
}

KvBr::ErrorStatus readChangeCounter(const KvDbObjectId& id, std::uint32_t& counter) {
  ReadOpening opening;
  if (const KvBr::ErrorStatus status = opening.open(id); status != KvBr::kOk) return status;
  if (isOf(opening.object(), KvDbSurface::desc())) {
    counter = 0;  // surfaces keep no change counter
  } else if (const KvDbModelerEntity* entity = modelerEntityOf(opening.object(), false)) {
    counter = entity->changeCount();
  } else {
    // Nothing failed in the database here, so the transaction is ended normally; returning without
    // this would make the destructor abort it.
    opening.finish();
    return KvBr::kWrongObjectClass;
  }
  return opening.finish();
}

KvBr::ErrorStatus insertTransform(const KvArray<KvDbObjectId>& ids, KvGeMatrix3d& transform) {
  KvGeMatrix3d running;
  for (int i = 0; i < ids.length(); ++i) {
    if (ids[i].isNull()) return KvBr::kInvalidPath;
    // One opening per pass: each object of the chain is finished with before the next is opened.
    ReadOpening opening;
    if (const KvBr::ErrorStatus status = opening.open(ids[i]); status != KvBr::kOk) return status;
    if (isOf(opening.object(), KvDbBlockReference::desc())) {
      // Outermost first, each transform multiplied on the right: for references A then B the
      // result is A * B, so a point goes through B first and then A. Objects that are not block
      // references add nothing.
      running.postMultBy(static_cast<const KvDbBlockReference*>(opening.object())->blockTransform());
    }
    if (const KvBr::ErrorStatus status = opening.finish(); status != KvBr::kOk) return status;
  }
  // Tested once on the product, since one flattening link makes the whole chain singular.
  // `transform` is written only after this, so a failure leaves the caller's matrix alone.
  if (running.isSingular()) return KvBr::kNonUniformTransform;
  transform = running;
  return KvBr::kOk;
}

KvBr::ErrorStatus bodyOfPath(const KvDbFullSubentPath& path, KvModeler::ENTITY*& body) {
  // A path to a body must name the whole object, so one that carries a face, edge or vertex type
  // is refused before anything is opened.
  if (path.subentId().type() != KvDb::kNullSubentType) return KvBr::kWrongTopologyKind;
  ReadOpening opening;
  if (const KvBr::ErrorStatus status = openPathObject(path, opening); status != KvBr::kOk) return status;
  const KvDbModelerEntity* entity = modelerEntityOf(opening.object(), true);
  if (entity == nullptr) {
    opening.finish();
    return KvBr::kWrongObjectClass;
  }
  body = entity->body();
  return opening.finish();
}

KvBr::ErrorStatus subentEntityOfPath(const KvDbFullSubentPath& path, KvDb::SubentType type,
                                     KvModeler::ENTITY*& entity) {
  // The index is tested before the type, so index 0 gives kSubentNotFound even when the type is
  // wrong as well.
  if (path.subentId().index() == 0) return KvBr::kSubentNotFound;
  if (path.subentId().type() != type) return KvBr::kWrongTopologyKind;
  ReadOpening opening;
  if (const KvBr::ErrorStatus status = openPathObject(path, opening); status != KvBr::kOk) return status;
  const KvDbModelerEntity* object = modelerEntityOf(opening.object(), true);
  if (object == nullptr) {
    opening.finish();
    return KvBr::kWrongObjectClass;
  }
  entity = object->subentEntity(path.subentId());
  return opening.finish();
}

KvBr::ErrorStatus subentIdOfEntity(const KvDbObjectId& id, const KvModeler::ENTITY* entity, KvDbSubentId& subentId) {
  ReadOpening opening;
  if (const KvBr::ErrorStatus status = opening.open(id); status != KvBr::kOk) return status;
  // Surfaces are refused: their subentities have no ids to look up.
  const KvDbModelerEntity* object = modelerEntityOf(opening.object(), false);
  if (object == nullptr) {
    opening.finish();
    return KvBr::kWrongObjectClass;
  }
  // Looked up into a local, so the caller's id keeps its value when the host finds none.
  KvDbSubentId found;
  const Kv::ErrorStatus status = object->subentIdOf(entity, found);
  if (status != Kv::eOk) {
    // The status of the lookup is the one reported; that of ending the transaction is dropped
    // here.
    opening.finish();
    return fromHost(status);
  }
  subentId = found;
  return opening.finish();
}

}  // namespace brepwalk
