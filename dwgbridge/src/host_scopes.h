// Scope guards over host state, so every way out of a call (an exception
// from the host included) leaves objects closed and the host services'
// working database as the caller had it.
#pragma once

#include <memory>

#include "cadhost/kv_db_host.h"

class KvDbDatabase;

namespace dwgbridge {

// Closes an open host object when the holder goes. A new object that never
// joined a database is deleted by its close, as the host does.
struct ObjectCloser {
  template <class T>
  void operator()(T* object) const {
    object->close();
  }
};

template <class T>
using OpenObject = std::unique_ptr<T, ObjectCloser>;

// Makes a database the working one for its lifetime and then restores the
// one before.
class WorkingDatabaseScope {
 public:
  WorkingDatabaseScope(KvDbHostApplicationServices& services, KvDbDatabase* database)
      : services_(services), previous_(services.workingDatabase()) {
    services_.setWorkingDatabase(database);
  }
  ~WorkingDatabaseScope() { services_.setWorkingDatabase(previous_); }
  WorkingDatabaseScope(const WorkingDatabaseScope&) = delete;
  WorkingDatabaseScope& operator=(const WorkingDatabaseScope&) = delete;

 private:
  KvDbHostApplicationServices& services_;
  KvDbDatabase* previous_;
};

}  // namespace dwgbridge
