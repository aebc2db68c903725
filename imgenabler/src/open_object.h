// Objects the module opens for the length of a scope: closed on every
// path, as the host wants every opening ended (an object in no database
// is deleted by its close).
#pragma once

#include <memory>

#include "cadhost/kv_db_object.h"

namespace imgenabler {

struct CloseObject {
  void operator()(KvDbObject* object) const {
    if (object != nullptr) object->close();
  }
};
template <class T>
using OpenObject = std::unique_ptr<T, CloseObject>;

// The object of the id opened as a T, or null when it cannot be opened
// or is of another class.
template <class T>
OpenObject<T> openAs(KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false) {
  T* object = nullptr;
  kvdbOpenObject(object, id, mode, openErased);
  return OpenObject<T>(object);
}

}  // namespace imgenabler
