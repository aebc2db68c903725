// Moving circles, arcs, ellipses and texts by affine transforms. Circles,
// arcs and texts keep their points in their own coordinate system (fixed by
// their normal), so a transform takes a point from the old system to the
// world, moves it, and brings it into the system of the new normal.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "cadhost/kv_db_entity.h"
#include "kv_db_model_support.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Relative tolerance within which the images of a plane's axes count as
// equally long and perpendicular: the transform then keeps circles circles.
constexpr double kEvenScaleTolerance = 1e-9;

KvGeVector3d movedDirection(const KvGeMatrix3d& m, KvGeVector3d v) { return v.transformBy(m); }
KvGePoint3d movedPoint(const KvGeMatrix3d& m, KvGePoint3d p) { return p.transformBy(m); }

// What a transform does to the plane of an entity's own coordinate system.
struct PlaneImage {
  KvGeVector3d normal;     // the new normal: the image of x × the image of y
  KvGeMatrix3d ocsMap;     // old own coordinates → new own coordinates
  double scale = 1.0;      // the length the image of a unit x vector has
  bool even = false;       // the plane is scaled alike in every direction
};

// False when the transform is not finite or flattens the plane to a line
// or a point.
bool planeImage(const KvGeVector3d& normal, const KvGeMatrix3d& transform, PlaneImage& image) {
  if (!transform.isFinite()) return false;
  const KvGeMatrix3d oldToWorld = kvgeObjectToWorld(normal);
  const KvGeMatrix3d moved = transform * oldToWorld;
  const KvGeVector3d x = movedDirection(moved, KvGeVector3d::kXAxis);
  const KvGeVector3d y = movedDirection(moved, KvGeVector3d::kYAxis);
  const KvGeVector3d n = x.crossProduct(y);
  const double xx = x.lengthSqrd();
  const double yy = y.lengthSqrd();
  if (!(xx > 0.0) || !(yy > 0.0) || !(n.length() > kEvenScaleTolerance * std::sqrt(xx * yy))) return false;
  image.normal = n.normal();
  image.ocsMap = kvgeObjectToWorld(image.normal).transpose() * moved;
  image.scale = std::sqrt(xx);
  image.even = std::fabs(xx - yy) <= kEvenScaleTolerance * std::max(xx, yy) &&
               std::fabs(x.dotProduct(y)) <= kEvenScaleTolerance * std::sqrt(xx * yy);
  return true;
}

// The angle in the new own system of the direction at `angle` in the old.
double movedAngle(const PlaneImage& image, double angle) {
  const KvGeVector3d d = movedDirection(image.ocsMap, KvGeVector3d(std::cos(angle), std::sin(angle), 0.0));
  return std::atan2(d.y, d.x);
}

// The thickness along the new normal of a thickness along the old one.
double movedThickness(const PlaneImage& image, double thickness) {
  if (thickness == 0.0) return 0.0;
  return movedDirection(image.ocsMap, KvGeVector3d(0.0, 0.0, thickness)).z;
}

// The ellipse centre + u cos t + v sin t for t from `start` to `end`, with
// u and v any two conjugate semi-diameters, written with its principal
// axes: the major axis is where |u cos t + v sin t| is largest, and the
// parameters shift by that t so they name the same points. False when u
// and v span no plane.
bool setPrincipalEllipse(KvDbEllipse& ellipse, const KvGePoint3d& center, const KvGeVector3d& u,
                         const KvGeVector3d& v, double start, double end) {
  const KvGeVector3d n = u.crossProduct(v);
  if (!(n.length() > kEvenScaleTolerance * u.length() * v.length())) return false;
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

// The ellipse a circle or an arc becomes under a transform that does not
// keep it circular, with the entity's properties.
Kv::ErrorStatus ellipseOfCircle(const KvDbEntity& source, const KvGePoint3d& ownCenter, const KvGeVector3d& normal,
                                double radius, double start, double end, const KvGeMatrix3d& transform,
                                KvDbEntity*& copy) {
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
  PlaneImage image;
  if (!planeImage(normal_, transform, image)) return Kv::eInvalidInput;
  if (!image.even) return Kv::eCannotScaleNonUniformly;
  center_ = movedPoint(image.ocsMap, center_);
  radius_ *= image.scale;
  thickness_ = movedThickness(image, thickness_);
  normal_ = image.normal;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbCircle::getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const {
  assertReadEnabled();
  copy = nullptr;
  PlaneImage image;
  if (!planeImage(normal_, transform, image)) return Kv::eInvalidInput;
  if (image.even) return KvDbEntity::getTransformedCopy(transform, copy);
  return ellipseOfCircle(*this, center_, normal_, radius_, 0.0, kTwoPi, transform, copy);
}

// ---- Arc

Kv::ErrorStatus KvDbArc::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  PlaneImage image;
  if (!planeImage(normal_, transform, image)) return Kv::eInvalidInput;
  if (!image.even) return Kv::eCannotScaleNonUniformly;
  center_ = movedPoint(image.ocsMap, center_);
  radius_ *= image.scale;
  thickness_ = movedThickness(image, thickness_);
  // The new normal keeps the image of the arc counter-clockwise, so each
  // end stays the end it was.
  startAngle_ = movedAngle(image, startAngle_);
  endAngle_ = movedAngle(image, endAngle_);
  normal_ = image.normal;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbArc::getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const {
  assertReadEnabled();
  copy = nullptr;
  PlaneImage image;
  if (!planeImage(normal_, transform, image)) return Kv::eInvalidInput;
  if (image.even) return KvDbEntity::getTransformedCopy(transform, copy);
  // The arc runs counter-clockwise from its start angle to its end angle.
  double end = endAngle_;
  while (end <= startAngle_) end += kTwoPi;
  if (end - startAngle_ > kTwoPi) end = startAngle_ + kTwoPi;
  return ellipseOfCircle(*this, center_, normal_, radius_, startAngle_, end, transform, copy);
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
  PlaneImage image;
  if (!planeImage(normal_, transform, image)) return Kv::eInvalidInput;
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
  position_ = movedPoint(image.ocsMap, position_);
  alignmentPoint_ = movedPoint(image.ocsMap, alignmentPoint_);
  widthFactor_ *= along.length() / acrossScale;
  height_ *= acrossScale;
  oblique_ = oblique;
  rotation_ = newRotation;
  thickness_ = movedThickness(image, thickness_);
  normal_ = image.normal;
  return Kv::eOk;
}
