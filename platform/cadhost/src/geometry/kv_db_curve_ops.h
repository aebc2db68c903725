// Arc length of curves the host cannot measure in closed form (ellipses,
// splines): the curve's speed |C'(t)| integrated numerically, and the
// parameter at a given length (non-finite speeds end the work at once
// rather than being refined); the same along paths of straight segments;
// and the extents of conic arcs.
#pragma once

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "geometry/kv_ge.h"

namespace kvcurve {

// Angles that differ by less than this count as equal, so that an end one
// turn after the start, with rounding either way, makes a whole turn.
inline constexpr double kAngleTolerance = 1e-12;

// The angle swept counter-clockwise from `start` to `end`, in (0, 2π]:
// equal angles make a whole turn, and angles any distance apart (a file may
// give 1e300) sweep one turn at most, in one step.
inline double sweepOf(double start, double end) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  const double sweep = std::fmod(end - start, kTwoPi);
  return sweep > kAngleTolerance ? sweep : sweep + kTwoPi;
}

// The speed of a curve at a parameter.
using Speed = std::function<double(double)>;

// The length over [from, to] (from <= to), to a relative error near 1e-10
// for a smooth speed; NaN when the speed is not finite.
double lengthBetween(const Speed& speed, double from, double to);

// The length over all the pieces between `breaks` (increasing).
double lengthOver(const Speed& speed, const std::vector<double>& breaks);

// The parameter at `distance` along the curve from breaks.front(), for a
// curve smooth between each pair of `breaks` (increasing). `distance` is
// clamped to [0, length]; NaN when the length cannot be measured.
double parameterAtLength(const Speed& speed, const std::vector<double>& breaks, double distance);

// Whether a distance from the start lies on a curve of `length`, allowing
// for the rounding of a length measured another way.
inline bool onCurve(double distance, double length) {
  constexpr double kRelativeSlack = 1e-12;
  return distance >= 0.0 && distance <= length + kRelativeSlack * std::fmax(1.0, length);
}

// The length of a path of straight segments between points.
double pathLength(const std::vector<KvGePoint3d>& path);

// The point `distance` (from 0 to the length) along a path of at least one
// point; a sliver past the end, left by rounding, gives the last point.
KvGePoint3d pointAlongPath(const std::vector<KvGePoint3d>& path, double distance);

// Extents of the curve center + cos(t) u + sin(t) v for t from `start`
// counter-clockwise to `end` (one turn at most): the two ends and every
// point where a world coordinate turns.
KvDbExtents conicExtents(const KvGePoint3d& center, const KvGeVector3d& u, const KvGeVector3d& v, double start,
                         double end);

}  // namespace kvcurve
