// The geometry library's kinds of curves and surfaces: what its entities
// answer as their type, and what queries of faces and edges answer.
#pragma once

#include <cstdint>

namespace KvGe {
enum EntityId : std::int32_t {
  kCircArc3d = 11,
  kEllipArc3d = 17,
  kLineSeg3d = 23,
  kPlane = 25,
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
}  // namespace KvGe
