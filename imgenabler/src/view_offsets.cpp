/*
 * Turns a drag offset into one lying in an entity's plane, using the view direction taken from the
 * current viewport.
 */
#include "view_offsets.h"

#include <cmath>

#include "cadhost/kv_ad_internal_services.h"
#include "imgenabler/pqv_utils.h"

namespace imgenabler {

bool currentViewDirection(KvGeVector3d& direction) {
  KvAdInternalServices* services = kvadInternalServices();
  KvGeVector3d user;
  if (services == nullptr || !services->kvGetCurVP(user)) return false;
  const KvGeVector3d xAxis = PQVUtils::rx_ucsXDir();
  const KvGeVector3d yAxis = PQVUtils::rx_ucsYDir();
  direction = xAxis * user.x + yAxis * user.y + xAxis.crossProduct(yAxis) * user.z;
  return true;
}

KvGeVector3d offsetInPlane(const KvGeVector3d& offset, const KvGeVector3d& normal, const KvGeVector3d& direction) {
  const double across = direction.dotProduct(normal);
  // Scaling the tolerance by the length makes this a test of angle; a zero direction also returns
  // here, before the division.
  if (std::fabs(across) <= KvGeContext::gTol.equalVector() * direction.length()) return offset;
  // Normal (0,0,1), direction (1,0,1), offset (0,0,2): across is 1, giving (-2,0,0).
  return offset - direction * (offset.dotProduct(normal) / across);
}

}  // namespace imgenabler
