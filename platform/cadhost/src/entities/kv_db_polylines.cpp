// The heavy polyline family: the classes a POLYLINE record's flags choose
// and the vertex classes their owners choose, what the vertices that hold
// only a position share, and the 3D polyline with its vertices.
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_polyline2d.h"
#include "cadhost/kv_db_polylines.h"
#include "entities/kv_db_entity_families.h"
#include "entities/kv_db_heavy_polyline.h"
#include "geometry/kv_db_curve_ops.h"
#include "geometry/kv_db_ocs.h"

namespace {
constexpr std::int16_t kClosedFlag = 1;
// Starting flag of every vertex built by the KvDb3dPolylineVertex constructor below.
constexpr std::int16_t kPolyline3dVertexFlag = 32;
// POLYLINE flags (group 70) that say which kind the record is.
constexpr std::int64_t kPolyline3d = 8;
// Bits rather than a numbered kind, so a record can carry them along with others: 9 is a closed 3D
// polyline.
constexpr std::int64_t kPolygonMesh = 16;
constexpr std::int64_t kPolyfaceMesh = 64;
}  // namespace

void kvdbRegisterPolylineClasses() {
  KvDb2dVertex::rxInit();
  KvDb2dPolyline::rxInit();
  KvDbPolygonMeshVertex::rxInit();
  KvDbPolygonMesh::rxInit();
}

// The first matching bit wins, so the order of the tests matters: 80 (64 + 16) makes a polyface
// mesh, not a polygon mesh. A record with none of the three bits, such as 0 or 129, is a 2D
// polyline. The flags only choose the class here and are not stored in the new object.
std::unique_ptr<KvDbObject> kvdbMakeHeavyPolyline(std::int64_t flags) {
  if ((flags & kPolyfaceMesh) != 0) return std::make_unique<KvDbPolyFaceMesh>();
  if ((flags & kPolygonMesh) != 0) return std::make_unique<KvDbPolygonMesh>();
  if ((flags & kPolyline3d) != 0) return std::make_unique<KvDb3dPolyline>();
  return std::make_unique<KvDb2dPolyline>();
}

// The owner decides: every VERTEX of a 2D polyline or a polygon mesh is
// its kind of vertex, whatever flags a writer gave it.
std::unique_ptr<KvDbObject> kvdbMakeVertex(const KvRxClass* ownerClass, std::int64_t) {
  if (kvdbClassIs(ownerClass, KvDb2dPolyline::desc())) return std::make_unique<KvDb2dVertex>();
  if (kvdbClassIs(ownerClass, KvDbPolygonMesh::desc())) return std::make_unique<KvDbPolygonMeshVertex>();
  // Any other owner class gets no vertex from here, so the caller must be ready for null.
  return nullptr;
}

// ---- Vertices that hold only a position and flags

KvDbPointVertex::KvDbPointVertex(const KvChar* subclass, std::int16_t kindFlags, const KvGePoint3d& position)
    : subclass_(subclass), kindFlags_(kindFlags), position_(position), flags_(kindFlags) {}

KvGePoint3d KvDbPointVertex::position() const {
  assertReadEnabled();
  return position_;
}

Kv::ErrorStatus KvDbPointVertex::setPosition(const KvGePoint3d& position) {
  assertWriteEnabled();
  // Infinite or NaN coordinates are refused and the old position stays.
  if (!kvdbIsFinite(position)) return Kv::eInvalidInput;
  position_ = position;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPointVertex::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbVertex::dwgOutFields(filer); status != Kv::eOk) return status;
  // Position and then flags is the order dwgInFields() expects; the extra groups come last in
  // both.
  filer->writePoint3d(position_);
  filer->writeInt16(flags_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbPointVertex::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbVertex::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&position_);
  // Replaces the flags the constructor copied from kindFlags_, while kindFlags_ itself is not
  // changed by reading.
  filer->readInt16(&flags_);
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  return kvdbDwgInResBufs(filer, otherGroups_);
}

// ---- 3D polyline and its vertices

KvDb3dPolylineVertex::KvDb3dPolylineVertex(const KvGePoint3d& position)
    : KvDbPointVertex(u"AcDb3dPolylineVertex", kPolyline3dVertexFlag, position) {}

KvDb3dPolyline::KvDb3dPolyline() : vertices_(&KvDb3dPolylineVertex::desc) {}
KvDb3dPolyline::~KvDb3dPolyline() = default;

Kv::ErrorStatus KvDb3dPolyline::appendVertex(KvDb3dPolylineVertex* vertex) {
  KvDbObjectId ignored;
  return appendVertex(ignored, vertex);
}

Kv::ErrorStatus KvDb3dPolyline::appendVertex(KvDbObjectId& vertexId, KvDb3dPolylineVertex* vertex) {
  assertWriteEnabled();
  return kvdbAppendToRun(*this, vertices_, vertex, vertexId, sequenceEnd_);
}

bool KvDb3dPolyline::isClosed() const {
  assertReadEnabled();
  // Closing is only this bit. No vertex is repeated in the run; pathOf() and explode() each add
  // the way back themselves.
  return (flags_ & kClosedFlag) != 0;
}

Kv::ErrorStatus KvDb3dPolyline::makeClosed() {
  assertWriteEnabled();
  kvdbSetFlag(flags_, kClosedFlag, true);
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dPolyline::makeOpen() {
  assertWriteEnabled();
  kvdbSetFlag(flags_, kClosedFlag, false);
  return Kv::eOk;
}

KvDbObjectIdArray KvDb3dPolyline::vertexIds() const {
  assertReadEnabled();
  return vertices_.liveIds();
}

std::vector<KvGePoint3d> KvDb3dPolyline::vertexPositions() const {
  assertReadEnabled();
  return kvdbPositionsOf<KvDb3dPolylineVertex>(vertices_);
}

KvDbObjectIdArray KvDb3dPolyline::followerIds() const { return vertexIds(); }

KvDbObjectId KvDb3dPolyline::sequenceEndId() const {
  assertReadEnabled();
  return sequenceEnd_;
}

Kv::ErrorStatus KvDb3dPolyline::adoptFollower(KvDbObjectId follower) { return vertices_.adopt(*this, follower); }

Kv::ErrorStatus KvDb3dPolyline::adoptSequenceEnd(KvDbObjectId sequenceEnd) {
  return kvdbAdoptSequenceEnd(*this, {&vertices_}, sequenceEnd, sequenceEnd_);
}

// Makes one line for each pair of neighbours: three vertices give two lines, or three when closed.
// Fewer than two vertices give none, and that still counts as success.
Kv::ErrorStatus KvDb3dPolyline::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  const std::vector<KvGePoint3d> points = vertexPositions();
  if (points.size() < 2) return Kv::eOk;
  auto addLine = [&](const KvGePoint3d& from, const KvGePoint3d& to) {
    // The line is handed over through the array, so whoever receives entitySet must delete it.
    auto* line = new KvDbLine(from, to);
    kvdbTakeProperties(*line, *this);
    // The array holds untyped pointers, and its readers cast them back to KvDbEntity*. Converting
    // to that base first keeps the address right for the cast back.
    entitySet.append(static_cast<KvDbEntity*>(line));
  };
  // Comparing i + 1 with the size avoids subtracting from an unsigned count.
  for (std::size_t i = 0; i + 1 < points.size(); ++i) addLine(points[i], points[i + 1]);
  // Two vertices closed on themselves would only repeat their one segment.
  if ((flags_ & kClosedFlag) != 0 && points.size() > 2) addLine(points.back(), points.front());
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dPolyline::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  // The segments are straight, so a box around the vertices also holds everything between them.
  return kvdbExtentsOf(vertexPositions(), extents);
}

Kv::ErrorStatus KvDb3dPolyline::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  // There are no bulges or plane to keep, and straight segments stay straight under uneven
  // scaling, so the 2D polyline's refusal has no counterpart here.
  return kvdbMoveVertices<KvDb3dPolylineVertex>(vertices_, transform);
}

Kv::ErrorStatus KvDb3dPolyline::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt16(flags_);
  kvdbDwgOutResBufs(filer, otherGroups_);
  return vertices_.dwgOut(filer);
}

Kv::ErrorStatus KvDb3dPolyline::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readInt16(&flags_);
  // Stops before the extra groups and vertices are read if the flags could not be read.
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, otherGroups_); status != Kv::eOk) return status;
  return vertices_.dwgIn(filer, *this);
}

// ---- 3D polyline: straight segments through its vertices

namespace {

// The points the polyline passes through in order, back to the first when
// closed.
std::vector<KvGePoint3d> pathOf(const KvDb3dPolyline& polyline) {
  std::vector<KvGePoint3d> path = polyline.vertexPositions();
  // The path is a copy, so the repeated first point never reaches the stored vertices. The empty
  // test is needed because front() on an empty vector is undefined. One closed vertex gives the
  // same point twice.
  if (polyline.isClosed() && !path.empty()) path.push_back(path.front());
  return path;
}

}  // namespace

Kv::ErrorStatus KvDb3dPolyline::getStartPoint(KvGePoint3d& point) const {
  const std::vector<KvGePoint3d> path = pathOf(*this);
  if (path.empty()) return Kv::eNotApplicable;
  point = path.front();
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dPolyline::getEndPoint(KvGePoint3d& point) const {
  const std::vector<KvGePoint3d> path = pathOf(*this);
  if (path.empty()) return Kv::eNotApplicable;
  // On a closed polyline the last path point is the first vertex again, so start and end are
  // equal.
  point = path.back();
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dPolyline::getPointAtDist(double distance, KvGePoint3d& point) const {
  const std::vector<KvGePoint3d> path = pathOf(*this);
  if (path.empty()) return Kv::eNotApplicable;
  // The measured path includes the closing segment, so distances along it are accepted too. Two
  // closed vertices 5 apart measure 10, out and back, although explode() makes one line of them.
  if (!kvcurve::onCurve(distance, kvcurve::pathLength(path))) return Kv::eInvalidInput;
  point = kvcurve::pointAlongPath(path, distance);
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dPolyline::getLength(double& length) const {
  const std::vector<KvGePoint3d> path = pathOf(*this);
  // Only a polyline without vertices has no length; a single vertex succeeds with 0.
  if (path.empty()) return Kv::eNotApplicable;
  length = kvcurve::pathLength(path);
  return Kv::eOk;
}

