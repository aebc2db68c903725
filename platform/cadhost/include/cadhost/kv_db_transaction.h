// Transactions of a database: objects opened through the innermost open
// transaction stay open until it ends, which closes them, or aborts, which
// also puts back every object it opened for write as it was when opened.
// Transactions nest; each end or abort closes the innermost.
#pragma once

#include <memory>
#include <vector>

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_types.h"

class KvDbTransaction;

class KvDbTransactionManager {
 public:
  KvDbTransactionManager();
  ~KvDbTransactionManager();
  KvDbTransactionManager(const KvDbTransactionManager&) = delete;
  KvDbTransactionManager& operator=(const KvDbTransactionManager&) = delete;

  // The new innermost transaction; null when it cannot start.
  KvDbTransaction* startTransaction();
  // Closes what the innermost transaction opened. eNoActiveTransactions
  // without one.
  Kv::ErrorStatus endTransaction();
  // Puts back what the innermost transaction changed and closes what it
  // opened. eNoActiveTransactions without one.
  Kv::ErrorStatus abortTransaction();
  int numActiveTransactions() const;
  // Opens the object within the innermost transaction, which closes it;
  // the caller does not. eNoActiveTransactions without one.
  Kv::ErrorStatus getObject(KvDbObject*& object, KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false);

 private:
  std::vector<std::unique_ptr<KvDbTransaction>> open_;
};
