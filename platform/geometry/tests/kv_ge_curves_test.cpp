// NURBS curves against circles drawn by hand, and external curves over a
// source the test supplies.
#include "geometry/kv_ge_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// A quarter of the unit circle in the xy plane, from (1, 0) to (0, 1).
KvGeNurbData<KvGePoint3d> quarterCircle() {
  KvGeNurbData<KvGePoint3d> data;
  data.degree = 2;
  data.knots = {0, 0, 0, 1, 1, 1};
  data.controlPoints = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // The middle weight, the cosine of 45 degrees, bends the parabola into a circle. With weight 1
  // the point at 0.5 would be (0.75, 0.75), about 1.06 from the centre.
  data.weights = {1, std::numbers::sqrt2 / 2, 1};
  return data;
}

TEST(NurbCurves, ARationalQuarterCircleStaysOnTheCircle) {
  const KvGeNurbCurve3d arc(quarterCircle());
  EXPECT_TRUE(arc.isKindOf(KvGe::kNurbCurve3d));
  EXPECT_TRUE(arc.isRational());
  KvGeInterval interval;
  arc.getInterval(interval);
  EXPECT_EQ(interval.lowerBound(), 0.0);
  EXPECT_EQ(interval.upperBound(), 1.0);
  for (int i = 0; i <= 20; ++i) {
    const KvGePoint3d p = arc.evalPoint(i / 20.0);
    EXPECT_NEAR(std::hypot(p.x, p.y), 1.0, 1e-12) << i;
    EXPECT_EQ(p.z, 0.0);
  }
  EXPECT_TRUE(arc.evalPoint(0).isEqualTo(KvGePoint3d(1, 0, 0)));
  EXPECT_TRUE(arc.evalPoint(1).isEqualTo(KvGePoint3d(0, 1, 0)));
  EXPECT_TRUE(arc.evalPoint(0.5).isEqualTo(KvGePoint3d(std::sqrt(0.5), std::sqrt(0.5), 0), KvGeTol(1e-12, 1e-12)));
}

TEST(NurbCurves, ReversingRunsTheSamePointsBackwards) {
  KvGeNurbCurve3d arc(quarterCircle());
  // Reversing works in place, so the points to compare with come from a copy taken before it.
  const KvGeNurbCurve3d original(arc);
  arc.reverseParam();
  for (double t : {0.0, 0.2, 0.5, 0.9, 1.0}) {
    // The interval runs from 0 to 1, so the reversed curve at t meets the old one at 1 - t: 0.2
    // against 0.8.
    EXPECT_TRUE(arc.evalPoint(t).isEqualTo(original.evalPoint(1.0 - t), KvGeTol(1e-12, 1e-12))) << t;
  }
}

TEST(NurbCurves, AnyAffineMapMovesTheControlPoints) {
  KvGeNurbCurve3d arc(quarterCircle());
  KvGeMatrix3d stretch;
  // The factors differ per axis, which a circular arc could not follow and remain a circle. A
  // NURBS curve can, because its control points simply move.
  stretch.setToScaling(KvGeScale3d(2, 1, 1));
  ASSERT_TRUE(arc.transformBy(stretch));
  // An ellipse with half-axes 2 and 1.
  for (int i = 0; i <= 10; ++i) {
    const KvGePoint3d p = arc.evalPoint(i / 10.0);
    EXPECT_NEAR(p.x * p.x / 4 + p.y * p.y, 1.0, 1e-12);
  }
}

TEST(NurbCurves, AClampedCubicWithAnInnerKnotInterpolatesItsEnds) {
  KvGeNurbData<KvGePoint2d> data;
  data.degree = 3;
  // Five control points of degree 3 need 5 + 3 + 1 = 9 knots. Repeating each end knot four times
  // makes the curve pass through its first and last control points.
  data.knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  data.controlPoints = {{0, 0}, {1, 2}, {2, -1}, {3, 3}, {4, 0}};
  data.weights = {1, 1, 1, 1, 1};
  const KvGeNurbCurve2d curve(data);
  EXPECT_FALSE(curve.isRational());
  EXPECT_TRUE(curve.evalPoint(0).isEqualTo(KvGePoint2d(0, 0)));
  EXPECT_TRUE(curve.evalPoint(1).isEqualTo(KvGePoint2d(4, 0)));
  EXPECT_TRUE(curve.evalPoint(-5).isEqualTo(KvGePoint2d(0, 0))) << "outside the interval: its end";
  // The x coordinate of this curve is linear in its control points' x, which
  // are evenly spaced on a uniform-enough knot vector: it rises throughout.
  double last = -1;
  for (int i = 0; i <= 50; ++i) {
    const double x = curve.evalPoint(i / 50.0).x;
    EXPECT_GT(x, last);
    last = x;
  }
}

TEST(NurbCurves, DataThatMakesNoCurveIsRefused) {
  // Each row damages one property of a valid quarter circle. The lambdas capture nothing, so they
  // convert to plain function pointers.
  const struct {
    const char* name;
    void (*spoil)(KvGeNurbData<KvGePoint3d>&);
  } cases[] = {
      {"degree 0", [](KvGeNurbData<KvGePoint3d>& d) { d.degree = 0; }},
      {"a knot short", [](KvGeNurbData<KvGePoint3d>& d) { d.knots.pop_back(); }},
      {"falling knots", [](KvGeNurbData<KvGePoint3d>& d) { d.knots = {0, 0, 1, 0, 1, 1}; }},
      {"a weight short", [](KvGeNurbData<KvGePoint3d>& d) { d.weights.pop_back(); }},
      {"a zero weight", [](KvGeNurbData<KvGePoint3d>& d) { d.weights[1] = 0; }},
      {"an empty interval", [](KvGeNurbData<KvGePoint3d>& d) { d.knots = {0, 0, 0, 0, 0, 0}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvGeNurbData<KvGePoint3d> data = quarterCircle();
    c.spoil(data);
    EXPECT_FALSE(data.isValid());
    // Unusable data can still be put into a curve; evaluation then answers with the default point.
    const KvGeNurbCurve3d curve(data);
    EXPECT_TRUE(curve.evalPoint(0.5).isEqualTo(KvGePoint3d()));
  }
}

TEST(Curves, TheNearestParameterIsFoundOnTheCurve) {
  const KvGeNurbCurve3d arc(quarterCircle());
  // The target lies off the plane at equal x and y, so its nearest point on the arc is the middle
  // one. The check compares points, with a wider tolerance than the 1e-12 used for direct
  // evaluation.
  const double t = arc.paramOf(KvGePoint3d(3, 3, 1));
  EXPECT_TRUE(arc.evalPoint(t).isEqualTo(KvGePoint3d(std::sqrt(0.5), std::sqrt(0.5), 0), KvGeTol(1e-7, 1e-7)));
}

// A straight segment from the origin along x, as another system would hold it.
class SegmentSource : public KvGeExternalCurve3dSource {
 public:
  // The copy constructor carries length, direction and placement over, so the clone starts in the
  // same state and changes apart from it.
  std::unique_ptr<KvGeExternalCurveSource> clone() const override { return std::make_unique<SegmentSource>(*this); }
  KvGeInterval interval() const override { return {0, length_}; }
  KvGePoint3d evalPoint(double t) const override {
    // Reversal is applied to the parameter before the placement: with length 2 and reversed_ set,
    // t = 0 gives x = 2, which placed_ then moves.
    KvGePoint3d p(reversed_ ? length_ - t : t, 0, 0);
    return p.transformBy(placed_);
  }
  void reverse() override { reversed_ = !reversed_; }
  bool toNurbs(KvGeNurbCurve3d& nurbs) const override {
    KvGeNurbData<KvGePoint3d> data;
    data.degree = 1;
    // Knots running to length_ rather than 1 keep the parameters of the source, so the NURBS curve
    // at t is the same point as evalPoint(t). The end points come from evalPoint and so already
    // hold reversal and placement.
    data.knots = {0, 0, length_, length_};
    data.controlPoints = {evalPoint(0), evalPoint(length_)};
    data.weights = {1, 1};
    nurbs = KvGeNurbCurve3d(data);
    return true;
  }
  bool transformBy(const KvGeMatrix3d& matrix) override {
    // The check comes before the change, so a refused matrix leaves the placement as it was.
    if (!matrix.isUniScaledOrtho()) return false;
    // The new matrix goes on the left, so it acts after the placements already gathered.
    placed_ = matrix * placed_;
    return true;
  }

 private:
  double length_ = 2;
  bool reversed_ = false;
  KvGeMatrix3d placed_;
};

TEST(ExternalCurves, AnExternalCurveAnswersThroughItsSourceAndCopiesIt) {
  KvGeExternalCurve3d curve(std::make_unique<SegmentSource>(), 0);
  EXPECT_TRUE(curve.isKindOf(KvGe::kExternalCurve3d));
  EXPECT_EQ(curve.externalKind(), 0);
  // Taken before the reversal, so a source shared by both curves would show up as a copy that
  // starts at x = 2.
  std::unique_ptr<KvGeEntity3d> copy(curve.copy());
  curve.reverseParam();
  EXPECT_TRUE(curve.evalPoint(0).isEqualTo(KvGePoint3d(2, 0, 0)));
  EXPECT_TRUE(static_cast<KvGeCurve3d&>(*copy).evalPoint(0).isEqualTo(KvGePoint3d(0, 0, 0))) << "the copy is apart";
  KvGeMatrix3d stretch;
  stretch.setToScaling(KvGeScale3d(1, 3, 1));
  EXPECT_FALSE(curve.transformBy(stretch));
  KvGeMatrix3d moved;
  moved.setToTranslation(KvGeVector3d(0, 0, 5));
  EXPECT_TRUE(curve.transformBy(moved));
  KvGeNurbCurve3d nurbs;
  ASSERT_TRUE(curve.isNurbCurve(nurbs));
  // The reversed start (2, 0, 0) is raised by 5, and the refused stretch has left no trace.
  EXPECT_TRUE(nurbs.evalPoint(0).isEqualTo(KvGePoint3d(2, 0, 5)));
}

}  // namespace
