// Object reactors: what an object tells the reactors in its list when it
// is opened for change, closed after a change, erased or unerased, copied
// or destroyed. Transient reactors are run-time objects a module attaches;
// persistent reactors are database objects named by id in the list, which
// are told through the same notifications, declared on KvDbObject.
#pragma once

#include <vector>

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_rx.h"

// Base of transient reactors. Every notification does nothing unless a
// derived class says otherwise. The object that notifies is open for notify
// (or, for openedForModify, for write) while the reactor runs; the reactor
// may open other objects but must not delete itself or the object.
class KvDbObjectReactor : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbObjectReactor);
  KvDbObjectReactor() = default;
  KvDbObjectReactor(const KvDbObjectReactor&) = default;
  KvDbObjectReactor& operator=(const KvDbObjectReactor&) = default;
  ~KvDbObjectReactor() override;

  virtual void copied(const KvDbObject* object, const KvDbObject* newObject);
  virtual void erased(const KvDbObject* object, bool erasing = true);
  virtual void goodbye(const KvDbObject* object);
  virtual void openedForModify(const KvDbObject* object);
  virtual void modified(const KvDbObject* object);
};

// One entry of an object's reactor list: a transient reactor, or the id
// of a persistent one.
struct KvDbReactorEntry {
  KvDbObjectReactor* transient = nullptr;
  KvDbObjectId persistent;
};

using KvDbReactorArray = std::vector<KvDbReactorEntry>;

inline bool kvdbIsPersistentReactor(const KvDbReactorEntry& entry) { return entry.transient == nullptr; }
// The id of a persistent entry; null for a transient one.
inline KvDbObjectId kvdbPersistentReactorObjectId(const KvDbReactorEntry& entry) { return entry.persistent; }
