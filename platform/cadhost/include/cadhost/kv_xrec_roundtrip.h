// Named sections of data that an object keeps for releases whose format
// cannot carry it, stored in one xrecord ("KVAD_XREC_ROUNDTRIP") of the
// object's extension dictionary, so they travel with the drawing and come
// back when a newer program reads the file again.
#pragma once

#include <vector>

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_resbuf.h"

namespace KvXrecRoundTrip {

// The dictionary key of the xrecord that holds the sections.
inline constexpr const KvChar* kXrecordName = u"KVAD_XREC_ROUNDTRIP";

// Stores (or replaces) a section. The owner must be in a database and open
// for write; its extension dictionary and the xrecord are made when
// missing. eInvalidKey for an empty name; eNotInDatabase for an object
// outside a database.
Kv::ErrorStatus putSection(KvDbObject* owner, const KvChar* name, const std::vector<KvResBuf>& data);
// Reads a section (owner open for read). eKeyNotFound when there is no
// such section; eDwgCorrupt when the xrecord's items do not form sections
// (a file may hold anything under the key).
Kv::ErrorStatus getSection(const KvDbObject* owner, const KvChar* name, std::vector<KvResBuf>& data);
// Reads and removes a section; the xrecord goes when its last section
// does, the dictionary stays (the caller may release it).
Kv::ErrorStatus yankSection(KvDbObject* owner, const KvChar* name, std::vector<KvResBuf>& data);

}  // namespace KvXrecRoundTrip
