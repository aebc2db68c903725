// The caller's record of a brep's mass properties, in the coordinates of the
// outermost space its handle was bound through.
#pragma once

#include "geometry/kv_ge.h"

struct KvBrMassProps {
  double volume = 0.0;
  // The volume times the density asked for.
  double mass = 0.0;
  KvGePoint3d centroid;
  // Each the square root of the moment about that axis over the mass.
  double gyrationRadii[3] = {};
  // About the x, y and z axes through the origin, at the density asked for.
  double inertiaMoments[3] = {};
  // The density times ∫yz, ∫zx and ∫xy over the volume.
  double inertiaProducts[3] = {};
  // About the centroid, along `principalAxes`, at the density asked for.
  double principalMoments[3] = {};
  KvGeVector3d principalAxes[3];
};
