// Subentities: a face, edge or vertex of an entity named by its kind and
// index (`KvDbSubentId`), and the full path to one through the block
// references that hold its entity (`KvDbFullSubentPath`: the references'
// ids from the outermost in, then the entity's, then the subentity).
#pragma once

#include <cstdint>

#include "cadhost/kv_array.h"
#include "cadhost/kv_db_object.h"

namespace KvDb {
enum SubentType : std::int32_t {
  kNullSubentType = 0,
  kFaceSubentType = 1,
  kEdgeSubentType = 2,
  kVertexSubentType = 3,
};
}  // namespace KvDb

class KvDbSubentId {
 public:
  KvDbSubentId() = default;
  KvDbSubentId(KvDb::SubentType type, std::int64_t index) : type_(type), index_(index) {}

  KvDb::SubentType type() const { return type_; }
  void setType(KvDb::SubentType type) { type_ = type; }
  std::int64_t index() const { return index_; }
  void setIndex(std::int64_t index) { index_ = index; }
  // The null id names no subentity.
  bool isNull() const { return type_ == KvDb::kNullSubentType && index_ == 0; }

  bool operator==(const KvDbSubentId& other) const { return type_ == other.type_ && index_ == other.index_; }
  bool operator!=(const KvDbSubentId& other) const { return !(*this == other); }

 private:
  KvDb::SubentType type_ = KvDb::kNullSubentType;
  std::int64_t index_ = 0;
  // The host keeps a class for the subentity's kind here; no kind of ours needs one.
  const void* typeClass_ = nullptr;
};

class KvDbFullSubentPath {
 public:
  using ObjectIds = KvArray<KvDbObjectId>;

  // Empty ids (grow length 8) and the null subentity.
  KvDbFullSubentPath() = default;
  KvDbFullSubentPath(KvDbObjectId entity, KvDbSubentId subent);
  KvDbFullSubentPath(const ObjectIds& ids, KvDbSubentId subent) : ids_(ids), subent_(subent) {}

  ObjectIds& objectIds() { return ids_; }
  const ObjectIds& objectIds() const { return ids_; }
  KvDbSubentId& subentId() { return subent_; }
  const KvDbSubentId& subentId() const { return subent_; }

  // Equal ids in the same order and the same subentity.
  bool operator==(const KvDbFullSubentPath& other) const;
  bool operator!=(const KvDbFullSubentPath& other) const { return !(*this == other); }

 private:
  ObjectIds ids_{0, 8};
  KvDbSubentId subent_;
};
