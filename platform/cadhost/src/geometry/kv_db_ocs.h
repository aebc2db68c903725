// Moving values between an entity's own coordinate system (fixed by its
// normal, kvgeObjectToWorld) and the world, moving that system's plane by a
// transform, and telling which transforms keep shapes (for entities that
// cannot be stretched).
#pragma once

#include <algorithm>
#include <cmath>

#include "geometry/kv_ge.h"

inline bool kvdbIsFinite(const KvGePoint3d& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
inline bool kvdbIsFinite(const KvGeVector3d& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The world directions of the system's x and y axes.
inline void kvdbOcsAxes(const KvGeVector3d& normal, KvGeVector3d& xAxis, KvGeVector3d& yAxis) {
  const KvGeMatrix3d toWorld = kvgeObjectToWorld(normal);
  xAxis = KvGeVector3d(toWorld(0, 0), toWorld(1, 0), toWorld(2, 0));
  yAxis = KvGeVector3d(toWorld(0, 1), toWorld(1, 1), toWorld(2, 1));
}

inline KvGePoint3d kvdbOcsToWorld(const KvGeVector3d& normal, const KvGePoint3d& point) {
  KvGePoint3d world = point;
  return world.transformBy(kvgeObjectToWorld(normal));
}

// The system's matrix has unit orthogonal axes: its transpose undoes it.
inline KvGePoint3d kvdbWorldToOcs(const KvGeVector3d& normal, const KvGePoint3d& point) {
  KvGePoint3d own = point;
  return own.transformBy(kvgeObjectToWorld(normal).transpose());
}

// The world direction at `angle` (radians, counter-clockwise from the x
// axis) in the system's xy plane.
inline KvGeVector3d kvdbOcsDirection(const KvGeVector3d& normal, double angle) {
  KvGeVector3d direction(std::cos(angle), std::sin(angle), 0.0);
  return direction.transformBy(kvgeObjectToWorld(normal));
}

// The angle of a world direction laid into the system's xy plane.
inline double kvdbOcsAngle(const KvGeVector3d& normal, const KvGeVector3d& worldDirection) {
  KvGeVector3d own = worldDirection;
  own.transformBy(kvgeObjectToWorld(normal).transpose());
  return std::atan2(own.y, own.x);
}

// True, with the factor, when the transform scales every direction alike
// (rotations, reflections, moves and uniform scaling).
inline bool kvdbUniformScale(const KvGeMatrix3d& transform, double& scale) {
  KvGeVector3d axes[3];
  for (int column = 0; column < 3; ++column)
    axes[column] = KvGeVector3d(transform(0, column), transform(1, column), transform(2, column));
  const double length = axes[0].length();
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  constexpr double kRelativeTolerance = 1e-9;
  const double tolerance = kRelativeTolerance * length * length;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(axes[i].lengthSqrd() - length * length) > tolerance) return false;
    if (std::fabs(axes[i].dotProduct(axes[(i + 1) % 3])) > tolerance) return false;
  }
  scale = length;
  return true;
}

// A thickness runs along the normal: after a transform, the part of the
// moved thickness vector along the new normal.
inline double kvdbMovedThickness(double thickness, const KvGeVector3d& normal, const KvGeMatrix3d& transform,
                                 const KvGeVector3d& newNormal) {
  if (thickness == 0.0) return 0.0;
  KvGeVector3d extrusion = normal.normal() * thickness;
  return extrusion.transformBy(transform).dotProduct(newNormal);
}

// Which way the normal of a moved plane points.
enum class KvDbNormalSide {
  kKeepTurning,  // the image of x × the image of y: counter-clockwise stays so
  kKeepSide,     // on the side the old normal moved to: a mirror reverses turning
};

// What a transform does to the plane of an entity that keeps its points in
// its own coordinate system.
struct KvDbPlaneMove {
  KvGeVector3d normal;
  KvGeMatrix3d ocsMap;    // old own coordinates → new own coordinates
  double scale = 1.0;     // the length the image of a unit x vector has
  bool even = false;      // the plane is scaled alike in every direction
  bool mirrored = false;  // the images of x and y turn the other way about the moved old normal
};

// False when the transform is not finite or flattens the plane to a line
// or a point.
inline bool kvdbMovePlane(const KvGeVector3d& normal, const KvGeMatrix3d& transform, KvDbNormalSide side,
                          KvDbPlaneMove& move) {
  // Relative tolerance within which the images of the plane's axes count
  // as equally long and perpendicular: circles then stay circles.
  constexpr double kEvenScaleTolerance = 1e-9;
  if (!transform.isFinite()) return false;
  const KvGeMatrix3d moved = transform * kvgeObjectToWorld(normal);
  KvGeVector3d x = KvGeVector3d::kXAxis;
  KvGeVector3d y = KvGeVector3d::kYAxis;
  KvGeVector3d z = KvGeVector3d::kZAxis;
  x.transformBy(moved);
  y.transformBy(moved);
  z.transformBy(moved);
  const KvGeVector3d across = x.crossProduct(y);
  const double xx = x.lengthSqrd();
  const double yy = y.lengthSqrd();
  if (!(xx > 0.0) || !(yy > 0.0) || !(across.length() > kEvenScaleTolerance * std::sqrt(xx * yy))) return false;
  move.mirrored = across.dotProduct(z) < 0.0;
  move.normal = side == KvDbNormalSide::kKeepSide && move.mirrored ? -across.normal() : across.normal();
  move.ocsMap = kvgeObjectToWorld(move.normal).transpose() * moved;
  move.scale = std::sqrt(xx);
  move.even = std::fabs(xx - yy) <= kEvenScaleTolerance * std::max(xx, yy) &&
              std::fabs(x.dotProduct(y)) <= kEvenScaleTolerance * std::sqrt(xx * yy);
  return true;
}

inline KvGePoint3d kvdbMovedInPlane(const KvDbPlaneMove& move, const KvGePoint3d& own) {
  KvGePoint3d point = own;
  return point.transformBy(move.ocsMap);
}

// The angle in the new own system of the direction at `angle` in the old.
inline double kvdbMovedAngle(const KvDbPlaneMove& move, double angle) {
  KvGeVector3d direction(std::cos(angle), std::sin(angle), 0.0);
  direction.transformBy(move.ocsMap);
  return std::atan2(direction.y, direction.x);
}
