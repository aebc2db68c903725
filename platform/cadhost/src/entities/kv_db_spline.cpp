// Splines: their data, its checks, and the curve evaluated by de Boor's
// algorithm in homogeneous coordinates (so rational splines come out
// exact), with lengths integrated numerically.
#include "cadhost/kv_db_spline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

#include "cadhost/kv_db_filer.h"
#include "database/kv_db_internal.h"
#include "geometry/kv_db_curve_ops.h"
#include "geometry/kv_db_ocs.h"

namespace {

// The bits are combined in flags_: a periodic spline set through setNurbsData carries 3, closed
// plus periodic.
constexpr std::int16_t kClosedFlag = 1;
constexpr std::int16_t kPeriodicFlag = 2;
constexpr std::int16_t kRationalFlag = 4;
constexpr std::int16_t kPlanarFlag = 8;
constexpr std::int16_t kLinearFlag = 16;

using Homogeneous = std::array<double, 4>;  // w·x, w·y, w·z, w

// Mixes the weight along with the coordinates, because the division by it must wait until de
// Boor's last round. An alpha of 0 gives a, and 1 gives b.
Homogeneous blend(const Homogeneous& a, const Homogeneous& b, double alpha) {
  return {a[0] + alpha * (b[0] - a[0]), a[1] + alpha * (b[1] - a[1]), a[2] + alpha * (b[2] - a[2]),
          a[3] + alpha * (b[3] - a[3])};
}

// The B-spline of `degree` over `knots` with `points`, evaluated at u on
// knot span `span` (knots[span] <= u <= knots[span + 1]).
Homogeneous deBoor(int degree, const std::vector<double>& knots, const std::vector<Homogeneous>& points,
                   std::size_t span, double u) {
  // Only degree + 1 control points shape one span: for degree 3 and span 5 they are points 2 to 5.
  // The span must therefore be at least the degree.
  std::vector<Homogeneous> d(static_cast<std::size_t>(degree) + 1);
  for (int j = 0; j <= degree; ++j) d[j] = points[span - degree + j];
  for (int r = 1; r <= degree; ++r) {
    // j runs downwards so that d[j - 1] still holds the previous round's value when d[j] is
    // overwritten.
    for (int j = degree; j >= r; --j) {
      const double low = knots[span - degree + j];
      const double high = knots[span + 1 + j - r];
      // Repeated knots can make the interval empty; alpha 0 then takes d[j - 1] instead of
      // dividing by zero.
      const double alpha = high > low ? (u - low) / (high - low) : 0.0;
      d[j] = blend(d[j - 1], d[j], alpha);
    }
  }
  return d[degree];
}

// A spline's curve, checked and ready to evaluate: the homogeneous control
// points and those of its derivative (a spline of one degree less).
class NurbsCurve {
 public:
  // Empty when the data make no curve.
  static std::optional<NurbsCurve> from(int degree, const std::vector<KvGePoint3d>& controlPoints,
                                        const std::vector<double>& knots, const std::vector<double>& weights) {
    // A degree of at least 1 keeps the cast below meaningful and leaves the derivative a degree of
    // 0 or more.
    if (degree < 1 || degree > KvDbSpline::kMaxDegree) return std::nullopt;
    const std::size_t count = controlPoints.size();
    const std::size_t order = static_cast<std::size_t>(degree) + 1;
    // A cubic with 4 control points needs exactly 8 knots; the indexing in deBoor and spanOf
    // relies on this count.
    if (count < order || knots.size() != count + order) return std::nullopt;
    if (!weights.empty() && weights.size() != count) return std::nullopt;
    for (std::size_t i = 0; i < knots.size(); ++i) {
      // Knots may repeat but not decrease, since spanOf searches them as a sorted list.
      if (!std::isfinite(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) return std::nullopt;
    }
    // The valid range must have some length, otherwise spanOf would have no non-empty span to
    // settle on.
    if (!(knots[degree] < knots[count])) return std::nullopt;
    NurbsCurve curve;
    curve.degree_ = degree;
    curve.knots_ = knots;
    for (std::size_t i = 0; i < count; ++i) {
      const double w = weights.empty() ? 1.0 : weights[i];
      // With every weight positive, the blended weight stays positive inside the valid range, so
      // pointAt and derivativeAt can divide by it. Writing the test as !(w > 0.0) also turns away
      // NaN.
      if (!(w > 0.0) || !std::isfinite(w) || !kvdbIsFinite(controlPoints[i])) return std::nullopt;
      curve.points_.push_back({controlPoints[i].x * w, controlPoints[i].y * w, controlPoints[i].z * w, w});
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
      // Each derivative point is the difference of two neighbours times degree over their knot
      // distance. For a cubic on knots 0,0,0,0,1,1,1,1 the first distance is knots[4] - knots[1] =
      // 1, so the factor is 3. An empty distance gives factor 0, because that point has no
      // influence anywhere.
      const double span = knots[i + order] - knots[i + 1];
      const double factor = span > 0.0 ? degree / span : 0.0;
      const Homogeneous& a = curve.points_[i];
      const Homogeneous& b = curve.points_[i + 1];
      curve.derivativePoints_.push_back(
          {(b[0] - a[0]) * factor, (b[1] - a[1]) * factor, (b[2] - a[2]) * factor, (b[3] - a[3]) * factor});
    }
    // One degree less needs one knot less at each end: a cubic's 8 knots become 6, which fits 3
    // points of degree 2. Span s of the curve is therefore span s - 1 here.
    curve.derivativeKnots_.assign(knots.begin() + 1, knots.end() - 1);
    return curve;
  }

  // The curve is defined from knots_[degree_] to knots_[count of points], not over the whole knot
  // list; knots outside that range only shape the ends.
  double start() const { return knots_[degree_]; }
  double end() const { return knots_[points_.size()]; }

  KvGePoint3d pointAt(double u) const {
    // spanOf limits the span but not u, so a parameter outside the valid range continues the
    // polynomial of the nearest end span.
    const Homogeneous a = deBoor(degree_, knots_, points_, spanOf(u), u);
    return KvGePoint3d(a[0] / a[3], a[1] / a[3], a[2] / a[3]);
  }

  // C' = (A' − w'·C) / w for the homogeneous curve (A, w).
  KvGeVector3d derivativeAt(double u) const {
    const std::size_t span = spanOf(u);
    const Homogeneous a = deBoor(degree_, knots_, points_, span, u);
    // The span drops by one because derivativeKnots_ lacks the curve's first knot; both
    // evaluations then look at the same interval.
    const Homogeneous da = deBoor(degree_ - 1, derivativeKnots_, derivativePoints_, span - 1, u);
    const double w = a[3];
    return KvGeVector3d((da[0] - da[3] * a[0] / w) / w, (da[1] - da[3] * a[1] / w) / w, (da[2] - da[3] * a[2] / w) / w);
  }

  // The distinct knots of the valid range: the curve is smooth between them.
  std::vector<double> breaks() const {
    // For a cubic with 5 points on knots 0,0,0,0,1,2,2,2,2 this gives 0, 1, 2. Lengths are
    // integrated piece by piece between these values, so that a kink at a knot never falls inside
    // a piece.
    std::vector<double> result;
    for (std::size_t i = degree_; i <= points_.size(); ++i)
      if (result.empty() || knots_[i] > result.back()) result.push_back(knots_[i]);
    return result;
  }

  // The returned function captures this, so the curve must outlive it; callers keep the curve in a
  // local while they measure.
  kvcurve::Speed speed() const {
    return [this](double u) { return derivativeAt(u).length(); };
  }

 private:
  // The span holding u within the valid range, the last non-empty one at
  // its end.
  std::size_t spanOf(double u) const {
    // Index of the last control point, which is also the last span a curve point can lie in;
    // knots_[last + 1] is the end of the valid range.
    const std::size_t last = points_.size() - 1;
    if (u >= knots_[last + 1]) {
      // Steps back over empty spans. With degree 3, 5 points and knots 0,0,0,0,1,1,1,1,1, span 4
      // runs from 1 to 1, so span 3 is used.
      std::size_t span = last;
      while (span > static_cast<std::size_t>(degree_) && knots_[span] >= knots_[span + 1]) --span;
      return span;
    }
    if (u <= knots_[degree_]) {
      // The mirror case at the start: repeated knots there are stepped over until a span has
      // length. The range check in from guarantees that both loops end on such a span.
      std::size_t span = degree_;
      while (span < last && knots_[span] >= knots_[span + 1]) ++span;
      return span;
    }
    // Finds the first knot above u, so the knot before it opens the span. On knots
    // 0,0,0,0,1,2,2,2,2 with 5 points, u = 1 finds none in the searched part and yields span 4,
    // from 1 to 2: a parameter on an inner knot belongs to the span on its right.
    const auto after =
        std::upper_bound(knots_.begin() + degree_, knots_.begin() + static_cast<std::ptrdiff_t>(last) + 1, u);
    return static_cast<std::size_t>(after - knots_.begin()) - 1;
  }

  int degree_ = 1;
  std::vector<double> knots_;
  // Coordinates here are already multiplied by their weight; pointAt divides it out again.
  std::vector<Homogeneous> points_;
  std::vector<double> derivativeKnots_;
  // One entry fewer than points_, to be used together with derivativeKnots_ and degree_ - 1.
  std::vector<Homogeneous> derivativePoints_;
};

// A spline is rational when its flag says so or it has weights; either way
// it then needs one weight per control point.
bool isRationalData(std::int16_t flags, const std::vector<double>& weights) {
  return (flags & kRationalFlag) != 0 || !weights.empty();
}

// Builds the evaluable curve from the stored fields each time one is needed. Data flagged rational
// but lacking weights is refused here, because NurbsCurve::from would take the empty list to mean
// that all weights are 1.
std::optional<NurbsCurve> curveOf(int degree, std::int16_t flags, const std::vector<KvGePoint3d>& controlPoints,
                                  const std::vector<double>& knots, const std::vector<double>& weights) {
  if (isRationalData(flags, weights) && weights.empty()) return std::nullopt;
  return NurbsCurve::from(degree, controlPoints, knots, weights);
}

}  // namespace

// The outputs are written only when the stored data make a curve, so on eNotApplicable they keep
// the caller's values. A spline that has fit points but no control points ends up there too.
Kv::ErrorStatus KvDbSpline::getNurbsData(int& degree, bool& rational, bool& closed, bool& periodic,
                                         std::vector<KvGePoint3d>& controlPoints, std::vector<double>& knots,
                                         std::vector<double>& weights, double& controlPtTol, double& knotTol) const {
  assertReadEnabled();
  if (!curveOf(degree_, flags_, controlPoints_, knots_, weights_)) return Kv::eNotApplicable;
  degree = degree_;
  rational = isRationalData(flags_, weights_);
  closed = (flags_ & kClosedFlag) != 0;
  periodic = (flags_ & kPeriodicFlag) != 0;
  controlPoints = controlPoints_;
  knots = knots_;
  weights = weights_;
  controlPtTol = controlPointTolerance_;
  knotTol = knotTolerance_;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSpline::setNurbsData(int degree, const std::vector<KvGePoint3d>& controlPoints,
                                         const std::vector<double>& knots, const std::vector<double>& weights,
                                         bool periodic, double controlPtTol, double knotTol) {
  assertWriteEnabled();
  // Building a curve serves purely as the check, and it runs before any member changes: rejected
  // input leaves the spline as it was.
  if (!NurbsCurve::from(degree, controlPoints, knots, weights)) return Kv::eInvalidInput;
  degree_ = static_cast<std::int16_t>(degree);
  controlPoints_ = controlPoints;
  knots_ = knots;
  weights_ = weights;
  // Fit points and end tangents described the previous curve and would contradict the new control
  // points.
  fitPoints_.clear();
  hasStartTangent_ = false;
  hasEndTangent_ = false;
  // Planarity and straightness are the new curve's own; unknown bits stay.
  flags_ =
      static_cast<std::int16_t>(flags_ & ~(kClosedFlag | kPeriodicFlag | kRationalFlag | kPlanarFlag | kLinearFlag));
  // A periodic curve is also marked closed. For a curve that is not periodic the flag stays clear,
  // and isClosed compares the end points instead.
  if (periodic) flags_ = static_cast<std::int16_t>(flags_ | kPeriodicFlag | kClosedFlag);
  if (!weights.empty()) flags_ = static_cast<std::int16_t>(flags_ | kRationalFlag);
  controlPointTolerance_ = controlPtTol;
  knotTolerance_ = knotTol;
  return Kv::eOk;
}

int KvDbSpline::degree() const {
  assertReadEnabled();
  return degree_;
}

bool KvDbSpline::isRational() const {
  assertReadEnabled();
  return isRationalData(flags_, weights_);
}

bool KvDbSpline::isPeriodic() const {
  assertReadEnabled();
  return (flags_ & kPeriodicFlag) != 0;
}

bool KvDbSpline::isPlanar() const {
  assertReadEnabled();
  return (flags_ & kPlanarFlag) != 0;
}

KvGeVector3d KvDbSpline::normal() const {
  assertReadEnabled();
  return normal_;
}

int KvDbSpline::numFitPoints() const {
  assertReadEnabled();
  return static_cast<int>(fitPoints_.size());
}

Kv::ErrorStatus KvDbSpline::getFitPointAt(int index, KvGePoint3d& point) const {
  assertReadEnabled();
  if (index < 0 || static_cast<std::size_t>(index) >= fitPoints_.size()) return Kv::eInvalidIndex;
  point = fitPoints_[index];
  return Kv::eOk;
}

double KvDbSpline::fitTolerance() const {
  assertReadEnabled();
  return fitTolerance_;
}

// The flag alone is enough for true. Without it the curve's two ends are evaluated and compared,
// and data that make no curve count as open.
bool KvDbSpline::isClosed() const {
  assertReadEnabled();
  if ((flags_ & kClosedFlag) != 0) return true;
  const std::optional<NurbsCurve> curve = curveOf(degree_, flags_, controlPoints_, knots_, weights_);
  return curve && curve->pointAt(curve->start()).isEqualTo(curve->pointAt(curve->end()));
}

Kv::ErrorStatus KvDbSpline::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  const std::optional<NurbsCurve> curve = curveOf(degree_, flags_, controlPoints_, knots_, weights_);
  if (!curve) return Kv::eNotApplicable;
  point = curve->pointAt(curve->start());
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSpline::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  const std::optional<NurbsCurve> curve = curveOf(degree_, flags_, controlPoints_, knots_, weights_);
  if (!curve) return Kv::eNotApplicable;
  point = curve->pointAt(curve->end());
  return Kv::eOk;
}

// Measures the whole length first to check the distance, then looks for the parameter at that
// distance and evaluates it. Both steps use the same breaks and speed, so they agree on the
// length, and the point is written only on success.
Kv::ErrorStatus KvDbSpline::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  const std::optional<NurbsCurve> curve = curveOf(degree_, flags_, controlPoints_, knots_, weights_);
  if (!curve) return Kv::eNotApplicable;
  const std::vector<double> breaks = curve->breaks();
  const double length = kvcurve::lengthOver(curve->speed(), breaks);
  // A NaN length must be caught before the range check, where comparisons with it would mean
  // nothing.
  if (!std::isfinite(length)) return Kv::eNotApplicable;
  if (!kvcurve::onCurve(distance, length)) return Kv::eInvalidInput;
  const double u = kvcurve::parameterAtLength(curve->speed(), breaks, distance);
  if (!std::isfinite(u)) return Kv::eNotApplicable;
  point = curve->pointAt(u);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSpline::getLength(double& length) const {
  assertReadEnabled();
  const std::optional<NurbsCurve> curve = curveOf(degree_, flags_, controlPoints_, knots_, weights_);
  if (!curve) return Kv::eNotApplicable;
  // Kept in a local so that a failed integration leaves the caller's length alone.
  const double total = kvcurve::lengthOver(curve->speed(), curve->breaks());
  if (!std::isfinite(total)) return Kv::eNotApplicable;
  length = total;
  return Kv::eOk;
}

// Control and fit points move as points, tangents as directions; an affine
// map of the control points moves a rational curve exactly too.
Kv::ErrorStatus KvDbSpline::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  KvGeVector3d normal = normal_;
  normal.transformBy(transform);
  // A map can flatten the normal to zero, which has no direction to normalise; the old normal is
  // then kept.
  if (!normal.isZeroLength()) normal_ = normal.normal();
  // Knots and weights need no change, since the map moves the points and not the parameters.
  for (KvGePoint3d& point : controlPoints_) point.transformBy(transform);
  for (KvGePoint3d& point : fitPoints_) point.transformBy(transform);
  startTangent_.transformBy(transform);
  endTangent_.transformBy(transform);
  return Kv::eOk;
}

// The curve lies within the hull of its control points; a spline of fit
// points alone passes through them.
Kv::ErrorStatus KvDbSpline::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  // Control points take precedence; fit points are used only when there are none.
  const std::vector<KvGePoint3d>& points = controlPoints_.empty() ? fitPoints_ : controlPoints_;
  if (points.empty()) return Kv::eNotApplicable;
  KvDbExtents result;
  for (const KvGePoint3d& point : points) result.addPoint(point);
  extents = result;
  return Kv::eOk;
}

namespace {

// Files the count before the values, which is the layout readReals expects.
Kv::ErrorStatus writeReals(KvDbDwgFiler* filer, const std::vector<double>& values) {
  filer->writeUInt32(static_cast<std::uint32_t>(values.size()));
  for (double value : values) filer->writeDouble(value);
  return filer->filerStatus();
}

Kv::ErrorStatus writePoints(KvDbDwgFiler* filer, const std::vector<KvGePoint3d>& points) {
  filer->writeUInt32(static_cast<std::uint32_t>(points.size()));
  for (const KvGePoint3d& point : points) filer->writePoint3d(point);
  return filer->filerStatus();
}

// Lists are read value by value, so a count larger than the data stops at
// the filer's first failed read.
Kv::ErrorStatus readReals(KvDbDwgFiler* filer, std::vector<double>& values) {
  std::uint32_t count = 0;
  if (filer->readUInt32(&count) != Kv::eOk) return filer->filerStatus();
  // Collected in a local list and moved over at the end, so a failed read leaves the old values
  // whole.
  std::vector<double> read;
  for (std::uint32_t i = 0; i < count; ++i) {
    double value = 0.0;
    if (filer->readDouble(&value) != Kv::eOk) return filer->filerStatus();
    read.push_back(value);
  }
  values = std::move(read);
  return Kv::eOk;
}

Kv::ErrorStatus readPoints(KvDbDwgFiler* filer, std::vector<KvGePoint3d>& points) {
  std::uint32_t count = 0;
  if (filer->readUInt32(&count) != Kv::eOk) return filer->filerStatus();
  std::vector<KvGePoint3d> read;
  for (std::uint32_t i = 0; i < count; ++i) {
    KvGePoint3d point;
    if (filer->readPoint3d(&point) != Kv::eOk) return filer->filerStatus();
    read.push_back(point);
  }
  points = std::move(read);
  return Kv::eOk;
}

}  // namespace

// Writes the fields in the exact order in which dwgInFields reads them; nothing in the data labels
// a field, so both must change together.
Kv::ErrorStatus KvDbSpline::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt16(flags_);
  filer->writeInt16(degree_);
  filer->writeVector3d(normal_);
  writeReals(filer, knots_);
  writeReals(filer, weights_);
  writePoints(filer, controlPoints_);
  writePoints(filer, fitPoints_);
  filer->writeDouble(knotTolerance_);
  filer->writeDouble(controlPointTolerance_);
  filer->writeDouble(fitTolerance_);
  filer->writeBool(hasStartTangent_);
  filer->writeVector3d(startTangent_);
  filer->writeBool(hasEndTangent_);
  filer->writeVector3d(endTangent_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

// Reads straight into the members, so a failure part way leaves the earlier fields already
// replaced. Whether degree, knots, weights and points fit together is not tested here but in
// curveOf, each time a curve is needed.
Kv::ErrorStatus KvDbSpline::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readInt16(&flags_);
  filer->readInt16(&degree_);
  filer->readVector3d(&normal_);
  // Each list's length comes from the data, so reading stops at the first list that fails rather
  // than taking later fields from the wrong place.
  if (Kv::ErrorStatus status = readReals(filer, knots_); status != Kv::eOk) return status;
  if (Kv::ErrorStatus status = readReals(filer, weights_); status != Kv::eOk) return status;
  if (Kv::ErrorStatus status = readPoints(filer, controlPoints_); status != Kv::eOk) return status;
  if (Kv::ErrorStatus status = readPoints(filer, fitPoints_); status != Kv::eOk) return status;
  filer->readDouble(&knotTolerance_);
  filer->readDouble(&controlPointTolerance_);
  filer->readDouble(&fitTolerance_);
  filer->readBool(&hasStartTangent_);
  filer->readVector3d(&startTangent_);
  filer->readBool(&hasEndTangent_);
  filer->readVector3d(&endTangent_);
  return kvdbDwgInResBufs(filer, otherGroups_);
}
