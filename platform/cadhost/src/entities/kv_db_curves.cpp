// Lines, circles, arcs and ellipses: their data and filing, their curve
// operations (start, end, point at a distance, length, closedness) in world
// coordinates, and their moves by affine transforms. Circles and arcs keep
// their points in their own coordinate system (fixed by their normal), so a
// transform takes a point from the old system to the world, moves it, and
// brings it into the system of the new normal.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "database/kv_db_model_support.h"
#include "geometry/kv_db_curve_ops.h"
#include "geometry/kv_db_ocs.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// How far from perpendicular an ellipse's normal may be to its major axis
// (the cosine of the angle between them), so that computed axes pass.
constexpr double kPerpendicularTolerance = 1e-9;

using kvcurve::conicExtents;
using kvcurve::kAngleTolerance;
using kvcurve::sweepOf;

// The angle a distance along a circle turns; a circle of no size (as a
// file may give) stays at its start.
double angleAlong(double distance, double radius) { return radius > 0.0 ? distance / radius : 0.0; }

// A point on a circle of the entity's own plane, at an angle from its x
// axis, in world coordinates.
KvGePoint3d circlePoint(const KvGeVector3d& normal, const KvGePoint3d& ownCenter, double radius, double angle) {
  return kvdbOcsToWorld(normal, ownCenter) + kvdbOcsDirection(normal, angle) * radius;
}

// Relative tolerance below which two semi-diameters count as spanning no
// plane.
constexpr double kFlatTolerance = 1e-9;

KvGeVector3d movedDirection(const KvGeMatrix3d& m, KvGeVector3d v) { return v.transformBy(m); }
KvGePoint3d movedPoint(const KvGeMatrix3d& m, KvGePoint3d p) { return p.transformBy(m); }

// The ellipse centre + u cos t + v sin t for t from `start` to `end`, with
// u and v any two conjugate semi-diameters, written with its principal
// axes: the major axis is where |u cos t + v sin t| is largest, and the
// parameters shift by that t so they name the same points. False when u
// and v span no plane.
bool setPrincipalEllipse(KvDbEllipse& ellipse, const KvGePoint3d& center, const KvGeVector3d& u,
                         const KvGeVector3d& v, double start, double end) {
  const KvGeVector3d n = u.crossProduct(v);
  if (!(n.length() > kFlatTolerance * u.length() * v.length())) return false;
  const double shift = 0.5 * std::atan2(2.0 * u.dotProduct(v), u.lengthSqrd() - v.lengthSqrd());
  const KvGeVector3d major = u * std::cos(shift) + v * std::sin(shift);
  const KvGeVector3d minor = v * std::cos(shift) - u * std::sin(shift);
  const double ratio = std::min(minor.length() / major.length(), 1.0);
  // A whole ellipse stays whole from parameter 0.
  const bool whole = std::fabs(end - start) >= kTwoPi;
  const double from = whole ? 0.0 : start - shift;
  const double to = whole ? kTwoPi : end - shift;
  return ellipse.set(center, n.normal(), major, ratio, from, to) == Kv::eOk;
}

// Moves what circles and arcs share; the image tells the arc how its
// angles move. Nothing changes on a failure.
Kv::ErrorStatus moveCircle(const KvGeMatrix3d& transform, KvGePoint3d& center, double& radius, double& thickness,
                           KvGeVector3d& normal, KvDbPlaneMove& image) {
  if (!kvdbMovePlane(normal, transform, KvDbNormalSide::kKeepTurning, image)) return Kv::eInvalidInput;
  if (!image.even) return Kv::eCannotScaleNonUniformly;
  center = kvdbMovedInPlane(image, center);
  radius *= image.scale;
  thickness = kvdbMovedThickness(thickness, normal, transform, image.normal);
  normal = image.normal;
  return Kv::eOk;
}

// A circle or an arc (counter-clockwise from `start` to `end`) moved: a
// copy of itself where the transform keeps it circular, else the ellipse
// it becomes, with its properties.
Kv::ErrorStatus transformedCircleCopy(const KvDbEntity& source, const KvGePoint3d& ownCenter,
                                      const KvGeVector3d& normal, double radius, double start, double end,
                                      const KvGeMatrix3d& transform, KvDbEntity*& copy) {
  copy = nullptr;
  KvDbPlaneMove image;
  if (!kvdbMovePlane(normal, transform, KvDbNormalSide::kKeepTurning, image)) return Kv::eInvalidInput;
  if (image.even) return source.KvDbEntity::getTransformedCopy(transform, copy);
  const KvGeMatrix3d moved = transform * kvgeObjectToWorld(normal);
  const KvGeVector3d u = movedDirection(moved, KvGeVector3d::kXAxis * radius);
  const KvGeVector3d v = movedDirection(moved, KvGeVector3d::kYAxis * radius);
  auto ellipse = std::make_unique<KvDbEllipse>();
  if (!setPrincipalEllipse(*ellipse, movedPoint(moved, ownCenter), u, v, start, end)) return Kv::eInvalidInput;
  kvdbTakeProperties(*ellipse, source);
  copy = ellipse.release();
  return Kv::eOk;
}

}  // namespace

// ---- Line

KvDbLine::KvDbLine(const KvGePoint3d& start, const KvGePoint3d& end) : start_(start), end_(end) {}

KvGePoint3d KvDbLine::startPoint() const {
  assertReadEnabled();
  return start_;
}

KvGePoint3d KvDbLine::endPoint() const {
  assertReadEnabled();
  return end_;
}

Kv::ErrorStatus KvDbLine::setStartPoint(const KvGePoint3d& p) {
  assertWriteEnabled();
  if (!kvdbIsFinite(p)) return Kv::eInvalidInput;
  start_ = p;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::setEndPoint(const KvGePoint3d& p) {
  assertWriteEnabled();
  if (!kvdbIsFinite(p)) return Kv::eInvalidInput;
  end_ = p;
  return Kv::eOk;
}

double KvDbLine::thickness() const {
  assertReadEnabled();
  return thickness_;
}

KvGeVector3d KvDbLine::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDbLine::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  normal_ = normal.normal();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  KvDbExtents result;
  result.addPoint(start_);
  result.addPoint(end_);
  if (thickness_ != 0.0) {
    result.addPoint(start_ + normal_ * thickness_);
    result.addPoint(end_ + normal_ * thickness_);
  }
  extents = result;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvGeVector3d normal = normal_;
  normal.transformBy(transform);
  if (normal.isZeroLength()) return Kv::eInvalidInput;
  start_.transformBy(transform);
  end_.transformBy(transform);
  normal_ = normal.normal();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(start_);
  filer->writePoint3d(end_);
  filer->writeDouble(thickness_);
  filer->writeVector3d(normal_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbLine::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&start_);
  filer->readPoint3d(&end_);
  filer->readDouble(&thickness_);
  filer->readVector3d(&normal_);
  return filer->filerStatus();
}

// ---- Circle

KvDbCircle::KvDbCircle(const KvGePoint3d& center, const KvGeVector3d& normal, double radius)
    : center_(center), normal_(normal.isZeroLength() ? KvGeVector3d::kZAxis : normal.normal()), radius_(radius) {}

KvGePoint3d KvDbCircle::center() const {
  assertReadEnabled();
  return center_;
}

Kv::ErrorStatus KvDbCircle::setCenter(const KvGePoint3d& center) {
  assertWriteEnabled();
  if (!kvdbIsFinite(center)) return Kv::eInvalidInput;
  center_ = center;
  return Kv::eOk;
}

double KvDbCircle::radius() const {
  assertReadEnabled();
  return radius_;
}

Kv::ErrorStatus KvDbCircle::setRadius(double radius) {
  assertWriteEnabled();
  if (!(radius > 0.0) || !std::isfinite(radius)) return Kv::eInvalidInput;
  radius_ = radius;
  return Kv::eOk;
}

KvGeVector3d KvDbCircle::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDbCircle::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  normal_ = normal.normal();
  return Kv::eOk;
}

double KvDbCircle::thickness() const {
  assertReadEnabled();
  return thickness_;
}

Kv::ErrorStatus KvDbCircle::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  KvGeVector3d xAxis, yAxis;
  kvdbOcsAxes(normal_, xAxis, yAxis);
  // The centre is kept in the circle's own coordinate system, as the file
  // keeps it.
  extents = conicExtents(kvdbOcsToWorld(normal_, center_), xAxis * radius_, yAxis * radius_, 0.0, kTwoPi);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbCircle::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(center_);
  filer->writeVector3d(normal_);
  filer->writeDouble(radius_);
  filer->writeDouble(thickness_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbCircle::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&center_);
  filer->readVector3d(&normal_);
  filer->readDouble(&radius_);
  filer->readDouble(&thickness_);
  return filer->filerStatus();
}

// ---- Arc

KvDbArc::KvDbArc(const KvGePoint3d& center, double radius, double startAngle, double endAngle)
    : center_(center), radius_(radius), startAngle_(startAngle), endAngle_(endAngle) {}

KvGePoint3d KvDbArc::center() const {
  assertReadEnabled();
  return center_;
}

Kv::ErrorStatus KvDbArc::setCenter(const KvGePoint3d& center) {
  assertWriteEnabled();
  if (!kvdbIsFinite(center)) return Kv::eInvalidInput;
  center_ = center;
  return Kv::eOk;
}

double KvDbArc::radius() const {
  assertReadEnabled();
  return radius_;
}

Kv::ErrorStatus KvDbArc::setRadius(double radius) {
  assertWriteEnabled();
  if (!(radius > 0.0) || !std::isfinite(radius)) return Kv::eInvalidInput;
  radius_ = radius;
  return Kv::eOk;
}

double KvDbArc::startAngle() const {
  assertReadEnabled();
  return startAngle_;
}

Kv::ErrorStatus KvDbArc::setStartAngle(double angle) {
  assertWriteEnabled();
  if (!std::isfinite(angle)) return Kv::eInvalidInput;
  startAngle_ = angle;
  return Kv::eOk;
}

double KvDbArc::endAngle() const {
  assertReadEnabled();
  return endAngle_;
}

Kv::ErrorStatus KvDbArc::setEndAngle(double angle) {
  assertWriteEnabled();
  if (!std::isfinite(angle)) return Kv::eInvalidInput;
  endAngle_ = angle;
  return Kv::eOk;
}

KvGeVector3d KvDbArc::normal() const {
  assertReadEnabled();
  return normal_;
}

Kv::ErrorStatus KvDbArc::setNormal(const KvGeVector3d& normal) {
  assertWriteEnabled();
  if (!kvdbIsFinite(normal) || normal.isZeroLength()) return Kv::eInvalidInput;
  normal_ = normal.normal();
  return Kv::eOk;
}

double KvDbArc::thickness() const {
  assertReadEnabled();
  return thickness_;
}

Kv::ErrorStatus KvDbArc::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  KvGeVector3d xAxis, yAxis;
  kvdbOcsAxes(normal_, xAxis, yAxis);
  // The centre is kept in the arc's own coordinate system.
  const KvGePoint3d worldCenter = kvdbOcsToWorld(normal_, center_);
  extents = conicExtents(worldCenter, xAxis * radius_, yAxis * radius_, startAngle_, endAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbArc::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(center_);
  filer->writeVector3d(normal_);
  filer->writeDouble(radius_);
  filer->writeDouble(startAngle_);
  filer->writeDouble(endAngle_);
  filer->writeDouble(thickness_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbArc::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&center_);
  filer->readVector3d(&normal_);
  filer->readDouble(&radius_);
  filer->readDouble(&startAngle_);
  filer->readDouble(&endAngle_);
  filer->readDouble(&thickness_);
  return filer->filerStatus();
}

// ---- Ellipse

Kv::ErrorStatus KvDbEllipse::set(const KvGePoint3d& center, const KvGeVector3d& unitNormal,
                                 const KvGeVector3d& majorAxis, double radiusRatio, double startAngle,
                                 double endAngle) {
  assertWriteEnabled();
  if (!kvdbIsFinite(center) || !kvdbIsFinite(unitNormal) || !kvdbIsFinite(majorAxis) || !std::isfinite(startAngle) ||
      !std::isfinite(endAngle))
    return Kv::eInvalidInput;
  if (majorAxis.isZeroLength() || unitNormal.isZeroLength()) return Kv::eInvalidInput;
  if (!(radiusRatio > 0.0 && radiusRatio <= 1.0)) return Kv::eInvalidInput;
  const KvGeVector3d normal = unitNormal.normal();
  if (std::fabs(normal.dotProduct(majorAxis.normal())) > kPerpendicularTolerance) return Kv::eInvalidInput;
  center_ = center;
  normal_ = normal;
  majorAxis_ = majorAxis;
  radiusRatio_ = radiusRatio;
  startAngle_ = startAngle;
  endAngle_ = endAngle;
  return Kv::eOk;
}

KvGePoint3d KvDbEllipse::center() const {
  assertReadEnabled();
  return center_;
}

KvGeVector3d KvDbEllipse::normal() const {
  assertReadEnabled();
  return normal_;
}

KvGeVector3d KvDbEllipse::majorAxis() const {
  assertReadEnabled();
  return majorAxis_;
}

KvGeVector3d KvDbEllipse::minorAxis() const {
  assertReadEnabled();
  return normal_.crossProduct(majorAxis_) * radiusRatio_;
}

double KvDbEllipse::radiusRatio() const {
  assertReadEnabled();
  return radiusRatio_;
}

double KvDbEllipse::startAngle() const {
  assertReadEnabled();
  return startAngle_;
}

double KvDbEllipse::endAngle() const {
  assertReadEnabled();
  return endAngle_;
}

Kv::ErrorStatus KvDbEllipse::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  extents = conicExtents(center_, majorAxis_, minorAxis(), startAngle_, endAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEllipse::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writePoint3d(center_);
  filer->writeVector3d(normal_);
  filer->writeVector3d(majorAxis_);
  filer->writeDouble(radiusRatio_);
  filer->writeDouble(startAngle_);
  filer->writeDouble(endAngle_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbEllipse::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readPoint3d(&center_);
  filer->readVector3d(&normal_);
  filer->readVector3d(&majorAxis_);
  filer->readDouble(&radiusRatio_);
  filer->readDouble(&startAngle_);
  filer->readDouble(&endAngle_);
  return filer->filerStatus();
}


// ---- Curve operations

// ---- Line

Kv::ErrorStatus KvDbLine::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = start_;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = end_;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  const double length = start_.distanceTo(end_);
  if (!kvcurve::onCurve(distance, length)) return Kv::eInvalidInput;
  point = length > 0.0 ? start_ + (end_ - start_) * (std::min(distance, length) / length) : start_;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::getLength(double& length) const {
  assertReadEnabled();
  length = start_.distanceTo(end_);
  return Kv::eOk;
}

// ---- Circle: from angle 0 of its own x axis round once

bool KvDbCircle::isClosed() const { return true; }

Kv::ErrorStatus KvDbCircle::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = circlePoint(normal_, center_, radius_, 0.0);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbCircle::getEndPoint(KvGePoint3d& point) const { return getStartPoint(point); }

Kv::ErrorStatus KvDbCircle::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  if (!kvcurve::onCurve(distance, kTwoPi * radius_)) return Kv::eInvalidInput;
  point = circlePoint(normal_, center_, radius_, angleAlong(distance, radius_));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbCircle::getLength(double& length) const {
  assertReadEnabled();
  length = kTwoPi * radius_;
  return Kv::eOk;
}

// ---- Arc: counter-clockwise about its normal from its start angle

Kv::ErrorStatus KvDbArc::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = circlePoint(normal_, center_, radius_, startAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbArc::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = circlePoint(normal_, center_, radius_, startAngle_ + sweepOf(startAngle_, endAngle_));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbArc::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  if (!kvcurve::onCurve(distance, radius_ * sweepOf(startAngle_, endAngle_))) return Kv::eInvalidInput;
  point = circlePoint(normal_, center_, radius_, startAngle_ + angleAlong(distance, radius_));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbArc::getLength(double& length) const {
  assertReadEnabled();
  length = radius_ * sweepOf(startAngle_, endAngle_);
  return Kv::eOk;
}

// ---- Ellipse: centre + major·cos t + minor·sin t from the start to the
// end parameter

namespace {

struct EllipseCurve {
  KvGePoint3d center;
  KvGeVector3d major;
  KvGeVector3d minor;
  double start;
  double end;

  KvGePoint3d pointAt(double t) const { return center + major * std::cos(t) + minor * std::sin(t); }
  kvcurve::Speed speed() const {
    return [this](double t) { return (minor * std::cos(t) - major * std::sin(t)).length(); };
  }
  // The quarter turns, where the speed is largest or smallest, split the
  // range into pieces the integration handles best. A range of at most a
  // turn holds at most four; counting them also ends the loop for huge
  // parameters, where a quarter turn no longer changes the sum.
  std::vector<double> breaks() const {
    constexpr double kQuarter = std::numbers::pi / 2.0;
    constexpr int kMostQuarters = 4;
    std::vector<double> result{start};
    double t = (std::floor(start / kQuarter) + 1.0) * kQuarter;
    for (int i = 0; i < kMostQuarters && t < end; ++i, t += kQuarter) result.push_back(t);
    result.push_back(end);
    return result;
  }
};

}  // namespace

bool KvDbEllipse::isClosed() const {
  assertReadEnabled();
  return sweepOf(startAngle_, endAngle_) >= kTwoPi - kAngleTolerance;
}

Kv::ErrorStatus KvDbEllipse::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = center_ + majorAxis_ * std::cos(startAngle_) + minorAxis() * std::sin(startAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEllipse::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = center_ + majorAxis_ * std::cos(endAngle_) + minorAxis() * std::sin(endAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEllipse::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  const EllipseCurve curve{center_, majorAxis_, minorAxis(), startAngle_,
                           startAngle_ + sweepOf(startAngle_, endAngle_)};
  const std::vector<double> breaks = curve.breaks();
  const double length = kvcurve::lengthOver(curve.speed(), breaks);
  if (!std::isfinite(length)) return Kv::eNotApplicable;
  if (!kvcurve::onCurve(distance, length)) return Kv::eInvalidInput;
  const double t = kvcurve::parameterAtLength(curve.speed(), breaks, distance);
  if (!std::isfinite(t)) return Kv::eNotApplicable;
  point = curve.pointAt(t);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEllipse::getLength(double& length) const {
  assertReadEnabled();
  const EllipseCurve curve{center_, majorAxis_, minorAxis(), startAngle_,
                           startAngle_ + sweepOf(startAngle_, endAngle_)};
  const double measured = kvcurve::lengthOver(curve.speed(), curve.breaks());
  if (!std::isfinite(measured)) return Kv::eNotApplicable;
  length = measured;
  return Kv::eOk;
}


// ---- Transforms

// ---- Circle

Kv::ErrorStatus KvDbCircle::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvDbPlaneMove image;
  return moveCircle(transform, center_, radius_, thickness_, normal_, image);
}

Kv::ErrorStatus KvDbCircle::getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const {
  assertReadEnabled();
  return transformedCircleCopy(*this, center_, normal_, radius_, 0.0, kTwoPi, transform, copy);
}

// ---- Arc

Kv::ErrorStatus KvDbArc::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvDbPlaneMove image;
  if (Kv::ErrorStatus status = moveCircle(transform, center_, radius_, thickness_, normal_, image); status != Kv::eOk)
    return status;
  // The new normal keeps the image of the arc counter-clockwise, so each
  // end stays the end it was.
  startAngle_ = kvdbMovedAngle(image, startAngle_);
  endAngle_ = kvdbMovedAngle(image, endAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbArc::getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const {
  assertReadEnabled();
  const double end = startAngle_ + kvcurve::sweepOf(startAngle_, endAngle_);
  return transformedCircleCopy(*this, center_, normal_, radius_, startAngle_, end, transform, copy);
}

// ---- Ellipse

Kv::ErrorStatus KvDbEllipse::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  if (!transform.isFinite()) return Kv::eInvalidInput;
  KvDbEllipse moved;
  if (!setPrincipalEllipse(moved, movedPoint(transform, center_), movedDirection(transform, majorAxis_),
                           movedDirection(transform, minorAxis()), startAngle_, endAngle_))
    return Kv::eInvalidInput;
  center_ = moved.center_;
  normal_ = moved.normal_;
  majorAxis_ = moved.majorAxis_;
  radiusRatio_ = moved.radiusRatio_;
  startAngle_ = moved.startAngle_;
  endAngle_ = moved.endAngle_;
  return Kv::eOk;
}

