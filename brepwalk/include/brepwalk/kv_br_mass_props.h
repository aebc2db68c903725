// The caller's record of a brep's mass properties, in the coordinates of the
// outermost space its handle was bound through.
#pragma once

#include "geometry/kv_ge.h"

struct KvBrMassProps {
  double volume = 0.0;
  // The volume times the density asked for.
  double mass = 0.0;
  KvGePoint3d centroid;
  // Each the square root of the moment about that axis over the volume.
  double gyrationRadii[3] = {};
  // At unit density, about the x, y and z axes through the origin.
  double inertiaMoments[3] = {};
  // ∫yz, ∫zx and ∫xy over the volume.
  double inertiaProducts[3] = {};
  // About the centroid, along `principalAxes`.
  double principalMoments[3] = {};
  KvGeVector3d principalAxes[3];
};
