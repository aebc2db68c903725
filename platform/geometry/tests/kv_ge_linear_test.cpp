// Straight curves and bounding blocks.
#include "geometry/kv_ge_linear.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>

namespace {

TEST(LinearEntities, KindsIntervalsAndParameters) {
  // The direction has length 2, not 1, so a parameter taken as a plain length would fail the round
  // trip below. The point (5, 3, 7) has parameter 6 / 4 = 1.5 on the line and the ray, and 12 / 16
  // = 0.75 on the segment; all three evaluate to (1, 3, 0).
  const KvGeLine3d line(KvGePoint3d(1, 0, 0), KvGeVector3d(0, 2, 0));
  const KvGeRay3d ray(KvGePoint3d(1, 0, 0), KvGeVector3d(0, 2, 0));
  const KvGeLineSeg3d segment(KvGePoint3d(1, 0, 0), KvGePoint3d(1, 4, 0));
  const struct {
    const char* name;
    // Points at the locals above, which outlive the table.
    const KvGeLinearEnt3d* curve;
    KvGe::EntityId kind;
    bool bounded;
  } cases[] = {
      {"line", &line, KvGe::kLine3d, false},
      {"ray", &ray, KvGe::kRay3d, false},
      {"segment", &segment, KvGe::kLineSeg3d, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.curve->isKindOf(c.kind));
    KvGeInterval interval;
    c.curve->getInterval(interval);
    EXPECT_EQ(interval.isBounded(), c.bounded);
    EXPECT_TRUE(c.curve->evalPoint(c.curve->paramOf(KvGePoint3d(5, 3, 7))).isEqualTo(KvGePoint3d(1, 3, 0)));
  }
  EXPECT_DOUBLE_EQ(segment.paramOf(KvGePoint3d(0, 4, 0)), 1.0);
  EXPECT_TRUE(segment.endPoint().isEqualTo(KvGePoint3d(1, 4, 0)));
}

TEST(LinearEntities, ASegmentReversedSwapsItsEndsAndMovesWithAMatrix) {
  KvGeLineSeg3d segment(KvGePoint3d(0, 0, 0), KvGePoint3d(2, 0, 0));
  segment.reverseParam();
  EXPECT_TRUE(segment.startPoint().isEqualTo(KvGePoint3d(2, 0, 0)));
  EXPECT_TRUE(segment.endPoint().isEqualTo(KvGePoint3d(0, 0, 0)));
  KvGeMatrix3d turn;
  turn.setToRotation(std::numbers::pi / 2, KvGeVector3d::kZAxis);
  ASSERT_TRUE(segment.transformBy(turn));
  // The reversed start (2, 0, 0), turned a quarter about z, lands on (0, 2, 0).
  EXPECT_TRUE(segment.startPoint().isEqualTo(KvGePoint3d(0, 2, 0)));
  // The copy comes back as a general entity, so its kind is what shows that it is still a segment.
  std::unique_ptr<KvGeEntity3d> copy(segment.copy());
  EXPECT_TRUE(copy->isKindOf(KvGe::kLineSeg3d));
}

TEST(BoundBlocks, ATurnedBlockIsTheBoxAroundItsMovedCorners) {
  KvGeBoundBlock3d block(KvGePoint3d(0, 0, 0), KvGePoint3d(2, 1, 1));
  EXPECT_TRUE(block.contains(KvGePoint3d(1, 0.5, 0.5)));
  EXPECT_FALSE(block.contains(KvGePoint3d(3, 0.5, 0.5)));
  KvGeMatrix3d turn;
  turn.setToRotation(std::numbers::pi / 2, KvGeVector3d::kZAxis);
  // The quarter turn takes (x, y) to (-y, x), so x from 0 to 2 becomes y from 0 to 2, and y from 0
  // to 1 becomes x from -1 to 0. Low and high have to be sorted again per axis.
  ASSERT_TRUE(block.transformBy(turn));
  KvGePoint3d low;
  KvGePoint3d high;
  block.getMinMaxPoints(low, high);
  EXPECT_TRUE(low.isEqualTo(KvGePoint3d(-1, 0, 0)));
  EXPECT_TRUE(high.isEqualTo(KvGePoint3d(0, 2, 1)));
}

}  // namespace
