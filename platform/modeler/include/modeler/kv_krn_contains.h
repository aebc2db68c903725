// Where a point lies with respect to a kernel entity, and the kernel's
// resolution: points closer than it are one point.
#pragma once

#include "geometry/kv_ge.h"
#include "geometry/kv_ge_entity_id.h"
#include "modeler/kv_krn_entity.h"

namespace KRN {
double get_resabs();
}  // namespace KRN

namespace KvModeler::Query {
double resabs();
}  // namespace KvModeler::Query

namespace KvModeler::Geom {
// A body: inside, outside or on the boundary of its solids (a sheet's
// faces are all boundary). A face: on it, within its loops, is inside; on
// its loops, on the boundary. An edge or a vertex: on it is on the
// boundary (the caller tells an edge's ends from its inside). False, with
// outside, for null, other kinds, or when the kernel fails.
bool contains(const ENTITY* entity, const KvGePoint3d& point, KvGe::PointContainment& containment);
}  // namespace KvModeler::Geom
