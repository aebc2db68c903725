// Curve operations of lines, circles, arcs, ellipses and polylines (start,
// end, point at a distance, length, closedness) in world coordinates, and
// the numeric arc length that ellipses and splines measure with.
#include "kv_db_curve_ops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cadhost/kv_db_entity.h"
#include "kv_db_bulge.h"
#include "kv_db_model_support.h"
#include "kv_db_ocs.h"

// ---- Numeric arc length, and length along paths

namespace kvcurve {

namespace {

// Ten-point Gauss–Legendre rule on [-1, 1]: its nodes ±x and weights.
constexpr double kNodes[5] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244, 0.8650633666889845,
                              0.9739065285171717};
// Each weight belongs to the node at the same index and serves both +x and -x. The five add up to
// 1, so the ten add up to 2, the length of [-1, 1].
constexpr double kWeights[5] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820, 0.1494513491505806,
                                0.0666713443086881};
// Serves both as the relative error at which an interval is accepted and as the stop for the
// search in parameterAtLength.
constexpr double kRelativeTolerance = 1e-11;
// Thirty halvings bring an interval to about a billionth of the range, which ends the descent at a
// kink that no halving smooths out.
constexpr int kMaxDepth = 30;
// Bounds the work one measurement may do, whatever the curve.
constexpr int kMaxSplits = 4096;

// Adaptive integration of one range. The count of splits is never reset, so lengthBetween makes a
// new object for each range. Only a reference to the speed is held, so the speed must outlive the
// object.
class Integrator {
 public:
  explicit Integrator(const Speed& speed) : speed_(speed) {}

  double integrate(double from, double to) { return refine(from, to, rule(from, to), kMaxDepth); }

 private:
  // Maps the nodes from [-1, 1] onto [from, to] and scales the sum by half the width. A constant
  // speed of 3 over [0, 4] sums to 6, and times the half width 2 gives 12.
  double rule(double from, double to) const {
    const double half = (to - from) / 2.0;
    const double middle = (to + from) / 2.0;
    double sum = 0.0;
    for (int i = 0; i < 5; ++i)
      sum += kWeights[i] * (speed_(middle - half * kNodes[i]) + speed_(middle + half * kNodes[i]));
    return sum * half;
  }

  // Compares the estimate for the whole interval with the sum of its halves. When they disagree,
  // each half is refined with its own estimate handed down as `whole`, so no interval is evaluated
  // twice.
  double refine(double from, double to, double whole, int depth) {
    const double middle = (from + to) / 2.0;
    const double left = rule(from, middle);
    const double right = rule(middle, to);
    const double sum = left + right;
    // Must come before the tolerance test: a comparison with NaN is false, so the interval would
    // otherwise be split until the depth or the budget ran out. The NaN then carries through the
    // callers' additions.
    if (!std::isfinite(sum)) return std::nan("");
    // When the depth or the budget is used up, the finer of the two estimates is taken as it
    // stands.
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
  // Written as i + 1 < size because size() - 1 would wrap round for an empty list. Fewer than two
  // breaks give 0, and one NaN piece makes the total NaN.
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
  // Clamping absorbs the sliver past the end that onCurve lets through.
  double remaining = std::clamp(distance, 0.0, total);
  std::size_t piece = 0;
  while (piece + 1 < lengths.size() && remaining > lengths[piece]) remaining -= lengths[piece++];
  // With a single break there is no piece to search, and a piece without length would divide by
  // zero below; the start of the piece answers both.
  if (lengths.empty() || !(lengths[piece] > 0.0)) return breaks[piece];
  const double from = breaks[piece];
  double low = from;
  double high = breaks[piece + 1];
  // The first guess takes the speed as even over the piece. With pieces of length 2 and 3 and a
  // distance of 4, the second piece holds the remaining 2, and t starts two thirds of the way
  // through it.
  double t = from + (high - from) * std::min(1.0, remaining / lengths[piece]);
  // Absolute for curves shorter than 1 and relative beyond that: a total of 500 allows an error of
  // 5e-9.
  const double tolerance = kRelativeTolerance * std::fmax(1.0, total);
  constexpr int kMaxSteps = 100;
  for (int step = 0; step < kMaxSteps; ++step) {
    // Measured afresh from the start of the piece at each step, so errors of earlier steps do not
    // add up. This is why `from` stays fixed while `low` moves.
    const double error = lengthBetween(speed, from, t) - remaining;
    if (!std::isfinite(error)) return std::nan("");
    if (std::fabs(error) <= tolerance) break;
    (error < 0.0 ? low : high) = t;
    const double rate = speed(t);
    // The length grows at the rate of the speed, so an error of -0.5 at speed 2 moves t forward by
    // 0.25. Where the speed is zero the quotient is useless, and `low` is chosen because the next
    // test refuses it and bisects.
    double next = rate > 0.0 ? t - error / rate : low;
    if (!(next > low && next < high)) next = (low + high) / 2.0;
    // t has just become an end of the bracket, so a step that equals it means the midpoint was
    // rounded onto that end and the bracket can shrink no further.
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
    // Segments without length are passed over, which avoids 0/0 when the distance is 0 and the
    // first points coincide. With segments of 3 and 4 and a distance of 5, 2 remain for the
    // second, giving its middle.
    if (remaining <= piece && piece > 0.0) return path[i] + (path[i + 1] - path[i]) * (remaining / piece);
    remaining -= piece;
  }
  // Needs a path that is not empty; getPointAtDist of the 3D polyline checks that first.
  return path.back();
}

}  // namespace kvcurve

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

using kvcurve::kAngleTolerance;
using kvcurve::sweepOf;

// The angle a distance along a circle turns; a circle of no size (as a
// file may give) stays at its start.
double angleAlong(double distance, double radius) { return radius > 0.0 ? distance / radius : 0.0; }

// A point on a circle of the entity's own plane, at an angle from its x
// axis, in world coordinates.
KvGePoint3d circlePoint(const KvGeVector3d& normal, const KvGePoint3d& ownCenter, double radius, double angle) {
  // The centre is a point in the entity's own system and goes through its matrix; the direction
  // comes back as a world direction of unit length, so the radius is applied last.
  return kvdbOcsToWorld(normal, ownCenter) + kvdbOcsDirection(normal, angle) * radius;
}

}  // namespace

// ---- Line

Kv::ErrorStatus KvDbLine::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = start_;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = end_;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  const double length = start_.distanceTo(end_);
  if (!kvcurve::onCurve(distance, length)) return Kv::eInvalidInput;
  // The minimum keeps a distance within onCurve's slack from landing beyond the end. A line
  // without length has only its start to give, and must not be divided by.
  point = length > 0.0 ? start_ + (end_ - start_) * (std::min(distance, length) / length) : start_;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::getLength(double& length) const {
  assertReadEnabled();
  length = start_.distanceTo(end_);
  return Kv::eOk;
}

// ---- Circle: from angle 0 of its own x axis round once

bool KvDbCircle::isClosed() const { return true; }

Kv::ErrorStatus KvDbCircle::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = circlePoint(normal_, center_, radius_, 0.0);
  return Kv::eOk;
}

// Reuses the start rather than evaluating at a full turn, so that both ends are exactly equal.
Kv::ErrorStatus KvDbCircle::getEndPoint(KvGePoint3d& point) const { return getStartPoint(point); }

Kv::ErrorStatus KvDbCircle::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  // On a circle of radius 0 only distances within the slack pass, and angleAlong then gives angle
  // 0.
  if (!kvcurve::onCurve(distance, kTwoPi * radius_)) return Kv::eInvalidInput;
  point = circlePoint(normal_, center_, radius_, angleAlong(distance, radius_));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbCircle::getLength(double& length) const {
  assertReadEnabled();
  length = kTwoPi * radius_;
  return Kv::eOk;
}

// ---- Arc: counter-clockwise about its normal from its start angle

Kv::ErrorStatus KvDbArc::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = circlePoint(normal_, center_, radius_, startAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbArc::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  // An arc from 3π/2 to π/2 sweeps π, so its end is evaluated at 5π/2, the same place as π/2.
  point = circlePoint(normal_, center_, radius_, startAngle_ + sweepOf(startAngle_, endAngle_));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbArc::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  if (!kvcurve::onCurve(distance, radius_ * sweepOf(startAngle_, endAngle_))) return Kv::eInvalidInput;
  point = circlePoint(normal_, center_, radius_, startAngle_ + angleAlong(distance, radius_));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbArc::getLength(double& length) const {
  assertReadEnabled();
  length = radius_ * sweepOf(startAngle_, endAngle_);
  return Kv::eOk;
}

// ---- Ellipse: centre + major·cos t + minor·sin t from the start to the
// end parameter

namespace {

// An ellipse in world coordinates with its range unrolled: the callers pass start plus sweep as
// `end`, so it does not lie before `start` even where the stored angles run through zero.
struct EllipseCurve {
  KvGePoint3d center;
  KvGeVector3d major;
  KvGeVector3d minor;
  double start;
  double end;

  KvGePoint3d pointAt(double t) const { return center + major * std::cos(t) + minor * std::sin(t); }
  // The returned function refers to this object, which must therefore outlive it; the callers keep
  // the curve in a local for as long as they measure.
  kvcurve::Speed speed() const {
    return [this](double t) { return (minor * std::cos(t) - major * std::sin(t)).length(); };
  }
  // The quarter turns, where the speed is largest or smallest, split the
  // range into pieces the integration handles best. A range of at most a
  // turn holds at most four; counting them also ends the loop for huge
  // parameters, where a quarter turn no longer changes the sum.
  std::vector<double> breaks() const {
    constexpr double kQuarter = std::numbers::pi / 2.0;
    constexpr int kMostQuarters = 4;
    std::vector<double> result{start};
    // The first quarter turn strictly past the start, so the start is not listed twice. A full
    // turn from 0 gives the breaks 0, π/2, π, 3π/2 and 2π, while one from 0.5 has four quarter
    // turns inside it and so five pieces.
    double t = (std::floor(start / kQuarter) + 1.0) * kQuarter;
    for (int i = 0; i < kMostQuarters && t < end; ++i, t += kQuarter) result.push_back(t);
    result.push_back(end);
    return result;
  }
};

}  // namespace

bool KvDbEllipse::isClosed() const {
  assertReadEnabled();
  // The tolerance is needed because an end 1e-13 short of the start sweeps 2π - 1e-13 rather than
  // 2π, yet closes the curve.
  return sweepOf(startAngle_, endAngle_) >= kTwoPi - kAngleTolerance;
}

Kv::ErrorStatus KvDbEllipse::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  // The stored angle is the curve's parameter, not the direction seen from the centre; the two
  // agree at the axes only, unless the ellipse is a circle. The centre is already in world
  // coordinates.
  point = center_ + majorAxis_ * std::cos(startAngle_) + minorAxis() * std::sin(startAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEllipse::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  point = center_ + majorAxis_ * std::cos(endAngle_) + minorAxis() * std::sin(endAngle_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEllipse::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  const EllipseCurve curve{center_, majorAxis_, minorAxis(), startAngle_,
                           startAngle_ + sweepOf(startAngle_, endAngle_)};
  const std::vector<double> breaks = curve.breaks();
  const double length = kvcurve::lengthOver(curve.speed(), breaks);
  // Tested before onCurve, which is false for a NaN length and would blame the caller's distance
  // for a curve that cannot be measured.
  if (!std::isfinite(length)) return Kv::eNotApplicable;
  if (!kvcurve::onCurve(distance, length)) return Kv::eInvalidInput;
  const double t = kvcurve::parameterAtLength(curve.speed(), breaks, distance);
  if (!std::isfinite(t)) return Kv::eNotApplicable;
  point = curve.pointAt(t);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEllipse::getLength(double& length) const {
  assertReadEnabled();
  const EllipseCurve curve{center_, majorAxis_, minorAxis(), startAngle_,
                           startAngle_ + sweepOf(startAngle_, endAngle_)};
  const double measured = kvcurve::lengthOver(curve.speed(), curve.breaks());
  if (!std::isfinite(measured)) return Kv::eNotApplicable;
  // Assigned only once the measurement is known to be finite, so a failure leaves the caller's
  // value alone.
  length = measured;
  return Kv::eOk;
}

// ---- Lightweight polyline: straight and bulged segments in its own plane

Kv::ErrorStatus KvDbPolyline::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  point = toWorld(vertices_.front().point);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  point = toWorld((isClosed() ? vertices_.front() : vertices_.back()).point);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  double length = 0.0;
  // Also turns away a polyline without vertices, so count - 1 below cannot wrap round.
  if (Kv::ErrorStatus status = getLength(length); status != Kv::eOk) return status;
  if (!kvcurve::onCurve(distance, length)) return Kv::eInvalidInput;
  const std::size_t count = vertices_.size();
  const std::size_t segments = isClosed() ? count : count - 1;
  double remaining = distance;
  // Walks the segments, taking off each length until the rest falls inside one. For an open
  // polyline through (0,0), (3,0) and (3,4), a distance of 5 leaves 2 for the second segment and
  // gives (3,2) in its own plane.
  for (std::size_t i = 0; i < segments; ++i) {
    const Vertex& from = vertices_[i];
    const Vertex& to = vertices_[(i + 1) % count];
    const double piece = kvdbBulgeSegmentLength(from.point, to.point, from.bulge);
    // The last segment takes whatever is left, since rounding may leave a sliver beyond its
    // length.
    if (remaining <= piece || i + 1 == segments) {
      point = toWorld(kvdbBulgeSegmentPoint(from.point, to.point, from.bulge, std::min(remaining, piece)));
      return Kv::eOk;
    }
    remaining -= piece;
  }
  // Reached when there is no segment at all, as with one vertex of an open polyline.
  point = toWorld(vertices_.front().point);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyline::getLength(double& length) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  const std::size_t count = vertices_.size();
  const std::size_t segments = isClosed() ? count : count - 1;
  double total = 0.0;
  for (std::size_t i = 0; i < segments; ++i) {
    const Vertex& from = vertices_[i];
    // A segment is shaped by the bulge of the vertex it starts from, and the remainder leads the
    // last vertex of a closed polyline back to the first.
    total += kvdbBulgeSegmentLength(from.point, vertices_[(i + 1) % count].point, from.bulge);
  }
  length = total;
  return Kv::eOk;
}

// ---- 3D polyline: straight segments through its vertices

namespace {

// The points the polyline passes through in order, back to the first when
// closed.
std::vector<KvGePoint3d> pathOf(const KvDb3dPolyline& polyline) {
  std::vector<KvGePoint3d> path = polyline.vertexPositions();
  // Repeating the first point makes the closing segment an ordinary one, so length, end point and
  // point at a distance need no case of their own for closed polylines.
  if (polyline.isClosed() && !path.empty()) path.push_back(path.front());
  return path;
}

}  // namespace

Kv::ErrorStatus KvDb3dPolyline::getStartPoint(KvGePoint3d& point) const {
  const std::vector<KvGePoint3d> path = pathOf(*this);
  if (path.empty()) return Kv::eNotApplicable;
  point = path.front();
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dPolyline::getEndPoint(KvGePoint3d& point) const {
  const std::vector<KvGePoint3d> path = pathOf(*this);
  if (path.empty()) return Kv::eNotApplicable;
  point = path.back();
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dPolyline::getPointAtDist(double distance, KvGePoint3d& point) const {
  const std::vector<KvGePoint3d> path = pathOf(*this);
  if (path.empty()) return Kv::eNotApplicable;
  if (!kvcurve::onCurve(distance, kvcurve::pathLength(path))) return Kv::eInvalidInput;
  point = kvcurve::pointAlongPath(path, distance);
  return Kv::eOk;
}

Kv::ErrorStatus KvDb3dPolyline::getLength(double& length) const {
  const std::vector<KvGePoint3d> path = pathOf(*this);
  if (path.empty()) return Kv::eNotApplicable;
  length = kvcurve::pathLength(path);
  return Kv::eOk;
}
