// The wipeout's boundary geometry: fitting points into the unit picture,
// the crossing test for boundaries, the affine inverse and the plane.
#include <algorithm>
#include <cmath>

#include "imgenabler/kv_db_wipeout.h"

namespace {

double cross(const KvGePoint2d& a, const KvGePoint2d& b) { return a.x * b.y - a.y * b.x; }
KvGePoint2d minus(const KvGePoint2d& a, const KvGePoint2d& b) { return {a.x - b.x, a.y - b.y}; }

struct Segment {
  KvGePoint2d start;
  KvGePoint2d end;
  bool hasLength() const { return !start.isEqualTo(end); }
  bool hasEnd(const KvGePoint2d& point) const { return point.isEqualTo(start) || point.isEqualTo(end); }
};

Segment segment(const KvGePoint3dArray& points, int index) {
  return {{points[index].x, points[index].y}, {points[index + 1].x, points[index + 1].y}};
}

// Whether the two segments meet at one point that is an end of neither.
// Parallel segments meet at no single point.
bool crossBetweenEnds(const Segment& a, const Segment& b) {
  const KvGePoint2d r = minus(a.end, a.start);
  const KvGePoint2d w = minus(b.end, b.start);
  const double denominator = cross(r, w);
  if (std::fabs(denominator) <= KvGeContext::gTol.equalVector() * std::hypot(r.x, r.y) * std::hypot(w.x, w.y)) {
    return false;
  }
  const KvGePoint2d gap = minus(b.start, a.start);
  const double t = cross(gap, w) / denominator;
  const double s = cross(gap, r) / denominator;
  if (t < 0.0 || t > 1.0 || s < 0.0 || s > 1.0) return false;
  const KvGePoint2d meeting(a.start.x + t * r.x, a.start.y + t * r.y);
  return !a.hasEnd(meeting) && !b.hasEnd(meeting);
}

bool isFinite(const KvGePoint2d& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

}  // namespace

Kv::ErrorStatus KvDbWipeout::fitPointsToImage(KvGePoint2dArray& points, KvGePoint2d& origin, double& size,
                                              bool flip) {
  if (!isFinite(origin)) return Kv::eInvalidInput;
  KvGePoint2d low = origin;
  KvGePoint2d high(0.0, 0.0);
  for (const KvGePoint2d& point : points) {
    if (!isFinite(point)) return Kv::eInvalidInput;
    low = {std::min(low.x, point.x), std::min(low.y, point.y)};
    high = {std::max(high.x, point.x), std::max(high.y, point.y)};
  }
  if (low.x >= high.x || high.y <= low.y) return Kv::eInvalidInput;
  size = std::max(high.x - low.x, high.y - low.y);
  origin = low;
  const double ySign = flip ? -1.0 : 1.0;
  for (KvGePoint2d& point : points) {
    point = {(point.x - low.x) / size - 0.5, ySign * ((point.y - low.y) / size - 0.5)};
  }
  return Kv::eOk;
}

bool KvDbWipeout::IsSelfIntersecting(const KvGePoint3dArray& points) {
  const int segments = points.length() - 1;
  for (int i = 0; i < segments; ++i) {
    const Segment a = segment(points, i);
    if (!a.hasLength()) continue;
    for (int j = 0; j < segments; ++j) {
      if (j == i) continue;
      const Segment b = segment(points, j);
      if (b.hasLength() && crossBetweenEnds(a, b)) return true;
    }
  }
  return false;
}

bool KvDbWipeout::fastMatrixInvert(const KvGeMatrix2d& matrix, KvGeMatrix2d& inverse) {
  const double a = matrix.entry[0][0];
  const double b = matrix.entry[0][1];
  const double c = matrix.entry[0][2];
  const double d = matrix.entry[1][0];
  const double e = matrix.entry[1][1];
  const double f = matrix.entry[1][2];
  const double determinant = a * e - b * d;
  // Zero, or so small that its reciprocal is no number: no inverse.
  if (!std::isnormal(determinant) || !std::isfinite(1.0 / determinant)) return false;
  const double k = 1.0 / determinant;
  KvGeMatrix2d result;
  result.entry[0][0] = e * k;
  result.entry[0][1] = -b * k;
  result.entry[0][2] = (f * b - c * e) * k;
  result.entry[1][0] = -d * k;
  result.entry[1][1] = a * k;
  result.entry[1][2] = (c * d - f * a) * k;
  inverse = result;
  return true;
}

void KvDbWipeout::getPlane(KvGeBoundedPlane& plane) const {
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  getOrientation(origin, u, v);
  plane = KvGeBoundedPlane(origin, u, v);
}
