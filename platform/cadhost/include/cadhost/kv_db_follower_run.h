// One run of the followers of a complex entity (a heavy polyline's
// vertices, a mesh's vertices or its face records, a block reference's
// attributes), in order, whichever state the owner is in. While the owner is in a database the followers are
// resident objects owned by it, listed by id; before that the owner holds
// the followers themselves and deletes them with itself. When the owner
// joins a database, its held followers join after it, in order.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "cadhost/kv_db_object.h"

class KvDbEntity;

// What a follower joining the owner's database wears: the owner's
// properties (vertices, face records), or its own, completed with the
// database's defaults (attributes).
enum class KvDbFollowerProperties { kOwners, kOwn };

class KvDbFollowerRun {
 public:
  // `kind` gives the class of the followers: what a copy read back makes.
  explicit KvDbFollowerRun(KvRxClass* (*kind)(),
                           KvDbFollowerProperties properties = KvDbFollowerProperties::kOwners);
  ~KvDbFollowerRun();
  KvDbFollowerRun(const KvDbFollowerRun&) = delete;
  KvDbFollowerRun& operator=(const KvDbFollowerRun&) = delete;

  // Adds a new follower after the others. For an owner in a database the
  // follower joins it, owned by the owner, with the properties the run
  // gives, and stays open for write for the caller, who closes it; `id`
  // names it. For an owner not in a database the owner takes the follower:
  // the caller neither closes nor deletes it, and `id` is null. eNullPtr,
  // or eAlreadyInDb for a follower already in a database or held by any
  // owner.
  Kv::ErrorStatus append(const KvDbEntity& owner, KvDbEntity* follower, KvDbObjectId& id);
  // Takes a resident follower the drawing reader made, when its class is
  // the run's kind (eInvalidInput otherwise).
  Kv::ErrorStatus adopt(const KvDbEntity& owner, KvDbObjectId follower);
  // Moves the held followers into the owner's database, in order, each
  // with the properties the run gives and closed. On a failure the
  // followers not yet moved stay held.
  Kv::ErrorStatus joinDatabase(const KvDbEntity& owner);

  // The followers that are not erased.
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // Ids of the resident followers that are not erased (none while held).
  KvDbObjectIdArray liveIds() const;
  // Visits every follower that is not erased, in order; resident ones are
  // opened through the host's own access for the visit.
  void forEach(const std::function<void(const KvDbEntity&)>& visit) const;
  void forEachForWrite(const std::function<void(KvDbEntity&)>& visit);

  // The copy filer carries copies of every follower, so a copy of the owner
  // holds copies of them; other filings keep the resident followers by id
  // and copies of the held ones. Reading copies into an owner in a database
  // is refused (eAlreadyInDb): its followers are objects of their own there.
  Kv::ErrorStatus dwgOut(KvDbDwgFiler* filer) const;
  Kv::ErrorStatus dwgIn(KvDbDwgFiler* filer, const KvDbEntity& owner);

 private:
  KvRxClass* (*kind_)();
  KvDbFollowerProperties properties_;
  KvDbObjectIdArray ids_;
  std::vector<std::unique_ptr<KvDbEntity>> held_;
};
