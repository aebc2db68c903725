// The module's own data objects behind `KvBrBrepData`: the insert data (the
// block-reference chain and its transform) and one record per kernel body
// of a database object, with the per-drawing caches that let every handle
// of one body share that record.
#pragma once

#include <cstdint>
#include <utility>

#include "brepwalk/kv_br_brep_data.h"
#include "cadhost/kv_array.h"
#include "geometry/kv_ge.h"
#include "geometry/kv_ge_curves.h"

class KvBrDbData;

// Holds one reference on a data object for a scope, so a new object whose
// binding fails is freed instead of left at count 0.
template <class Data>
class DataRef {
 public:
  DataRef() = default;
  explicit DataRef(Data* data) : data_(data) {
    if (data_ != nullptr) data_->addReference();
  }
  DataRef(const DataRef&) = delete;
  DataRef& operator=(const DataRef&) = delete;
  DataRef(DataRef&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  DataRef& operator=(DataRef&& other) noexcept {
    if (this != &other) {
      reset();
      data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
  }
  ~DataRef() { reset(); }

  void reset() {
    if (data_ != nullptr) std::exchange(data_, nullptr)->releaseReference();
  }
  Data* get() const { return data_; }
  Data* operator->() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  Data* data_ = nullptr;
};

// Makes `holder` hold `data` instead of what it held: the new reference is
// taken first, so rebinding to the same object is safe.
template <class Data>
void replaceHeld(Data*& holder, Data* data) {
  if (data != nullptr) data->addReference();
  if (holder != nullptr) holder->releaseReference();
  holder = data;
}

class KvBrInsertData : public KvBrData {
 public:
  KvBrInsertData() = default;
  KvBrInsertData(const KvBrInsertData&) = delete;
  KvBrInsertData& operator=(const KvBrInsertData&) = delete;
  ~KvBrInsertData() override;

  KvBr::ErrorStatus validate() const override;
  bool isNull() const override;

  // Ties the data to the body's record (found in the caches, replaced when
  // its object changed, or made) and, with a path, to the path's insert
  // chain and its transform.
  KvBr::ErrorStatus set(KvModeler::ENTITY* body, const KvDbFullSubentPath* path);

  KvBrDbData* dbData() const { return dbData_; }
  const KvArray<KvDbObjectId>& insertPath() const { return insertPath_; }
  const KvGeMatrix3d& transform() const { return transform_; }

 private:
  KvBrDbData* dbData_ = nullptr;
  KvArray<KvDbObjectId> insertPath_{0, 8};
  KvGeMatrix3d transform_;
};

// One record per kernel body of a database object.
class KvBrDbData : public KvBrData {
 public:
  KvBrDbData() = default;
  KvBrDbData(const KvBrDbData&) = delete;
  KvBrDbData& operator=(const KvBrDbData&) = delete;
  // Leaves the caches: its table entry goes, and its body leaves the
  // kernel entity list unless a newer record of the body is still listed.
  ~KvBrDbData() override;

  KvBr::ErrorStatus validate() const override;
  bool isNull() const override { return body_ == nullptr; }

  // Records the body (listed in the kernel entity list) and, with an id,
  // the object and its change counter.
  KvBr::ErrorStatus set(KvModeler::ENTITY* body, const KvDbObjectId* objectId);
  bool hasChanged() const;

  KvModeler::ENTITY* body() const { return body_; }
  std::uint64_t bodySerial() const { return bodySerial_; }
  const KvDbObjectId& objectId() const { return objectId_; }
  std::uint32_t changeCounter() const { return changeCounter_; }
  // The record names this very body, not an earlier one freed at its address.
  bool recordsBody(const KvModeler::ENTITY* body) const;

 private:
  KvModeler::ENTITY* body_ = nullptr;
  std::uint64_t bodySerial_ = 0;
  KvDbObjectId objectId_;
  std::uint32_t changeCounter_ = 0;
};

// Where a line met an entity of a brep: made by line containment.
class KvBrHitData : public KvBrData {
 public:
  KvBrHitData() = default;
  KvBrHitData(const KvBrHitData&) = delete;
  KvBrHitData& operator=(const KvBrHitData&) = delete;
  ~KvBrHitData() override { replaceHeld<KvBrBrepData>(brepData_, nullptr); }

  KvBr::ErrorStatus validate() const override { return isNull() ? KvBr::kEntityNotSet : brepData_->validate(); }
  bool isNull() const override { return brepData_ == nullptr || brepData_->isNull() || entityHit_ == nullptr; }

  // The data of the entity the line was tested against; the point in
  // world coordinates; the entity hit and the next hit's (or null).
  void set(KvBrBrepData* brepData, const KvGePoint3d& point, KvModeler::ENTITY* entityHit,
           KvModeler::ENTITY* entityEntered) {
    replaceHeld(brepData_, brepData);
    point_ = point;
    entityHit_ = entityHit;
    entityEntered_ = entityEntered;
  }

  KvBrBrepData* brepData() const { return brepData_; }
  const KvGePoint3d& point() const { return point_; }
  KvModeler::ENTITY* entityHit() const { return entityHit_; }
  KvModeler::ENTITY* entityEntered() const { return entityEntered_; }

 private:
  KvBrBrepData* brepData_ = nullptr;
  KvGePoint3d point_;
  KvModeler::ENTITY* entityHit_ = nullptr;
  KvModeler::ENTITY* entityEntered_ = nullptr;
};

namespace brepwalk {

// The null id, subentity id and path that stand for the absence of each.
const KvDbObjectId& nullObjectId();
const KvDbSubentId& nullSubentId();
const KvDbFullSubentPath& nullSubentPath();

// The per-drawing caches: made at load, emptied when a drawing goes, dropped
// at unload. Records alive keep working; they are just no longer found.
void resetDrawingCaches();
void dropDrawingCaches();

// The data of another entity of the same object (an owner, a neighbour, a
// traversal's item), sharing `insertData`'s path and transform.
KvBr::ErrorStatus deriveBrepData(KvModeler::ENTITY* entity, KvBrInsertData* insertData, DataRef<KvBrBrepData>& out);

// What a query's prologue answers for the data at the level: kEntityNotSet
// without data (or with null data), the data's validation at
// kValidateEachQuery, else kOk.
inline KvBr::ErrorStatus validateAt(const KvBrData* data, KvBr::ValidationLevel level) {
  if (data == nullptr || data->isNull()) return KvBr::kEntityNotSet;
  return level == KvBr::kValidateEachQuery ? data->validate() : KvBr::kOk;
}

// The record of the body the data names; null without one.
inline KvBrDbData* recordOf(const KvBrBrepData* data) {
  return data != nullptr && data->insertData() != nullptr ? data->insertData()->dbData() : nullptr;
}

// The level a handle bound to the data starts at: it validates when the
// data names a database object (and there is nothing to validate without).
KvBr::ValidationLevel levelOf(const KvBrBrepData* data);

// Whether the transform counts as none.
bool isIdentity(const KvGeMatrix3d& transform);
// Brings a curve or surface handed out into the outermost space: nothing
// for the identity; kNonUniformTransform, leaving it as it was, for a
// transform that is not uniformly scaled and orthogonal.
KvBr::ErrorStatus transformResult(KvGeEntity3d& result, const KvGeMatrix3d& transform);
// Brings a point or entity given in the outermost space into the entity's
// own: nothing for the identity; kNonUniformTransform, leaving it as it
// was, for a transform without an inverse.
template <class T>
KvBr::ErrorStatus intoOwnSpace(T& value, const KvGeMatrix3d& transform) {
  if (isIdentity(transform)) return KvBr::kOk;
  KvGeMatrix3d inverse;
  if (!transform.inverse(inverse)) return KvBr::kNonUniformTransform;
  value.transformBy(inverse);
  return KvBr::kOk;
}

}  // namespace brepwalk
