// Moving circles, arcs, ellipses and texts by affine transforms. Circles,
// arcs and texts keep their points in their own coordinate system (fixed by
// their normal), so a transform takes a point from the old system to the
// world, moves it, and brings it into the system of the new normal.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "cadhost/kv_db_entity.h"
#include "kv_db_curve_ops.h"
#include "kv_db_model_support.h"
#include "kv_db_ocs.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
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

// ---- Text

Kv::ErrorStatus KvDbText::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvDbPlaneMove image;
  if (!kvdbMovePlane(normal_, transform, KvDbNormalSide::kKeepTurning, image)) return Kv::eInvalidInput;
  auto image2d = [&](double angle) {
    return movedDirection(image.ocsMap, KvGeVector3d(std::cos(angle), std::sin(angle), 0.0));
  };
  const KvGeVector3d along = image2d(rotation_);
  const KvGeVector3d up = image2d(rotation_ + std::numbers::pi / 2.0);
  const double newRotation = std::atan2(along.y, along.x);
  // The height is measured across the new baseline; the width factor
  // relates the stretch along it to that.
  const double acrossScale = std::fabs(along.x * up.y - along.y * up.x) / along.length();
  if (!(acrossScale > 0.0) || !std::isfinite(acrossScale)) return Kv::eInvalidInput;
  double oblique = oblique_;
  if (!image.even) {
    // An uneven scale turns the text's slanted strokes: their slant is
    // measured again from the new upright.
    const KvGeVector3d stroke = image2d(rotation_ + std::numbers::pi / 2.0 - oblique_);
    oblique = std::remainder(newRotation + std::numbers::pi / 2.0 - std::atan2(stroke.y, stroke.x), kTwoPi);
  }
  position_ = kvdbMovedInPlane(image, position_);
  alignmentPoint_ = kvdbMovedInPlane(image, alignmentPoint_);
  widthFactor_ *= along.length() / acrossScale;
  height_ *= acrossScale;
  oblique_ = oblique;
  rotation_ = newRotation;
  thickness_ = kvdbMovedThickness(thickness_, normal_, transform, image.normal);
  normal_ = image.normal;
  return Kv::eOk;
}
