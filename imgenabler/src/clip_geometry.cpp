#include "clip_geometry.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace {

using Polygon = std::vector<KvGePoint2d>;

double cross(const KvGePoint2d& origin, const KvGePoint2d& a, const KvGePoint2d& b) {
  return (a.x - origin.x) * (b.y - origin.y) - (a.y - origin.y) * (b.x - origin.x);
}

// Twice the signed area (shoelace): positive when the points run
// counter-clockwise with y up.
double twiceSignedArea(const Polygon& polygon) {
  double sum = 0.0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const KvGePoint2d& a = polygon[i];
    const KvGePoint2d& b = polygon[(i + 1) % polygon.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

// The points of an open or closed list, without the closing repeat.
Polygon openPolygon(const KvGePoint2dArray& points) {
  Polygon polygon(points.begin(), points.end());
  if (polygon.size() > 1 && polygon.front().isEqualTo(polygon.back())) polygon.pop_back();
  return polygon;
}

KvGePoint2d crossing(const KvGePoint2d& p, const KvGePoint2d& q, const KvGePoint2d& a, const KvGePoint2d& b) {
  const double sideP = cross(a, b, p);
  const double sideQ = cross(a, b, q);
  const double t = sideP / (sideP - sideQ);
  return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
}

// The subject cut to the convex window, one window edge at a time
// (Sutherland-Hodgman). A concave subject may come out with edges doubled
// along the window's border; they enclose nothing, so the area stays right.
Polygon cutToConvex(Polygon subject, const Polygon& window) {
  const double orientation = twiceSignedArea(window) > 0.0 ? 1.0 : -1.0;
  for (std::size_t e = 0; e < window.size() && !subject.empty(); ++e) {
    const KvGePoint2d& a = window[e];
    const KvGePoint2d& b = window[(e + 1) % window.size()];
    const auto inside = [&](const KvGePoint2d& p) { return orientation * cross(a, b, p) >= 0.0; };
    Polygon kept;
    for (std::size_t i = 0; i < subject.size(); ++i) {
      const KvGePoint2d& current = subject[i];
      const KvGePoint2d& previous = subject[(i + subject.size() - 1) % subject.size()];
      if (inside(current)) {
        if (!inside(previous)) kept.push_back(crossing(previous, current, a, b));
        kept.push_back(current);
      } else if (inside(previous)) {
        kept.push_back(crossing(previous, current, a, b));
      }
    }
    subject = std::move(kept);
  }
  return subject;
}

KvGePoint2d nearestOnSegment(const KvGePoint2d& point, const KvGePoint2d& a, const KvGePoint2d& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double lengthSquared = dx * dx + dy * dy;
  if (lengthSquared == 0.0) return a;
  double t = ((point.x - a.x) * dx + (point.y - a.y) * dy) / lengthSquared;
  t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
  return {a.x + t * dx, a.y + t * dy};
}

struct Bridge {
  std::size_t corner = 0;  // of the picture
  std::size_t edge = 0;    // of the hole: from hole[edge] to hole[edge + 1]
  KvGePoint2d landing;     // on that edge
};

// The shortest segment from a picture corner to the hole's border. Being
// shortest, it crosses no other edge of the hole; the picture is convex,
// so it stays inside the picture.
Bridge shortestBridge(const Polygon& picture, const Polygon& hole) {
  Bridge best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (std::size_t c = 0; c < picture.size(); ++c) {
    for (std::size_t e = 0; e < hole.size(); ++e) {
      const KvGePoint2d landing = nearestOnSegment(picture[c], hole[e], hole[(e + 1) % hole.size()]);
      const double distance = picture[c].distanceTo(landing);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = {.corner = c, .edge = e, .landing = landing};
      }
    }
  }
  return best;
}

void appendUnlessRepeated(KvGePoint2dArray& out, const KvGePoint2d& point) {
  if (!out.isEmpty() && out.last().isEqualTo(point)) return;
  out.append(point);
}

}  // namespace

void decomposeInvertedClip(const KvGePoint2dArray& inverted, const KvGePoint2dArray& picture, KvGePoint2dArray& out) {
  out.removeAll();
  const Polygon window = openPolygon(picture);
  if (window.size() < 3) return;
  Polygon hole = cutToConvex(openPolygon(inverted), window);
  if (hole.size() < 3 || twiceSignedArea(hole) == 0.0) {
    for (const KvGePoint2d& corner : window) out.append(corner);
    return;
  }
  // Opposite turning directions make the hole subtract from the picture.
  if ((twiceSignedArea(hole) > 0.0) == (twiceSignedArea(window) > 0.0)) std::reverse(hole.begin(), hole.end());
  const Bridge bridge = shortestBridge(window, hole);
  // Round the picture from the bridge's corner and back to it...
  for (std::size_t c = 0; c <= window.size(); ++c) out.append(window[(bridge.corner + c) % window.size()]);
  // ...across, and round the hole from the landing point back to it.
  appendUnlessRepeated(out, bridge.landing);
  for (std::size_t h = 1; h <= hole.size(); ++h) appendUnlessRepeated(out, hole[(bridge.edge + h) % hole.size()]);
  appendUnlessRepeated(out, bridge.landing);
}
