// The wipeout's boundary geometry: fitting points into the unit picture,
// the crossing test and the affine inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "clip_points.h"
#include "imgenabler/kv_db_wipeout.h"

namespace {

using Points2 = imgenabler_test::Points;

// z is 7 throughout: the expected answers below depend on x and y alone.
KvGePoint3dArray array3(const Points2& points) {
  KvGePoint3dArray array;
  for (const KvGePoint2d& point : points) array.append(KvGePoint3d(point.x, point.y, 7.0));
  return array;
}

// The fields from status on are expectations. A refused row leaves size, fittedOrigin and fitted
// at their defaults, since the test then compares with the row's own points and origin.
struct FitCase {
  const char* name;
  Points2 points;
  KvGePoint2d origin = {0, 0};
  bool flip = false;
  Kv::ErrorStatus status = Kv::eOk;
  double size = 0.0;
  KvGePoint2d fittedOrigin = {0, 0};
  Points2 fitted = {};
};

// The low corner is the smallest of the points and the given origin, the high corner the largest
// of the points and (0, 0), and size is the larger side between them. A point maps to (p - low) /
// size - 0.5, and a flip negates y. OriginBelowThePoints has low (-2, -1), high (2, 1) and size 4,
// so (0, 0) becomes (2 / 4 - 0.5, 1 / 4 - 0.5) = (0, -0.25). NoHeight keeps its points on y = 0,
// because at y = 1 the origin would give them a height of 1.
const FitCase kFitCases[] = {
    {.name = "Square",
     .points = {{0, 0}, {2, 0}, {2, 1}, {0, 1}},
     .size = 2.0,
     .fittedOrigin = {0, 0},
     .fitted = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0}, {-0.5, 0}}},
    {.name = "FlippedSquare",
     .points = {{0, 0}, {2, 0}, {2, 1}, {0, 1}},
     .flip = true,
     .size = 2.0,
     .fittedOrigin = {0, 0},
     .fitted = {{-0.5, 0.5}, {0.5, 0.5}, {0.5, 0}, {-0.5, 0}}},
    // The given origin widens the low corner though no point lies there.
    {.name = "OriginBelowThePoints",
     .points = {{0, 0}, {2, 1}},
     .origin = {-2, -1},
     .size = 4.0,
     .fittedOrigin = {-2, -1},
     .fitted = {{0, -0.25}, {0.5, 0}}},
    // The high corner starts at (0, 0), not at the first point.
    {.name = "PointsBelowZero",
     .points = {{-3, -2}, {-1, -1}},
     .size = 3.0,
     .fittedOrigin = {-3, -2},
     .fitted = {{-0.5, -0.5}, {2.0 / 3 - 0.5, 1.0 / 3 - 0.5}}},
    {.name = "NoHeight", .points = {{1, 0}, {3, 0}}, .status = Kv::eInvalidInput},
    {.name = "NoWidth", .points = {{0, 1}, {0, 3}}, .status = Kv::eInvalidInput},
    {.name = "NotANumber", .points = {{0, 0}, {1, std::numeric_limits<double>::quiet_NaN()}, {2, 2}},
     .status = Kv::eInvalidInput},
};

TEST(WipeoutFitPointsToImage, MapsTheExtentIntoTheUnitPictureOrRefusesAndKeepsEverything) {
  for (const FitCase& row : kFitCases) {
    SCOPED_TRACE(row.name);
    KvGePoint2dArray points = imgenabler_test::array(row.points);
    KvGePoint2d origin = row.origin;
    // Points, origin and size are all overwritten on success; the -1 shows whether a refusal
    // touched size.
    double size = -1.0;
    ASSERT_EQ(KvDbWipeout::fitPointsToImage(points, origin, size, row.flip), row.status);
    if (row.status != Kv::eOk) {
      EXPECT_EQ(size, -1.0);
      EXPECT_EQ(origin.x, row.origin.x);
      EXPECT_EQ(origin.y, row.origin.y);
      ASSERT_EQ(points.length(), static_cast<int>(row.points.size()));
      for (int i = 0; i < points.length(); ++i) {
        EXPECT_EQ(points[i].x, row.points[i].x);
        // NaN is unequal to itself, so that one coordinate cannot be compared.
        if (!std::isnan(row.points[i].y)) {
          EXPECT_EQ(points[i].y, row.points[i].y);
        }
      }
      continue;
    }
    EXPECT_DOUBLE_EQ(size, row.size);
    EXPECT_DOUBLE_EQ(origin.x, row.fittedOrigin.x);
    EXPECT_DOUBLE_EQ(origin.y, row.fittedOrigin.y);
    ASSERT_EQ(points.length(), static_cast<int>(row.fitted.size()));
    for (int i = 0; i < points.length(); ++i) {
      EXPECT_NEAR(points[i].x, row.fitted[i].x, 1e-12) << i;
      EXPECT_NEAR(points[i].y, row.fitted[i].y, 1e-12) << i;
    }
  }
}

struct CrossingCase {
  const char* name;
  Points2 points;
  bool crossing;
};

// BowTie's diagonals meet at (1, 1), inside both edges. In FirstAndLastEdgesCross the edge from
// (4, 1) to (1, -1) cuts the first one at (2.5, 0); that list is not closed, so a repeated first
// point is no precondition. Repeated points make edges of no length, which neither hide a crossing
// nor count as one.
const CrossingCase kCrossingCases[] = {
    {.name = "BowTie", .points = {{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}}, .crossing = true},
    {.name = "Square", .points = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}, .crossing = false},
    // An edge ending on another edge's middle meets it at an end.
    {.name = "EndOnAnotherEdge", .points = {{0, 0}, {4, 0}, {4, 2}, {2, 0}}, .crossing = false},
    {.name = "BowTieWithRepeatedPoints",
     .points = {{0, 0}, {0, 0}, {2, 2}, {2, 2}, {2, 0}, {0, 2}, {0, 0}},
     .crossing = true},
    {.name = "SquareWithRepeatedPoints", .points = {{0, 0}, {2, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}, {0, 0}},
     .crossing = false},
    {.name = "FirstAndLastEdgesCross", .points = {{0, 0}, {4, 0}, {4, 1}, {1, -1}}, .crossing = true},
    {.name = "ParallelOverlap", .points = {{0, 0}, {4, 0}, {1, 0}}, .crossing = false},
    {.name = "OnePoint", .points = {{1, 1}}, .crossing = false},
    {.name = "None", .points = {}, .crossing = false},
};

TEST(WipeoutSelfIntersection, CountsOnlyCrossingsAwayFromTheEnds) {
  for (const CrossingCase& row : kCrossingCases) {
    EXPECT_EQ(KvDbWipeout::IsSelfIntersecting(array3(row.points)), row.crossing) << row.name;
  }
}

// The rows are (a b c) and (d e f), with the shift in c and f; the third row stays as the
// constructor leaves it.
KvGeMatrix2d affine(double a, double b, double c, double d, double e, double f) {
  KvGeMatrix2d m;
  m.entry[0][0] = a;
  m.entry[0][1] = b;
  m.entry[0][2] = c;
  m.entry[1][0] = d;
  m.entry[1][1] = e;
  m.entry[1][2] = f;
  return m;
}

TEST(WipeoutMatrixInverse, UndoesAnAffineMatrix) {
  // A scaling, a quarter turn and a general matrix with determinant 1 * 5 - 2 * 4 = -3, each with
  // a shift.
  const KvGeMatrix2d matrices[] = {affine(2, 0, 5, 0, 3, -1), affine(0, -1, 4, 1, 0, 2), affine(1, 2, 3, 4, 5, 6)};
  for (const KvGeMatrix2d& matrix : matrices) {
    KvGeMatrix2d inverse;
    ASSERT_TRUE(KvDbWipeout::fastMatrixInvert(matrix, inverse));
    const KvGeMatrix2d product = matrix * inverse;
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 3; ++column) {
        // The third column expects 0 in both rows, so the shifts must cancel too.
        EXPECT_NEAR(product.entry[row][column], row == column ? 1.0 : 0.0, 1e-12) << row << "," << column;
      }
    }
  }
}

TEST(WipeoutMatrixInverse, RefusesAMatrixWithoutOneAndLeavesTheResult) {
  // The determinants are 1 * 4 - 2 * 2 = 0, then 0, then infinite: a test for zero alone would let
  // the last one through.
  const KvGeMatrix2d singular[] = {affine(1, 2, 3, 2, 4, 6), affine(0, 0, 1, 0, 0, 1),
                                   affine(std::numeric_limits<double>::infinity(), 0, 0, 0, 1, 0)};
  for (const KvGeMatrix2d& matrix : singular) {
    // The nines stand for the caller's old result, which a refusal must leave in place.
    KvGeMatrix2d inverse = affine(9, 9, 9, 9, 9, 9);
    EXPECT_FALSE(KvDbWipeout::fastMatrixInvert(matrix, inverse));
    EXPECT_EQ(inverse.entry[0][0], 9.0);
    EXPECT_EQ(inverse.entry[1][2], 9.0);
  }
}

}  // namespace
