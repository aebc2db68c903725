// The wipeout's boundary geometry: fitting points into the unit picture,
// the crossing test for boundaries, the affine inverse and the plane.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "imgenabler/kv_db_wipeout.h"
#include "wipeout_geometry.h"

namespace {

// NaN compares false with every number, so std::min and std::max in the fit would pass over it and
// it would reach the mapped points unnoticed.
bool isFinite(const KvGePoint2d& point) { return std::isfinite(point.x) && std::isfinite(point.y); }

}  // namespace

namespace imgenabler {
namespace {

struct Segment {
  KvGePoint2d start;
  KvGePoint2d end;
};

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Where the two segments meet in one point, if they do.
std::optional<KvGePoint2d> meetingPoint(const Segment& a, const Segment& b) {
  const double rx = a.end.x - a.start.x;
  const double ry = a.end.y - a.start.y;
  const double sx = b.end.x - b.start.x;
  const double sy = b.end.y - b.start.y;
  const double lengths = std::hypot(rx, ry) * std::hypot(sx, sy);
  const double denominator = cross(rx, ry, sx, sy);
  // The cross product is both lengths times the sine of the angle between them, so scaling the
  // tolerance by the lengths makes this a test of angle alone. A segment of no length gives 0 <= 0
  // and leaves here, before the divisions below.
  if (std::abs(denominator) <= KvGeContext::gTol.equalVector() * lengths) return std::nullopt;
  const double qx = b.start.x - a.start.x;
  const double qy = b.start.y - a.start.y;
  // Solves a.start + t * r = b.start + u * s. For (0,0)-(2,2) and (0,2)-(2,0) the denominator is
  // -8 and both cross products are -4, so t = u = 0.5 and the point is (1,1).
  const double t = cross(qx, qy, sx, sy) / denominator;
  const double u = cross(qx, qy, rx, ry) / denominator;
  // t and u are fractions of a segment, so the point tolerance, a distance, is divided by the
  // segment's length.
  const double slackA = KvGeContext::gTol.equalPoint() / std::hypot(rx, ry);
  const double slackB = KvGeContext::gTol.equalPoint() / std::hypot(sx, sy);
  if (t < -slackA || t > 1.0 + slackA || u < -slackB || u > 1.0 + slackB) return std::nullopt;
  return KvGePoint2d(a.start.x + t * rx, a.start.y + t * ry);
}

bool isEndOf(const KvGePoint2d& point, const Segment& segment) {
  return point.isEqualTo(segment.start) || point.isEqualTo(segment.end);
}

}  // namespace

bool isSelfIntersecting(const KvGePoint3dArray& points) {
  std::vector<Segment> segments;
  for (int i = 0; i + 1 < points.length(); ++i) {
    const Segment segment{{points[i].x, points[i].y}, {points[i + 1].x, points[i + 1].y}};
    if (!segment.start.isEqualTo(segment.end)) segments.push_back(segment);
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    for (std::size_t j = i + 1; j < segments.size(); ++j) {
      const std::optional<KvGePoint2d> point = meetingPoint(segments[i], segments[j]);
      // Neighbours share an end point and drop out here. The bow tie (0,0), (2,2), (2,0), (0,2),
      // (0,0) is caught by its first and third segments, which meet at (1,1).
      if (point && !isEndOf(*point, segments[i]) && !isEndOf(*point, segments[j])) return true;
    }
  }
  return false;
}

}  // namespace imgenabler

Kv::ErrorStatus KvDbWipeout::fitPointsToImage(KvGePoint2dArray& points, KvGePoint2d& origin, double& size,
                                              bool flip) {
  if (!isFinite(origin)) return Kv::eInvalidInput;
  // The box takes in the caller's origin and (0,0) as well as the points. The caller's origin and
  // size are written only once it has both width and height.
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
    // One size divides both axes, so the shape keeps its proportions: with low (0,0) and size 6,
    // (6,3) becomes (0.5, 0).
    point = {(point.x - low.x) / size - 0.5, ySign * ((point.y - low.y) / size - 0.5)};
  }
  return Kv::eOk;
}

bool KvDbWipeout::IsSelfIntersecting(const KvGePoint3dArray& points) {
  return imgenabler::isSelfIntersecting(points);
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
  // Written only when all is computed, so matrix and inverse may be the same object, and a failed
  // call leaves inverse as it was.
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
