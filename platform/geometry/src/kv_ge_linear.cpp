/*
 * Projects points onto straight curves, turns those curves round, and moves curves and
 * axis-aligned boxes by a matrix.
 */
#include "geometry/kv_ge_linear.h"

#include <algorithm>

double KvGeLinearEnt3d::paramOf(const KvGePoint3d& point) const {
  // Dividing by the squared length counts in whole direction vectors: from (1, 0, 0) along (0, 2,
  // 0), the point (5, 3, 7) gives 6 / 4 = 1.5. A zero direction gives 0 instead of a division by
  // zero.
  const double squared = direction_.lengthSqrd();
  return squared > 0.0 ? (point - point_).dotProduct(direction_) / squared : 0.0;
}

bool KvGeLinearEnt3d::transformBy(const KvGeMatrix3d& matrix) {
  point_.transformBy(matrix);
  direction_.transformBy(matrix);
  return true;
}

KvGeCurve3d& KvGeLinearEnt3d::reverseParam() {
  KvGeInterval interval;
  getInterval(interval);
  // A segment keeps its interval and swaps its ends; lines and rays only
  // turn round.
  if (interval.isBounded()) point_ = evalPoint(interval.upperBound());
  // The start has to move before this line, while the direction still leads to the old end.
  direction_ = direction_ * -1.0;
  return *this;
}

bool KvGeBoundBlock3d::transformBy(const KvGeMatrix3d& matrix) {
  KvGePoint3d low(1e300, 1e300, 1e300);
  KvGePoint3d high(-1e300, -1e300, -1e300);
  for (int corner = 0; corner < 8; ++corner) {
    // The bits of corner choose low or high per axis: 5 is binary 101, so high x, low y, high z.
    KvGePoint3d p((corner & 1) ? high_.x : low_.x, (corner & 2) ? high_.y : low_.y, (corner & 4) ? high_.z : low_.z);
    p.transformBy(matrix);
    low = KvGePoint3d(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
    high = KvGePoint3d(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
  }
  low_ = low;
  high_ = high;
  return true;
}

bool KvGeBoundBlock3d::contains(const KvGePoint3d& point) const {
  return point.x >= low_.x && point.x <= high_.x && point.y >= low_.y && point.y <= high_.y && point.z >= low_.z &&
         point.z <= high_.z;
}
