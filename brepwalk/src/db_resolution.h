// How the module reaches database objects: every object is opened for read
// through its database's transaction manager, within a transaction the
// module starts only when none is active and ends once done with the
// object.
#pragma once

#include <cstdint>

#include "brepwalk/kv_br.h"
#include "cadhost/kv_array.h"
#include "cadhost/kv_db_subent.h"
#include "geometry/kv_ge.h"

class KvDbObject;
class KvDbModelerEntity;
class KvDbTransactionManager;

namespace KvModeler {
class ENTITY;
}

namespace brepwalk {

// An object open for read. End it with `finish`; one not finished aborts
// the transaction it started.
class ReadOpening {
 public:
  ReadOpening() = default;
  ReadOpening(const ReadOpening&) = delete;
  ReadOpening& operator=(const ReadOpening&) = delete;
  ~ReadOpening();

  // Opens the object; kTransactionFailed when a transaction cannot start,
  // else the host's status when the object cannot be had.
  KvBr::ErrorStatus open(const KvDbObjectId& id);
  // Ends the transaction this opening started; its status when not kOk.
  KvBr::ErrorStatus finish();
  KvDbObject* object() const { return object_; }

 private:
  KvDbTransactionManager* manager_ = nullptr;
  KvDbObject* object_ = nullptr;
  bool started_ = false;
};

// The object as a 3D solid, surface, region or body (tested in that
// order), or null; surfaces only when `withSurfaces`.
KvDbModelerEntity* modelerEntityOf(KvDbObject* object, bool withSurfaces);

KvBr::ErrorStatus readChangeCounter(const KvDbObjectId& id, std::uint32_t& counter);
// The transform from the object's coordinates to those of the outermost
// space, through the block references of the chain (outermost first).
// kInvalidPath for a null id; kNonUniformTransform for a chain that
// flattens space (a zero scale), which no query could undo.
KvBr::ErrorStatus insertTransform(const KvArray<KvDbObjectId>& ids, KvGeMatrix3d& transform);
KvBr::ErrorStatus bodyOfPath(const KvDbFullSubentPath& path, KvModeler::ENTITY*& body);
KvBr::ErrorStatus subentEntityOfPath(const KvDbFullSubentPath& path, KvDb::SubentType type,
                                     KvModeler::ENTITY*& entity);
KvBr::ErrorStatus subentIdOfEntity(const KvDbObjectId& id, const KvModeler::ENTITY* entity, KvDbSubentId& subentId);

}  // namespace brepwalk
