#include <memory>

#include "brep_data_internal.h"
#include "db_resolution.h"
#include "kernel_utils.h"
#include "modeler/kv_krn_entity.h"
#include "modeler/kv_krn_query.h"

using KvModeler::ENTITY;
using KvModeler::ENTITY_LIST;

namespace brepwalk {
namespace {

// The per-drawing caches. The table does not hold its records: each leaves
// it when the last holder frees it.
struct DrawingCaches {
  std::unique_ptr<ENTITY_LIST> bodies;
  std::unique_ptr<KvArray<KvBrDbData*>> records;
};

DrawingCaches& caches() {
  static DrawingCaches instance;
  return instance;
}

ENTITY_LIST& bodyList() {
  if (!caches().bodies) caches().bodies = std::make_unique<ENTITY_LIST>(false);
  return *caches().bodies;
}

KvArray<KvBrDbData*>& recordTable() {
  if (!caches().records) caches().records = std::make_unique<KvArray<KvBrDbData*>>(0, 8);
  return *caches().records;
}

bool bodyListed(const ENTITY* body) { return caches().bodies && caches().bodies->lookup(body) >= 0; }

// The first record of the table for the body of that address and serial;
// -1 for none. Reads no body, so it is safe for bodies already freed.
int recordIndexOf(const ENTITY* body, std::uint64_t serial) {
  if (!caches().records) return -1;
  const KvArray<KvBrDbData*>& table = *caches().records;
  for (int i = 0; i < table.length(); ++i) {
    if (table[i]->body() == body && table[i]->bodySerial() == serial) return i;
  }
  return -1;
}

// Whether some record of the table names a body at this address (the list
// knows bodies by address only).
bool anyRecordAt(const ENTITY* body) {
  if (!caches().records) return false;
  const KvArray<KvBrDbData*>& table = *caches().records;
  for (int i = 0; i < table.length(); ++i) {
    if (table[i]->body() == body) return true;
  }
  return false;
}

// The first record of the table for this live body; -1 for none.
int recordIndexOf(const ENTITY* body) { return recordIndexOf(body, KvModeler::Query::bodySerial(body)); }

// Whether the table holds a record made for an earlier body freed at this
// body's address.
bool staleRecordAt(const ENTITY* body) {
  if (!caches().records) return false;
  const KvArray<KvBrDbData*>& table = *caches().records;
  for (int i = 0; i < table.length(); ++i) {
    if (table[i]->body() == body && !table[i]->recordsBody(body)) return true;
  }
  return false;
}

}  // namespace

const KvDbObjectId& nullObjectId() {
  static const KvDbObjectId id;
  return id;
}

const KvDbSubentId& nullSubentId() {
  static const KvDbSubentId id;
  return id;
}

const KvDbFullSubentPath& nullSubentPath() {
  static const KvDbFullSubentPath path(nullObjectId(), nullSubentId());
  return path;
}

void dropDrawingCaches() {
  if (caches().bodies) caches().bodies->clear();
  caches().bodies.reset();
  caches().records.reset();
}

void resetDrawingCaches() {
  dropDrawingCaches();
  bodyList();
  recordTable();
}

KvBr::ValidationLevel levelOf(const KvBrBrepData* data) {
  const KvBrDbData* record = recordOf(data);
  return record == nullptr || record->objectId().isNull() ? KvBr::kSkipValidation : KvBr::kValidateEachQuery;
}

bool isIdentity(const KvGeMatrix3d& transform) {
  return transform.isEqualTo(KvGeMatrix3d::kIdentity, KvGeContext::gTol);
}

KvBr::ErrorStatus transformResult(KvGeEntity3d& result, const KvGeMatrix3d& transform) {
  if (isIdentity(transform)) return KvBr::kOk;
  if (!transform.isUniScaledOrtho(KvGeContext::gTol)) return KvBr::kNonUniformTransform;
  return result.transformBy(transform) ? KvBr::kOk : KvBr::kNonUniformTransform;
}

KvBr::ErrorStatus deriveBrepData(ENTITY* entity, KvBrInsertData* insertData, DataRef<KvBrBrepData>& out) {
  if (entity == nullptr) return KvBr::kEntityNotFound;
  if (insertData == nullptr) return KvBr::kNullHandle;
  DataRef<KvBrBrepData> data(new KvBrBrepData());
  const KvBrDbData* record = insertData->dbData();
  if (record == nullptr || record->objectId().isNull()) {
    if (const KvBr::ErrorStatus status = data->set(entity, static_cast<const KvDbFullSubentPath*>(nullptr));
        status != KvBr::kOk) {
      return status;
    }
    out = std::move(data);
    return KvBr::kOk;
  }
  KvDbSubentId subentId = nullSubentId();
  const int kind = kernelEntityKind(entity);
  if (kind == kKindFace || kind == kKindEdge || kind == kKindVertex) {
    if (subentIdOfEntity(record->objectId(), entity, subentId) != KvBr::kOk) return KvBr::kEntityNotFound;
  }
  if (const KvBr::ErrorStatus status = data->set(insertData, entity, subentId); status != KvBr::kOk) return status;
  out = std::move(data);
  return KvBr::kOk;
}

}  // namespace brepwalk

using namespace brepwalk;

// --- KvBrData ---

KvBr::ErrorStatus KvBrData::validate() const { return isNull() ? KvBr::kEntityNotSet : KvBr::kOk; }

void KvBrData::releaseReference() {
  if (--references_ < 1) delete this;
}

// --- KvBrBrepData ---

KvBrBrepData::KvBrBrepData(const KvBrBrepData& other)
    : KvBrData(), entity_(other.entity_), subentId_(other.subentId_) {
  replaceHeld(insertData_, other.insertData_);
}

KvBrBrepData& KvBrBrepData::operator=(const KvBrBrepData& other) {
  if (other.isNull()) return *this;
  replaceHeld(insertData_, other.insertData_);
  entity_ = other.entity_;
  subentId_ = other.subentId_;
  return *this;
}

KvBrBrepData::~KvBrBrepData() { replaceHeld<KvBrInsertData>(insertData_, nullptr); }

bool KvBrBrepData::isNull() const { return insertData_ == nullptr || insertData_->isNull() || entity_ == nullptr; }

KvBr::ErrorStatus KvBrBrepData::validate() const {
  return isNull() ? KvBr::kEntityNotSet : insertData_->validate();
}

bool KvBrBrepData::operator==(const KvBrBrepData& other) const {
  if (isNull() || other.insertData_ == nullptr || other.insertData_->isNull()) return false;
  const KvBrDbData* mine = insertData_->dbData();
  const KvBrDbData* theirs = other.insertData_->dbData();
  return mine->body() == theirs->body() && mine->objectId() == theirs->objectId() &&
         mine->changeCounter() == theirs->changeCounter() &&
         insertData_->insertPath().length() == other.insertData_->insertPath().length() &&
         insertData_->transform().isEqualTo(other.insertData_->transform(), KvGeContext::gTol) &&
         entity_ == other.entity_;
}

// Plainly the negation of equality, so two data objects are never both
// equal and unequal (naming one entity through two subentity ids included).
bool KvBrBrepData::operator!=(const KvBrBrepData& other) const {
  return !(*this == other);
}

KvDbFullSubentPath KvBrBrepData::subentPath() const {
  if (isNull()) return nullSubentPath();
  KvArray<KvDbObjectId> ids = insertData_->insertPath();
  ids.append(insertData_->dbData()->objectId());
  return KvDbFullSubentPath(ids, subentId_);
}

KvBr::ErrorStatus KvBrBrepData::set(ENTITY* entity, KvDbFullSubentPath& path) {
  return set(entity, static_cast<const KvDbFullSubentPath*>(&path));
}

KvBr::ErrorStatus KvBrBrepData::set(ENTITY* entity, const KvDbFullSubentPath* path) {
  if (entity == nullptr) return KvBr::kBadArgument;
  ENTITY* body = ownerBody(entity);
  if (body == nullptr) return KvBr::kNoKernelEntity;
  DataRef<KvBrInsertData> insertData(new KvBrInsertData());
  if (const KvBr::ErrorStatus status = insertData->set(body, path); status != KvBr::kOk) return status;
  if (insertData->isNull()) return KvBr::kBadArgument;
  replaceHeld(insertData_, insertData.get());
  entity_ = entity;
  subentId_ = path != nullptr ? path->subentId() : nullSubentId();
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrBrepData::set(KvBrInsertData* insertData, ENTITY* entity, const KvDbSubentId& subentId) {
  if (insertData == nullptr || insertData->isNull() || entity == nullptr) return KvBr::kBadArgument;
  replaceHeld(insertData_, insertData);
  entity_ = entity;
  subentId_ = subentId;
  return KvBr::kOk;
}

bool KvBrBrepData::hasChanged() const {
  if (isNull() || insertData_->dbData() == nullptr) return false;
  return insertData_->dbData()->hasChanged();
}

// --- KvBrInsertData ---

KvBrInsertData::~KvBrInsertData() { replaceHeld<KvBrDbData>(dbData_, nullptr); }

bool KvBrInsertData::isNull() const { return dbData_ == nullptr || dbData_->isNull(); }

KvBr::ErrorStatus KvBrInsertData::validate() const { return isNull() ? KvBr::kEntityNotSet : dbData_->validate(); }

KvBr::ErrorStatus KvBrInsertData::set(ENTITY* body, const KvDbFullSubentPath* path) {
  if (body == nullptr) return KvBr::kNoKernelEntity;
  // The path's ids, copied once: the object's last, the inserts before it.
  KvArray<KvDbObjectId> insertPath(0, 8);
  if (path != nullptr) insertPath = path->objectIds();
  DataRef<KvBrDbData> record;
  if (bodyListed(body) && !staleRecordAt(body)) {
    const int index = recordIndexOf(body);
    if (index < 0) return KvBr::kNullHandle;
    KvBrDbData* found = recordTable()[index];
    record = DataRef<KvBrDbData>(found);
    if (found->hasChanged()) {
      // The old record lives on for its holders; new bindings get this one.
      DataRef<KvBrDbData> fresh(new KvBrDbData());
      const KvDbObjectId id = found->objectId();
      if (const KvBr::ErrorStatus status = fresh->set(body, id.isNull() ? nullptr : &id); status != KvBr::kOk) {
        return status;
      }
      recordTable()[index] = fresh.get();
      record = std::move(fresh);
    }
  } else {
    if (path != nullptr && (*path == nullSubentPath() || path->objectIds().isEmpty())) return KvBr::kInvalidPath;
    record = DataRef<KvBrDbData>(new KvBrDbData());
    recordTable().append(record.get());
    const KvBr::ErrorStatus status = record->set(body, path != nullptr ? &insertPath.last() : nullptr);
    if (status != KvBr::kOk) return status;
  }

  KvGeMatrix3d transform;
  if (path != nullptr) {
    if (*path == nullSubentPath() || insertPath.isEmpty()) return KvBr::kInvalidPath;
    insertPath.removeLast();
    if (const KvBr::ErrorStatus status = insertTransform(insertPath, transform); status != KvBr::kOk) return status;
  }
  replaceHeld(dbData_, record.get());
  insertPath_ = insertPath;
  transform_ = transform;
  return KvBr::kOk;
}

// --- KvBrDbData ---

KvBrDbData::~KvBrDbData() {
  if (caches().records) {
    KvArray<KvBrDbData*>& table = *caches().records;
    const int index = table.find(this);
    if (index >= 0) table.removeAt(index);
  }
  // Another record of a body at this address (a newer record of the same
  // body, or a new body where a freed one was) keeps it listed: forgetting
  // it would make later bindings look foreign to that record's handles.
  if (body_ != nullptr && caches().bodies && !anyRecordAt(body_)) caches().bodies->remove(body_);
}

bool KvBrDbData::recordsBody(const ENTITY* body) const {
  return body_ == body && bodySerial_ == KvModeler::Query::bodySerial(body);
}

KvBr::ErrorStatus KvBrDbData::set(ENTITY* body, const KvDbObjectId* objectId) {
  if (body == nullptr) return KvBr::kNoKernelEntity;
  if (body_ != nullptr && caches().bodies) caches().bodies->remove(body_);
  bodyList().add(body);
  body_ = body;
  bodySerial_ = KvModeler::Query::bodySerial(body);
  if (objectId == nullptr) {
    objectId_ = nullObjectId();
    changeCounter_ = 0;
    return KvBr::kOk;
  }
  objectId_ = *objectId;
  return readChangeCounter(objectId_, changeCounter_);
}

KvBr::ErrorStatus KvBrDbData::validate() const {
  return body_ == nullptr ? KvBr::kEntityNotSet : hasChanged() ? KvBr::kBrepModified : KvBr::kOk;
}

bool KvBrDbData::hasChanged() const {
  if (objectId_.isNull()) return false;
  std::uint32_t counter = 0;
  return readChangeCounter(objectId_, counter) != KvBr::kOk || counter != changeCounter_;
}
