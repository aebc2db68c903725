/*
 * Checks ClipBndy, the clip boundary of an image, as a value and through its two filings. The
 * first tests cover type, points, extent, trimming and transforming; the later ones send
 * boundaries through an in-memory DWG filer and through ItemFiler, a DXF filer over a plain list
 * of items. Most tests walk a table of named cases and start from a boundary that already holds
 * something else, so that leftovers show. Expected points are compared in order, the closing point
 * included, since the order decides which corners are filed.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cadhost/kv_db_filer.h"
#include "clip_geometry.h"
#include "clip_points.h"
#include "imgenabler/kv_db_raster_image.h"

namespace {

using namespace imgenabler_test;




// The size is asserted first so that the loop cannot index past the shorter list. A failed ASSERT
// leaves only this helper; the calling test goes on.
void expectPoints(const ClipBndy& boundary, const Points& expected) {
  const Points actual = pointsOf(boundary);
  ASSERT_EQ(actual.size(), expected.size()) << text(actual);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_DOUBLE_EQ(actual[i].x, expected[i].x) << "point " << i << " of " << text(actual);
    EXPECT_DOUBLE_EQ(actual[i].y, expected[i].y) << "point " << i << " of " << text(actual);
  }
}

// The list must already repeat its first point at the end, as setBoundary refuses an open one. A
// refusal is reported here, but the boundary is still returned.
ClipBndy polygon(const Points& closed) {
  ClipBndy boundary;
  EXPECT_EQ(boundary.setBoundary(array(closed)), Kv::eOk) << text(closed);
  return boundary;
}

ClipBndy rectangle(const KvGePoint2d& a, const KvGePoint2d& b) {
  ClipBndy boundary;
  EXPECT_EQ(boundary.setRectangle(a, b), Kv::eOk);
  return boundary;
}

// The order matters beyond this comparison: from the lowest corner the outline first runs along y,
// which puts the opposite corner, (10,20), third. Those two corners are the ones a rectangle
// files.
const Points kRectangleOutline = {{0, 5}, {0, 20}, {10, 20}, {10, 5}, {0, 5}};
// Its lowest x and lowest y belong to different points, (0,4) and (4,0), so an extent taken from
// any single vertex would come out wrong.
const Points kPentagon = {{1, 1}, {4, 0}, {6, 3}, {3, 6}, {0, 4}, {1, 1}};

// Five places are what a closed rectangle needs, four corners and the repeated first one; a longer
// boundary grows from there in steps of three.
TEST(ClipBndy, StartsInvalidAndEmptyWithRoomForARectangle) {
  const ClipBndy boundary;
  EXPECT_EQ(boundary.type(), ClipBndy::kInvalid);
  EXPECT_FALSE(boundary.isValid());
  EXPECT_EQ(boundary.length(), 0);
  EXPECT_EQ(boundary.points().physicalLength(), 5);
  EXPECT_EQ(boundary.points().growLength(), 3);
}

TEST(ClipBndy, ARectangleStartsAtItsLowestCornerWhicheverCornersAreGiven) {
  struct Case {
    const char* name;
    KvGePoint2d a, b;
  } const cases[] = {
      {.name = "high corner first", .a = {10, 20}, .b = {0, 5}},
      {.name = "low corner first", .a = {0, 5}, .b = {10, 20}},
      {.name = "the other diagonal", .a = {0, 20}, .b = {10, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from six polygon points shows that setRectangle replaces both the list and the type
    // instead of adding to them.
    ClipBndy boundary = polygon(kPentagon);
    EXPECT_EQ(boundary.setRectangle(c.a, c.b), Kv::eOk);
    EXPECT_EQ(boundary.type(), ClipBndy::kRect);
    expectPoints(boundary, kRectangleOutline);
  }
}

// setType answers eOk even when it does not grant the type, so a caller has to look at type()
// afterwards. A rectangle needs exactly five points, while a polygon is content with two; whatever
// cannot be granted becomes kInvalid.
TEST(ClipBndy, ATypeTakesEffectOnlyWhenThePointsCanMakeIt) {
  const Points square = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}};
  // A closed triangle is a list of four points, one short of what a rectangle needs; the hexagon
  // below is seven, two too many.
  const Points triangle = {{0, 0}, {2, 0}, {1, 1}, {0, 0}};
  const Points hexagon = {{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}, {-1, 1}, {0, 0}};
  const Points twoPoints = {{3, 3}, {3, 3}};
  struct Case {
    const char* name;
    Points points;  // empty: a cleared boundary
    std::int32_t requested;
    ClipBndy::ClipBoundaryType expected;
  } const cases[] = {
      {.name = "rectangle of five points", .points = square, .requested = ClipBndy::kRect, .expected = ClipBndy::kRect},
      {.name = "rectangle of four points",
       .points = triangle,
       .requested = ClipBndy::kRect,
       .expected = ClipBndy::kInvalid},
      {.name = "rectangle of seven points",
       .points = hexagon,
       .requested = ClipBndy::kRect,
       .expected = ClipBndy::kInvalid},
      {.name = "rectangle of no points", .points = {}, .requested = ClipBndy::kRect, .expected = ClipBndy::kInvalid},
      {.name = "polygon of two points", .points = twoPoints, .requested = ClipBndy::kPoly, .expected = ClipBndy::kPoly},
      {.name = "polygon of five points", .points = square, .requested = ClipBndy::kPoly, .expected = ClipBndy::kPoly},
      {.name = "polygon of no points", .points = {}, .requested = ClipBndy::kPoly, .expected = ClipBndy::kInvalid},
      {.name = "invalid", .points = square, .requested = ClipBndy::kInvalid, .expected = ClipBndy::kInvalid},
      {.name = "a number that is no type", .points = square, .requested = 7, .expected = ClipBndy::kInvalid},
      {.name = "a negative number", .points = square, .requested = -1, .expected = ClipBndy::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClipBndy boundary;
    // An empty list cannot go through polygon(), because setBoundary would refuse it and the
    // helper would report a failure; the default boundary stands in for that case.
    if (!c.points.empty()) boundary = polygon(c.points);
    // The cast lets the table ask for numbers such as 7 and -1, as a damaged record could.
    EXPECT_EQ(boundary.setType(static_cast<ClipBndy::ClipBoundaryType>(c.requested)), Kv::eOk);
    EXPECT_EQ(boundary.type(), c.expected);
    EXPECT_EQ(boundary.isValid(), c.expected != ClipBndy::kInvalid);
    // The points stay even where the type was refused, so the type alone decides whether the
    // boundary is valid.
    expectPoints(boundary, c.points);
  }
}

TEST(ClipBndy, ClearForgetsPointsAndType) {
  ClipBndy boundary = polygon(kPentagon);
  boundary.clear();
  EXPECT_EQ(boundary.type(), ClipBndy::kInvalid);
  EXPECT_EQ(boundary.length(), 0);
}

TEST(ClipBndy, ExtentSpansThePointsOfAValidBoundaryOnly) {
  // Values no case would produce: after the refused call they must still be there, which shows
  // that getExtent writes its results only on success.
  KvGePoint2d min(-99, -99);
  KvGePoint2d max(99, 99);
  EXPECT_EQ(ClipBndy().getExtent(min, max), Kv::eInvalidInput);
  EXPECT_EQ(min.x, -99);
  EXPECT_EQ(max.y, 99);

  ASSERT_EQ(polygon(kPentagon).getExtent(min, max), Kv::eOk);
  EXPECT_EQ(min.x, 0);
  EXPECT_EQ(min.y, 0);
  EXPECT_EQ(max.x, 6);
  EXPECT_EQ(max.y, 6);

  ClipBndy demoted = polygon(kPentagon);
  // Setting the type to kInvalid keeps all six points, unlike clear(), so this boundary has points
  // but no extent.
  demoted.setType(ClipBndy::kInvalid);
  EXPECT_EQ(demoted.getExtent(min, max), Kv::eInvalidInput) << "points alone do not make an extent";
}

// Each coordinate is clamped to the window on its own, and the result is then refused unless it is
// wider than 1e-7. The points change even when the answer is eInvalidInput, so a caller who needs
// the old boundary must keep a copy.
TEST(ClipBndy, TrimmingClampsEveryPointAndRefusesWhatHasNoAreaLeft) {
  // The window is 100 wide and 50 high. In the first case the corner (-10,-10) clamps to
  // (-0.5,-0.5) while (50,20) lies inside and stays. Y grows downwards here, so a polygon at y 60
  // to 70 lies below the picture and lands on 49.5.
  const KvGePoint2d pictureLow(-0.5, -0.5);
  const KvGePoint2d pictureHigh(99.5, 49.5);
  struct Case {
    const char* name;
    ClipBndy boundary;
    KvGePoint2d a, b;
    Kv::ErrorStatus status;
    // What the boundary holds after the call, for refused trims too. The polygon at x -30 to -10
    // has every x clamped to -0.5, which leaves it no width.
    Points after;
  } const cases[] = {
      {.name = "a rectangle reaching past the picture is cut to it",
       .boundary = rectangle({-10, -10}, {50, 20}),
       .a = pictureLow,
       .b = pictureHigh,
       .status = Kv::eOk,
       .after = {{-0.5, -0.5}, {-0.5, 20}, {50, 20}, {50, -0.5}, {-0.5, -0.5}}},
      {.name = "the corners of the window in either order",
       .boundary = rectangle({-10, -10}, {50, 20}),
       .a = pictureHigh,
       .b = pictureLow,
       .status = Kv::eOk,
       .after = {{-0.5, -0.5}, {-0.5, 20}, {50, 20}, {50, -0.5}, {-0.5, -0.5}}},
      {.name = "a polygon inside stays as it is",
       .boundary = polygon(kPentagon),
       .a = pictureLow,
       .b = pictureHigh,
       .status = Kv::eOk,
       .after = kPentagon},
      {.name = "a polygon wholly left of the picture collapses onto its left edge",
       .boundary = polygon({{-30, 10}, {-20, 40}, {-10, 10}, {-30, 10}}),
       .a = pictureLow,
       .b = pictureHigh,
       .status = Kv::eInvalidInput,
       .after = {{-0.5, 10}, {-0.5, 40}, {-0.5, 10}, {-0.5, 10}}},
      {.name = "a polygon wholly below the picture collapses onto its bottom edge",
       .boundary = polygon({{10, 60}, {20, 70}, {30, 60}, {10, 60}}),
       .a = pictureLow,
       .b = pictureHigh,
       .status = Kv::eInvalidInput,
       .after = {{10, 49.5}, {20, 49.5}, {30, 49.5}, {10, 49.5}}},
      {.name = "a width of exactly 1e-7 is not wider than 1e-7",
       .boundary = rectangle({0, 0}, {1e-7, 10}),
       .a = pictureLow,
       .b = pictureHigh,
       .status = Kv::eInvalidInput,
       .after = {{0, 0}, {0, 10}, {1e-7, 10}, {1e-7, 0}, {0, 0}}},
      {.name = "a width of 2e-7 is",
       .boundary = rectangle({0, 0}, {2e-7, 10}),
       .a = pictureLow,
       .b = pictureHigh,
       .status = Kv::eOk,
       .after = {{0, 0}, {0, 10}, {2e-7, 10}, {2e-7, 0}, {0, 0}}},
      {.name = "an invalid boundary is refused untouched",
       .boundary = ClipBndy(),
       .a = pictureLow,
       .b = pictureHigh,
       .status = Kv::eInvalidInput,
       .after = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Trimming changes the boundary in place, so it works on a copy; the case's own boundary is
    // still needed for the type comparison.
    ClipBndy boundary = c.boundary;
    EXPECT_EQ(boundary.trimToRect(c.a, c.b), c.status);
    EXPECT_EQ(boundary.type(), c.boundary.type()) << "trimming keeps the type";
    expectPoints(boundary, c.after);
  }
}

// Closed means that the first and last point agree within the host tolerance: a gap of 1e-11
// passes and one of 1e-9 does not. The last point is kept as given, not snapped onto the first.
TEST(ClipBndy, ABoundaryMustBeAClosedListOfTwoOrMorePoints) {
  struct Case {
    const char* name;
    Points points;
    Kv::ErrorStatus status;
  } const cases[] = {
      {.name = "closed pentagon", .points = kPentagon, .status = Kv::eOk},
      {.name = "closed within the host tolerance", .points = {{0, 0}, {5, 0}, {0, 5}, {1e-11, 0}}, .status = Kv::eOk},
      {.name = "two equal points", .points = {{2, 2}, {2, 2}}, .status = Kv::eOk},
      {.name = "open", .points = {{0, 0}, {5, 0}, {0, 5}}, .status = Kv::eInvalidInput},
      {.name = "open by more than the tolerance",
       .points = {{0, 0}, {5, 0}, {0, 5}, {1e-9, 0}},
       .status = Kv::eInvalidInput},
      {.name = "one point", .points = {{1, 1}}, .status = Kv::eInvalidInput},
      {.name = "no points", .points = {}, .status = Kv::eInvalidInput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A valid rectangle to begin with, so that a refused list can be seen to leave both type and
    // points alone, in contrast to a refused trim.
    ClipBndy boundary = rectangle({0, 5}, {10, 20});
    EXPECT_EQ(boundary.setBoundary(array(c.points)), c.status);
    if (c.status == Kv::eOk) {
      EXPECT_EQ(boundary.type(), ClipBndy::kPoly);
      expectPoints(boundary, c.points);
    } else {
      EXPECT_EQ(boundary.type(), ClipBndy::kRect) << "a refused list changes nothing";
      expectPoints(boundary, kRectangleOutline);
    }
  }
}

TEST(ClipBndy, TransformMovesEveryPointAndAnswersTheBoundary) {
  ClipBndy boundary = rectangle({0, 5}, {10, 20});
  KvGeMatrix2d move;
  move.setToTranslation({1, -2});
  KvGeMatrix2d quarterTurn;
  quarterTurn.setToRotation(1.5707963267948966);
  // The right-hand matrix acts first: (0,5) turns to (-5,0) and then moves by (1,-2) to (-4,-2).
  // With the product the other way round the points would end up elsewhere.
  ClipBndy& answered = boundary.transformBy(move * quarterTurn);
  EXPECT_EQ(&answered, &boundary);
  const Points expected = {{-4, -2}, {-19, -2}, {-19, 8}, {-4, 8}, {-4, -2}};
  const Points actual = pointsOf(boundary);
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // A tolerance is needed because the cosine of the rounded quarter turn is not exactly zero.
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-12) << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-12) << i;
  }
  // The type survives although the first point is no longer the lowest corner: the points are
  // moved in their order and not sorted again.
  EXPECT_EQ(boundary.type(), ClipBndy::kRect);
}

TEST(ClipBndy, CopiesCarryTypeAndPoints) {
  const ClipBndy source = polygon(kPentagon);
  const ClipBndy copy(source);
  EXPECT_EQ(copy.type(), ClipBndy::kPoly);
  expectPoints(copy, kPentagon);

  ClipBndy assigned = rectangle({0, 5}, {10, 20});
  assigned = source;
  EXPECT_EQ(assigned.type(), ClipBndy::kPoly);
  expectPoints(assigned, kPentagon);

  ClipBndy self = rectangle({0, 5}, {10, 20});
  // Assigning through a reference to the same object checks that self-assignment does not clear
  // the points before copying them.
  const ClipBndy& alias = self;
  self = alias;
  EXPECT_EQ(self.type(), ClipBndy::kRect);
  expectPoints(self, kRectangleOutline);
}

// --- binary filing ---

using TapeValue = std::variant<std::int16_t, std::int32_t, KvGePoint2d>;
using Tape = std::vector<TapeValue>;

// Exactly one of the three tests matches a value, so each is written once and in its own kind. The
// rewind puts the filer back at the first value, ready to be read.
void record(KvDbMemoryDwgFiler& filer, const Tape& tape) {
  for (const TapeValue& value : tape) {
    if (const auto* shortValue = std::get_if<std::int16_t>(&value)) filer.writeInt16(*shortValue);
    if (const auto* longValue = std::get_if<std::int32_t>(&value)) filer.writeInt32(*longValue);
    if (const auto* point = std::get_if<KvGePoint2d>(&value)) filer.writePoint2d(*point);
  }
  filer.rewind();
}

// Reads the filer back against the expected tape, value by value and kind
// by kind, and checks nothing else was written.
void expectTape(KvDbMemoryDwgFiler& filer, const Tape& expected) {
  filer.rewind();
  EXPECT_EQ(filer.valueCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i));
    if (const auto* shortValue = std::get_if<std::int16_t>(&expected[i])) {
      std::int16_t read = 0;
      // A failed read ends the comparison, as the values after it would be read out of step.
      ASSERT_EQ(filer.readInt16(&read), Kv::eOk);
      EXPECT_EQ(read, *shortValue);
    } else if (const auto* longValue = std::get_if<std::int32_t>(&expected[i])) {
      std::int32_t read = 0;
      ASSERT_EQ(filer.readInt32(&read), Kv::eOk);
      EXPECT_EQ(read, *longValue);
    } else {
      KvGePoint2d read;
      ASSERT_EQ(filer.readPoint2d(&read), Kv::eOk);
      EXPECT_DOUBLE_EQ(read.x, std::get<KvGePoint2d>(expected[i]).x);
      EXPECT_DOUBLE_EQ(read.y, std::get<KvGePoint2d>(expected[i]).y);
    }
  }
}

// Typed as 16-bit so that the variant in a tape takes them as the short values the type is filed
// as; a plain 1 would not select that kind.
constexpr std::int16_t kTypeRect = 1;
constexpr std::int16_t kTypePoly = 2;

// A rectangle's other corners follow from two opposite ones, and a polygon's last point repeats
// its first. The square's five points therefore become the count 4 and four points. The DXF form
// differs: it counts and writes the closing point too.
TEST(ClipBndyDwgFiling, WritesTheTypeAndOnlyThePointsAReaderCannotRebuild) {
  const Points square = {{0, 0}, {0, 8}, {8, 8}, {8, 0}, {0, 0}};
  struct Case {
    const char* name;
    ClipBndy boundary;
    Tape tape;
  } const cases[] = {
      {.name = "a rectangle writes its first and third corner",
       .boundary = rectangle({10, 20}, {0, 5}),
       .tape = {kTypeRect, KvGePoint2d(0, 5), KvGePoint2d(10, 20)}},
      {.name = "a polygon of five points writes four: the closing one is implied",
       .boundary = polygon(square),
       .tape = {kTypePoly, std::int32_t{4}, square[0], square[1], square[2], square[3]}},
      {.name = "an invalid boundary writes its type alone", .boundary = ClipBndy(), .tape = {std::int16_t{0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbMemoryDwgFiler filer;
    EXPECT_EQ(c.boundary.dwgOutFields(&filer), Kv::eOk);
    expectTape(filer, c.tape);
  }
}

TEST(ClipBndyDwgFiling, AnswersTheFilersStatus) {
  KvDbMemoryDwgFiler filer;
  // The error is set before anything is written, so the answer can only come from the filer.
  filer.setFilerStatus(Kv::eFilerError);
  EXPECT_EQ(polygon(kPentagon).dwgOutFields(&filer), Kv::eFilerError);
}

TEST(ClipBndyDwgFiling, WhatIsWrittenReadsBackAsItWas) {
  // The pair of equal points is the shortest polygon: it is filed as a count of 1 with one point,
  // and the reader has to repeat that point.
  const ClipBndy cases[] = {rectangle({10, 20}, {0, 5}), polygon(kPentagon), polygon({{3, 3}, {3, 3}}), ClipBndy()};
  for (const ClipBndy& written : cases) {
    SCOPED_TRACE(text(pointsOf(written)));
    KvDbMemoryDwgFiler filer;
    ASSERT_EQ(written.dwgOutFields(&filer), Kv::eOk);
    filer.rewind();
    // A different valid polygon, so that points or a type left over from before the read would
    // show.
    ClipBndy read = polygon({{9, 9}, {7, 7}, {9, 9}});
    EXPECT_EQ(read.dwgInFields(&filer), Kv::eOk);
    EXPECT_EQ(read.type(), written.type());
    expectPoints(read, pointsOf(written));
    // Nothing may be left over, or whatever is filed after the boundary would be read from the
    // wrong place.
    EXPECT_EQ(filer.remainingValues(), 0u);
  }
}

// A filer that, like one over a file, cannot tell how much is left.
class UncountedFiler : public KvDbMemoryDwgFiler {
 public:
  // With this answer no count looks too large for what is left, so only the fixed bound or the end
  // of the data can stop the reader.
  std::size_t remainingValues() const override { return std::numeric_limits<std::size_t>::max(); }
};

// A count is checked against the values left and against kMaxClipBoundaryPoints before its points
// are read. A negative count thus consumes the type and the count and leaves its one point unread,
// whereas a count that is allowed but too large runs to the end of the data. In every failing case
// the boundary ends up empty and kInvalid.
TEST(ClipBndyDwgFiling, ABrokenOrHostileRecordLeavesTheBoundaryClearedWithoutMakingRoomForIt) {
  struct Case {
    const char* name;
    Tape tape;
    bool uncounted;  // read through a filer that cannot tell what is left
    Kv::ErrorStatus status;
    ClipBndy::ClipBoundaryType type;
    Points points;
    std::size_t unread;  // values left: a refused count is refused before its points are read
  } const cases[] = {
      {.name = "a negative count",
       .tape = {kTypePoly, std::int32_t{-1}, KvGePoint2d(1, 1)},
       .uncounted = false,
       .status = Kv::eFilerError,
       .type = ClipBndy::kInvalid,
       .points = {},
       .unread = 1},
      {.name = "the largest count",
       .tape = {kTypePoly, std::numeric_limits<std::int32_t>::max(), KvGePoint2d(1, 1), KvGePoint2d(2, 2)},
       .uncounted = false,
       .status = Kv::eFilerError,
       .type = ClipBndy::kInvalid,
       .points = {},
       .unread = 2},
      {.name = "one point more than the record holds",
       .tape = {kTypePoly, std::int32_t{3}, KvGePoint2d(1, 1), KvGePoint2d(2, 2)},
       .uncounted = false,
       .status = Kv::eFilerError,
       .type = ClipBndy::kInvalid,
       .points = {},
       .unread = 2},
      {.name = "a count beyond the hard bound where the filer cannot tell",
       .tape = {kTypePoly, kMaxClipBoundaryPoints + 1, KvGePoint2d(1, 1)},
       .uncounted = true,
       .status = Kv::eFilerError,
       .type = ClipBndy::kInvalid,
       .points = {},
       .unread = 1},
      {.name = "a count within the hard bound fails at the end of the data",
       .tape = {kTypePoly, kMaxClipBoundaryPoints, KvGePoint2d(1, 1), KvGePoint2d(2, 2)},
       .uncounted = true,
       .status = Kv::eFilerError,
       .type = ClipBndy::kInvalid,
       .points = {},
       .unread = 0},
      {.name = "a point of the wrong kind",
       .tape = {kTypePoly, std::int32_t{2}, KvGePoint2d(1, 1), std::int32_t{5}},
       .uncounted = false,
       .status = Kv::eFilerError,
       .type = ClipBndy::kInvalid,
       .points = {},
       .unread = 1},
      {.name = "a rectangle cut short",
       .tape = {kTypeRect, KvGePoint2d(1, 1)},
       .uncounted = false,
       .status = Kv::eFilerError,
       .type = ClipBndy::kInvalid,
       .points = {},
       .unread = 0},
      {.name = "no type at all",
       .tape = {},
       .uncounted = false,
       .status = Kv::eFilerError,
       .type = ClipBndy::kInvalid,
       .points = {},
       .unread = 0},
      {.name = "a polygon of no points is no polygon",
       .tape = {kTypePoly, std::int32_t{0}},
       .uncounted = false,
       .status = Kv::eOk,
       .type = ClipBndy::kInvalid,
       .points = {},
       .unread = 0},
      {.name = "a polygon of one point closes on itself",
       .tape = {kTypePoly, std::int32_t{1}, KvGePoint2d(4, 5)},
       .uncounted = false,
       .status = Kv::eOk,
       .type = ClipBndy::kPoly,
       .points = {{4, 5}, {4, 5}},
       .unread = 0},
      {.name = "a type that is no type",
       .tape = {std::int16_t{7}},
       .uncounted = false,
       .status = Kv::eOk,
       .type = ClipBndy::kInvalid,
       .points = {},
       .unread = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbMemoryDwgFiler counted;
    UncountedFiler uncounted;
    // Binds to one of the two filers without copying; the override of remainingValues is still
    // reached through the base reference.
    KvDbMemoryDwgFiler& filer = c.uncounted ? uncounted : counted;
    record(filer, c.tape);
    // Begins as a valid rectangle, so a failed read must actively clear it. Its five places also
    // fix how much room existed before the read.
    ClipBndy boundary = rectangle({0, 5}, {10, 20});
    EXPECT_EQ(boundary.dwgInFields(&filer), c.status);
    // The failure has to be set on the filer as well as returned, so that whoever reads on from
    // the same filer sees it.
    EXPECT_EQ(filer.filerStatus(), c.status);
    EXPECT_EQ(boundary.type(), c.type);
    expectPoints(boundary, c.points);
    // The qualified call goes past the override, which would answer the largest number for an
    // uncounted filer.
    EXPECT_EQ(filer.KvDbMemoryDwgFiler::remainingValues(), c.unread);
    // Room for a rectangle was there already; a hostile count must not add
    // room for points that never came.
    EXPECT_LE(boundary.points().physicalLength(), 8);
  }
}

// --- drawing-file filing ---

// A DXF filer over a list of group items: it records what is written and
// hands out what it was given, item by item, with one step back.
class ItemFiler : public KvDbDxfFiler {
 public:
  ItemFiler() = default;
  explicit ItemFiler(std::vector<KvResBuf> items) : items_(std::move(items)) {}

  const std::vector<KvResBuf>& items() const { return items_; }
  std::size_t position() const { return position_; }

  Kv::ErrorStatus filerStatus() const override { return status_; }
  void setError(Kv::ErrorStatus status, const KvChar*) override {
    // The first error stays; later ones do not replace it.
    if (status_ == Kv::eOk) status_ = status;
  }
  KvDb::KvDbDwgVersion dwgVersion() const override { return KvDb::kDwgNewest; }
  KvDbDatabase* database() const override { return nullptr; }

  Kv::ErrorStatus readItem(KvResBuf* item) override {
    // Running out of items is only answered, not recorded in status_, so a boundary that ends the
    // list can still be read with eOk.
    if (position_ >= items_.size()) return Kv::eEndOfObject;
    *item = items_[position_++];
    return Kv::eOk;
  }
  Kv::ErrorStatus pushBackItem() override {
    // Only the position moves back, the items stay. position() therefore counts what was taken for
    // good: a foreign item read and pushed back does not count.
    if (position_ == 0) return Kv::eInvalidInput;
    --position_;
    return Kv::eOk;
  }
  bool atSubclassData(const KvChar*) override { return false; }
  bool atEndOfObject() override { return position_ >= items_.size(); }
  bool atExtendedData() override { return false; }
  KvDbObjectId idForHandle(KvDbHandle) override { return KvDbObjectId::kNull; }

  Kv::ErrorStatus writeItem(const KvResBuf& item) override { return add(item); }
  Kv::ErrorStatus writeString(int code, const KvChar* value) override { return add(textItem(code, value)); }
  Kv::ErrorStatus writeString(int code, const KvString& value) override { return add(textItem(code, value)); }
  Kv::ErrorStatus writeBool(int code, bool value) override { return add(integerItem(code, value ? 1 : 0)); }
  Kv::ErrorStatus writeInt16(int code, std::int16_t value) override { return add(integerItem(code, value)); }
  Kv::ErrorStatus writeInt32(int code, std::int32_t value) override { return add(integerItem(code, value)); }
  Kv::ErrorStatus writeInt64(int code, std::int64_t value) override { return add(integerItem(code, value)); }
  Kv::ErrorStatus writeUInt8(int code, std::uint8_t value) override { return add(integerItem(code, value)); }
  Kv::ErrorStatus writeDouble(int code, double value) override { return add(realItem(code, value)); }
  Kv::ErrorStatus writeAngle(int code, double radians) override { return add(realItem(code, radians)); }
  Kv::ErrorStatus writePoint2d(int code, const KvGePoint2d& value) override {
    // A 2D point is kept as a 3D one with z 0, because an item has a single point field.
    return add(pointItem(code, {value.x, value.y, 0.0}));
  }
  Kv::ErrorStatus writePoint3d(int code, const KvGePoint3d& value) override { return add(pointItem(code, value)); }
  Kv::ErrorStatus writeVector3d(int code, const KvGeVector3d& value) override {
    return add(pointItem(code, {value.x, value.y, value.z}));
  }
  Kv::ErrorStatus writeHandle(int code, KvDbHandle value) override {
    KvResBuf item;
    item.restype = code;
    item.handle = value;
    return add(item);
  }
  Kv::ErrorStatus writeObjectId(int code, KvDbObjectId value) override { return writeHandle(code, value.handle()); }
  Kv::ErrorStatus writeBinaryChunk(int code, const std::vector<std::uint8_t>& value) override {
    KvResBuf item;
    item.restype = code;
    item.binary = value;
    return add(item);
  }

  // Public, like pointItem, because the free helpers below build their items with it.
  static KvResBuf integerItem(int code, std::int64_t value) {
    KvResBuf item;
    item.restype = code;
    item.integer = value;
    return item;
  }
  static KvResBuf pointItem(int code, const KvGePoint3d& value) {
    KvResBuf item;
    item.restype = code;
    item.point = value;
    return item;
  }

 private:
  static KvResBuf textItem(int code, const KvString& value) {
    KvResBuf item;
    item.restype = code;
    item.text = value;
    return item;
  }
  static KvResBuf realItem(int code, double value) {
    KvResBuf item;
    item.restype = code;
    item.real = value;
    return item;
  }
  Kv::ErrorStatus add(const KvResBuf& item) {
    // The item is recorded even when the filer already has an error; only the answer tells of it.
    items_.push_back(item);
    return status_;
  }

  std::vector<KvResBuf> items_;
  std::size_t position_ = 0;
  Kv::ErrorStatus status_ = Kv::eOk;
};

// The group codes of a boundary: 71 for the type, 91 for the count and 14 for each vertex. 340 is
// none of them, so it ends the boundary when it turns up.
KvResBuf typeItem(std::int64_t type) { return ItemFiler::integerItem(71, type); }
KvResBuf countItem(std::int64_t count) { return ItemFiler::integerItem(91, count); }
KvResBuf vertexItem(double x, double y) { return ItemFiler::pointItem(14, {x, y, 0.0}); }
KvResBuf foreignItem() { return ItemFiler::integerItem(340, 0x2A); }

// "code value" lines of what was written, points as "x,y".
std::vector<std::string> lines(const std::vector<KvResBuf>& items) {
  std::vector<std::string> out;
  for (const KvResBuf& item : items) {
    // Only group 14 carries a point here; the others print their integer. std::to_string writes
    // six decimals, hence 10.000000,20.000000 in the expected lines.
    std::string value = item.restype == 14 ? std::to_string(item.point.x) + "," + std::to_string(item.point.y)
                                           : std::to_string(item.integer);
    out.push_back(std::to_string(item.restype) + " " + value);
  }
  return out;
}

// The count always precedes the vertices and need not equal their number: a boundary set to
// kInvalid still counts its five points but writes none of them. A rectangle counts its two
// corners, not its five points.
TEST(ClipBndyDxfFiling, WritesTypeCountAndTheVerticesOfItsKind) {
  const Points square = {{0, 0}, {0, 8}, {8, 8}, {8, 0}, {0, 0}};
  ClipBndy demoted = polygon(square);
  demoted.setType(ClipBndy::kInvalid);
  struct Case {
    const char* name;
    ClipBndy boundary;
    std::vector<std::string> lines;
  } const cases[] = {
      {.name = "a polygon writes every point, the closing one too",
       .boundary = polygon(square),
       .lines = {"71 2", "91 5", "14 0.000000,0.000000", "14 0.000000,8.000000", "14 8.000000,8.000000",
                 "14 8.000000,0.000000", "14 0.000000,0.000000"}},
      {.name = "a rectangle writes two corners",
       .boundary = rectangle({10, 20}, {0, 5}),
       .lines = {"71 1", "91 2", "14 0.000000,5.000000", "14 10.000000,20.000000"}},
      {.name = "an empty invalid boundary", .boundary = ClipBndy(), .lines = {"71 0", "91 0"}},
      {.name = "an invalid boundary counts its points but writes none", .boundary = demoted, .lines = {"71 0", "91 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemFiler filer;
    EXPECT_EQ(c.boundary.dxfOutFields(&filer), Kv::eOk);
    EXPECT_EQ(lines(filer.items()), c.lines);
  }
}

// The points are gathered first and judged at the end, so the type may come before or after them
// and the count is not relied on: the polygon claiming 99 still has four points. An open list of
// three points gains its closing point, while an open pair is refused. A rectangle uses its first
// two vertices and puts its corners in order itself.
TEST(ClipBndyDxfFiling, ReadsItsGroupsInAnyOrderAndStopsAtTheFirstForeignOne) {
  const Points triangle = {{0, 0}, {6, 0}, {3, 4}, {0, 0}};
  struct Case {
    const char* name;
    std::vector<KvResBuf> items;
    Kv::ErrorStatus status;
    ClipBndy::ClipBoundaryType type;
    Points points;
    // With a type, a count, two vertices and a foreign item, five items are read and one is pushed
    // back, which leaves 4.
    std::size_t consumed;  // items taken; the next one is the reader's again
  } const cases[] = {
      {.name = "a rectangle from two corners",
       .items = {typeItem(1), countItem(2), vertexItem(10, 20), vertexItem(0, 5), foreignItem()},
       .status = Kv::eOk,
       .type = ClipBndy::kRect,
       .points = kRectangleOutline,
       .consumed = 4},
      {.name = "the type after the points",
       .items = {vertexItem(10, 20), countItem(2), vertexItem(0, 5), typeItem(1)},
       .status = Kv::eOk,
       .type = ClipBndy::kRect,
       .points = kRectangleOutline,
       .consumed = 4},
      {.name = "a rectangle takes its first two points",
       .items = {typeItem(1), vertexItem(0, 5), vertexItem(10, 20), vertexItem(50, 50)},
       .status = Kv::eOk,
       .type = ClipBndy::kRect,
       .points = kRectangleOutline,
       .consumed = 4},
      {.name = "a closed polygon, whatever count it claims",
       .items = {typeItem(2), countItem(99), vertexItem(0, 0), vertexItem(6, 0), vertexItem(3, 4), vertexItem(0, 0),
                 foreignItem(), vertexItem(7, 7)},
       .status = Kv::eOk,
       .type = ClipBndy::kPoly,
       .points = triangle,
       .consumed = 6},
      {.name = "closed points without a type make a polygon",
       .items = {vertexItem(0, 0), vertexItem(6, 0), vertexItem(3, 4), vertexItem(0, 0)},
       .status = Kv::eOk,
       .type = ClipBndy::kPoly,
       .points = triangle,
       .consumed = 4},
      {.name = "an unclosed polygon, as other writers leave it, is closed",
       .items = {typeItem(2), countItem(3), vertexItem(0, 0), vertexItem(6, 0), vertexItem(3, 4), foreignItem()},
       .status = Kv::eOk,
       .type = ClipBndy::kPoly,
       .points = triangle,
       .consumed = 5},
      {.name = "an unclosed pair of points is refused",
       .items = {typeItem(2), vertexItem(0, 0), vertexItem(6, 0)},
       .status = Kv::eInvalidInput,
       .type = ClipBndy::kInvalid,
       .points = {},
       .consumed = 3},
      {.name = "the boundary of an image never clipped",
       .items = {typeItem(0), countItem(0), foreignItem()},
       .status = Kv::eOk,
       .type = ClipBndy::kInvalid,
       .points = {},
       .consumed = 2},
      {.name = "a rectangle of one corner is refused",
       .items = {typeItem(1), countItem(2), vertexItem(0, 5)},
       .status = Kv::eInvalidInput,
       .type = ClipBndy::kInvalid,
       .points = {},
       .consumed = 3},
      {.name = "a polygon of one point is refused",
       .items = {typeItem(2), vertexItem(0, 5)},
       .status = Kv::eInvalidInput,
       .type = ClipBndy::kInvalid,
       .points = {},
       .consumed = 2},
      {.name = "no groups of the boundary at all",
       .items = {foreignItem()},
       .status = Kv::eOk,
       .type = ClipBndy::kInvalid,
       .points = {},
       .consumed = 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemFiler filer(c.items);
    // Replaced or cleared in every case, even when the list holds none of the boundary's groups
    // and the answer is eOk.
    ClipBndy boundary = polygon(kPentagon);
    EXPECT_EQ(boundary.dxfInFields(&filer), c.status);
    EXPECT_EQ(boundary.type(), c.type);
    expectPoints(boundary, c.points);
    EXPECT_EQ(filer.position(), c.consumed);
  }
}

TEST(ClipBndyDxfFiling, WhatIsWrittenReadsBackAsItWas) {
  const ClipBndy cases[] = {rectangle({10, 20}, {0, 5}), polygon(kPentagon), ClipBndy()};
  for (const ClipBndy& written : cases) {
    SCOPED_TRACE(text(pointsOf(written)));
    ItemFiler out;
    ASSERT_EQ(written.dxfOutFields(&out), Kv::eOk);
    // A fresh filer over the written items starts reading at the first of them.
    ItemFiler in(out.items());
    ClipBndy read;
    EXPECT_EQ(read.dxfInFields(&in), Kv::eOk);
    // The type has to be compared as well as the points, since a rectangle and a polygon may hold
    // the same five points.
    EXPECT_EQ(read.type(), written.type());
    expectPoints(read, pointsOf(written));
  }
}

// Hands out vertex groups without end, counting them.
class EndlessVertices : public ItemFiler {
 public:
  // Never answers the end of the data, so the reader has to stop by its own bound; without one the
  // test would not finish.
  Kv::ErrorStatus readItem(KvResBuf* item) override {
    ++handedOut_;
    *item = vertexItem(1, 2);
    return Kv::eOk;
  }
  std::int64_t handedOut() const { return handedOut_; }

 private:
  std::int64_t handedOut_ = 0;
};

// DXF vertices arrive one by one with no count to be trusted in advance, so the bound has to be
// applied while reading.
TEST(ClipBndyDxfFiling, StopsReadingVerticesPastTheHardBound) {
  EndlessVertices filer;
  ClipBndy boundary;
  EXPECT_EQ(boundary.dxfInFields(&filer), Kv::eInvalidInput);
  // One more than the bound: the vertex that exceeds it has to be read before it can be refused,
  // and none is asked for after it.
  EXPECT_EQ(filer.handedOut(), std::int64_t{kMaxClipBoundaryPoints} + 1);
  // Refusal also discards the vertices already gathered, as with a DWG record that fails halfway.
  EXPECT_EQ(boundary.type(), ClipBndy::kInvalid);
  EXPECT_EQ(boundary.length(), 0);
}

}  // namespace
