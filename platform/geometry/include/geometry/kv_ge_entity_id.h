// The geometry library's kinds of curves and surfaces, as queries of faces
// and edges answer them.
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
  kExternalCurve3d = 54,
  kExternalBoundedSurface = 58,
  kNurbSurface = 49,
  kEllipCone = 73,
  kEllipCylinder = 74,
};
}  // namespace KvGe
