// Where a drag seen in the current view lands on a planar entity: the
// view's direction in world coordinates and the offset carried along it
// into the entity's plane. Shared by the grip moves of images and wipeouts.
#pragma once

#include "geometry/kv_ge.h"

namespace imgenabler {

// The view direction from the current viewport, in world coordinates;
// false (direction untouched) when no viewport is current.
bool currentViewDirection(KvGeVector3d& direction);

// The offset moved along `direction` into the plane with the normal, so a
// drag seen along the view lands where the user sees it; the offset as it
// is when the direction lies in the plane.
KvGeVector3d offsetInPlane(const KvGeVector3d& offset, const KvGeVector3d& normal, const KvGeVector3d& direction);

}  // namespace imgenabler
