// What a topology handle is bound to: one kernel entity of a database
// object's body, with where it comes from (the object, the block references
// it is inserted through and their transform, its subentity id).
//
// Data objects are counted: a new one starts at 0, each holder (a handle, a
// hit, another data object) adds one, and the release that drops the count
// below 1 deletes it. Data made with `new` and passed to a handle belongs to
// that count from then on: never delete it, and never pass one on the stack.
// Used from one thread at a time.
#pragma once

#include <cstdint>

#include "brepwalk/kv_br.h"
#include "cadhost/kv_db_subent.h"

namespace KvModeler {
class ENTITY;
}

class KvBrInsertData;

class KvBrData {
 public:
  KvBrData() = default;
  KvBrData(const KvBrData&) : KvBrData() {}
  KvBrData& operator=(const KvBrData&) { return *this; }
  virtual ~KvBrData() = default;

  // kEntityNotSet when isNull, else kOk.
  virtual KvBr::ErrorStatus validate() const;
  virtual bool isNull() const = 0;

  std::int32_t referenceCount() const { return references_; }
  void addReference() { ++references_; }
  // Deletes the object when the count drops below 1.
  void releaseReference();

 private:
  std::int32_t references_ = 0;
};

class KvBrBrepData : public KvBrData {
 public:
  KvBrBrepData() = default;
  // Count 0; shares the source's insert data.
  KvBrBrepData(const KvBrBrepData& other);
  // Nothing changes when the source reports null; the count is not copied.
  KvBrBrepData& operator=(const KvBrBrepData& other);
  ~KvBrBrepData() override;

  // Equal: both name the same kernel entity of the same body record (same
  // body, object id and change counter), through insert paths of the same
  // length and equal transforms. Subentity ids are not compared.
  bool operator==(const KvBrBrepData& other) const;
  // Not equal.
  bool operator!=(const KvBrBrepData& other) const;

  // kEntityNotSet when isNull; else whether the database object is
  // unchanged since the data was taken (kBrepModified when it changed or
  // cannot be read).
  KvBr::ErrorStatus validate() const override;
  // No insert data, insert data that reports null, or no kernel entity.
  bool isNull() const override;

  // The insert path, then the object's id (the null id when the body is
  // tied to no object), then the subentity id; the null path when isNull.
  KvDbFullSubentPath subentPath() const;

  // Binds to the entity of the object the path names (the path's last id):
  // kBadArgument for no entity, kNoKernelEntity when it belongs to no body,
  // kInvalidPath for a null path or a null id among the insert path.
  KvBr::ErrorStatus set(KvModeler::ENTITY* entity, KvDbFullSubentPath& path);
  // The same with a path, or without one (null): bound without a path,
  // the entity's body gets a record with the null object id (or keeps the
  // one it has) and there is no insert path.
  KvBr::ErrorStatus set(KvModeler::ENTITY* entity, const KvDbFullSubentPath* path);
  // Binds to the entity through existing insert data; kBadArgument when
  // the insert data or the entity is missing.
  KvBr::ErrorStatus set(KvBrInsertData* insertData, KvModeler::ENTITY* entity, const KvDbSubentId& subentId);

  // Whether the database object changed since the data was taken; false
  // for data tied to no object.
  bool hasChanged() const;

  KvBrInsertData* insertData() const { return insertData_; }
  KvModeler::ENTITY* entity() const { return entity_; }
  const KvDbSubentId& subentId() const { return subentId_; }

 private:
  KvBrInsertData* insertData_ = nullptr;
  KvModeler::ENTITY* entity_ = nullptr;
  KvDbSubentId subentId_;
};
