/*
 * Evaluates and reverses 2D and 3D NURBS curves, finds the parameter nearest to a point, and wraps
 * curves supplied by an external source. The NURBS classes pass their data to shared templates,
 * which check it, lift the control points to homogeneous coordinates, run de Boor's algorithm and
 * project the result back. External curves hold no geometry themselves: they forward to a source
 * they own and answer with defaults or false without one. The parameter search needs only
 * getInterval() and evalPoint().
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "geometry/kv_ge_curves.h"

#include "de_boor.h"

namespace {

// Points as homogeneous coordinates (each coordinate times the weight, then
// the weight), so de Boor's algorithm runs once for rational curves too.
template <class Point>
struct Homogeneous;

template <>
struct Homogeneous<KvGePoint2d> {
  using Array = std::array<double, 3>;
  // The point (2, 4) with weight 0.5 becomes (1, 2, 0.5), and drop() divides it back to (2, 4).
  // The division relies on the positive weights that isValid() demands.
  static Array lift(const KvGePoint2d& p, double w) { return {p.x * w, p.y * w, w}; }
  static KvGePoint2d drop(const Array& h) { return {h[0] / h[2], h[1] / h[2]}; }
};

template <>
struct Homogeneous<KvGePoint3d> {
  using Array = std::array<double, 4>;
  static Array lift(const KvGePoint3d& p, double w) { return {p.x * w, p.y * w, p.z * w, w}; }
  static KvGePoint3d drop(const Array& h) { return {h[0] / h[3], h[1] / h[3], h[2] / h[3]}; }
};

template <class Point>
KvGeInterval intervalOf(const KvGeNurbData<Point>& data) {
  // Invalid data gives a default interval, since the knot indices below could lie outside the
  // vector.
  if (!data.isValid()) return {};
  // The curve is defined between these two knots, not between the first and the last. With degree
  // 2, three points and knots 0 0 0 1 1 1 they are knots[2] = 0 and knots[3] = 1.
  return {data.knots[static_cast<std::size_t>(data.degree)], data.knots[data.controlPoints.size()]};
}

template <class Point>
Point evaluate(const KvGeNurbData<Point>& data, double param) {
  if (!data.isValid()) return {};
  using H = Homogeneous<Point>;
  const std::size_t p = static_cast<std::size_t>(data.degree);
  const std::size_t n = data.controlPoints.size();
  // Parameters outside the range give the end points. Validity guarantees the lower bound is below
  // the upper, as clamp requires.
  const double t = std::clamp(param, data.knots[p], data.knots[n]);
  return H::drop(kvge_detail::deBoor<typename H::Array>(
      p, n, data.knots, t, [&](std::size_t i) { return H::lift(data.controlPoints[i], data.weights[i]); }));
}

template <class Point>
void reverse(KvGeNurbData<Point>& data) {
  if (!data.isValid()) return;
  // Mirroring each knot about the middle turns the order round, so the vector is reversed as well
  // to keep it rising: 0 0 1 3 3 becomes 0 0 2 3 3. The new curve at t is the old one at sum - t.
  const double sum = data.knots.front() + data.knots.back();
  std::reverse(data.knots.begin(), data.knots.end());
  for (double& knot : data.knots) knot = sum - knot;
  std::reverse(data.controlPoints.begin(), data.controlPoints.end());
  // Weights belong to their points by index and must turn round with them.
  std::reverse(data.weights.begin(), data.weights.end());
}

template <class Point>
bool rational(const KvGeNurbData<Point>& data) {
  return kvge_detail::weightsDiffer(data.weights);
}

}  // namespace

template <class Point>
bool KvGeNurbData<Point>::isValid() const {
  // The degree is tested before the cast, which would turn a negative value into a huge size.
  if (degree < 1 || controlPoints.size() < static_cast<std::size_t>(degree) + 1) return false;
  if (weights.size() != controlPoints.size()) return false;
  return kvge_detail::knotsFit(knots, static_cast<std::size_t>(degree), controlPoints.size()) &&
         kvge_detail::weightsValid(weights);
}

// The member is defined in this source file, so these instantiations supply it to other users of
// the two point types.
template struct KvGeNurbData<KvGePoint2d>;
template struct KvGeNurbData<KvGePoint3d>;

double KvGeCurve3d::paramOf(const KvGePoint3d& point) const {
  KvGeInterval interval;
  getInterval(interval);
  // A coarse search for the nearest sample, then golden-section refinement
  // around it.
  constexpr int kSamples = 256;
  const double step = interval.length() / kSamples;
  double best = interval.lowerBound();
  double bestDistance = evalPoint(best).distanceTo(point);
  for (int i = 1; i <= kSamples; ++i) {
    const double t = interval.lowerBound() + step * i;
    const double distance = evalPoint(t).distanceTo(point);
    // The strict comparison keeps the earlier of equal samples, so a closed curve's seam resolves
    // to the start of the range.
    if (distance < bestDistance) {
      best = t;
      bestDistance = distance;
    }
  }
  // The minimum is sought between the neighbours of the best sample, cut off at the ends of the
  // range.
  double low = std::max(interval.lowerBound(), best - step);
  double high = std::min(interval.upperBound(), best + step);
  constexpr double kGolden = 0.6180339887498949;
  // Each pass keeps about 0.618 of the bracket, so a range of length 1 needs about 57 passes. The
  // cap of 100 ends the loop where large parameters are spaced wider than 1e-14.
  for (int i = 0; i < 100 && high - low > 1e-14; ++i) {
    const double a = high - kGolden * (high - low);
    const double b = low + kGolden * (high - low);
    if (evalPoint(a).distanceTo(point) < evalPoint(b).distanceTo(point)) {
      high = b;
    } else {
      low = a;
    }
  }
  return (low + high) / 2.0;
}

void KvGeNurbCurve2d::getInterval(KvGeInterval& interval) const { interval = intervalOf(data_); }
KvGePoint2d KvGeNurbCurve2d::evalPoint(double param) const { return evaluate(data_, param); }
KvGeCurve2d& KvGeNurbCurve2d::reverseParam() {
  reverse(data_);
  return *this;
}
bool KvGeNurbCurve2d::isRational() const { return rational(data_); }

void KvGeNurbCurve3d::getInterval(KvGeInterval& interval) const { interval = intervalOf(data_); }
KvGePoint3d KvGeNurbCurve3d::evalPoint(double param) const { return evaluate(data_, param); }
KvGeCurve3d& KvGeNurbCurve3d::reverseParam() {
  reverse(data_);
  return *this;
}
bool KvGeNurbCurve3d::isRational() const { return rational(data_); }

bool KvGeNurbCurve3d::transformBy(const KvGeMatrix3d& matrix) {
  // An affine map of the control points moves the whole curve with them, so knots and weights stay
  // as they are.
  for (KvGePoint3d& point : data_.controlPoints) point.transformBy(matrix);
  return true;
}

KvGeExternalCurve2d::KvGeExternalCurve2d(std::unique_ptr<KvGeExternalCurve2dSource> source, int externalKind)
    : source_(std::move(source)), kind_(externalKind) {}
// The source has a single owner, so the copy gets its own clone; reversing one curve then leaves
// the other's source object alone.
KvGeExternalCurve2d::KvGeExternalCurve2d(const KvGeExternalCurve2d& other)
    : KvGeCurve2d(other), source_(other.source_ ? other.source_->clone() : nullptr), kind_(other.kind_) {}
void KvGeExternalCurve2d::getInterval(KvGeInterval& interval) const {
  interval = source_ ? source_->interval() : KvGeInterval();
}
KvGePoint2d KvGeExternalCurve2d::evalPoint(double param) const {
  return source_ ? source_->evalPoint(param) : KvGePoint2d();
}
KvGeCurve2d& KvGeExternalCurve2d::reverseParam() {
  if (source_) source_->reverse();
  return *this;
}
// Without a source this is false and `nurbs` is not touched.
bool KvGeExternalCurve2d::isNurbCurve(KvGeNurbCurve2d& nurbs) const { return source_ && source_->toNurbs(nurbs); }

KvGeExternalCurve3d::KvGeExternalCurve3d(std::unique_ptr<KvGeExternalCurve3dSource> source, int externalKind)
    : source_(std::move(source)), kind_(externalKind) {}
// The pointer from clone() is cast down and handed to a new owner. The cast is unchecked, so a 3D
// source's clone() must return a 3D source.
KvGeExternalCurve3d::KvGeExternalCurve3d(const KvGeExternalCurve3d& other)
    : KvGeCurve3d(other),
      source_(other.source_ ? std::unique_ptr<KvGeExternalCurve3dSource>(
                                  static_cast<KvGeExternalCurve3dSource*>(other.source_->clone().release()))
                            : nullptr),
      kind_(other.kind_) {}
// False means no source or a source that refused, so callers should not assume the curve moved.
bool KvGeExternalCurve3d::transformBy(const KvGeMatrix3d& matrix) { return source_ && source_->transformBy(matrix); }
void KvGeExternalCurve3d::getInterval(KvGeInterval& interval) const {
  interval = source_ ? source_->interval() : KvGeInterval();
}
KvGePoint3d KvGeExternalCurve3d::evalPoint(double param) const {
  return source_ ? source_->evalPoint(param) : KvGePoint3d();
}
KvGeCurve3d& KvGeExternalCurve3d::reverseParam() {
  if (source_) source_->reverse();
  return *this;
}
bool KvGeExternalCurve3d::isNurbCurve(KvGeNurbCurve3d& nurbs) const { return source_ && source_->toNurbs(nurbs); }
