// Operations the host shares with the modules whose entities are drawn as
// outlines of straight edges (images, wipeouts): such an outline met with
// another entity as the host's own entities meet it.
#pragma once

#include "cadhost/kv_db_entity.h"
#include "geometry/kv_ge_plane.h"

namespace ShareDB {

// Appends the crossings of the closed outline `vertices` (its last point
// equal to its first), lying in `plane`, with `other`; a point where two
// edges meet is appended once. A closed outline has no ends to extend, so
// of `type` only the extension of `other` counts. With `projPlane`, both
// are projected onto it and the points answered lie on the outline. A
// non-zero `thisGsMarker` n takes edge n alone (from vertex n - 1 to
// vertex n). Answers eOk, eNullPtr for no entity, or what the entity
// answers when asked for crossings with a line (eNotApplicable for a kind
// that has none).
Kv::ErrorStatus intersectWith(const KvGePoint3dArray& vertices, const KvGePlane& plane, const KvDbEntity* other,
                              KvDb::Intersect type, const KvGePlane* projPlane, KvGePoint3dArray& points,
                              KvGsMarker thisGsMarker = 0, KvGsMarker otherGsMarker = 0);

}  // namespace ShareDB
