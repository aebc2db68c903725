// Point lists of clip boundaries as the tests write and compare them.
#pragma once

#include <string>
#include <vector>

#include "imgenabler/kv_db_raster_image.h"

namespace imgenabler_test {

using Points = std::vector<KvGePoint2d>;

inline KvGePoint2dArray array(const Points& points) {
  KvGePoint2dArray out;
  for (const KvGePoint2d& point : points) out.append(point);
  return out;
}

inline Points pointsOf(const KvGePoint2dArray& points) { return Points(points.begin(), points.end()); }
inline Points pointsOf(const ClipBndy& boundary) { return pointsOf(boundary.points()); }

// "(x,y)(x,y)...", for messages that show where two lists part.
inline std::string text(const Points& points) {
  std::string out;
  for (const KvGePoint2d& p : points) out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return out;
}

}  // namespace imgenabler_test
