// Faces, filled solids and traces, points, shapes, rays and construction
// lines; the registration of these, of splines and of the kept entities.
#include "cadhost/kv_db_planar.h"

#include <cmath>

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_kept_entities.h"
#include "cadhost/kv_db_spline.h"
#include "database/kv_db_internal.h"
#include "database/kv_db_model_support.h"
#include "entities/kv_db_entity_families.h"
#include "geometry/kv_db_ocs.h"

KVRX_DEFINE_MEMBERS(KvDbFace, KvDbEntity, KVDB_MAKE(KvDbFace), u"3DFACE")
KVRX_DEFINE_MEMBERS(KvDbSolid, KvDbEntity, KVDB_MAKE(KvDbSolid), u"SOLID")
KVRX_DEFINE_MEMBERS(KvDbTrace, KvDbEntity, KVDB_MAKE(KvDbTrace), u"TRACE")
KVRX_DEFINE_MEMBERS(KvDbPoint, KvDbEntity, KVDB_MAKE(KvDbPoint), u"POINT")
KVRX_DEFINE_MEMBERS(KvDbShape, KvDbEntity, KVDB_MAKE(KvDbShape), u"SHAPE")
KVRX_DEFINE_MEMBERS(KvDbRay, KvDbCurve, KVDB_MAKE(KvDbRay), u"RAY")
KVRX_DEFINE_MEMBERS(KvDbXline, KvDbCurve, KVDB_MAKE(KvDbXline), u"XLINE")
KVRX_DEFINE_MEMBERS(KvDbSpline, KvDbCurve, KVDB_MAKE(KvDbSpline), u"SPLINE")

KVRX_DEFINE_MEMBERS(KvDbHatch, KvDbEntity, KVDB_MAKE(KvDbHatch), u"HATCH")
KVRX_DEFINE_MEMBERS(KvDbViewport, KvDbEntity, KVDB_MAKE(KvDbViewport), u"VIEWPORT")
KVRX_DEFINE_MEMBERS(KvDbOle2Frame, KvDbEntity, KVDB_MAKE(KvDbOle2Frame), u"OLE2FRAME")
KVRX_DEFINE_MEMBERS(KvDbProxyEntity, KvDbEntity, KVDB_MAKE(KvDbProxyEntity), u"ACAD_PROXY_ENTITY")
KVRX_DEFINE_MEMBERS(KvDbFcf, KvDbEntity, KVDB_MAKE(KvDbFcf), u"TOLERANCE")
KVRX_DEFINE_MEMBERS(KvDbBody, KvDbEntity, KVDB_MAKE(KvDbBody), u"BODY")
KVRX_DEFINE_MEMBERS(KvDbRegion, KvDbEntity, KVDB_MAKE(KvDbRegion), u"REGION")
KVRX_DEFINE_MEMBERS(KvDb3dSolid, KvDbEntity, KVDB_MAKE(KvDb3dSolid), u"3DSOLID")
KVRX_DEFINE_MEMBERS(KvDbSurface, KvDbEntity, KVDB_MAKE(KvDbSurface), u"SURFACE")
KVRX_DEFINE_MEMBERS(KvDbExtrudedSurface, KvDbSurface, KVDB_MAKE(KvDbExtrudedSurface), u"EXTRUDEDSURFACE")
KVRX_DEFINE_MEMBERS(KvDbLoftedSurface, KvDbSurface, KVDB_MAKE(KvDbLoftedSurface), u"LOFTEDSURFACE")
KVRX_DEFINE_MEMBERS(KvDbRevolvedSurface, KvDbSurface, KVDB_MAKE(KvDbRevolvedSurface), u"REVOLVEDSURFACE")
KVRX_DEFINE_MEMBERS(KvDbSweptSurface, KvDbSurface, KVDB_MAKE(KvDbSweptSurface), u"SWEPTSURFACE")
KVRX_DEFINE_MEMBERS(KvDbPlaneSurface, KvDbSurface, KVDB_MAKE(KvDbPlaneSurface), u"PLANESURFACE")
KVRX_DEFINE_MEMBERS(KvDbNurbSurface, KvDbSurface, KVDB_MAKE(KvDbNurbSurface), u"NURBSURFACE")
KVRX_DEFINE_MEMBERS(KvDbSubDMesh, KvDbEntity, KVDB_MAKE(KvDbSubDMesh), u"MESH")

void kvdbRegisterPlanarClasses() {
  KvDbFace::rxInit();
  KvDbSolid::rxInit();
  KvDbTrace::rxInit();
  KvDbPoint::rxInit();
  KvDbShape::rxInit();
  KvDbRay::rxInit();
  KvDbXline::rxInit();
  KvDbSpline::rxInit();

  KvDbHatch::rxInit();
  KvDbViewport::rxInit();
  KvDbOle2Frame::rxInit();
  KvDbProxyEntity::rxInit();
  KvDbFcf::rxInit();
  KvDbBody::rxInit();
  KvDbRegion::rxInit();
  KvDb3dSolid::rxInit();
  KvDbSurface::rxInit();
  KvDbExtrudedSurface::rxInit();
  KvDbLoftedSurface::rxInit();
  KvDbRevolvedSurface::rxInit();
  KvDbSweptSurface::rxInit();
  KvDbPlaneSurface::rxInit();
  KvDbNurbSurface::rxInit();
  KvDbSubDMesh::rxInit();
}

namespace {

constexpr std::uint16_t kLastCorner = 3;

void addCorners(KvDbExtents& extents, const KvGePoint3d (&corners)[4]) {
  for (const KvGePoint3d& corner : corners) extents.addPoint(corner);
}

// The normal of a plane after a transform: the moved x and y axes of the
// plane's own system span the moved plane and keep their turning.
bool movedNormal(const KvGeVector3d& normal, const KvGeMatrix3d& transform, KvGeVector3d& moved) {
  KvDbPlaneMove move;
  if (!kvdbMovePlane(normal, transform, KvDbNormalSide::kKeepTurning, move)) return false;
  moved = move.normal;
  return true;
}

}  // namespace

// ---- Face

KvDbFace::KvDbFace() = default;

KvDbFace::KvDbFace(const KvGePoint3d& p0, const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3,
                   bool e0visible, bool e1visible, bool e2visible, bool e3visible)
    : corners_{p0, p1, p2, p3} {
  const bool visible[4] = {e0visible, e1visible, e2visible, e3visible};
  for (int i = 0; i < 4; ++i)
    if (!visible[i]) invisibleEdges_ = static_cast<std::int16_t>(invisibleEdges_ | (1 << i));
}

Kv::ErrorStatus KvDbFace::getVertexAt(std::uint16_t index, KvGePoint3d& point) const {
  assertReadEnabled();
  if (index > kLastCorner) return Kv::eInvalidIndex;
  point = corners_[index];
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFace::setVertexAt(std::uint16_t index, const KvGePoint3d& point) {
  assertWriteEnabled();
  if (index > kLastCorner) return Kv::eInvalidIndex;
  if (!kvdbIsFinite(point)) return Kv::eInvalidInput;
  corners_[index] = point;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFace::isEdgeVisibleAt(std::uint16_t index, bool& visible) const {
  assertReadEnabled();
  if (index > kLastCorner) return Kv::eInvalidIndex;
  visible = (invisibleEdges_ & (1 << index)) == 0;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFace::makeEdgeVisibleAt(std::uint16_t index) {
  assertWriteEnabled();
  if (index > kLastCorner) return Kv::eInvalidIndex;
  invisibleEdges_ = static_cast<std::int16_t>(invisibleEdges_ & ~(1 << index));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFace::makeEdgeInvisibleAt(std::uint16_t index) {
  assertWriteEnabled();
  if (index > kLastCorner) return Kv::eInvalidIndex;
  invisibleEdges_ = static_cast<std::int16_t>(invisibleEdges_ | (1 << index));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFace::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  for (KvGePoint3d& corner : corners_) corner.transformBy(transform);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFace::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  KvDbExtents result;
  addCorners(result, corners_);
  extents = result;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFace::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  for (const KvGePoint3d& corner : corners_) filer->writePoint3d(corner);
  filer->writeInt16(invisibleEdges_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbFace::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  for (KvGePoint3d& corner : corners_) filer->readPoint3d(&corner);
  filer->readInt16(&invisibleEdges_);
  return kvdbDwgInResBufs(filer, otherGroups_);
}

// ---- Solids and traces

KvDbFilledQuad::KvDbFilledQuad(const KvGePoint3d& p0, const KvGePoint3d& p1, const KvGePoint3d& p2,
                               const KvGePoint3d& p3)
    : corners_{p0, p1, p2, p3} {}

KvGePoint3d KvDbFilledQuad::toWorld(const KvGePoint3d& ocsPoint) const { return kvdbOcsToWorld(normal_, ocsPoint); }

Kv::ErrorStatus KvDbFilledQuad::getPointAt(std::uint16_t index, KvGePoint3d& point) const {
  assertReadEnabled();
  if (index > kLastCorner) return Kv::eInvalidIndex;
  point = toWorld(corners_[index]);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFilledQuad::setPointAt(std::uint16_t index, const KvGePoint3d& worldPoint) {
  assertWriteEnabled();
  if (index > kLastCorner) return Kv::eInvalidIndex;
  if (!kvdbIsFinite(worldPoint)) return Kv::eInvalidInput;
  corners_[index] = kvdbWorldToOcs(normal_, worldPoint);
  return Kv::eOk;
}

double KvDbFilledQuad::thickness() const {
  assertReadEnabled();
  return thickness_;
}

Kv::ErrorStatus KvDbFilledQuad::setThickness(double thickness) {
  assertWriteEnabled();
  if (!std::isfinite(thickness)) return Kv::eInvalidInput;
  thickness_ = thickness;
  return Kv::eOk;
}

KvGeVector3d KvDbFilledQuad::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDbFilledQuad::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  const KvGeVector3d unit = normal.normal();
  for (KvGePoint3d& corner : corners_) corner = kvdbWorldToOcs(unit, toWorld(corner));
  normal_ = unit;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFilledQuad::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvGeVector3d normal;
  if (!movedNormal(normal_, transform, normal)) return Kv::eInvalidInput;
  for (KvGePoint3d& corner : corners_) corner = kvdbWorldToOcs(normal, toWorld(corner).transformBy(transform));
  thickness_ = kvdbMovedThickness(thickness_, normal_, transform, normal);
  normal_ = normal;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFilledQuad::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  KvDbExtents result;
  const KvGeVector3d extrusion = normal_.normal() * thickness_;
  for (const KvGePoint3d& corner : corners_) {
    const KvGePoint3d world = toWorld(corner);
    result.addPoint(world);
    result.addPoint(world + extrusion);
  }
  extents = result;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFilledQuad::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  for (const KvGePoint3d& corner : corners_) filer->writePoint3d(corner);
  filer->writeDouble(thickness_);
  filer->writeVector3d(normal_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbFilledQuad::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  for (KvGePoint3d& corner : corners_) filer->readPoint3d(&corner);
  filer->readDouble(&thickness_);
  filer->readVector3d(&normal_);
  return kvdbDwgInResBufs(filer, otherGroups_);
}

// ---- Point

KvDbPoint::KvDbPoint(const KvGePoint3d& position) : position_(position) {}

KvGePoint3d KvDbPoint::position() const {
  assertReadEnabled();
  return position_;
}

Kv::ErrorStatus KvDbPoint::setPosition(const KvGePoint3d& position) {
  assertWriteEnabled();
  if (!kvdbIsFinite(position)) return Kv::eInvalidInput;
  position_ = position;
  return Kv::eOk;
}

double KvDbPoint::thickness() const {
  assertReadEnabled();
  return thickness_;
}

KvGeVector3d KvDbPoint::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDbPoint::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  normal_ = normal.normal();
  return Kv::eOk;
}

double KvDbPoint::ecsRotation() const {
  assertReadEnabled();
  return ecsRotation_;
}

Kv::ErrorStatus KvDbPoint::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvGeVector3d normal;
  if (!movedNormal(normal_, transform, normal)) return Kv::eInvalidInput;
  KvGeVector3d direction = kvdbOcsDirection(normal_, ecsRotation_);
  ecsRotation_ = kvdbOcsAngle(normal, direction.transformBy(transform));
  thickness_ = kvdbMovedThickness(thickness_, normal_, transform, normal);
  normal_ = normal;
  position_.transformBy(transform);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPoint::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  KvDbExtents result;
  result.addPoint(position_);
  result.addPoint(position_ + normal_.normal() * thickness_);
  extents = result;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPoint::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(position_);
  filer->writeDouble(thickness_);
  filer->writeVector3d(normal_);
  filer->writeDouble(ecsRotation_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbPoint::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&position_);
  filer->readDouble(&thickness_);
  filer->readVector3d(&normal_);
  filer->readDouble(&ecsRotation_);
  return kvdbDwgInResBufs(filer, otherGroups_);
}

// ---- Shape

KvGePoint3d KvDbShape::position() const {
  assertReadEnabled();
  return position_;
}

Kv::ErrorStatus KvDbShape::setPosition(const KvGePoint3d& position) {
  assertWriteEnabled();
  if (!kvdbIsFinite(position)) return Kv::eInvalidInput;
  position_ = position;
  return Kv::eOk;
}

double KvDbShape::size() const {
  assertReadEnabled();
  return size_;
}

Kv::ErrorStatus KvDbShape::setSize(double size) {
  assertWriteEnabled();
  if (!(size > 0.0) || !std::isfinite(size)) return Kv::eInvalidInput;
  size_ = size;
  return Kv::eOk;
}

KvString KvDbShape::name() const {
  assertReadEnabled();
  return name_;
}

Kv::ErrorStatus KvDbShape::setName(const KvChar* name) {
  assertWriteEnabled();
  if (name == nullptr) return Kv::eNullPtr;
  name_ = name;
  return Kv::eOk;
}

double KvDbShape::rotation() const {
  assertReadEnabled();
  return rotation_;
}

Kv::ErrorStatus KvDbShape::setRotation(double radians) {
  assertWriteEnabled();
  if (!std::isfinite(radians)) return Kv::eInvalidInput;
  rotation_ = radians;
  return Kv::eOk;
}

double KvDbShape::widthFactor() const {
  assertReadEnabled();
  return widthFactor_;
}

double KvDbShape::oblique() const {
  assertReadEnabled();
  return oblique_;
}

double KvDbShape::thickness() const {
  assertReadEnabled();
  return thickness_;
}

KvGeVector3d KvDbShape::normal() const {
  assertReadEnabled();
  return normal_;
}

// A shape's glyph cannot be stretched: only transforms that scale every
// direction alike move it.
Kv::ErrorStatus KvDbShape::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  double scale = 1.0;
  if (!kvdbUniformScale(transform, scale)) return Kv::eCannotScaleNonUniformly;
  KvGeVector3d normal;
  if (!movedNormal(normal_, transform, normal)) return Kv::eInvalidInput;
  KvGeVector3d direction = kvdbOcsDirection(normal_, rotation_);
  rotation_ = kvdbOcsAngle(normal, direction.transformBy(transform));
  position_ = kvdbWorldToOcs(normal, kvdbOcsToWorld(normal_, position_).transformBy(transform));
  thickness_ = kvdbMovedThickness(thickness_, normal_, transform, normal);
  size_ *= scale;
  normal_ = normal;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbShape::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(position_);
  filer->writeDouble(size_);
  filer->writeString(name_);
  filer->writeDouble(rotation_);
  filer->writeDouble(widthFactor_);
  filer->writeDouble(oblique_);
  filer->writeDouble(thickness_);
  filer->writeVector3d(normal_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbShape::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&position_);
  filer->readDouble(&size_);
  filer->readString(&name_);
  filer->readDouble(&rotation_);
  filer->readDouble(&widthFactor_);
  filer->readDouble(&oblique_);
  filer->readDouble(&thickness_);
  filer->readVector3d(&normal_);
  return kvdbDwgInResBufs(filer, otherGroups_);
}

// ---- Rays and construction lines

KvGePoint3d KvDbUnboundedLine::basePoint() const {
  assertReadEnabled();
  return basePoint_;
}

Kv::ErrorStatus KvDbUnboundedLine::setBasePoint(const KvGePoint3d& point) {
  assertWriteEnabled();
  if (!kvdbIsFinite(point)) return Kv::eInvalidInput;
  basePoint_ = point;
  return Kv::eOk;
}

KvGeVector3d KvDbUnboundedLine::unitDir() const {
  assertReadEnabled();
  return unitDir_;
}

Kv::ErrorStatus KvDbUnboundedLine::setUnitDir(const KvGeVector3d& direction) {
  assertWriteEnabled();
  if (!kvdbIsFinite(direction) || direction.isZeroLength()) return Kv::eInvalidInput;
  unitDir_ = direction.normal();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbUnboundedLine::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvGeVector3d direction = unitDir_;
  direction.transformBy(transform);
  if (direction.isZeroLength() || !kvdbIsFinite(direction)) return Kv::eInvalidInput;
  basePoint_.transformBy(transform);
  unitDir_ = direction.normal();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbUnboundedLine::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(basePoint_);
  filer->writeVector3d(unitDir_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbUnboundedLine::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&basePoint_);
  filer->readVector3d(&unitDir_);
  return kvdbDwgInResBufs(filer, otherGroups_);
}
