/*
 * Intersects a chain of vertices with another entity by turning each pair of neighbouring vertices
 * into a temporary line and handing the work to that line's own intersectWith. Hits are appended
 * to the caller's array edge by edge. A hit this call has already added is skipped, so a crossing
 * at a vertex shared by two edges is reported once.
 */
#include "cadhost/kv_db_share.h"

#include "cadhost/kv_db_curves.h"

namespace {

bool contains(const KvGePoint3dArray& points, int from, const KvGePoint3d& point) {
  for (int i = from; i < points.length(); ++i) {
    if (points[i].isEqualTo(point)) return true;
  }
  return false;
}

}  // namespace

namespace ShareDB {

Kv::ErrorStatus intersectWith(const KvGePoint3dArray& vertices, const KvGePlane& plane, const KvDbEntity* other,
                              KvDb::Intersect type, const KvGePlane* projPlane, KvGePoint3dArray& points,
                              KvGsMarker thisGsMarker, KvGsMarker otherGsMarker) {
  if (other == nullptr) return Kv::eNullPtr;
  // Extending an edge would yield points off the chain, so kExtendBoth is cut down to kExtendArg
  // and other types to kOnBothOperands.
  const KvDb::Intersect edgeType =
      type == KvDb::kExtendArg || type == KvDb::kExtendBoth ? KvDb::kExtendArg : KvDb::kOnBothOperands;
  // Duplicates are sought only from here on; points the caller passed in are not compared.
  const int firstNew = points.length();
  for (int i = 0; i + 1 < vertices.length(); ++i) {
    // Markers count edges from 1: marker 2 keeps just the edge from vertices[1] to vertices[2],
    // and 0 keeps them all.
    if (thisGsMarker != 0 && thisGsMarker != i + 1) continue;
    KvDbLine edge(vertices[i], vertices[i + 1]);
    if (!plane.normal().isZeroLength()) edge.setNormal(plane.normal());
    KvGePoint3dArray found;
    const Kv::ErrorStatus status = projPlane != nullptr
                                       ? edge.intersectWith(other, edgeType, *projPlane, found, 0, otherGsMarker)
                                       : edge.intersectWith(other, edgeType, found, 0, otherGsMarker);
    if (status != Kv::eOk) return status;
    for (const KvGePoint3d& point : found) {
      if (!contains(points, firstNew, point)) points.append(point);
    }
  }
  return Kv::eOk;
}

}  // namespace ShareDB
