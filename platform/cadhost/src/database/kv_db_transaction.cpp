#include "cadhost/kv_db_transaction.h"

#include <utility>

#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_db_filer.h"
#include "database/kv_db_internal.h"

// What one transaction opened, in order, and the state of each object it
// opened for write as it was before its first such opening.
class KvDbTransaction {
 public:
  struct Opened {
    KvDbObject* object;
    KvDbObjectId id;
  };
  // The object stays open (for write) until the transaction closes it.
  struct Snapshot {
    KvDbObjectId id;
    KvDbObject* object;
    std::unique_ptr<KvDbMemoryDwgFiler> state;
  };

  std::vector<Opened> opened;
  std::vector<Snapshot> snapshots;

  bool hasSnapshot(KvDbObjectId id) const {
    for (const Snapshot& snapshot : snapshots) {
      if (snapshot.id == id) return true;
    }
    return false;
  }

  void closeAll() {
    for (auto it = opened.rbegin(); it != opened.rend(); ++it) it->object->close();
    opened.clear();
  }
};

KvDbTransactionManager::KvDbTransactionManager() = default;

// A manager that goes with transactions open closes what they opened.
KvDbTransactionManager::~KvDbTransactionManager() {
  while (!open_.empty()) endTransaction();
}

KvDbTransaction* KvDbTransactionManager::startTransaction() {
  if (KvDbFaults::takeTransactionStartFailure()) return nullptr;
  open_.push_back(std::make_unique<KvDbTransaction>());
  return open_.back().get();
}

Kv::ErrorStatus KvDbTransactionManager::endTransaction() {
  if (open_.empty()) return Kv::eNoActiveTransactions;
  open_.back()->closeAll();
  open_.pop_back();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbTransactionManager::abortTransaction() {
  if (open_.empty()) return Kv::eNoActiveTransactions;
  KvDbTransaction& transaction = *open_.back();
  // The objects are still open for write; each reads back its own state.
  Kv::ErrorStatus result = Kv::eOk;
  for (auto it = transaction.snapshots.rbegin(); it != transaction.snapshots.rend(); ++it) {
    if (!it->object->isWriteEnabled()) continue;
    it->state->rewind();
    const Kv::ErrorStatus restored = it->object->dwgInFields(it->state.get());
    if (restored != Kv::eOk && result == Kv::eOk) result = restored;
  }
  transaction.closeAll();
  open_.pop_back();
  return result;
}

int KvDbTransactionManager::numActiveTransactions() const { return static_cast<int>(open_.size()); }

Kv::ErrorStatus KvDbTransactionManager::getObject(KvDbObject*& object, KvDbObjectId id, KvDb::OpenMode mode,
                                                  bool openErased) {
  object = nullptr;
  if (open_.empty()) return Kv::eNoActiveTransactions;
  // An object open in a transaction already serves again where its mode allows.
  for (const auto& open : open_) {
    for (const KvDbTransaction::Opened& opened : open->opened) {
      if (opened.id == id && (mode != KvDb::kForWrite || opened.object->isWriteEnabled())) {
        object = opened.object;
        return Kv::eOk;
      }
    }
  }
  KvDbTransaction& transaction = *open_.back();
  const Kv::ErrorStatus status = kvdbOpenObject(object, id, mode, openErased);
  if (status != Kv::eOk) return status;
  transaction.opened.push_back({object, id});
  if (mode == KvDb::kForWrite && !transaction.hasSnapshot(id)) {
    auto state = std::make_unique<KvDbMemoryDwgFiler>(KvDb::kUndoFiler, id.database());
    object->dwgOutFields(state.get());
    transaction.snapshots.push_back({id, object, std::move(state)});
  }
  return Kv::eOk;
}
