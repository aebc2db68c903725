// The geometry library's kinds of curves and surfaces: what its entities
// answer as their type, and what queries of faces and edges answer.
#pragma once

#include <cstdint>

namespace KvGe {
enum EntityId : std::int32_t {
  kBoundBlock3d = 4,
  kCircArc3d = 11,
  kEllipArc3d = 17,
  kLine3d = 19,
  kLineSeg3d = 23,
  kPlane = 25,
  kRay3d = 27,
  kSphere = 29,
  kCylinder = 30,
  kTorus = 31,
  kCone = 32,
  kNurbCurve3d = 42,
  kNurbCurve2d = 43,
  kExternalCurve2d = 55,
  kExternalCurve3d = 54,
  kExternalBoundedSurface = 58,
  kNurbSurface = 49,
  kEllipCone = 73,
  kEllipCylinder = 74,
};

// Where a point lies with respect to an entity.
enum PointContainment : std::int32_t {
  kInside = 0,
  kOutside = 1,
  kOnBoundary = 2,
};
}  // namespace KvGe
