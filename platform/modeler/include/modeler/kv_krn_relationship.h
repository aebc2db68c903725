// How the edges of one entity (an edge, or a wire body made by
// `Create::edgeFromKvGeCurve`) lie relative to another entity: a body, a
// face or an edge.
#pragma once
#include "modeler/kv_krn_entity.h"

namespace KvModeler::Geom {

enum Relationship : int {
  kRelationshipUnknown = 0,
  // Nowhere on or in the target.
  kRelationshipApart = 1,
  // Wholly in the target or on it: in or on a body's solids, on a face
  // within its loops or on them, along an edge.
  kRelationshipWithin = 2,
  // Partly in or on the target, partly not (or touching it).
  kRelationshipMeets = 3,
};

// Decided by sampling each edge of `tool` at 65 evenly spaced parameters
// and asking point containment (`contains`) of each sample in `target`:
// all in or on is within; none, with the shapes' distance above the
// kernel's resolution, is apart; anything else meets. Sampling cannot see
// an excursion between two samples: an edge that leaves the target and
// comes back between them is judged within. False, with
// kRelationshipUnknown, for entities without a shape, a tool without
// bounded edges, or when the kernel fails. The flags are the kernel's and
// change nothing here.
bool getEntityEntityRelationship(const ENTITY* tool, const ENTITY* target, int& relationship, bool = true,
                                 bool = false);

}  // namespace KvModeler::Geom
