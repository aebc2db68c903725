// Where an image can be picked and met: object snaps on the edges of its
// visible outline, its edges and vertices as subentities (edge n, with
// graphics marker n, runs from vertex n - 1 to vertex n), and crossings
// with other entities.
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_planar.h"
#include "cadhost/kv_db_share.h"
#include "imp_raster_image.h"

namespace {

// These four modes depend on which edge was picked, so subGetOsnapPoints requires a marker within
// the outline for them. The centre and insertion modes use the whole image and skip that range
// check.
bool isEdgeMode(KvDb::OsnapMode mode) {
  return mode == KvDb::kOsModeEnd || mode == KvDb::kOsModeMid || mode == KvDb::kOsModePerp ||
         mode == KvDb::kOsModeNear;
}

// Takes the middle of the axis-aligned box around the vertices, not their average, so a repeated
// closing vertex does not pull it aside. For (0,0), (4,0), (4,2), (0,2), (0,0) the box gives
// (2,1), where an average would give (1.6,0.8).
KvGePoint3d extentsCentre(const KvGePoint3dArray& vertices) {
  KvDbExtents extents;
  for (const KvGePoint3d& vertex : vertices) extents.addPoint(vertex);
  const KvGePoint3d& low = extents.minPoint();
  return low + (extents.maxPoint() - low) * 0.5;
}

// Removes the points from `from` on that equal one before it, from `since`.
void removeRepeated(KvGePoint3dArray& points, int since, int from) {
  // Walking from the end keeps the indices still to be visited valid after a removal. Nothing
  // below `from` is removed, so the inner loop's range stays fixed. Points from `from` on are not
  // compared with one another.
  for (int i = points.length() - 1; i >= from; --i) {
    for (int j = since; j < from; ++j) {
      if (points[i].isEqualTo(points[j])) {
        points.removeAt(i);
        break;
      }
    }
  }
}

}  // namespace

Kv::ErrorStatus KvDbImpRasterImage::subGetOsnapPoints(KvDb::OsnapMode mode, KvGsMarker gsMarker,
                                                      const KvGePoint3d& pickPoint, const KvGePoint3d& lastPoint,
                                                      const KvGeMatrix3d& viewXform, KvGePoint3dArray& snapPoints,
                                                      KvDbIntArray& geomIds) const {
  // Marker 0 is refused for every mode, even those that do not use the edge it names.
  if (gsMarker == 0) return Kv::eInvalidInput;
  if (!isEdgeMode(mode) && mode != KvDb::kOsModeCen && mode != KvDb::kOsModeIns) return Kv::eInvalidInput;
  KvGePoint3dArray vertices;
  if (const Kv::ErrorStatus status = owner()->getVertices(vertices); status != Kv::eOk) return status;
  if (mode == KvDb::kOsModeCen) {
    snapPoints.append(extentsCentre(vertices));
    return Kv::eOk;
  }
  if (mode == KvDb::kOsModeIns) {
    KvGePoint3d origin;
    KvGeVector3d u;
    KvGeVector3d v;
    owner()->getOrientation(origin, u, v);
    snapPoints.append(origin);
    return Kv::eOk;
  }
  // n vertices make n - 1 edges: with five, markers 1 to 4 pass. The check comes before the
  // narrowing to int and keeps both vertex lookups below in range.
  if (gsMarker < 1 || gsMarker > vertices.length() - 1) return Kv::eInvalidInput;
  const int edge = static_cast<int>(gsMarker);
  // The edge snaps as a line of the image's plane would.
  KvDbLine line(vertices[edge - 1], vertices[edge]);
  // A zero vector gives no direction, so in that case the line keeps the normal it was constructed
  // with.
  if (const KvGeVector3d normal = planeNormal(); !normal.isZeroLength()) line.setNormal(normal);
  return line.getOsnapPoints(mode, 0, pickPoint, lastPoint, viewXform, snapPoints, geomIds);
}

// Turns a one-based marker into zero-based subentity indices: marker 3 gives edge 2, or vertices 2
// and 3. A type other than edge or vertex answers eOk with an empty list, while marker 0 leaves
// the caller's list as it was.
Kv::ErrorStatus KvDbImpRasterImage::subGetSubentPathsAtGsMarker(KvDb::SubentType type, KvGsMarker gsMarker,
                                                                const KvGePoint3d&, const KvGeMatrix3d&,
                                                                KvArray<KvDbFullSubentPath>& paths) const {
  if (gsMarker == 0) return Kv::eInvalidInput;
  paths.removeAll();
  const KvDbObjectId id = owner()->objectId();
  if (type == KvDb::kEdgeSubentType) {
    paths.append(KvDbFullSubentPath(id, KvDbSubentId(type, gsMarker - 1)));
  } else if (type == KvDb::kVertexSubentType) {
    // The two ends of the edge.
    paths.append(KvDbFullSubentPath(id, KvDbSubentId(type, gsMarker - 1)));
    paths.append(KvDbFullSubentPath(id, KvDbSubentId(type, gsMarker)));
  }
  return Kv::eOk;
}

// The inverse of subGetSubentPathsAtGsMarker: edge 2 gives marker 3, vertex 3 gives marker 3, and
// vertex 0 shares marker 1 with vertex 1. Markers are appended to what the caller already holds,
// and none is added when the vertices cannot be read.
Kv::ErrorStatus KvDbImpRasterImage::subGetGsMarkersAtSubentPath(const KvDbFullSubentPath& path,
                                                                KvGsMarkerArray& markers) const {
  KvGePoint3dArray vertices;
  if (const Kv::ErrorStatus status = owner()->getVertices(vertices); status != Kv::eOk) return status;
  const std::int64_t index = path.subentId().index();
  if (path.subentId().type() == KvDb::kEdgeSubentType) markers.append(static_cast<KvGsMarker>(index + 1));
  // A vertex is drawn by the edge it ends, the first by the first edge.
  if (path.subentId().type() == KvDb::kVertexSubentType) markers.append(static_cast<KvGsMarker>(index == 0 ? 1 : index));
  return Kv::eOk;
}

// Builds a new line or point for the caller, and this object keeps no pointer to it. Indices are
// tested against the vertices as they are now, so a path to a vertex that no longer exists gets
// null.
KvDbEntity* KvDbImpRasterImage::subSubentPtr(const KvDbFullSubentPath& path) const {
  KvGePoint3dArray vertices;
  if (owner()->getVertices(vertices) != Kv::eOk) return nullptr;
  const std::int64_t index = path.subentId().index();
  const std::int64_t count = vertices.length();
  const KvGeVector3d normal = planeNormal();
  KvDbEntity* piece = nullptr;
  // The last edge starts at the second-to-last vertex: five vertices allow edges 0 to 3 but
  // vertices 0 to 4. Testing the 64-bit index first makes the casts to int lossless.
  if (path.subentId().type() == KvDb::kEdgeSubentType && index >= 0 && index <= count - 2) {
    auto* line = new KvDbLine(vertices[static_cast<int>(index)], vertices[static_cast<int>(index) + 1]);
    if (!normal.isZeroLength()) line->setNormal(normal);
    piece = line;
  } else if (path.subentId().type() == KvDb::kVertexSubentType && index >= 0 && index < count) {
    auto* point = new KvDbPoint(vertices[static_cast<int>(index)]);
    if (!normal.isZeroLength()) point->setNormal(normal);
    piece = point;
  } else {
    return nullptr;
  }
  piece->setPropertiesFrom(owner());
  return piece;
}

Kv::ErrorStatus KvDbImpRasterImage::subIntersectWith(const KvDbEntity* other, KvDb::Intersect type,
                                                     const KvGePlane& projPlane, KvGePoint3dArray& points,
                                                     KvGsMarker thisGsMarker, KvGsMarker otherGsMarker) const {
  return intersectOutlines(other, type, &projPlane, points, thisGsMarker, otherGsMarker);
}

Kv::ErrorStatus KvDbImpRasterImage::subIntersectWith(const KvDbEntity* other, KvDb::Intersect type,
                                                     KvGePoint3dArray& points, KvGsMarker thisGsMarker,
                                                     KvGsMarker otherGsMarker) const {
  return intersectOutlines(other, type, nullptr, points, thisGsMarker, otherGsMarker);
}

// Serves both subIntersectWith overloads; a null `projection` means the caller gave no projection
// plane. Crossings are added after the points already in the array.
Kv::ErrorStatus KvDbImpRasterImage::intersectOutlines(const KvDbEntity* other, KvDb::Intersect type,
                                                      const KvGePlane* projection, KvGePoint3dArray& points,
                                                      KvGsMarker thisGsMarker, KvGsMarker otherGsMarker) const {
  if (other == nullptr) return Kv::eNullPtr;
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  owner()->getOrientation(origin, u, v);
  const KvGeBoundedPlane plane(origin, u, v);
  // Marks where this call's points begin, so the removal of repeats leaves the caller's earlier
  // points alone.
  const int before = points.length();
  KvGePoint3dArray outline;
  Kv::ErrorStatus status = getVertices(outline, true);
  if (status == Kv::eOk) {
    status = ShareDB::intersectWith(outline, plane, other, type, projection, points, thisGsMarker, otherGsMarker);
  }
  if (!(isClipped() && isClipInverted())) return status;
  // An inverted clip shows the picture's border as well as the clip's.
  const int firstPass = points.length();
  KvGePoint3dArray border;
  status = getVertices(border, false);
  if (status == Kv::eOk) {
    status = ShareDB::intersectWith(border, plane, other, type, projection, points, thisGsMarker, otherGsMarker);
  }
  // A crossing found on both outlines is kept once. If the caller passed 2 points and the first
  // pass added 3, points from index 5 on are compared with those at 2 to 4.
  removeRepeated(points, before, firstPass);
  return status;
}
