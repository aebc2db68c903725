// Faults tests inject into the host. Each one is consumed by the first
// operation it applies to, so a test sees exactly one failure.
#include "cadhost/kv_db_faults.h"

#include <mutex>
#include <unordered_map>

#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"

namespace {

// Holds the failures waiting to happen in one shared Faults object behind one mutex. The arming
// functions store a failure under a handle, a stub, an object or a plain flag; the take and check
// functions look for one, clear it and hand it back, with eOk or false when nothing is armed.
// Opens can be armed by handle or by object id, and checkOpen looks at both. The pointers serve
// only as map keys and are not followed here.
struct OpenFault {
  Kv::ErrorStatus status = Kv::eOk;
  bool throws = false;
};

struct Faults {
  bool throwOnRead = false;
  Kv::ErrorStatus saveFailure = Kv::eOk;
  std::unordered_map<std::uint64_t, OpenFault> opens;  // by handle value
  std::unordered_map<const KvDbStub*, OpenFault> objectOpens;
  std::unordered_map<const KvDbObject*, Kv::ErrorStatus> attaches;
  bool failTransactionStart = false;
};

// Guards every field of the pending faults: objects may be opened from
// worker threads while a test arms the next fault.
std::mutex faultsMutex;

// Does not lock by itself: the caller must already hold faultsMutex, and for as long as it uses
// the reference.
Faults& faults() {
  static Faults pending;
  return pending;
}

}  // namespace

namespace KvDbFaults {

void throwOnNextRead() {
  std::lock_guard lock(faultsMutex);
  faults().throwOnRead = true;
}

void failNextSave(Kv::ErrorStatus status) {
  std::lock_guard lock(faultsMutex);
  faults().saveFailure = status;
}

// Arming the same handle again overwrites the earlier entry, so two calls before an open still
// give one failure, with the later status.
void failOpenOnce(KvDbHandle handle, Kv::ErrorStatus status) {
  std::lock_guard lock(faultsMutex);
  faults().opens[handle.value()] = OpenFault{status, false};
}

void failOpenOnce(KvDbObjectId id, Kv::ErrorStatus status) {
  std::lock_guard lock(faultsMutex);
  faults().objectOpens[KvDbHostAccess::stub(id)] = OpenFault{status, false};
}

void throwOnOpenOnce(KvDbHandle handle) {
  std::lock_guard lock(faultsMutex);
  faults().opens[handle.value()] = OpenFault{Kv::eFaultInjected, true};
}

void failAttachOnce(const KvDbObject* object, Kv::ErrorStatus status) {
  std::lock_guard lock(faultsMutex);
  faults().attaches[object] = status;
}

void failNextTransactionStart() {
  std::lock_guard lock(faultsMutex);
  faults().failTransactionStart = true;
}

bool takeTransactionStartFailure() {
  std::lock_guard lock(faultsMutex);
  const bool fail = faults().failTransactionStart;
  faults().failTransactionStart = false;
  return fail;
}

Kv::ErrorStatus checkAttach(const KvDbObject* object) {
  std::lock_guard lock(faultsMutex);
  auto found = faults().attaches.find(object);
  if (found == faults().attaches.end()) return Kv::eOk;
  const Kv::ErrorStatus status = found->second;
  faults().attaches.erase(found);
  return status;
}

// Also drops faults that no operation has met yet, so they cannot reach a later test.
void reset() {
  std::lock_guard lock(faultsMutex);
  faults() = Faults{};
}

bool takeThrowOnRead() {
  std::lock_guard lock(faultsMutex);
  const bool pending = faults().throwOnRead;
  faults().throwOnRead = false;
  return pending;
}

Kv::ErrorStatus takeSaveFailure() {
  std::lock_guard lock(faultsMutex);
  const Kv::ErrorStatus pending = faults().saveFailure;
  faults().saveFailure = Kv::eOk;
  return pending;
}

Kv::ErrorStatus checkOpen(const KvDbStub* stub, KvDbHandle handle) {
  OpenFault fault;
  {
    std::lock_guard lock(faultsMutex);
    // The stub entry wins. With the same object armed both ways, the first open takes this one and
    // the second open takes the handle's.
    if (auto found = faults().objectOpens.find(stub); found != faults().objectOpens.end()) {
      fault = found->second;
      faults().objectOpens.erase(found);
    } else if (auto byHandle = faults().opens.find(handle.value()); byHandle != faults().opens.end()) {
      fault = byHandle->second;
      faults().opens.erase(byHandle);
    } else {
      return Kv::eOk;
    }
  }
  if (fault.throws) throw KvError(fault.status);
  return fault.status;
}

}  // namespace KvDbFaults
