// The benchmark drawing: a grid of small drawings, one entity kind after
// another (lines, arcs, texts, 3D polylines of four vertices), so every kind
// has the same share of the file. The DXF and binary drawing benchmarks
// make it alike, so their figures compare.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace bench {

enum class GridKind { kLine, kArc, kText, kPolyline };

struct GridPoint {
  double x = 0.0, y = 0.0, z = 0.0;
};

struct GridEntity {
  GridKind kind = GridKind::kLine;
  GridPoint at;  // the line's start, the arc's centre, the text's position, the first vertex
};

inline constexpr double kGridPi = 3.141592653589793;
inline constexpr GridPoint kLineDelta = {7.5, 2.25, 0.0};
inline constexpr double kArcRadius = 2.5;
inline constexpr double kArcStart = 0.25 * kGridPi;
inline constexpr double kArcEnd = 1.5 * kGridPi;
inline constexpr double kTextHeight = 0.35;

inline GridEntity GridEntityAt(std::size_t i) {
  const GridPoint at{static_cast<double>(i % 1000) * 10.0, static_cast<double>(i / 1000) * 10.0, 0.0};
  constexpr GridKind kKinds[] = {GridKind::kLine, GridKind::kArc, GridKind::kText, GridKind::kPolyline};
  return GridEntity{kKinds[i % 4], at};
}

// Non-ASCII on purpose: the readers' text decoding is part of the figure.
inline std::string GridLabel(std::size_t i) {
  return "Room " + std::to_string(i) + " \xe2\x80\x93 supply \xc3\x98 250";
}

inline std::array<GridPoint, 4> GridPolyline(const GridPoint& at) {
  std::array<GridPoint, 4> points;
  for (int vertex = 0; vertex < 4; ++vertex) points[vertex] = {at.x + vertex, at.y + (vertex % 2), 0.5 * vertex};
  return points;
}

}  // namespace bench
