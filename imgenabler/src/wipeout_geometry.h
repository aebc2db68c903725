// Plane geometry of wipeout boundaries, shared by the wipeout's drawing and
// editing.
#pragma once

#include "cadhost/kv_db_grip.h"
#include "geometry/kv_ge.h"

namespace imgenabler {

// Whether the polyline through the points (taken in x and y only) crosses
// itself: two of its segments of non-zero length meet at a point that is
// none of their four end points (host tolerance). Segments that only touch
// at an end point, and parallel ones, do not count.
bool isSelfIntersecting(const KvGePoint3dArray& points);

}  // namespace imgenabler
