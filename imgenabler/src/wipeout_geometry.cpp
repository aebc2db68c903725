#include "wipeout_geometry.h"

#include <cmath>
#include <optional>
#include <vector>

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
  if (std::abs(denominator) <= KvGeContext::gTol.equalVector() * lengths) return std::nullopt;
  const double qx = b.start.x - a.start.x;
  const double qy = b.start.y - a.start.y;
  const double t = cross(qx, qy, sx, sy) / denominator;
  const double u = cross(qx, qy, rx, ry) / denominator;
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
      if (point && !isEndOf(*point, segments[i]) && !isEndOf(*point, segments[j])) return true;
    }
  }
  return false;
}

}  // namespace imgenabler
