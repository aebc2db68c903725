// The lightweight polyline: its vertices with bulges and widths in its own
// plane, its explode into lines and arcs, its filing and its curve
// operations along straight and bulged segments.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_polylines.h"
#include "database/kv_db_model_support.h"
#include "entities/kv_db_bulge.h"
#include "geometry/kv_db_curve_ops.h"
#include "geometry/kv_db_ocs.h"

// ---- Lightweight polyline

namespace {

// Keeps a planar polyline as a list of 2D vertices, each holding the bulge and widths of the
// segment that leaves it, with one elevation and one normal placing the whole list in space.
// Length, extents and points along the curve are worked out from that list on each call. A walk
// over segments pairs vertex i with vertex (i + 1) % count and takes count segments when the
// closed bit is set, count - 1 when it is not. World points come from toWorld, while filing writes
// and reads the raw plane values in one fixed order.
constexpr std::int16_t kClosedFlag = 1;
constexpr std::int16_t kPlinegenFlag = 128;

}  // namespace

unsigned int KvDbPolyline::numVerts() const {
  assertReadEnabled();
  return static_cast<unsigned int>(vertices_.size());
}

// Inserts before `index`, and an index equal to the vertex count appends: with 3 vertices, 3 is
// accepted and 4 gives eInvalidIndex. Negative widths are stored as 0 here, whereas setWidthsAt
// refuses them.
Kv::ErrorStatus KvDbPolyline::addVertexAt(unsigned int index, const KvGePoint2d& point, double bulge,
                                          double startWidth, double endWidth, std::int32_t vertexIdentifier) {
  assertWriteEnabled();
  if (index > vertices_.size()) return Kv::eInvalidIndex;
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(bulge) || !std::isfinite(startWidth) ||
      !std::isfinite(endWidth))
    return Kv::eInvalidInput;
  Vertex vertex;
  vertex.point = point;
  vertex.bulge = bulge;
  vertex.startWidth = std::max(startWidth, 0.0);
  vertex.endWidth = std::max(endWidth, 0.0);
  vertex.identifier = vertexIdentifier;
  vertices_.insert(vertices_.begin() + index, vertex);
  return Kv::eOk;
}

// The vertex takes its bulge and widths with it. Removing vertex 1 of 0, 1, 2 leaves one segment
// from 0 to the old 2, shaped by the bulge of vertex 0.
Kv::ErrorStatus KvDbPolyline::removeVertexAt(unsigned int index) {
  assertWriteEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  vertices_.erase(vertices_.begin() + index);
  return Kv::eOk;
}

// Uses the elevation as the third coordinate in the polyline's own plane, then turns the point by
// the normal. It makes no read assertion itself; the public methods that call it do so first.
KvGePoint3d KvDbPolyline::toWorld(const KvGePoint2d& point) const {
  return kvdbOcsToWorld(normal_, KvGePoint3d(point.x, point.y, elevation_));
}

Kv::ErrorStatus KvDbPolyline::getPointAt(unsigned int index, KvGePoint2d& point) const {
  assertReadEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  point = vertices_[index].point;
  return Kv::eOk;
}

// Gives the world point, where the 2D overload gives the stored plane coordinates without
// elevation or normal.
Kv::ErrorStatus KvDbPolyline::getPointAt(unsigned int index, KvGePoint3d& point) const {
  assertReadEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  point = toWorld(vertices_[index].point);
  return Kv::eOk;
}

// Takes plane coordinates, not world ones. The bulges stay as they are, so a bulged segment on
// either side is reshaped to its new chord.
Kv::ErrorStatus KvDbPolyline::setPointAt(unsigned int index, const KvGePoint2d& point) {
  assertWriteEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) return Kv::eInvalidInput;
  vertices_[index].point = point;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getBulgeAt(unsigned int index, double& bulge) const {
  assertReadEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  bulge = vertices_[index].bulge;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::setBulgeAt(unsigned int index, double bulge) {
  assertWriteEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  if (!std::isfinite(bulge)) return Kv::eInvalidInput;
  vertices_[index].bulge = bulge;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getWidthsAt(unsigned int index, double& startWidth, double& endWidth) const {
  assertReadEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  startWidth = vertices_[index].startWidth;
  endWidth = vertices_[index].endWidth;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::setWidthsAt(unsigned int index, double startWidth, double endWidth) {
  assertWriteEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  // The negated comparisons refuse NaN along with negative widths, and isfinite adds infinity.
  // Both widths are checked before either is stored, so a refused call changes nothing.
  if (!(startWidth >= 0.0) || !(endWidth >= 0.0) || !std::isfinite(startWidth) || !std::isfinite(endWidth))
    return Kv::eInvalidInput;
  vertices_[index].startWidth = startWidth;
  vertices_[index].endWidth = endWidth;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getVertexIdentifierAt(unsigned int index, std::int32_t& vertexIdentifier) const {
  assertReadEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  vertexIdentifier = vertices_[index].identifier;
  return Kv::eOk;
}

// Identifiers are stored as given; neither this method nor addVertexAt looks for duplicates.
Kv::ErrorStatus KvDbPolyline::setVertexIdentifierAt(unsigned int index, std::int32_t vertexIdentifier) {
  assertWriteEnabled();
  if (!validIndex(index)) return Kv::eInvalidIndex;
  vertices_[index].identifier = vertexIdentifier;
  return Kv::eOk;
}

// Tests the stored values, not the segments, so a bulge on the last vertex of an open polyline
// counts although no segment leaves it.
bool KvDbPolyline::hasBulges() const {
  assertReadEnabled();
  return std::any_of(vertices_.begin(), vertices_.end(), [](const Vertex& v) { return v.bulge != 0.0; });
}

bool KvDbPolyline::hasWidth() const {
  assertReadEnabled();
  if (hasConstantWidth_ && constantWidth_ != 0.0) return true;
  return std::any_of(vertices_.begin(), vertices_.end(),
                     [](const Vertex& v) { return v.startWidth != 0.0 || v.endWidth != 0.0; });
}

bool KvDbPolyline::isClosed() const {
  assertReadEnabled();
  return (flags_ & kClosedFlag) != 0;
}

Kv::ErrorStatus KvDbPolyline::setClosed(bool closed) {
  assertWriteEnabled();
  kvdbSetFlag(flags_, kClosedFlag, closed);
  return Kv::eOk;
}

bool KvDbPolyline::hasPlinegen() const {
  assertReadEnabled();
  return (flags_ & kPlinegenFlag) != 0;
}

Kv::ErrorStatus KvDbPolyline::setPlinegen(bool plinegen) {
  assertWriteEnabled();
  kvdbSetFlag(flags_, kPlinegenFlag, plinegen);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getConstantWidth(double& width) const {
  assertReadEnabled();
  if (!hasConstantWidth_) return Kv::eNotApplicable;
  width = constantWidth_;
  return Kv::eOk;
}

// Zero is a valid constant width: getConstantWidth then succeeds with 0, while hasWidth reports
// false because the vertex widths are zeroed too.
Kv::ErrorStatus KvDbPolyline::setConstantWidth(double width) {
  assertWriteEnabled();
  if (!(width >= 0.0) || !std::isfinite(width)) return Kv::eInvalidInput;
  hasConstantWidth_ = true;
  constantWidth_ = width;
  // A constant width replaces every vertex's own.
  for (Vertex& vertex : vertices_) vertex.startWidth = vertex.endWidth = width;
  return Kv::eOk;
}

double KvDbPolyline::elevation() const {
  assertReadEnabled();
  return elevation_;
}

Kv::ErrorStatus KvDbPolyline::setElevation(double elevation) {
  assertWriteEnabled();
  if (!std::isfinite(elevation)) return Kv::eInvalidInput;
  elevation_ = elevation;
  return Kv::eOk;
}

double KvDbPolyline::thickness() const {
  assertReadEnabled();
  return thickness_;
}

Kv::ErrorStatus KvDbPolyline::setThickness(double thickness) {
  assertWriteEnabled();
  if (!std::isfinite(thickness)) return Kv::eInvalidInput;
  thickness_ = thickness;
  return Kv::eOk;
}

KvGeVector3d KvDbPolyline::normal() const {
  assertReadEnabled();
  return normal_;
}

// The stored normal has unit length, so (0, 0, 2) is kept as (0, 0, 1); a zero vector has no
// direction and is refused. The 2D vertices are not recomputed, so the polyline swings in space
// with its plane.
Kv::ErrorStatus KvDbPolyline::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  normal_ = normal.normal();
  return Kv::eOk;
}

// With fewer than two vertices nothing is appended and the result is still eOk. Four vertices give
// 3 pieces when open and 4 when closed, the last one wrapping from vertex 3 to vertex 0.
Kv::ErrorStatus KvDbPolyline::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  const std::size_t count = vertices_.size();
  if (count < 2) return Kv::eOk;
  const std::size_t segments = (flags_ & kClosedFlag) != 0 ? count : count - 1;
  for (std::size_t i = 0; i < segments; ++i) {
    const Vertex& from = vertices_[i];
    const Vertex& to = vertices_[(i + 1) % count];
    kvdbAppendSegmentPiece(*this, from.point, to.point, from.bulge, elevation_, normal_, entitySet);
  }
  return Kv::eOk;
}

// Adds each vertex, then the box of each arc, because an arc can reach past its end points: a half
// circle over a chord of length 2 stands out 1 from that chord.
Kv::ErrorStatus KvDbPolyline::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  KvGeVector3d xAxis, yAxis;
  kvdbOcsAxes(normal_, xAxis, yAxis);
  KvDbExtents result;
  const std::size_t count = vertices_.size();
  for (std::size_t i = 0; i < count; ++i) {
    result.addPoint(toWorld(vertices_[i].point));
    const bool lastOpen = i + 1 == count && (flags_ & kClosedFlag) == 0;
    const Vertex& to = vertices_[(i + 1) % count];
    // No arc is needed for the last vertex of an open polyline, for a straight segment, or for
    // coincident ends, which leave no chord to build an arc on.
    if (lastOpen || vertices_[i].bulge == 0.0 || vertices_[i].point.distanceTo(to.point) == 0.0) continue;
    const KvDbBulgeArc shape = kvdbBulgeArc(vertices_[i].point, to.point, vertices_[i].bulge);
    // Scaling both plane axes by the radius describes a circle lying in the polyline's plane, so a
    // tilted normal is accounted for in the world box.
    const KvDbExtents arc = kvcurve::conicExtents(toWorld(shape.center), xAxis * shape.radius, yAxis * shape.radius,
                                         shape.startAngle, shape.endAngle);
    result.addExt(arc);
  }
  extents = result;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  // The flags are filed whole, so bits other than the two named above survive a write and read.
  // The order from here on must match dwgInFields exactly.
  filer->writeInt16(flags_);
  filer->writeBool(hasConstantWidth_);
  filer->writeDouble(constantWidth_);
  filer->writeDouble(elevation_);
  filer->writeDouble(thickness_);
  filer->writeVector3d(normal_);
  filer->writeUInt32(static_cast<std::uint32_t>(vertices_.size()));
  for (const Vertex& vertex : vertices_) {
    filer->writePoint2d(vertex.point);
    filer->writeDouble(vertex.startWidth);
    filer->writeDouble(vertex.endWidth);
    filer->writeDouble(vertex.bulge);
    filer->writeInt32(vertex.identifier);
  }
  return filer->filerStatus();
}

// The scalar fields are read straight into the members, so a read that fails midway can leave some
// already changed.
Kv::ErrorStatus KvDbPolyline::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readInt16(&flags_);
  filer->readBool(&hasConstantWidth_);
  filer->readDouble(&constantWidth_);
  filer->readDouble(&elevation_);
  filer->readDouble(&thickness_);
  filer->readVector3d(&normal_);
  std::uint32_t count = 0;
  filer->readUInt32(&count);
  // The count is not trusted for room: a vertex is added only once read.
  std::vector<Vertex> vertices;
  for (std::uint32_t i = 0; i < count && filer->filerStatus() == Kv::eOk; ++i) {
    Vertex vertex;
    filer->readPoint2d(&vertex.point);
    filer->readDouble(&vertex.startWidth);
    filer->readDouble(&vertex.endWidth);
    filer->readDouble(&vertex.bulge);
    filer->readInt32(&vertex.identifier);
    // The status is tested again after the reads so that a half-read vertex is not kept.
    if (filer->filerStatus() == Kv::eOk) vertices.push_back(vertex);
  }
  // This happens on failure too: if the data ends after 3 full vertices of a stated 10, those 3
  // are kept and the filer's error is returned.
  vertices_ = std::move(vertices);
  return filer->filerStatus();
}


// ---- Lightweight polyline: straight and bulged segments in its own plane

Kv::ErrorStatus KvDbPolyline::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  point = toWorld(vertices_.front().point);
  return Kv::eOk;
}

// A closed polyline ends where it starts, at its first vertex.
Kv::ErrorStatus KvDbPolyline::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  point = toWorld((isClosed() ? vertices_.front() : vertices_.back()).point);
  return Kv::eOk;
}

// Walks the segments, taking each length off the distance. With lengths 3 and 4, a distance of 5
// passes the first segment and lands 2 along the second. Calling getLength first also turns away
// an empty list, for which count - 1 would wrap round.
Kv::ErrorStatus KvDbPolyline::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  double length = 0.0;
  if (Kv::ErrorStatus status = getLength(length); status != Kv::eOk) return status;
  if (!kvcurve::onCurve(distance, length)) return Kv::eInvalidInput;
  const std::size_t count = vertices_.size();
  const std::size_t segments = isClosed() ? count : count - 1;
  double remaining = distance;
  for (std::size_t i = 0; i < segments; ++i) {
    const Vertex& from = vertices_[i];
    const Vertex& to = vertices_[(i + 1) % count];
    const double piece = kvdbBulgeSegmentLength(from.point, to.point, from.bulge);
    // The last segment takes whatever remains, and the min holds it to the segment's end, so
    // rounding left by the subtractions cannot carry the point past it.
    if (remaining <= piece || i + 1 == segments) {
      point = toWorld(kvdbBulgeSegmentPoint(from.point, to.point, from.bulge, std::min(remaining, piece)));
      return Kv::eOk;
    }
    remaining -= piece;
  }
  // Reached only when there are no segments, which means a single vertex in an open polyline.
  point = toWorld(vertices_.front().point);
  return Kv::eOk;
}

// An empty polyline gives eNotApplicable and leaves `length` untouched, while a single open vertex
// has no segments and gives 0.
Kv::ErrorStatus KvDbPolyline::getLength(double& length) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  const std::size_t count = vertices_.size();
  const std::size_t segments = isClosed() ? count : count - 1;
  double total = 0.0;
  for (std::size_t i = 0; i < segments; ++i) {
    const Vertex& from = vertices_[i];
    total += kvdbBulgeSegmentLength(from.point, vertices_[(i + 1) % count].point, from.bulge);
  }
  length = total;
  return Kv::eOk;
}

