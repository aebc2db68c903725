// Copying objects into a drawing: what KvDbObject::deepClone and the
// host's copy operations (kv_db_clone.h) share.
#pragma once

#include <vector>

#include "cadhost/kv_db_id_mapping.h"
#include "cadhost/kv_db_object.h"

namespace kvdbclone {

// One copy's state: where the copies go and which copies it made.
struct CloneRun {
  KvDbIdMapping& mapping;
  KvDbDatabase* destination;
  std::vector<KvDbObjectId> made;
};

// Copies `source` (open for read) into the run's destination, owned by
// `owner`, with what it owns and, from another drawing, what it points to
// hard; pairs every copy with its original. `clone` is the copy, open for
// write; null with eOk when the mapping knows `source` already.
Kv::ErrorStatus cloneObject(CloneRun& run, const KvDbObject& source, KvDbObjectId owner, bool primary,
                            KvDbObject*& clone);
// Translates the references of the copies through the mapping. `open` is a
// copy the caller holds open for write (translated in place), or null; the
// others are opened here. A copy whose owner is a symbol table joins it.
// The first failure is answered; the rest are still translated.
Kv::ErrorStatus translateClones(const KvDbIdMapping& mapping, KvDbDatabase* destination,
                                const std::vector<KvDbObjectId>& copies, KvDbObject* open);
// Undoes a failed copy: every copy made is erased.
void eraseClones(const std::vector<KvDbObjectId>& copies);

}  // namespace kvdbclone
