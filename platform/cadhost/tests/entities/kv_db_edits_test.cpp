/*
 * Exercises line and outline geometry of a drawing database through its public calls and compares
 * the points and status codes that come back. Snap and crossing checks run tables of cases or
 * single lines built on the stack, with no database behind them. The id swap checks need objects
 * that live in a database, so a fixture supplies one and opens the objects by id. The last test
 * follows extended data through a transform. Counts and statuses are asserted before points are
 * indexed, so a failed call ends its test instead of reading an empty array.
 */
#include <gtest/gtest.h>

#include <string>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_share.h"
#include "cadhost/kv_db_symtab.h"
#include "support/kv_db_test_support.h"

namespace {

using kvdbtest::Opened;

// Non-fatal checks, so one wrong coordinate still lets the other two be reported. Pass the case
// name as what when calling from a table loop, or a failure can't be traced to its row.
void expectPoint(const KvGePoint3d& actual, const KvGePoint3d& expected, const std::string& what = {}) {
  EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
  EXPECT_NEAR(actual.z, expected.z, 1e-9) << what;
}

// A view looking down the world Y axis: eye x is world x, eye y world z.
KvGeMatrix3d viewAlongY() {
  KvGeMatrix3d view;
  // The axes are right-handed, since X cross Z is -Y. This matrix takes eye to world, while the
  // cases need world to eye, hence the inverse below.
  view.setCoordSystem(KvGePoint3d::kOrigin, KvGeVector3d::kXAxis, KvGeVector3d::kZAxis, -KvGeVector3d::kYAxis);
  KvGeMatrix3d worldToEye;
  // Has to be an EXPECT: gtest's fatal ASSERT works only in functions that return void.
  EXPECT_TRUE(view.inverse(worldToEye));
  return worldToEye;
}

// One row of the snap table. The pick is in world coordinates and matters for the nearest rows;
// the last point is the same for all rows and sits in the loop.
struct SnapCase {
  const char* name;
  KvDb::OsnapMode mode;
  KvGePoint3d pick;
  KvGeMatrix3d view;
  KvGePoint3d expected;
};

// Perpendicular is a true foot in space: (8,5,0) projects onto direction (1,0,1) at (8+0)/2 = 4.
// Nearest is measured in the view instead: from above, pick (3,7) gives x = 3, where the closest
// point in space would be at 1.5. Along y the line appears as (t,t) and the pick as (6,0), so t =
// 3. A pick past the end, x = 25, stops at the end point.
TEST(LineSnaps, GiveThePointOfTheMode) {
  // From (0,0,0) to (10,0,10): seen from above it runs along x.
  const SnapCase cases[] = {
      {.name = "midpoint", .mode = KvDb::kOsModeMid, .pick = {}, .view = {}, .expected = {5, 0, 5}},
      {.name = "perpendicular from the last point",
       .mode = KvDb::kOsModePerp,
       .pick = {},
       .view = {},
       .expected = {4, 0, 4}},
      {.name = "nearest from above", .mode = KvDb::kOsModeNear, .pick = {3, 7, 0}, .view = {}, .expected = {3, 0, 3}},
      {.name = "nearest seen along y",
       .mode = KvDb::kOsModeNear,
       .pick = {6, -50, 0},
       .view = viewAlongY(),
       .expected = {3, 0, 3}},
      {.name = "nearest beyond the end", .mode = KvDb::kOsModeNear, .pick = {25, 1, 0}, .view = {}, .expected = {10, 0, 10}},
  };
  KvDbLine line({0, 0, 0}, {10, 0, 10});
  for (const SnapCase& c : cases) {
    KvGePoint3dArray points;
    KvDbIntArray ids;
    ASSERT_EQ(line.getOsnapPoints(c.mode, 0, c.pick, {8, 5, 0}, c.view, points, ids), Kv::eOk) << c.name;
    ASSERT_EQ(points.length(), 1) << c.name;
    expectPoint(points[0], c.expected, c.name);
  }
}

// Pick, last point and view are left empty because the ends don't depend on them. The start comes
// first.
TEST(LineSnaps, EndModeGivesBothEnds) {
  KvDbLine line({1, 2, 3}, {4, 5, 6});
  KvGePoint3dArray points;
  KvDbIntArray ids;
  ASSERT_EQ(line.getOsnapPoints(KvDb::kOsModeEnd, 0, {}, {}, {}, points, ids), Kv::eOk);
  ASSERT_EQ(points.length(), 2);
  expectPoint(points[0], {1, 2, 3});
  expectPoint(points[1], {4, 5, 6});
}

// One row of the crossing table; expected is compared only when count is 1.
struct CrossingCase {
  const char* name;
  KvGePoint3d otherStart;
  KvGePoint3d otherEnd;
  KvDb::Intersect type;
  int count;
  KvGePoint3d expected;
};

TEST(LineCrossings, HonourWhichOperandIsExtended) {
  // This line runs from (0,0) to (10,0); the others cross its line at x = 15
  // (beyond its end) or at x = 5, from a start above it.
  const CrossingCase cases[] = {
      {.name = "crossing inside both", .otherStart = {5, -1, 0}, .otherEnd = {5, 1, 0}, .type = KvDb::kOnBothOperands,
       .count = 1, .expected = {5, 0, 0}},
      {.name = "beyond this line's end", .otherStart = {15, -1, 0}, .otherEnd = {15, 1, 0},
       .type = KvDb::kOnBothOperands, .count = 0, .expected = {}},
      {.name = "beyond this line's end, this extended", .otherStart = {15, -1, 0}, .otherEnd = {15, 1, 0},
       .type = KvDb::kExtendThis, .count = 1, .expected = {15, 0, 0}},
      {.name = "short of the other line", .otherStart = {5, 2, 0}, .otherEnd = {5, 1, 0},
       .type = KvDb::kExtendThis, .count = 0, .expected = {}},
      {.name = "short of the other line, it extended", .otherStart = {5, 2, 0}, .otherEnd = {5, 1, 0},
       .type = KvDb::kExtendArg, .count = 1, .expected = {5, 0, 0}},
      {.name = "beyond both, both extended", .otherStart = {15, 2, 0}, .otherEnd = {15, 1, 0},
       .type = KvDb::kExtendBoth, .count = 1, .expected = {15, 0, 0}},
      {.name = "at the end point", .otherStart = {10, -1, 0}, .otherEnd = {10, 1, 0}, .type = KvDb::kOnBothOperands,
       .count = 1, .expected = {10, 0, 0}},
      {.name = "parallel", .otherStart = {0, 1, 0}, .otherEnd = {10, 1, 0}, .type = KvDb::kExtendBoth, .count = 0,
       .expected = {}},
      {.name = "passing above", .otherStart = {5, -1, 1}, .otherEnd = {5, 1, 1}, .type = KvDb::kExtendBoth,
       .count = 0, .expected = {}},
  };
  const KvDbLine line({0, 0, 0}, {10, 0, 0});
  for (const CrossingCase& c : cases) {
    const KvDbLine other(c.otherStart, c.otherEnd);
    KvGePoint3dArray points;
    // Finding no crossing is still eOk, even for parallel lines, so callers must look at the
    // count.
    ASSERT_EQ(line.intersectWith(&other, c.type, points), Kv::eOk) << c.name;
    ASSERT_EQ(points.length(), c.count) << c.name;
    if (c.count == 1) expectPoint(points[0], c.expected, c.name);
  }
}

// The lines are 3 apart in z and have no common point in space. Along the plane's normal they
// cross at (5,0), and the point returned has z = 0, not the other line's 3.
TEST(LineCrossings, ProjectedOntoAPlaneMeetLinesThatPassEachOther) {
  const KvDbLine line({0, 0, 0}, {10, 0, 0});
  const KvDbLine above({5, -1, 3}, {5, 1, 3});
  KvGePoint3dArray points;
  ASSERT_EQ(line.intersectWith(&above, KvDb::kOnBothOperands, points), Kv::eOk);
  EXPECT_EQ(points.length(), 0);
  ASSERT_EQ(line.intersectWith(&above, KvDb::kOnBothOperands, KvGePlane(), points), Kv::eOk);
  ASSERT_EQ(points.length(), 1);
  expectPoint(points[0], {5, 0, 0});
}

TEST(LineCrossings, NoEntityIsRefused) {
  const KvDbLine line({0, 0, 0}, {10, 0, 0});
  KvGePoint3dArray points;
  EXPECT_EQ(line.intersectWith(nullptr, KvDb::kOnBothOperands, points), Kv::eNullPtr);
}

// A closed outline: the first point is repeated at the end to give the fourth edge. Edges run
// left, top, right, bottom, an order the marker test relies on.
KvGePoint3dArray square() {
  KvGePoint3dArray outline;
  for (const KvGePoint3d& p : {KvGePoint3d(0, 0, 0), KvGePoint3d(0, 10, 0), KvGePoint3d(10, 10, 0),
                               KvGePoint3d(10, 0, 0), KvGePoint3d(0, 0, 0)}) {
    outline.append(p);
  }
  return outline;
}

TEST(OutlineCrossings, AreFoundOnEveryEdgeAndACornerOnce) {
  const KvDbLine across({-5, 5, 0}, {15, 5, 0});
  KvGePoint3dArray points;
  ASSERT_EQ(ShareDB::intersectWith(square(), KvGePlane(), &across, KvDb::kOnBothOperands, nullptr, points), Kv::eOk);
  ASSERT_EQ(points.length(), 2);
  expectPoint(points[0], {0, 5, 0});
  expectPoint(points[1], {10, 5, 0});

  // Through the corner (10, 10), where two edges meet.
  const KvDbLine diagonal({-5, -5, 0}, {20, 20, 0});
  KvGePoint3dArray corners;
  ASSERT_EQ(ShareDB::intersectWith(square(), KvGePlane(), &diagonal, KvDb::kOnBothOperands, nullptr, corners),
            Kv::eOk);
  // Each corner lies on two edges, so four edge hits must come down to two points.
  ASSERT_EQ(corners.length(), 2);
  expectPoint(corners[0], {0, 0, 0});
  expectPoint(corners[1], {10, 10, 0});
}

TEST(OutlineCrossings, ExtendTheArgumentOnlyAndTakeOneEdgeByMarker) {
  const KvDbLine inside({2, 5, 0}, {8, 5, 0});
  KvGePoint3dArray points;
  // The line spans x = 2 to 8 and misses the edges at 0 and 10. Extending the outline, which is
  // "this" here, adds nothing; extending the argument reaches both.
  ASSERT_EQ(ShareDB::intersectWith(square(), KvGePlane(), &inside, KvDb::kExtendThis, nullptr, points), Kv::eOk);
  EXPECT_EQ(points.length(), 0);
  ASSERT_EQ(ShareDB::intersectWith(square(), KvGePlane(), &inside, KvDb::kExtendArg, nullptr, points), Kv::eOk);
  EXPECT_EQ(points.length(), 2);
  KvGePoint3dArray third;
  // Markers count edges from 1, so 3 is the right edge, x = 10, and the hit at x = 0 is left out.
  ASSERT_EQ(ShareDB::intersectWith(square(), KvGePlane(), &inside, KvDb::kExtendBoth, nullptr, third, 3), Kv::eOk);
  ASSERT_EQ(third.length(), 1);
  expectPoint(third[0], {10, 5, 0});
}

// gtest builds a new fixture for each test, so ids and objects are not shared between tests.
class SwapIds : public ::testing::Test {
 protected:
  KvDbObjectId add(KvDbEntity* entity) {
    Opened<KvDbBlockTableRecord> model(database_.modelSpaceId(), KvDb::kForWrite);
    KvDbObjectId id;
    EXPECT_EQ(model->appendKvDbEntity(id, entity), Kv::eOk);
    // Closed so that the tests can open it again by id; an object left open would make swapIdWith
    // refuse.
    entity->close();
    return id;
  }
  KvDbDatabase database_;
};

// Handles stay with the ids while the objects trade places: the line ending at x = 1 answers to
// second, and first now opens the one ending at x = 2.
TEST_F(SwapIds, EachObjectLivesOnUnderTheOthersId) {
  const KvDbObjectId first = add(new KvDbLine({0, 0, 0}, {1, 0, 0}));
  const KvDbObjectId second = add(new KvDbLine({0, 0, 0}, {2, 0, 0}));
  const KvDbHandle firstHandle = first.handle();
  {
    Opened<KvDbLine> line(first, KvDb::kForWrite);
    ASSERT_EQ(line->swapIdWith(second), Kv::eOk);
    EXPECT_EQ(line->objectId(), second);
    EXPECT_EQ(line->endPoint().x, 1.0);
  }
  EXPECT_EQ(first.handle(), firstHandle);
  Opened<KvDbLine> underFirst(first, KvDb::kForRead);
  ASSERT_EQ(underFirst.status(), Kv::eOk);
  EXPECT_EQ(underFirst->endPoint().x, 2.0);
  EXPECT_EQ(underFirst->ownerId(), database_.modelSpaceId());
}

// The other object must not be open, even for read. A refused swap leaves the line under its old
// id.
TEST_F(SwapIds, RefusesAnOpenOtherAndItself) {
  const KvDbObjectId first = add(new KvDbLine({0, 0, 0}, {1, 0, 0}));
  const KvDbObjectId second = add(new KvDbLine({0, 0, 0}, {2, 0, 0}));
  Opened<KvDbLine> other(second, KvDb::kForRead);
  Opened<KvDbLine> line(first, KvDb::kForWrite);
  EXPECT_EQ(line->swapIdWith(second), Kv::eWasOpenForRead);
  EXPECT_EQ(line->swapIdWith(first), Kv::eInvalidInput);
  EXPECT_EQ(line->objectId(), first);
}

TEST(ExtendedData, MovesWithTheEntity) {
  KvDbLine line({0, 0, 0}, {1, 0, 0});
  KvResBuf point;
  point.restype = 1011;
  point.point = {1, 0, 0};
  KvResBuf distance;
  distance.restype = 1041;
  distance.real = 2.0;
  KvResBuf name;
  name.restype = 1000;
  name.text = KvString(u"kept");
  line.setXData({point, distance, name});
  KvGeMatrix3d move;
  move.setToScaling(3.0);
  // Premultiplying puts the move after the scaling: (1,0,0) becomes (3,0,0), then (3,5,0). The
  // reverse order would give (3,15,0).
  move.preMultBy(KvGeMatrix3d().setToTranslation({0, 5, 0}));
  ASSERT_EQ(line.xDataTransformBy(move), Kv::eOk);
  ASSERT_EQ(line.xData().size(), 3u);
  expectPoint(line.xData()[0].point, {3, 5, 0});
  // A distance takes the scale factor alone, 2 * 3 = 6, and ignores the move; text passes through
  // unchanged.
  EXPECT_DOUBLE_EQ(line.xData()[1].real, 6.0);
  EXPECT_EQ(line.xData()[2].text, KvString(u"kept"));
}

}  // namespace
