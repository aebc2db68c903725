/*
 * Checks arcs, vectors, 3D and 2D matrices, the transform from an object's normal to world axes,
 * and extents. The larger tests walk tables of cases, mostly named, and pass the name into the
 * expectations so that a failure points at its row. Small helpers build a matrix in one expression
 * for use inside those tables. Two rules run through the expected values: in a product the
 * right-hand matrix acts first, and transformBy changes its point or vector in place, so the tests
 * transform local copies.
 */
#include "geometry/kv_ge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
// An absolute tolerance per coordinate, so the expected values are kept to moderate sizes or the
// tolerance is scaled by the caller.
constexpr double kTolerance = 1e-9;

void expectPoint(const KvGePoint3d& actual, const KvGePoint3d& expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, kTolerance) << what;
  EXPECT_NEAR(actual.z, expected.z, kTolerance) << what;
}

void expectVector(const KvGeVector3d& actual, const KvGeVector3d& expected, const char* what) {
  // Adding both vectors to the origin turns them into points, so one comparison serves both types.
  expectPoint(KvGePoint3d::kOrigin + actual, KvGePoint3d::kOrigin + expected, what);
}

TEST(KvGeCircArc3d, ThreePointsGiveTheArcRunningCounterClockwiseAboutItsNormal) {
  // The middle of a quarter circle lies s times the radius from the centre on both axes: for
  // centre (10, 10) and radius 2 that is 10 + 2s, about 11.414.
  const double s = std::sqrt(0.5);
  struct Case {
    const char* name;
    KvGePoint3d start, middle, end;
    KvGePoint3d center;
    double radius;
    // The normal follows the order of the points, so the arc always runs counter-clockwise about
    // it: the same half circle drawn the other way round has its normal turned over to -z.
    KvGeVector3d normal;
    // Angle 0 lies along this direction. The rows expect the world x axis where it lies in the
    // plane of the arc, and the y axis for the YZ plane, where x is the normal itself.
    KvGeVector3d refVec;
    // The end angle stays above the start angle and may pass a full turn: an arc from (0, -1)
    // through (1, 0) to (0, 1) runs from 1.5 pi to 2.5 pi, not back to 0.5 pi.
    double startAngle, endAngle;
  } const cases[] = {
      {"counter-clockwise in XY", {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0}, 0, kPi},
      {"clockwise in XY", {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, 1, {0, 0, -1}, {1, 0, 0}, kPi, 2 * kPi},
      {"clockwise quarter off the origin", {10, 12, 5}, {10 + 2 * s, 10 + 2 * s, 5}, {12, 10, 5}, {10, 10, 5}, 2,
       {0, 0, -1}, {1, 0, 0}, 1.5 * kPi, 2 * kPi},
      {"counter-clockwise across angle 0", {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, 1, {0, 0, 1}, {1, 0, 0},
       1.5 * kPi, 2.5 * kPi},
      {"in the XZ plane", {3, 0, 0}, {0, 0, 3}, {-3, 0, 0}, {0, 0, 0}, 3, {0, -1, 0}, {1, 0, 0}, 0, kPi},
      {"in the YZ plane uses the y axis", {0, 2, 0}, {0, 0, 2}, {0, -2, 0}, {0, 0, 0}, 2, {1, 0, 0}, {0, 1, 0}, 0,
       kPi},
  };
  for (const Case& c : cases) {
    const KvGeCircArc3d arc(c.start, c.middle, c.end);
    // Stops the test here, since centre, radius and angles mean nothing for an arc that was not
    // made.
    ASSERT_TRUE(arc.isValid()) << c.name;
    expectPoint(arc.center(), c.center, c.name);
    EXPECT_NEAR(arc.radius(), c.radius, kTolerance) << c.name;
    expectVector(arc.normal(), c.normal, c.name);
    expectVector(arc.refVec(), c.refVec, c.name);
    EXPECT_NEAR(arc.startAng(), c.startAngle, kTolerance) << c.name;
    EXPECT_NEAR(arc.endAng(), c.endAngle, kTolerance) << c.name;
    // Evaluating the ends goes back from centre, axes and angles to the given points, which ties
    // the separate values above together.
    expectPoint(arc.startPoint(), c.start, c.name);
    expectPoint(arc.endPoint(), c.end, c.name);
    // The middle point lies on the arc between the two ends.
    double middleAngle = arc.refVec().angleTo(c.middle - arc.center(), arc.normal());
    // The measured angle does not know of arcs that pass angle 0. In the row that crosses it, the
    // middle point measures 0, below the start at 1.5 pi; a full turn makes it 2 pi, which lies
    // before the end at 2.5 pi.
    if (middleAngle < arc.startAng()) middleAngle += 2 * kPi;
    EXPECT_LT(middleAngle, arc.endAng()) << c.name;
    expectPoint(arc.evalPoint(middleAngle), c.middle, c.name);
  }
}

// Points on one line have no circle of finite radius through them, and two points that coincide
// leave many circles to choose from. Both have to give an arc that reports itself invalid.
TEST(KvGeCircArc3d, CollinearOrCoincidentPointsMakeNoArc) {
  struct Case {
    const char* name;
    KvGePoint3d start, middle, end;
  } const cases[] = {
      {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}},
      {"middle outside the ends", {0, 0, 0}, {3, 0, 0}, {1, 0, 0}},
      {"start equals middle", {1, 1, 0}, {1, 1, 0}, {2, 0, 0}},
      {"start equals end", {1, 1, 0}, {2, 0, 0}, {1, 1, 0}},
      {"all three equal", {4, 4, 4}, {4, 4, 4}, {4, 4, 4}},
  };
  for (const Case& c : cases) EXPECT_FALSE(KvGeCircArc3d(c.start, c.middle, c.end).isValid()) << c.name;
}

TEST(KvGeCircArc3d, CentreAndNormalFormsLayTheReferenceIntoThePlane) {
  // The normal has length 5 to show that it is brought to unit length. No angles are given, so a
  // full circle is expected.
  const KvGeCircArc3d circle(KvGePoint3d(1, 2, 3), KvGeVector3d(0, 0, -5), 2);
  EXPECT_TRUE(circle.isValid());
  expectVector(circle.normal(), {0, 0, -1}, "unit normal");
  expectVector(circle.refVec(), {1, 0, 0}, "x axis for a -Z normal");
  EXPECT_NEAR(circle.endAng() - circle.startAng(), 2 * kPi, kTolerance);

  // The reference (1, 0, 1) leans out of the plane. Taking away its part along the normal leaves
  // (1, 0, 0), and angle 0 is measured from there.
  const KvGeCircArc3d arc(KvGePoint3d::kOrigin, KvGeVector3d(0, 0, 1), KvGeVector3d(1, 0, 1), 1, 0, kPi / 2);
  expectVector(arc.refVec(), {1, 0, 0}, "reference projected");
  expectPoint(arc.endPoint(), {0, 1, 0}, "counter-clockwise about +Z");

  // A zero normal names no plane, so there is no circle to lay into it.
  EXPECT_FALSE(KvGeCircArc3d(KvGePoint3d::kOrigin, KvGeVector3d(), 1).isValid());
}

TEST(KvGeVector3d, AnglesLengthsAndDirections) {
  const KvGeVector3d x = KvGeVector3d::kXAxis;
  const KvGeVector3d y = KvGeVector3d::kYAxis;
  const KvGeVector3d z = KvGeVector3d::kZAxis;
  EXPECT_NEAR(x.angleTo(y), kPi / 2, kTolerance);
  EXPECT_NEAR(x.angleTo(-x), kPi, kTolerance);
  EXPECT_NEAR(x.angleTo(y, z), kPi / 2, kTolerance);
  // With a reference axis the angle runs counter-clockwise about that axis through a full turn.
  // Seen from -z, the quarter from x to y becomes three quarters, where the form without an axis
  // would still give pi / 2.
  EXPECT_NEAR(x.angleTo(y, -z), 1.5 * kPi, kTolerance);
  EXPECT_NEAR(x.angleTo(x, z), 0.0, kTolerance);
  expectVector(x.crossProduct(y), z, "x × y");
  EXPECT_NEAR(KvGeVector3d(3, 4, 0).length(), 5.0, kTolerance);
  expectVector(KvGeVector3d(0, 0, 7).normal(), z, "normal");
  expectVector(KvGeVector3d().normal(), KvGeVector3d(), "zero stays zero");
  // Zero length is judged by a tolerance, not by comparing with 0.
  EXPECT_TRUE(KvGeVector3d(1e-13, 0, 0).isZeroLength());
  EXPECT_TRUE(KvGeVector3d(2, 0, 0).isParallelTo(KvGeVector3d(-5, 0, 0)));
  // The two directions are about 0.05 radians apart, far outside the default tolerance.
  EXPECT_FALSE(KvGeVector3d(2, 0, 0).isParallelTo(KvGeVector3d(2, 0.1, 0)));
  // A zero vector has no direction, so it counts as parallel to nothing, although its cross
  // product with x is zero too.
  EXPECT_FALSE(KvGeVector3d().isParallelTo(x));
  for (const KvGeVector3d& v : {x, -z, z, KvGeVector3d(1, 2, 3), KvGeVector3d(0.001, 0, 1)}) {
    const KvGeVector3d perp = v.perpVector();
    // Many unit vectors stand at right angles to v. The loop asks for one of them without saying
    // which.
    EXPECT_NEAR(perp.length(), 1.0, kTolerance);
    EXPECT_NEAR(perp.dotProduct(v), 0.0, kTolerance);
  }
  // The 2D angle is given from 0 upwards, so straight down is 1.5 pi and not -pi / 2.
  EXPECT_NEAR(KvGeVector2d(0, -1).angle(), 1.5 * kPi, kTolerance);
  EXPECT_TRUE(KvGePoint2d(1, 1).isEqualTo(KvGePoint2d(1, 1 + 1e-12)));
}

TEST(KvGeMatrix3d, TransformsComposeAndInvert) {
  KvGeMatrix3d rotation;
  rotation.setToRotation(kPi / 2, KvGeVector3d::kZAxis, KvGePoint3d(1, 0, 0));
  KvGePoint3d p(2, 0, 0);
  // The point lies 1 to the right of the centre (1, 0, 0), so the quarter turn puts it 1 above
  // that centre.
  expectPoint(p.transformBy(rotation), {1, 1, 0}, "rotation about a centre");
  KvGeVector3d v = KvGeVector3d::kXAxis;
  expectVector(v.transformBy(rotation), KvGeVector3d::kYAxis, "vectors ignore the translation");

  KvGeMatrix3d scaling;
  scaling.setToScaling(2, KvGePoint3d(1, 1, 1));
  KvGePoint3d q(2, 1, 1);
  // The distance from the centre doubles: 1 + (2 - 1) * 2 = 3 in x, while y and z lie level with
  // the centre and stay.
  expectPoint(q.transformBy(scaling), {3, 1, 1}, "scaling about a centre");

  KvGeMatrix3d move;
  move.setToTranslation(KvGeVector3d(5, -1, 2));
  // Read from the right: the scaling acts first, then the rotation, then the move.
  const KvGeMatrix3d combined = move * rotation * scaling;
  KvGeMatrix3d inverse;
  ASSERT_TRUE(combined.inverse(inverse));
  // Both orders are tried, because the inverse has to undo the transform from either side.
  EXPECT_TRUE((combined * inverse).isEqualTo(KvGeMatrix3d::kIdentity));
  EXPECT_TRUE((inverse * combined).isEqualTo(KvGeMatrix3d::kIdentity));

  KvGeMatrix3d flat;
  // Scaling by 0 sends the whole space to one point, which no matrix can undo.
  flat.setToScaling(0);
  EXPECT_FALSE(flat.inverse(inverse));

  KvGeMatrix3d system;
  // The given axes are where the local axes land: local (1, 0, 0) goes to the origin plus the
  // world y axis, (1, 3, 3).
  system.setCoordSystem(KvGePoint3d(1, 2, 3), KvGeVector3d::kYAxis, -KvGeVector3d::kXAxis, KvGeVector3d::kZAxis);
  KvGePoint3d local(1, 0, 0);
  expectPoint(local.transformBy(system), {1, 3, 3}, "the system's x axis");
  EXPECT_TRUE(system.transpose().transpose().isEqualTo(system));
  // The origin's x, 1, sits at row 0, column 3, and the transpose moves it to row 3, column 0.
  // Transposing twice alone would not notice a transpose that does nothing.
  EXPECT_DOUBLE_EQ(system.transpose()(3, 0), 1.0);
}

// The setter returns a reference to the local matrix; returning by value copies it before the
// local is gone. The builders below work the same way.
KvGeMatrix3d translation(const KvGeVector3d& offset) {
  KvGeMatrix3d m;
  return m.setToTranslation(offset);
}

KvGeMatrix3d rotation(double angle, const KvGeVector3d& axis, const KvGePoint3d& center = KvGePoint3d::kOrigin) {
  KvGeMatrix3d m;
  return m.setToRotation(angle, axis, center);
}

KvGeMatrix3d scaling(const KvGeScale3d& factors, const KvGePoint3d& center = KvGePoint3d::kOrigin) {
  KvGeMatrix3d m;
  return m.setToScaling(factors, center);
}

// Takes the axes just as given, neither of unit length nor at right angles by force, so the tables
// can build shears and slightly rounded scalings.
KvGeMatrix3d withAxes(const KvGeVector3d& x, const KvGeVector3d& y, const KvGeVector3d& z) {
  KvGeMatrix3d m;
  return m.setCoordSystem(KvGePoint3d::kOrigin, x, y, z);
}

TEST(KvGeMatrix3d, TellsUniformOrthogonalSingularAndScaleOfEachKindOfTransform) {
  KvGeMatrix3d perspective;
  // An entry in the bottom row makes the divisor depend on z, so the transform is no longer
  // affine. The determinant is still 1, which is why its row expects an inverse.
  perspective(3, 2) = 0.1;
  struct Case {
    const char* name;
    KvGeMatrix3d matrix;
    // True when the three axes are equally long and at right angles, and the bottom row is affine.
    // A mirror passes, as handedness does not count. The shear fails with three unit axes, because
    // (1, 0, 0) and (0.6, 0.8, 0) have the dot product 0.6.
    bool uniScaledOrtho;
    bool singular;
    // The rows expect the length of the longest axis: factors 1, 2 and 3 give 3, and flattening z
    // gives 1.
    double scale;
  } const cases[] = {
      {.name = "identity", .matrix = KvGeMatrix3d::kIdentity, .uniScaledOrtho = true, .singular = false, .scale = 1},
      {.name = "translation", .matrix = translation({3, -4, 5}), .uniScaledOrtho = true, .singular = false, .scale = 1},
      {.name = "rotation about a slanted axis off the origin",
       .matrix = rotation(kPi / 6, {1, 1, 1}, {2, 0, 1}),
       .uniScaledOrtho = true,
       .singular = false,
       .scale = 1},
      {.name = "uniform scaling about a centre",
       .matrix = scaling({2.5, 2.5, 2.5}, {1, 2, 3}),
       .uniScaledOrtho = true,
       .singular = false,
       .scale = 2.5},
      {.name = "rotation after a uniform scaling",
       .matrix = rotation(kPi / 3, KvGeVector3d::kZAxis) * scaling({0.5, 0.5, 0.5}),
       .uniScaledOrtho = true,
       .singular = false,
       .scale = 0.5},
      // Rounding in the axes of a large scaling stays within the tolerance
      // only when it is taken relative to the axes' lengths.
      {.name = "scaling by a million with rounding in its axes",
       .matrix = withAxes({1e6, 1e-8, 0}, {1e-8, 1e6, 0}, {0, 0, 1e6}),
       .uniScaledOrtho = true,
       .singular = false,
       .scale = 1e6},
      {.name = "non-uniform scaling",
       .matrix = scaling({1, 2, 3}),
       .uniScaledOrtho = false,
       .singular = false,
       .scale = 3},
      {.name = "shear keeping the axes' lengths",
       .matrix = withAxes({1, 0, 0}, {0.6, 0.8, 0}, {0, 0, 1}),
       .uniScaledOrtho = false,
       .singular = false,
       .scale = 1},
      {.name = "zero scaling", .matrix = scaling({0, 0, 0}), .uniScaledOrtho = false, .singular = true, .scale = 0},
      {.name = "flattening onto the XY plane",
       .matrix = scaling({1, 1, 0}),
       .uniScaledOrtho = false,
       .singular = true,
       .scale = 1},
      {.name = "mirror in the YZ plane",
       .matrix = scaling({-1, 1, 1}),
       .uniScaledOrtho = true,
       .singular = false,
       .scale = 1},
      {.name = "perspective bottom row", .matrix = perspective, .uniScaledOrtho = false, .singular = false, .scale = 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.matrix.isUniScaledOrtho(), c.uniScaledOrtho) << c.name;
    EXPECT_EQ(c.matrix.isSingular(), c.singular) << c.name;
    // The tolerance grows with scales above 1: a scale of 1e6 may be off by 1e-3, while a scale of
    // 0.5 keeps 1e-9.
    EXPECT_NEAR(c.matrix.scale(), c.scale, kTolerance * std::max(1.0, c.scale)) << c.name;
    KvGeMatrix3d inverse;
    // Ties the two methods together: the inverse has to succeed just where isSingular answers
    // false, for every row.
    EXPECT_EQ(c.matrix.inverse(inverse), !c.singular) << c.name << ": inverse agrees";
  }
}

TEST(KvGeMatrix3d, RefusesAMatrixWithANonFiniteEntryAsUniformOrthogonal) {
  KvGeMatrix3d broken;
  // Comparisons with NaN are false, so a check that looks for differences above a tolerance would
  // let this entry through. It has to be refused on purpose.
  broken(3, 0) = std::nan("");
  EXPECT_FALSE(broken.isUniScaledOrtho());
  // Resetting to the identity clears the NaN, so the infinity among the axes is the sole fault in
  // the second check.
  broken.setToIdentity()(0, 1) = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(broken.isUniScaledOrtho());
}

TEST(KvGeMatrix3d, IsSingularFollowsTheTolerance) {
  // The z axis keeps a length of 1e-11: small, but still invertible under the default tolerance,
  // and flat once the tolerance is raised to 1e-10.
  const KvGeMatrix3d nearlyFlat = scaling({1, 1, 1e-11});
  EXPECT_FALSE(nearlyFlat.isSingular());
  EXPECT_TRUE(nearlyFlat.isSingular(KvGeTol(1e-10, 1e-10)));
}

// A point moved first by the right-hand matrix, then by the left-hand one:
// (1, 0, 0) turned a quarter about z is (0, 1, 0), moved by (5, 0, 0) is
// (5, 1, 0); moved first it is (6, 0, 0), then turned (0, 6, 0).
TEST(KvGeMatrix3d, PostAndPreMultiplicationKeepTheirOrder) {
  const KvGeMatrix3d move = translation({5, 0, 0});
  const KvGeMatrix3d turn = rotation(kPi / 2, KvGeVector3d::kZAxis);
  struct Case {
    const char* name;
    // Both methods have this signature, so a pointer to member lets one loop run either of them.
    KvGeMatrix3d& (KvGeMatrix3d::*multiply)(const KvGeMatrix3d&);
    KvGePoint3d expected;
  } const cases[] = {
      {.name = "postMultBy: the turn acts first", .multiply = &KvGeMatrix3d::postMultBy, .expected = {5, 1, 0}},
      {.name = "preMultBy: the turn acts last", .multiply = &KvGeMatrix3d::preMultBy, .expected = {0, 6, 0}},
  };
  for (const Case& c : cases) {
    KvGeMatrix3d m = move;
    KvGeMatrix3d& answered = (m.*c.multiply)(turn);
    // The methods have to return the matrix they changed, not a copy, so that calls can be
    // chained.
    EXPECT_EQ(&answered, &m) << c.name;
    KvGePoint3d p(1, 0, 0);
    expectPoint(p.transformBy(m), c.expected, c.name);
  }
  KvGeMatrix3d squared = turn;
  // The argument is the matrix being written. A product that stored entries while still reading
  // them would go wrong here; the right answer is two quarter turns, which take (1, 0, 0) to (-1,
  // 0, 0).
  squared.postMultBy(squared);
  KvGePoint3d p(1, 0, 0);
  expectPoint(p.transformBy(squared), {-1, 0, 0}, "a matrix multiplied by itself");
}

// An origin with three axes that need be neither of unit length nor at right angles; a coordinate
// along an axis counts in lengths of that axis.
struct CoordSystem {
  KvGePoint3d origin;
  KvGeVector3d x, y, z;
};

TEST(KvGeMatrix3d, AlignsOneCoordinateSystemOntoAnother) {
  const KvGeVector3d kX = KvGeVector3d::kXAxis;
  const KvGeVector3d kY = KvGeVector3d::kYAxis;
  const KvGeVector3d kZ = KvGeVector3d::kZAxis;
  struct Case {
    const char* name;
    CoordSystem from, to;
    // Chosen so that its coordinates in the from system are easy to work out. In the pixel row
    // (49.5, 24.5) is half of each from axis, so it lands at 1 + 0.5 * 200 = 101 and 102 - 0.5 *
    // 100 = 52. In the tilted row (1, 4, 3) is one x axis plus one y axis away from the origin,
    // giving (1, 1, 0).
    KvGePoint3d probe;  // a world point inside the from system
    KvGePoint3d image;  // where it must land
  } const cases[] = {
      {.name = "the world onto a turned and moved system",
       .from = {KvGePoint3d::kOrigin, kX, kY, kZ},
       .to = {{1, 2, 3}, kY, -kX, kZ},
       .probe = {1, 0, 0},
       .image = {1, 3, 3}},
      {.name = "a picture's pixel frame onto its place, y turned over",
       .from = {{-0.5, -0.5, 0}, {100, 0, 0}, {0, 50, 0}, kZ},
       .to = {{1, 102, 0}, {200, 0, 0}, {0, -100, 0}, kZ},
       .probe = {49.5, 24.5, 0},
       .image = {101, 52, 0}},
      {.name = "a tilted, stretched system back onto the world",
       .from = {{1, 1, 1}, {0, 0, 2}, {0, 3, 0}, {-1, 0, 0}},
       .to = {KvGePoint3d::kOrigin, kX, kY, kZ},
       .probe = {1, 4, 3},
       .image = {1, 1, 0}},
  };
  for (const Case& c : cases) {
    KvGeMatrix3d m;
    KvGeMatrix3d& answered = m.setToAlignCoordSys(c.from.origin, c.from.x, c.from.y, c.from.z, c.to.origin, c.to.x,
                                                  c.to.y, c.to.z);
    EXPECT_EQ(&answered, &m) << c.name;
    KvGePoint3d origin = c.from.origin;
    expectPoint(origin.transformBy(m), c.to.origin, c.name);
    // Pointers to the members let one loop take the same axis from both systems.
    const KvGeVector3d CoordSystem::*axes[] = {&CoordSystem::x, &CoordSystem::y, &CoordSystem::z};
    for (const auto axis : axes) {
      // The origin and the three axis tips fix an affine map completely. The probe then checks a
      // point between them against numbers worked out by hand.
      KvGePoint3d tip = c.from.origin + c.from.*axis;
      expectPoint(tip.transformBy(m), c.to.origin + c.to.*axis, c.name);
    }
    KvGePoint3d probe = c.probe;
    expectPoint(probe.transformBy(m), c.image, c.name);
  }
}

TEST(KvGeMatrix3d, AlignmentFromAxesThatSpanNoSpaceIsTheIdentity) {
  // Starts as a translation, so the identity at the end shows that the matrix was reset and not
  // merely left alone.
  KvGeMatrix3d m = translation({4, 5, 6});
  // The second from axis is twice the first, so the from system has no inverse and no map exists.
  m.setToAlignCoordSys(KvGePoint3d(1, 1, 1), KvGeVector3d(1, 0, 0), KvGeVector3d(2, 0, 0), KvGeVector3d::kZAxis,
                       KvGePoint3d(9, 9, 9), KvGeVector3d::kXAxis, KvGeVector3d::kYAxis, KvGeVector3d::kZAxis);
  // Rules out infinities and NaN, which dividing by a zero determinant would leave behind.
  EXPECT_TRUE(m.isFinite());
  EXPECT_TRUE(m.isEqualTo(KvGeMatrix3d::kIdentity));
}

KvGeMatrix2d translation2d(const KvGeVector2d& offset) {
  KvGeMatrix2d m;
  return m.setToTranslation(offset);
}

// Takes one factor for both axes, unlike the 3D builder above, which takes one per axis.
KvGeMatrix2d scaling2d(double factor, const KvGePoint2d& center = KvGePoint2d::kOrigin) {
  KvGeMatrix2d m;
  return m.setToScaling(factor, center);
}

KvGeMatrix2d rotation2d(double angle, const KvGePoint2d& center = KvGePoint2d::kOrigin) {
  KvGeMatrix2d m;
  return m.setToRotation(angle, center);
}

TEST(KvGeMatrix2d, MovesPointsByEachKindOfTransformAndComposesRightToLeft) {
  // Setting a translation has to replace the whole matrix. If the scaling by 3 stayed, (1, 0)
  // would land on (4, 2) and not on (2, 2).
  KvGeMatrix2d reset = scaling2d(3);
  reset.setToTranslation({1, 2});
  struct Case {
    // The last two rows multiply the same matrices in both orders. Rotation first takes (1, 0) to
    // (0, 1) and then to (10, 1); translation first takes it to (11, 0) and then to (0, 11).
    const char* name;
    KvGeMatrix2d matrix;
    KvGePoint2d point, image;
  } const cases[] = {
      {.name = "the default is the identity", .matrix = KvGeMatrix2d(), .point = {3, -4}, .image = {3, -4}},
      {.name = "the identity constant", .matrix = KvGeMatrix2d::kIdentity, .point = {-2, 5}, .image = {-2, 5}},
      {.name = "translation", .matrix = translation2d({3, -4}), .point = {1, 1}, .image = {4, -3}},
      {.name = "scaling about the origin", .matrix = scaling2d(0.5), .point = {4, -2}, .image = {2, -1}},
      {.name = "scaling about a centre", .matrix = scaling2d(2, {1, 1}), .point = {2, 3}, .image = {3, 5}},
      {.name = "the centre of a scaling stays", .matrix = scaling2d(7, {1, 1}), .point = {1, 1}, .image = {1, 1}},
      {.name = "rotation about the origin", .matrix = rotation2d(kPi), .point = {1, 2}, .image = {-1, -2}},
      {.name = "quarter turn about a centre, counter-clockwise",
       .matrix = rotation2d(kPi / 2, {1, 1}),
       .point = {2, 1},
       .image = {1, 2}},
      {.name = "setting a translation forgets the scaling before", .matrix = reset, .point = {1, 0}, .image = {2, 2}},
      {.name = "translation times rotation: the rotation acts first",
       .matrix = translation2d({10, 0}) * rotation2d(kPi / 2),
       .point = {1, 0},
       .image = {10, 1}},
      {.name = "rotation times translation: the translation acts first",
       .matrix = rotation2d(kPi / 2) * translation2d({10, 0}),
       .point = {1, 0},
       .image = {0, 11}},
  };
  for (const Case& c : cases) {
    const KvGePoint2d image = c.matrix.transform(c.point);
    EXPECT_NEAR(image.x, c.image.x, kTolerance) << c.name;
    EXPECT_NEAR(image.y, c.image.y, kTolerance) << c.name;
    EXPECT_NEAR(c.matrix.entry[2][0], 0.0, kTolerance) << c.name << ": affine bottom row";
    EXPECT_NEAR(c.matrix.entry[2][1], 0.0, kTolerance) << c.name << ": affine bottom row";
    EXPECT_NEAR(c.matrix.entry[2][2], 1.0, kTolerance) << c.name << ": affine bottom row";
  }
}

TEST(KvGeMatrix2d, AligningFramesTakesEachFromPointOntoItsToPoint) {
  // A 40 x 20 pixel grid from (-0.5, -0.5) onto a 100 x 50 rectangle whose
  // rows run down from (10, 60): the pixel map of a picture.
  KvGeMatrix2d aligned;
  // Whole coordinates are the centres of pixels, so the grid begins half a pixel before 0. The
  // point (19.5, 9.5) is 20 / 40 and 10 / 20 of the way along, which gives 10 + 0.5 * 100 = 60 and
  // 60 - 0.5 * 50 = 35.
  aligned.setToAlignCoordSys({-0.5, -0.5}, {40, 0}, {0, 20}, {10, 60}, {100, 0}, {0, -50});
  struct Case {
    KvGePoint2d from, to;
  } const cases[] = {{{-0.5, -0.5}, {10, 60}}, {{39.5, -0.5}, {110, 60}}, {{-0.5, 19.5}, {10, 10}},
                     {{19.5, 9.5}, {60, 35}}};
  for (const Case& c : cases) {
    const KvGePoint2d image = aligned.transform(c.from);
    EXPECT_NEAR(image.x, c.to.x, kTolerance);
    EXPECT_NEAR(image.y, c.to.y, kTolerance);
  }
  // From-axes along one line span no area: no map, the identity.
  KvGeMatrix2d flat = translation2d({5, 5});
  // The determinant of the from axes is 1 * 2 - 1 * 2 = 0. The translation by (5, 5) set before
  // has to go as well, so (7, -2) stays in place.
  flat.setToAlignCoordSys({0, 0}, {1, 1}, {2, 2}, {3, 3}, {1, 0}, {0, 1});
  EXPECT_NEAR(flat.transform({7, -2}).x, 7, kTolerance);
  EXPECT_NEAR(flat.transform({7, -2}).y, -2, kTolerance);
}

// The expected axes and the image of (3, -4, 5) were computed by ezdxf's
// OCS class, an outside reader of drawing files.
TEST(KvGeObjectToWorld, FollowsTheArbitraryAxisRuleOfDrawingFiles) {
  struct Case {
    const char* name;
    // Need not have unit length: the rows include (1, 2, 3) and (0, -2, 0).
    KvGeVector3d normal;
    // The x axis is the cross product of a world axis with the normal. World y serves when the
    // unit normal's x and y are both below 1/64 = 0.015625, otherwise world z. A normal of (0.02,
    // 0, 1) has x of about 0.019996, so z serves and gives (0, 1, 0); (0.01, -0.005, 1) is under
    // the limit and gets an x axis close to the world's.
    KvGeVector3d xAxis, yAxis, zAxis;
    KvGePoint3d image;
  } const cases[] = {
      {"world z", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, -4, 5}},
      {"mirrored", {0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-3, -4, -5}},
      {"oblique",
       {1, 2, 3},
       {-0.8944271909999159, 0.4472135954999579, 0.0},
       {-0.3585685828003181, -0.7171371656006362, 0.5976143046671968},
       {0.2672612419124244, 0.5345224838248488, 0.8017837257372732},
       {0.08729896776364665, 6.882801868026663, 1.6184614100175785}},
      {"within 1/64 of z takes the world y axis",
       {0.01, -0.005, 1},
       {0.9999500037496876, 0.0, -0.009999500037496875},
       {4.9994375636646255e-05, 0.9999875014841983, 0.004999437563664625},
       {0.009999375058587648, -0.004999687529293824, 0.9999375058587648},
       {3.049646909039454, -4.024948443583263, 4.949691278926675}},
      {"just beyond 1/64 takes the world z axis",
       {0.02, 0, 1},
       {0, 1, 0},
       {-0.9998000599800071, 0.0, 0.01999600119960014},
       {0.01999600119960014, 0.0, 0.9998000599800071},
       {4.099180245918029, 3.0, 4.919016295101635}},
      {"world x", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {5, 3, -4}},
      {"unnormalised minus y", {0, -2, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {3, -5, -4}},
  };
  for (const Case& c : cases) {
    const KvGeMatrix3d m = kvgeObjectToWorld(c.normal);
    // Fresh copies for each row, because transformBy overwrites them with the object's axes.
    KvGeVector3d x = KvGeVector3d::kXAxis;
    KvGeVector3d y = KvGeVector3d::kYAxis;
    KvGeVector3d z = KvGeVector3d::kZAxis;
    expectVector(x.transformBy(m), c.xAxis, c.name);
    expectVector(y.transformBy(m), c.yAxis, c.name);
    expectVector(z.transformBy(m), c.zAxis, c.name);
    // Its image is 3 times the x axis, minus 4 times the y axis, plus 5 times the z axis: (-3, -4,
    // -5) in the mirrored row.
    KvGePoint3d p(3, -4, 5);
    expectPoint(p.transformBy(m), c.image, c.name);
  }
}

TEST(KvGeObjectToWorld, LeavesWorldPointsUntouchedForTheWorldZAxisAndAZeroNormal) {
  // A normal of any length along +z keeps the world axes, and a zero normal, which has no
  // direction, is treated the same way.
  for (const KvGeVector3d& normal : {KvGeVector3d::kZAxis, KvGeVector3d(0, 0, 7), KvGeVector3d()}) {
    const KvGeMatrix3d m = kvgeObjectToWorld(normal);
    KvGePoint3d p(0.1, -123.456, 1e7);
    p.transformBy(m);
    // Compared exactly, without a tolerance: 0.1 and 1e7 would show any rounding, so the matrix
    // has to be the identity to the last bit.
    EXPECT_EQ(p.x, 0.1);
    EXPECT_EQ(p.y, -123.456);
    EXPECT_EQ(p.z, 1e7);
  }
}

TEST(KvDbExtents, GrowFromEmptyAndIgnoreEmptyExtents) {
  KvDbExtents extents;
  EXPECT_FALSE(extents.isValid());
  // Adding nothing to nothing must stay empty; the corners an empty box happens to hold must not
  // count as points.
  extents.addExt(KvDbExtents());
  EXPECT_FALSE(extents.isValid());
  extents.addPoint(KvGePoint3d(1, 5, -2));
  EXPECT_TRUE(extents.isValid());
  // Each axis grows by itself, so the corners need not be points that were added: the lowest x
  // here comes from this point and the lowest y from the other extents.
  extents.addPoint(KvGePoint3d(-3, 7, 0));
  KvDbExtents other;
  other.addPoint(KvGePoint3d(0, 0, 9));
  extents.addExt(other);
  expectPoint(extents.minPoint(), {-3, 0, -2}, "min");
  expectPoint(extents.maxPoint(), {1, 7, 9}, "max");
}

}  // namespace

TEST(KvGeMatrix2d, InvertsAnAffineTransformAndRefusesASingularOne) {
  KvGeMatrix2d turn;
  turn.setToRotation(0.7, KvGePoint2d(3, -2));
  KvGeMatrix2d scale;
  scale.setToScaling(2.5, KvGePoint2d(1, 1));
  // The scaling acts first, about a centre of its own, so the inverse has to undo two different
  // centres in the reverse order.
  const KvGeMatrix2d transform = turn * scale;
  KvGeMatrix2d inverse;
  ASSERT_TRUE(transform.inverse(inverse));
  for (const KvGePoint2d& point : {KvGePoint2d(0, 0), KvGePoint2d(4, -7), KvGePoint2d(-1.5, 9)}) {
    // Going there and back must return the start, which needs no expected matrix worked out by
    // hand.
    const KvGePoint2d back = inverse.transform(transform.transform(point));
    EXPECT_NEAR(back.x, point.x, 1e-12);
    EXPECT_NEAR(back.y, point.y, 1e-12);
  }
  KvGeMatrix2d flat;
  flat.entry[1][0] = 2.0;  // y = 2x: both rows point one way
  flat.entry[1][1] = 0.0;
  flat.entry[0][1] = 0.0;
  flat.entry[0][0] = 1.0;
  KvGeMatrix2d untouched;
  // A known translation in the result shows afterwards that the failed inverse wrote nothing to
  // it. This differs from setToAlignCoordSys, which falls back to the identity.
  untouched.setToTranslation(KvGeVector2d(5, 5));
  EXPECT_TRUE(flat.isSingular());
  EXPECT_FALSE(flat.inverse(untouched));
  EXPECT_DOUBLE_EQ(untouched.entry[0][2], 5.0) << "the result is left as it was";
  // The default matrix is the identity, so it has an inverse.
  EXPECT_FALSE(KvGeMatrix2d().isSingular());
}
