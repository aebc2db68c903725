// Small helpers the model tests share: an object open for one scope, the
// status a host call throws, host text as UTF-8 for messages.
#pragma once

#include <string>

#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_string.h"
#include "cadhost/kv_types.h"

namespace kvdbtest {

// An object opened for the length of a scope.
template <class T>
class Opened {
 public:
  Opened(KvDbObjectId id, KvDb::OpenMode mode) : status_(kvdbOpenObject(object_, id, mode)) {}
  ~Opened() {
    if (object_ != nullptr) object_->close();
  }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  Kv::ErrorStatus status() const { return status_; }
  T* get() const { return object_; }
  T* operator->() const { return object_; }

 private:
  T* object_ = nullptr;
  Kv::ErrorStatus status_;
};

template <class Call>
Kv::ErrorStatus thrownStatus(Call&& call) {
  try {
    call();
  } catch (const KvError& error) {
    return error.status();
  }
  return Kv::eOk;
}

inline std::string utf8(const KvString& text) { return kvStringToUtf8(text); }

// Counts its own destructions, so tests see what the database frees.
class CountedObject : public KvDbPlaceHolder {
 public:
  explicit CountedObject(int& destroyed) : destroyed_(destroyed) {}
  ~CountedObject() override { ++destroyed_; }

 private:
  int& destroyed_;
};

}  // namespace kvdbtest
