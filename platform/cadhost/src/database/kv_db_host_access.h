// The host's own way into what its public classes keep from every other
// caller: a database's data, the stub behind an object id, an object's
// residency and its state as a held follower. Only the layer includes it;
// the classes name it as their friend.
#pragma once

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_id_mapping.h"
#include "cadhost/kv_db_object.h"

struct KvDbHostAccess {
  static KvDbDatabaseData& data(const KvDbDatabase& database) { return *database.data_; }

  static KvDbStub* stub(KvDbObjectId id) { return id.stub_; }
  static KvDbObjectId idOf(KvDbStub* stub) { return KvDbObjectId(stub); }

  static void attachToDatabase(KvDbObject& object, KvDbObjectId id) { object.id_ = id; }
  // A follower that an owner outside a database holds and will delete, so
  // that no database and no other owner takes it.
  static bool isHeldFollower(const KvDbObject& object) { return object.heldFollower_; }
  static void setHeldFollower(KvDbObject& object, bool held) { object.heldFollower_ = held; }
  // Set by the host's copy operations while they copy in steps.
  static bool& translationDeferred(KvDbIdMapping& mapping) { return mapping.translationDeferred_; }
  static void notifyOpenedForModify(const KvDbObject& object) {
    object.notifyReactors(KvDbObject::Notice::kOpenedForModify);
  }
};
