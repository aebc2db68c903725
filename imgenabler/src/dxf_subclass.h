// How the module's records name their subclass data in DXF, and the
// version test the filings share.
#pragma once

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_string.h"

namespace imgenabler {

// The file's subclass marker of an object's run-time class, so a derived
// class writes its own marker.
KvString dxfSubclassMarker(const KvRxObject* object);
// True when the filer's drawing format (KvDb::KvDbDwgVersion numbering)
// is older than the version. A DWG filer that cannot tell counts as older,
// a DXF filer that cannot tell as newer.
bool isFilerOlderThan(const KvDbDwgFiler* filer, int version);
bool isFilerOlderThan(const KvDbDxfFiler* filer, int version);
// True when the filer's drawing format is older than the one that carries
// inverted clips (as above for a filer that cannot tell).
bool isPre28Filer(const KvDbDwgFiler* filer);
bool isPre28Filer(const KvDbDxfFiler* filer);
// The drawing version of the filer, or none.
constexpr int kOldNameFormVersion = 21;
bool filerVersionAtMost(const KvDbDwgFiler* filer, int version);
bool filerVersionAtMost(const KvDbDxfFiler* filer, int version);

// The next item of a record: true with the item; false at the record's
// end (status: the filer's) or when a read fails (status: the failure).
bool nextItem(KvDbDxfFiler* filer, KvResBuf& item, Kv::ErrorStatus& status);

}  // namespace imgenabler
