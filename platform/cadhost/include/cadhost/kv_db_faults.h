// Faults tests can inject into the host, to see that callers survive what
// a real host may do: throw from a read, fail a save, fail an open.
#pragma once

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_types.h"

class KvDbObject;

namespace KvDbFaults {
// The next readDwgFile throws KvError(eFaultInjected) instead of reading.
void throwOnNextRead();
// The next saveAs fails with this status after writing part of the file
// (as a full disk would), leaving any earlier file untouched.
void failNextSave(Kv::ErrorStatus status);
// Opening the object with this handle fails with the status, once. Any
// drawing's object of that handle takes it, and drawings share handles.
void failOpenOnce(KvDbHandle handle, Kv::ErrorStatus status);
// Opening this one object fails with the status, once.
void failOpenOnce(KvDbObjectId id, Kv::ErrorStatus status);
// Opening the object with this handle throws KvError(eFaultInjected), once.
void throwOnOpenOnce(KvDbHandle handle);
// Adding this object (not yet in a database) to a database fails with the
// status, once.
void failAttachOnce(const KvDbObject* object, Kv::ErrorStatus status);
// The next transaction does not start (startTransaction answers null), once.
void failNextTransactionStart();
void reset();
}  // namespace KvDbFaults
