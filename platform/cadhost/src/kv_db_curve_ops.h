// Arc length of curves the host cannot measure in closed form (ellipses,
// splines): the curve's speed |C'(t)| integrated numerically, and the
// parameter at a given length. Non-finite speeds end the work at once
// rather than being refined.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

namespace kvcurve {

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

}  // namespace kvcurve
