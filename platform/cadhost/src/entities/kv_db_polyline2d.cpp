// Polylines in a plane: the heavy 2D polyline with its vertices, and how
// both it and the lightweight polyline follow a transform of their plane.
#include "cadhost/kv_db_polyline2d.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_polylines.h"
#include "entities/kv_db_bulge.h"
#include "entities/kv_db_heavy_polyline.h"
#include "geometry/kv_db_curve_ops.h"
#include "geometry/kv_db_ocs.h"

// Models a plane polyline as a run of separate vertex objects plus one shared elevation, normal,
// thickness and set of flags. Geometric queries start from vertices(), which copies the run;
// segments() then drops the spline control points and pairs neighbours. Length, distance, end
// point and explosion work on those pairs in the plane's own coordinates, and points are turned to
// world coordinates only at the end, through the normal and elevation. transformBy() goes the
// other way, computing every moved value before it writes to the vertices and then to the
// polyline. The lightweight polyline keeps its vertices inline, but its transform at the end uses
// the same plane-move helpers.
KVRX_DEFINE_MEMBERS(KvDb2dVertex, KvDbVertex, KVDB_MAKE(KvDb2dVertex), nullptr)
KVRX_DEFINE_MEMBERS(KvDb2dPolyline, KvDbCurve, KVDB_MAKE(KvDb2dPolyline), nullptr)

namespace {

// Separate bits of flags_, so they combine: 129 is a closed polyline with linetype generation on.
// Code that changes one must keep the others.
constexpr std::int16_t kClosedFlag = 1;
constexpr std::int16_t kCurveFitFlag = 2;
constexpr std::int16_t kSplineFitFlag = 4;
constexpr std::int16_t kLinetypeGenerationFlag = 128;
// Group 75 values of the spline fits.
constexpr std::int16_t kQuadraticCurve = 5;
constexpr std::int16_t kCubicCurve = 6;

}  // namespace

// ---- Vertex

KvDb2dVertex::KvDb2dVertex(const KvGePoint3d& position, double bulge, double startWidth, double endWidth)
    : position_(position), startWidth_(startWidth), endWidth_(endWidth), bulge_(bulge) {}

KvGePoint3d KvDb2dVertex::position() const {
  assertReadEnabled();
  return position_;
}

Kv::ErrorStatus KvDb2dVertex::setPosition(const KvGePoint3d& position) {
  assertWriteEnabled();
  // A refused value leaves the old position in place, as in the other checked setters here.
  if (!kvdbIsFinite(position)) return Kv::eInvalidInput;
  position_ = position;
  return Kv::eOk;
}

double KvDb2dVertex::bulge() const {
  assertReadEnabled();
  return bulge_;
}

// The bulge belongs to the segment that leaves this vertex, because segments() takes it from the
// first vertex of each pair. Zero means a straight segment.
Kv::ErrorStatus KvDb2dVertex::setBulge(double bulge) {
  assertWriteEnabled();
  if (!std::isfinite(bulge)) return Kv::eInvalidInput;
  bulge_ = bulge;
  return Kv::eOk;
}

double KvDb2dVertex::startWidth() const {
  assertReadEnabled();
  return startWidth_;
}

double KvDb2dVertex::endWidth() const {
  assertReadEnabled();
  return endWidth_;
}

Kv::ErrorStatus KvDb2dVertex::setWidths(double startWidth, double endWidth) {
  assertWriteEnabled();
  // Written as !(x >= 0.0) so that NaN fails along with negative numbers; isfinite then stops
  // positive infinity. Both widths are checked before either is stored, so (2, -1) changes
  // neither.
  if (!(startWidth >= 0.0) || !(endWidth >= 0.0) || !std::isfinite(startWidth) || !std::isfinite(endWidth))
    return Kv::eInvalidInput;
  startWidth_ = startWidth;
  endWidth_ = endWidth;
  return Kv::eOk;
}

double KvDb2dVertex::tangent() const {
  assertReadEnabled();
  return tangent_;
}

Kv::ErrorStatus KvDb2dVertex::setTangent(double radians) {
  assertWriteEnabled();
  if (!std::isfinite(radians)) return Kv::eInvalidInput;
  tangent_ = radians;
  return Kv::eOk;
}

std::int16_t KvDb2dVertex::flags() const {
  assertReadEnabled();
  return flags_;
}

Kv::ErrorStatus KvDb2dVertex::setFlags(std::int16_t flags) {
  assertWriteEnabled();
  flags_ = flags;
  return Kv::eOk;
}

std::int32_t KvDb2dVertex::vertexIdentifier() const {
  assertReadEnabled();
  return identifier_;
}

// Control points stay in the run beside the drawn vertices and differ only by this bit. segments()
// and getPointAt() make the same test on copied flags, so a change to the rule has to reach all
// three.
bool KvDb2dVertex::isDrawn() const {
  assertReadEnabled();
  return (flags_ & kSplineControlPoint) == 0;
}

Kv::ErrorStatus KvDb2dVertex::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbVertex::dwgOutFields(filer); status != Kv::eOk) return status;
  // dwgInFields() reads these values back in the same order and with the same types. A field added
  // here needs its partner at the same place there.
  filer->writePoint3d(position_);
  filer->writeDouble(startWidth_);
  filer->writeDouble(endWidth_);
  filer->writeDouble(bulge_);
  filer->writeDouble(tangent_);
  filer->writeInt16(flags_);
  filer->writeInt32(identifier_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDb2dVertex::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbVertex::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&position_);
  filer->readDouble(&startWidth_);
  filer->readDouble(&endWidth_);
  filer->readDouble(&bulge_);
  filer->readDouble(&tangent_);
  filer->readInt16(&flags_);
  filer->readInt32(&identifier_);
  // One check covers the whole group of reads above and stops before the extra groups are read. On
  // failure the members may already be partly overwritten.
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  return kvdbDwgInResBufs(filer, otherGroups_);
}

// ---- Polyline

struct KvDb2dPolyline::Segment {
  // Both ends are in the plane's own coordinates with no height; whoever uses a segment adds
  // elevation_ and normal_.
  KvGePoint2d from;
  KvGePoint2d to;
  double bulge = 0.0;
};

KvDb2dPolyline::KvDb2dPolyline() : vertices_(&KvDb2dVertex::desc) {}
KvDb2dPolyline::~KvDb2dPolyline() = default;

Kv::ErrorStatus KvDb2dPolyline::appendVertex(KvDb2dVertex* vertex) {
  KvDbObjectId ignored;
  return appendVertex(ignored, vertex);
}

Kv::ErrorStatus KvDb2dPolyline::appendVertex(KvDbObjectId& vertexId, KvDb2dVertex* vertex) {
  assertWriteEnabled();
  return kvdbAppendToRun(*this, vertices_, vertex, vertexId, sequenceEnd_);
}

KvDbObjectIdArray KvDb2dPolyline::vertexIds() const {
  assertReadEnabled();
  return vertices_.liveIds();
}

// Returns a snapshot in run order, control points included, so callers that want only the drawn
// shape must filter it. Changing the copies does not touch the vertices.
std::vector<KvDb2dPolyline::VertexData> KvDb2dPolyline::vertices() const {
  assertReadEnabled();
  std::vector<VertexData> result;
  vertices_.forEach([&](const KvDbEntity& follower) {
    const auto* vertex = KvDb2dVertex::cast(&follower);
    if (vertex == nullptr) return;
    result.push_back({vertex->position(), vertex->bulge(), vertex->startWidth(), vertex->endWidth(), vertex->flags()});
  });
  return result;
}

// The segments between drawn vertices, in own coordinates.
std::vector<KvDb2dPolyline::Segment> KvDb2dPolyline::segments() const {
  std::vector<VertexData> drawn = vertices();
  std::erase_if(drawn, [](const VertexData& v) { return (v.flags & KvDb2dVertex::kSplineControlPoint) != 0; });
  std::vector<Segment> result;
  if (drawn.size() < 2) return result;
  // Three drawn vertices give two segments when open and three when closed, where the modulus
  // below brings the last one back to vertex 0. A closed pair gives two segments, out and back,
  // which matters when bulges make them different arcs.
  const std::size_t count = (flags_ & kClosedFlag) != 0 ? drawn.size() : drawn.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const VertexData& from = drawn[i];
    const VertexData& to = drawn[(i + 1) % drawn.size()];
    // The vertex z is dropped here; the height comes from elevation_ alone.
    result.push_back({KvGePoint2d(from.position.x, from.position.y), KvGePoint2d(to.position.x, to.position.y),
                      from.bulge});
  }
  return result;
}

// The index counts drawn vertices only. With a control point followed by A and B, index 0 gives A
// and index 1 gives B. If the index is too large, point is left as it was.
Kv::ErrorStatus KvDb2dPolyline::getPointAt(unsigned int index, KvGePoint3d& point) const {
  assertReadEnabled();
  unsigned int seen = 0;
  for (const VertexData& vertex : vertices()) {
    if ((vertex.flags & KvDb2dVertex::kSplineControlPoint) != 0) continue;
    if (seen++ != index) continue;
    point = KvGePoint3d(vertex.position.x, vertex.position.y, elevation_).transformBy(kvgeObjectToWorld(normal_));
    return Kv::eOk;
  }
  return Kv::eInvalidIndex;
}

bool KvDb2dPolyline::isClosed() const {
  assertReadEnabled();
  return (flags_ & kClosedFlag) != 0;
}

Kv::ErrorStatus KvDb2dPolyline::makeClosed() {
  assertWriteEnabled();
  // Only the flag changes and no vertex is repeated; segments() supplies the closing segment.
  kvdbSetFlag(flags_, kClosedFlag, true);
  return Kv::eOk;
}

Kv::ErrorStatus KvDb2dPolyline::makeOpen() {
  assertWriteEnabled();
  kvdbSetFlag(flags_, kClosedFlag, false);
  return Kv::eOk;
}

KvDb2dPolyline::PolyType KvDb2dPolyline::polyType() const {
  assertReadEnabled();
  // The spline bit wins if both fit bits are set, and any curve type other than 5 is then reported
  // as cubic.
  if ((flags_ & kSplineFitFlag) != 0) return curveType_ == kQuadraticCurve ? kQuadSplinePoly : kCubicSplinePoly;
  return (flags_ & kCurveFitFlag) != 0 ? kFitCurvePoly : kSimplePoly;
}

Kv::ErrorStatus KvDb2dPolyline::setPolyType(PolyType type) {
  assertWriteEnabled();
  constexpr std::int16_t kFitFlags = kCurveFitFlag | kSplineFitFlag;
  // Both fit bits are cleared before one is set, so two kinds can never be left on together, while
  // the closed and linetype bits survive. For example 133 (128 + 4 + 1) gives 129 here, and
  // kFitCurvePoly makes it 131. The vertices are not touched.
  const std::int16_t others = static_cast<std::int16_t>(flags_ & ~kFitFlags);
  switch (type) {
    case kSimplePoly:
      flags_ = others;
      curveType_ = 0;
      return Kv::eOk;
    case kFitCurvePoly:
      flags_ = static_cast<std::int16_t>(others | kCurveFitFlag);
      curveType_ = 0;
      return Kv::eOk;
    case kQuadSplinePoly:
    case kCubicSplinePoly:
      flags_ = static_cast<std::int16_t>(others | kSplineFitFlag);
      curveType_ = type == kQuadSplinePoly ? kQuadraticCurve : kCubicCurve;
      return Kv::eOk;
  }
  // Reached only when the argument holds a value outside the four enumerators.
  return Kv::eInvalidInput;
}

bool KvDb2dPolyline::isLinetypeGenerationOn() const {
  assertReadEnabled();
  return (flags_ & kLinetypeGenerationFlag) != 0;
}

double KvDb2dPolyline::elevation() const {
  assertReadEnabled();
  return elevation_;
}

Kv::ErrorStatus KvDb2dPolyline::setElevation(double elevation) {
  assertWriteEnabled();
  if (!std::isfinite(elevation)) return Kv::eInvalidInput;
  // Point queries take their height from this member, so setting it shifts the whole drawn
  // polyline along its normal without visiting a vertex.
  elevation_ = elevation;
  return Kv::eOk;
}

KvGeVector3d KvDb2dPolyline::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDb2dPolyline::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  // A zero vector has no direction to normalize. The vertices keep their own coordinates, so a new
  // normal turns the drawn polyline in world space.
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  normal_ = normal.normal();
  return Kv::eOk;
}

double KvDb2dPolyline::thickness() const {
  assertReadEnabled();
  return thickness_;
}

Kv::ErrorStatus KvDb2dPolyline::setThickness(double thickness) {
  assertWriteEnabled();
  if (!std::isfinite(thickness)) return Kv::eInvalidInput;
  thickness_ = thickness;
  return Kv::eOk;
}

double KvDb2dPolyline::defaultStartWidth() const {
  assertReadEnabled();
  return defaultStartWidth_;
}

double KvDb2dPolyline::defaultEndWidth() const {
  assertReadEnabled();
  return defaultEndWidth_;
}

Kv::ErrorStatus KvDb2dPolyline::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  // Index 0 fails only when no vertex is drawn, and that is reported as a curve without a start
  // rather than as a bad index.
  return getPointAt(0, point) == Kv::eOk ? Kv::eOk : Kv::eNotApplicable;
}

Kv::ErrorStatus KvDb2dPolyline::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  const std::vector<Segment> pieces = segments();
  // A single drawn vertex has no segments, so start and end coincide; with no drawn vertex the
  // call fails. On a closed polyline the last segment ends at the first vertex, so that point is
  // returned.
  if (pieces.empty()) return getStartPoint(point);
  const KvGePoint2d& end = pieces.back().to;
  point = KvGePoint3d(end.x, end.y, elevation_).transformBy(kvgeObjectToWorld(normal_));
  return Kv::eOk;
}

Kv::ErrorStatus KvDb2dPolyline::getLength(double& length) const {
  assertReadEnabled();
  KvGePoint3d start;
  // The point itself is not used: this only tells an empty polyline, which is an error, from one
  // with a single drawn vertex, whose length is 0.
  if (getStartPoint(start) != Kv::eOk) return Kv::eNotApplicable;
  double total = 0.0;
  for (const Segment& s : segments()) total += kvdbBulgeSegmentLength(s.from, s.to, s.bulge);
  length = total;
  return Kv::eOk;
}

Kv::ErrorStatus KvDb2dPolyline::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  double length = 0.0;
  if (Kv::ErrorStatus status = getLength(length); status != Kv::eOk) return status;
  if (!kvcurve::onCurve(distance, length)) return Kv::eInvalidInput;
  const std::vector<Segment> pieces = segments();
  if (pieces.empty()) return getStartPoint(point);
  double remaining = distance;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Segment& s = pieces[i];
    const double piece = kvdbBulgeSegmentLength(s.from, s.to, s.bulge);
    // Walks the pieces, taking off each length passed. With pieces of 3 and 4, distance 5 leaves 2
    // and lands 2 into the second, while distance 3 is the end of the first. The last piece
    // accepts whatever remains and min() holds it to the piece's end, so rounding in the sums
    // cannot run past the curve.
    if (remaining <= piece || i + 1 == pieces.size()) {
      const KvGePoint2d own = kvdbBulgeSegmentPoint(s.from, s.to, s.bulge, std::min(remaining, piece));
      point = KvGePoint3d(own.x, own.y, elevation_).transformBy(kvgeObjectToWorld(normal_));
      return Kv::eOk;
    }
    remaining -= piece;
  }
  return Kv::eOk;
}

// Adds new entities that the caller must delete, as getGeomExtents() does. With fewer than two
// drawn vertices it adds nothing and still succeeds.
Kv::ErrorStatus KvDb2dPolyline::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  for (const Segment& segment : segments())
    kvdbAppendSegmentPiece(*this, segment.from, segment.to, segment.bulge, elevation_, normal_, entitySet);
  return Kv::eOk;
}

Kv::ErrorStatus KvDb2dPolyline::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  KvGePoint3d start;
  if (getStartPoint(start) != Kv::eOk) return Kv::eNotApplicable;
  KvDbExtents result;
  // Seeding with the start point gives a polyline of one drawn vertex a box, since it explodes to
  // nothing.
  result.addPoint(start);
  KvDbVoidPtrArray pieces;
  explode(pieces);
  for (int i = 0; i < pieces.length(); ++i) {
    // Takes ownership of the exploded piece, which is freed at the end of each turn. Measuring
    // pieces rather than vertices lets an arc that swells beyond its end points count in the box.
    std::unique_ptr<KvDbEntity> piece(static_cast<KvDbEntity*>(pieces[i]));
    KvDbExtents bounds;
    if (piece->getGeomExtents(bounds) == Kv::eOk) result.addExt(bounds);
  }
  extents = result;
  return Kv::eOk;
}

Kv::ErrorStatus KvDb2dPolyline::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvDbPlaneMove move;
  if (!kvdbMovePlane(normal_, transform, KvDbNormalSide::kKeepSide, move)) return Kv::eInvalidInput;
  const std::vector<VertexData> before = vertices();
  const bool bulged = std::any_of(before.begin(), before.end(), [](const VertexData& v) { return v.bulge != 0.0; });
  // Uneven scaling would turn a circular arc into an elliptical one, which a bulge cannot express.
  // A polyline whose bulges are all zero may still be scaled this way.
  if (!move.even && bulged) return Kv::eCannotScaleNonUniformly;
  // Every new value is made and checked before anything changes, so a
  // transform that overflows leaves the polyline as it was.
  const double elevation = kvdbMovedInPlane(move, KvGePoint3d(0.0, 0.0, elevation_)).z;
  // Needs the old normal as well as the new one, so normal_ must not be replaced before this call.
  const double thickness = kvdbMovedThickness(thickness_, normal_, transform, move.normal);
  const double defaultWidths[2] = {defaultStartWidth_ * move.scale, defaultEndWidth_ * move.scale};
  bool finite = std::isfinite(elevation) && std::isfinite(thickness) && std::isfinite(defaultWidths[0]) &&
                std::isfinite(defaultWidths[1]);
  struct MovedVertex {
    KvGePoint3d position;
    double startWidth, endWidth, tangent;
  };
  std::vector<MovedVertex> moved;
  vertices_.forEach([&](const KvDbEntity& follower) {
    const auto* vertex = KvDb2dVertex::cast(&follower);
    if (vertex == nullptr) return;
    const KvGePoint3d own = vertex->position();
    const KvGePoint3d inPlane = kvdbMovedInPlane(move, KvGePoint3d(own.x, own.y, elevation_));
    // All vertices lie in one plane, so each takes the single elevation computed above instead of
    // its own moved z.
    const MovedVertex m{KvGePoint3d(inPlane.x, inPlane.y, elevation), vertex->startWidth() * move.scale,
                        vertex->endWidth() * move.scale, kvdbMovedAngle(move, vertex->tangent())};
    finite = finite && kvdbIsFinite(m.position) && std::isfinite(m.startWidth) && std::isfinite(m.endWidth) &&
             std::isfinite(m.tangent);
    moved.push_back(m);
  });
  if (!finite) return Kv::eInvalidInput;
  // The second walk skips the same followers as the first, which keeps moved[next] in step with
  // the vertex being written. Both loops must keep the same cast test.
  std::size_t next = 0;
  vertices_.forEachForWrite([&](KvDbEntity& follower) {
    auto* vertex = KvDb2dVertex::cast(&follower);
    if (vertex == nullptr) return;
    const MovedVertex& m = moved[next++];
    vertex->setPosition(m.position);
    vertex->setWidths(m.startWidth, m.endWidth);
    // Mirroring reverses the direction in which an arc turns, so 0.5 becomes -0.5. Negation cannot
    // overflow, which is why the bulge had no part in the finite check.
    if (move.mirrored) vertex->setBulge(-vertex->bulge());
    vertex->setTangent(m.tangent);
  });
  thickness_ = thickness;
  normal_ = move.normal;
  elevation_ = elevation;
  defaultStartWidth_ = defaultWidths[0];
  defaultEndWidth_ = defaultWidths[1];
  return Kv::eOk;
}

KvDbObjectIdArray KvDb2dPolyline::followerIds() const { return vertexIds(); }

KvDbObjectId KvDb2dPolyline::sequenceEndId() const {
  assertReadEnabled();
  return sequenceEnd_;
}

Kv::ErrorStatus KvDb2dPolyline::adoptFollower(KvDbObjectId follower) { return vertices_.adopt(*this, follower); }

Kv::ErrorStatus KvDb2dPolyline::adoptSequenceEnd(KvDbObjectId sequenceEnd) {
  return kvdbAdoptSequenceEnd(*this, {&vertices_}, sequenceEnd, sequenceEnd_);
}

const KvChar* KvDb2dPolyline::dxfRecordName() const { return u"POLYLINE"; }

Kv::ErrorStatus KvDb2dPolyline::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt16(flags_);
  filer->writeInt16(curveType_);
  filer->writeDouble(elevation_);
  filer->writeDouble(thickness_);
  filer->writeDouble(defaultStartWidth_);
  filer->writeDouble(defaultEndWidth_);
  filer->writeVector3d(normal_);
  kvdbDwgOutResBufs(filer, otherGroups_);
  // The vertex run comes after the polyline's own fields and extra groups, and dwgInFields()
  // relies on that order.
  return vertices_.dwgOut(filer);
}

Kv::ErrorStatus KvDb2dPolyline::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readInt16(&flags_);
  filer->readInt16(&curveType_);
  filer->readDouble(&elevation_);
  filer->readDouble(&thickness_);
  filer->readDouble(&defaultStartWidth_);
  filer->readDouble(&defaultEndWidth_);
  filer->readVector3d(&normal_);
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, otherGroups_); status != Kv::eOk) return status;
  return vertices_.dwgIn(filer, *this);
}

// ---- The lightweight polyline's transform

Kv::ErrorStatus KvDbPolyline::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvDbPlaneMove move;
  // Fills move with the new normal, the scale and the mirrored and even marks used below. A
  // transform that gives no usable plane is refused before any member changes.
  if (!kvdbMovePlane(normal_, transform, KvDbNormalSide::kKeepSide, move)) return Kv::eInvalidInput;
  if (!move.even && hasBulges()) return Kv::eCannotScaleNonUniformly;
  // These vertices are held by value and are changed in place. elevation_ must keep its old value
  // until the loop ends, because each point is lifted by it before being moved.
  for (Vertex& vertex : vertices_) {
    const KvGePoint3d moved = kvdbMovedInPlane(move, KvGePoint3d(vertex.point.x, vertex.point.y, elevation_));
    vertex.point = KvGePoint2d(moved.x, moved.y);
    vertex.startWidth *= move.scale;
    vertex.endWidth *= move.scale;
    if (move.mirrored) vertex.bulge = -vertex.bulge;
  }
  elevation_ = kvdbMovedInPlane(move, KvGePoint3d(0.0, 0.0, elevation_)).z;
  // Reads the old normal_, so it has to come before the assignment on the next line.
  thickness_ = kvdbMovedThickness(thickness_, normal_, transform, move.normal);
  normal_ = move.normal;
  // The width shared by the whole polyline is stored apart from the vertex widths and needs the
  // same scaling.
  constantWidth_ *= move.scale;
  return Kv::eOk;
}
