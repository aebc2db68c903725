// The numeric arc length that ellipses and splines measure with, lengths and
// points along paths of straight segments, and the extents of conic arcs.
#include "geometry/kv_db_curve_ops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// ---- Numeric arc length, and length along paths

namespace kvcurve {

namespace {

// Ten-point Gauss–Legendre rule on [-1, 1]: its nodes ±x and weights.
constexpr double kNodes[5] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244, 0.8650633666889845,
                              0.9739065285171717};
constexpr double kWeights[5] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820, 0.1494513491505806,
                                0.0666713443086881};
constexpr double kRelativeTolerance = 1e-11;
constexpr int kMaxDepth = 30;
// Bounds the work one measurement may do, whatever the curve.
constexpr int kMaxSplits = 4096;

class Integrator {
 public:
  explicit Integrator(const Speed& speed) : speed_(speed) {}

  double integrate(double from, double to) { return refine(from, to, rule(from, to), kMaxDepth); }

 private:
  double rule(double from, double to) const {
    const double half = (to - from) / 2.0;
    const double middle = (to + from) / 2.0;
    double sum = 0.0;
    for (int i = 0; i < 5; ++i)
      sum += kWeights[i] * (speed_(middle - half * kNodes[i]) + speed_(middle + half * kNodes[i]));
    return sum * half;
  }

  double refine(double from, double to, double whole, int depth) {
    const double middle = (from + to) / 2.0;
    const double left = rule(from, middle);
    const double right = rule(middle, to);
    const double sum = left + right;
    if (!std::isfinite(sum)) return std::nan("");
    if (std::fabs(sum - whole) <= kRelativeTolerance * std::fabs(sum) || depth == 0 || splits_ >= kMaxSplits)
      return sum;
    ++splits_;
    return refine(from, middle, left, depth - 1) + refine(middle, to, right, depth - 1);
  }

  const Speed& speed_;
  int splits_ = 0;
};

}  // namespace

double lengthBetween(const Speed& speed, double from, double to) {
  if (!(to > from)) return 0.0;
  return Integrator(speed).integrate(from, to);
}

double lengthOver(const Speed& speed, const std::vector<double>& breaks) {
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) total += lengthBetween(speed, breaks[i], breaks[i + 1]);
  return total;
}

// Newton steps on the length within the piece holding the distance, kept
// inside a shrinking bracket by bisection.
double parameterAtLength(const Speed& speed, const std::vector<double>& breaks, double distance) {
  if (breaks.empty()) return std::nan("");
  std::vector<double> lengths;
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
    lengths.push_back(lengthBetween(speed, breaks[i], breaks[i + 1]));
    total += lengths.back();
  }
  if (!std::isfinite(total)) return std::nan("");
  double remaining = std::clamp(distance, 0.0, total);
  std::size_t piece = 0;
  while (piece + 1 < lengths.size() && remaining > lengths[piece]) remaining -= lengths[piece++];
  if (lengths.empty() || !(lengths[piece] > 0.0)) return breaks[piece];
  const double from = breaks[piece];
  double low = from;
  double high = breaks[piece + 1];
  double t = from + (high - from) * std::min(1.0, remaining / lengths[piece]);
  const double tolerance = kRelativeTolerance * std::fmax(1.0, total);
  constexpr int kMaxSteps = 100;
  for (int step = 0; step < kMaxSteps; ++step) {
    const double error = lengthBetween(speed, from, t) - remaining;
    if (!std::isfinite(error)) return std::nan("");
    if (std::fabs(error) <= tolerance) break;
    (error < 0.0 ? low : high) = t;
    const double rate = speed(t);
    double next = rate > 0.0 ? t - error / rate : low;
    if (!(next > low && next < high)) next = (low + high) / 2.0;
    if (next == t) break;
    t = next;
  }
  return t;
}

double pathLength(const std::vector<KvGePoint3d>& path) {
  double total = 0.0;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) total += path[i].distanceTo(path[i + 1]);
  return total;
}

KvGePoint3d pointAlongPath(const std::vector<KvGePoint3d>& path, double distance) {
  double remaining = distance;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const double piece = path[i].distanceTo(path[i + 1]);
    if (remaining <= piece && piece > 0.0) return path[i] + (path[i + 1] - path[i]) * (remaining / piece);
    remaining -= piece;
  }
  return path.back();
}

}  // namespace kvcurve

namespace kvcurve {

namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;

}  // namespace

// Extents of the curve center + cos(t) u + sin(t) v for t from `start`
// counter-clockwise to `end` (one turn at most): the two ends and every
// point where a world coordinate turns.
KvDbExtents conicExtents(const KvGePoint3d& center, const KvGeVector3d& u, const KvGeVector3d& v, double start,
                         double end) {
  end = start + kvcurve::sweepOf(start, end);
  auto at = [&](double t) { return center + u * std::cos(t) + v * std::sin(t); };
  KvDbExtents extents;
  extents.addPoint(at(start));
  extents.addPoint(at(end));
  const double us[3] = {u.x, u.y, u.z};
  const double vs[3] = {v.x, v.y, v.z};
  for (int axis = 0; axis < 3; ++axis) {
    if (us[axis] == 0.0 && vs[axis] == 0.0) continue;
    const double turn = std::atan2(vs[axis], us[axis]);
    for (double t : {turn, turn + std::numbers::pi}) {
      double shifted = start + std::fmod(std::fmod(t - start, kTurn) + kTurn, kTurn);
      if (shifted <= end) extents.addPoint(at(shifted));
    }
  }
  return extents;
}

}  // namespace kvcurve
