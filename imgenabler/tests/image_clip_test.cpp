/*
 * Checks how a clip outline cuts a raster image, first on bare point lists and then on images in a
 * database. The main geometry test judges decomposeInvertedClip by the shape of its result (area,
 * turning direction, crossings, a grid of sample points), so the cut from picture to hole may run
 * anywhere. The ImageClip tests place a PlacedImage in a new database and drive it through its
 * public calls and, by impOf, its implementation. They follow the clip into the roundtrip boundary
 * and the two xrecord sections, and back again. Picture corners lie half a pixel outside the pixel
 * centres, so 100 × 50 pixels reach from -0.5 to 99.5 and 49.5.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_xrec_roundtrip.h"
#include "clip_geometry.h"
#include "clip_points.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_raster_image.h"
#include "imgenabler/kv_pqv_module.h"
#include "imp_raster_image.h"

namespace {

using namespace imgenabler_test;




// Shoelace over the outline, closed or not: positive counter-clockwise
// with y up.
double signedArea(const Points& outline) {
  double twice = 0.0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const KvGePoint2d& a = outline[i];
    // The modulo adds the edge from the last point back to the first. In a list that is already
    // closed this edge has no length and adds 0, so both forms give the same area.
    const KvGePoint2d& b = outline[(i + 1) % outline.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2.0;
}

// Even-odd rule: a ray to +x crosses the outline an odd number of times.
// Sample points sit off every vertex and edge the tests use, so no ray
// grazes one.
bool evenOddInside(const Points& outline, const KvGePoint2d& p) {
  bool inside = false;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const KvGePoint2d& a = outline[i];
    const KvGePoint2d& b = outline[(i + 1) % outline.size()];
    // An edge with both ends on the same side of the ray cannot cross it. Skipping it also rules
    // out a.y == b.y, which would make the next line divide by zero. With > on both ends, an end
    // at exactly p.y counts as below.
    if ((a.y > p.y) == (b.y > p.y)) continue;
    // Where the edge meets the height of p. For the edge (0,0) to (10,10) and p = (3,4) this is 0
    // + 4 * 10 / 10 = 4, right of 3, so the ray crosses it.
    const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
    if (x > p.x) inside = !inside;
  }
  return inside;
}

// Cross product of o→a and o→b: positive when b lies left of the line from o through a (y up),
// negative when right, 0 when the three are in line. For o (0,0), a (1,0), b (0,1) it is 1.
double turn(const KvGePoint2d& o, const KvGePoint2d& a, const KvGePoint2d& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Two edges of the closed outline that cross each other in their inner
// points, as "i/j"; empty when none do. Edges that only touch or run along
// each other (the bridge walked both ways) do not cross.
std::string crossingEdges(const Points& outline) {
  const std::size_t n = outline.size();
  // Takes each pair of edges once. Neighbouring edges need no exception: they share a point, which
  // makes one of the four turns 0.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const KvGePoint2d& a = outline[i];
      const KvGePoint2d& b = outline[(i + 1) % n];
      const KvGePoint2d& c = outline[j];
      const KvGePoint2d& d = outline[(j + 1) % n];
      const double t1 = turn(a, b, c);
      const double t2 = turn(a, b, d);
      const double t3 = turn(c, d, a);
      const double t4 = turn(c, d, b);
      // The edges cross when c and d lie strictly on opposite sides of ab, and a and b strictly on
      // opposite sides of cd. A touching end or a shared line gives a product of 0, which < 0.0
      // leaves out.
      if (t1 * t2 < 0.0 && t3 * t4 < 0.0) return std::to_string(i) + "/" + std::to_string(j);
    }
  }
  return {};
}

// Counter-clockwise by signedArea, open, with an area of 100 * 50 = 5000, the number the expected
// areas below start from.
const Points kPicture = {{-0.5, -0.5}, {99.5, -0.5}, {99.5, 49.5}, {-0.5, 49.5}};
// Turns the same way as kPicture and covers 20 * 20 = 400.
const Points kSquareHole = {{20, 10}, {40, 10}, {40, 30}, {20, 30}};

// The outline must show exactly what lies on the picture and off the hole,
// be one outline that does not cross itself, keep the picture's turning
// direction, and start at a picture corner.
void expectPictureMinusHole(const Points& outline, const Points& picture, const Points& hole, double area) {
  // The checks complete each other: the area finds wrong totals anywhere, the grid finds right
  // totals in the wrong place. The assertion on an empty outline must come first, since front()
  // below needs a point; it leaves only this function, and the calling test goes on.
  ASSERT_FALSE(outline.empty());
  // The sign is dropped here because the turning direction has its own check on the next line. A
  // bridge walked there and back adds nothing to the area.
  EXPECT_NEAR(std::fabs(signedArea(outline)), area, 1e-9) << text(outline);
  EXPECT_GT(signedArea(outline) * signedArea(picture), 0.0) << "the picture's turning direction";
  EXPECT_EQ(crossingEdges(outline), "") << text(outline);
  bool startsAtCorner = false;
  for (const KvGePoint2d& corner : picture) startsAtCorner = startsAtCorner || corner.isEqualTo(outline.front());
  EXPECT_TRUE(startsAtCorner) << text(outline);
  // Compares neighbours only and stops one short of the end, so a closing point equal to the first
  // would not be reported here.
  for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
    EXPECT_FALSE(outline[i].isEqualTo(outline[i + 1])) << "a repeated point at " << i;
  }
  // A grid of 44 by 35 points that begins outside the picture and, for the 100 × 50 picture, ends
  // beyond its far edges, so an outline that spills over is seen too. Of the 200 × 200 picture it
  // covers only the part around the hole; the rest is left to the area check.
  for (double x = -3.17; x < 124; x += 2.9) {
    for (double y = -3.41; y < 64; y += 1.93) {
      const KvGePoint2d p(x, y);
      const bool shown = evenOddInside(picture, p) && !evenOddInside(hole, p);
      // An assertion, so that a wrong outline reports its first bad point instead of hundreds.
      ASSERT_EQ(evenOddInside(outline, p), shown) << "at (" << x << "," << y << ") of " << text(outline);
    }
  }
}

// Runs one set of shape checks over holes that differ in turning direction, closing, concavity and
// position, including holes partly or wholly off the picture.
TEST(DecomposeInvertedClip, OneOutlineShowsThePictureMinusTheHole) {
  const Points pictureClockwise = {kPicture[0], kPicture[3], kPicture[2], kPicture[1]};
  const Points ell = {{10, 10}, {30, 10}, {30, 20}, {20, 20}, {20, 40}, {10, 40}};
  const Points ellClosed = {{10, 10}, {30, 10}, {30, 20}, {20, 20}, {20, 40}, {10, 40}, {10, 10}};
  struct Case {
    const char* name;
    Points picture;
    // Two holes are the hard ones. In the hole behind an edge, (22,22) is nearest to the corner
    // (-0.5,-0.5), yet a straight bridge to it would cross the edge (10,30)-(30,10) at (20,20).
    // The arms of the U cut off a piece of the picture from x 95 to 99.5 and y 20 to 30, and the
    // single outline must still take it in.
    Points hole;
    // Picture area less the part of the hole lying on it. The U hides 19.5 * 30 = 585 less the 4.5
    // * 10 = 45 between its arms, so 540 of 5000; the hole over the corner hides only 30.5 * 20.5
    // of its 50 * 40.
    double area;
  } const cases[] = {
      {.name = "a square hole in the middle", .picture = kPicture, .hole = kSquareHole, .area = 5000 - 400},
      {.name = "a hole turning the picture's way round",
       .picture = kPicture,
       .hole = {kSquareHole[3], kSquareHole[2], kSquareHole[1], kSquareHole[0]},
       .area = 5000 - 400},
      {.name = "a picture turning clockwise", .picture = pictureClockwise, .hole = kSquareHole, .area = 5000 - 400},
      {.name = "an L-shaped hole", .picture = kPicture, .hole = ell, .area = 5000 - 400},
      {.name = "a hole given closed", .picture = kPicture, .hole = ellClosed, .area = 5000 - 400},
      {.name = "a triangle near the far corner",
       .picture = kPicture,
       .hole = {{90, 45}, {95, 35}, {80, 40}},
       .area = 5000 - 62.5},
      {.name = "a hole whose vertex nearest to a corner lies behind one of its edges",
       .picture = {{-0.5, -0.5}, {199.5, -0.5}, {199.5, 199.5}, {-0.5, 199.5}},
       .hole = {{10, 30}, {30, 10}, {40, 25}, {22, 22}},
       .area = 40000 - 160},
      {.name = "a hole over a corner hides only what lies on the picture",
       .picture = kPicture,
       .hole = {{-20, -20}, {30, -20}, {30, 20}, {-20, 20}},
       .area = 5000 - 30.5 * 20.5},
      {.name = "a U reaching out of the right edge",
       .picture = kPicture,
       .hole = {{80, 10}, {120, 10}, {120, 20}, {95, 20}, {95, 30}, {120, 30}, {120, 40}, {80, 40}},
       .area = 5000 - (19.5 * 30 - 4.5 * 10)},
      {.name = "a hole beside the picture hides nothing",
       .picture = kPicture,
       .hole = {{110, 10}, {120, 10}, {120, 20}},
       .area = 5000},
      {.name = "a hole without area hides nothing",
       .picture = kPicture,
       .hole = {{10, 10}, {20, 20}, {30, 30}},
       .area = 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a stray point: the call must replace what the array holds. Were it to append,
    // (7,7) would come first and the check for a start at a picture corner would fail.
    KvGePoint2dArray out = array({{7, 7}});
    // The hole comes first and the picture second; swapping them compiles just as well.
    decomposeInvertedClip(array(c.hole), array(c.picture), out);
    expectPictureMinusHole(pointsOf(out), c.picture, c.hole, c.area);
  }
}

TEST(DecomposeInvertedClip, AHoleThatHidesNothingLeavesThePictureAlone) {
  KvGePoint2dArray out;
  // With nothing to cut, the picture must come back with its points in the same order and without
  // a closing point, which is stricter than the shape checks of the test above.
  decomposeInvertedClip(array({{110, 10}, {120, 10}, {120, 20}}), array(kPicture), out);
  EXPECT_EQ(text(pointsOf(out)), text(kPicture));
}

TEST(DecomposeInvertedClip, APictureOfFewerThanThreeCornersGivesNothing) {
  // The stray point shows that the result is emptied and not merely left unfilled.
  KvGePoint2dArray out = array({{7, 7}});
  decomposeInvertedClip(array(kSquareHole), array({{0, 0}, {5, 5}}), out);
  EXPECT_TRUE(out.isEmpty());
}

// --- the image's clip operations ---

// Where a picture lies: its size in pixels and its placing in the model,
// u and v spanning the whole picture.
struct Placing {
  KvGeVector2d size;
  KvGePoint3d origin;
  KvGeVector3d u, v;
};

// 100 × 50 pixels of 2 × 2 units from (1, 2, 0).
const Placing kHundredByFifty = {.size = {100, 50}, .origin = {1, 2, 0}, .u = {200, 0, 0}, .v = {0, 100, 0}};

// An image whose size and placing are given outright. A real image has them
// from its definition and orientation; the clip operations only ask their
// owner for both, so the tests fix them here.
class PlacedImage : public KvDbRasterImage {
 public:
  explicit PlacedImage(const Placing& placing) : placing_(placing) {}
  // Gives the same size whatever the flag says, so no test here depends on it.
  KvGeVector2d imageSize(bool) const override { return placing_.size; }
  void getOrientation(KvGePoint3d& origin, KvGeVector3d& u, KvGeVector3d& v) const override {
    origin = placing_.origin;
    u = placing_.u;
    v = placing_.v;
  }

 private:
  Placing placing_;
};

// Gives the tests access to calls that the public image class does not offer. The static_cast
// checks nothing at run time, so the id is compared first, by its characters and not by its
// address.
KvDbImpRasterImage* impOf(const KvDbRasterImage* image) {
  RasterImageImp* imp = image->ptrImp();
  if (imp == nullptr || std::u16string_view(imp->id()) != std::u16string_view(KvDbImpRasterImage::kId)) {
    // ADD_FAILURE and not an assertion: a fatal one returns without a value, which a function
    // returning a pointer cannot do.
    ADD_FAILURE() << "the image has no implementation of this module";
    return nullptr;
  }
  return static_cast<KvDbImpRasterImage*>(imp);
}

void expectPoints(const KvGePoint2dArray& actual, const Points& expected, double tolerance = 1e-9) {
  // Equal lengths come first because the loop indexes actual by the size of expected. The order of
  // the points counts, so the same outline begun at another corner fails.
  ASSERT_EQ(static_cast<std::size_t>(actual.length()), expected.size()) << text(pointsOf(actual));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[static_cast<int>(i)].x, expected[i].x, tolerance) << "point " << i;
    EXPECT_NEAR(actual[static_cast<int>(i)].y, expected[i].y, tolerance) << "point " << i;
  }
}

void expectModelPoints(const KvGePoint3dArray& actual, const std::vector<KvGePoint3d>& expected) {
  ASSERT_EQ(static_cast<std::size_t>(actual.length()), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const KvGePoint3d& p = actual[static_cast<int>(i)];
    EXPECT_TRUE(p.isEqualTo(expected[i], KvGeTol(1e-9, 1e-9)))
        << "point " << i << ": (" << p.x << "," << p.y << "," << p.z << ")";
  }
}

// Takes its list by value, so shared constants such as kSquareHole stay open. The list must not be
// empty, since front() needs a point.
Points closed(Points points) {
  points.push_back(points.front());
  return points;
}

// Undoes closed: drops the last point whatever it is. The list must not be empty.
Points withoutLast(Points points) {
  points.pop_back();
  return points;
}

// Closed, and running the other way round than kPicture: this is the order in which
// setClipBoundaryToWholeImage lays down its corners, and expectPoints compares in order.
const Points kWholePicture = {{-0.5, -0.5}, {-0.5, 49.5}, {99.5, 49.5}, {99.5, -0.5}, {-0.5, -0.5}};
// Runs along pixel borders: 9.5 to 19.5 across and 4.5 to 14.5 down take in 10 × 10 whole pixels.
const Points kClipRect = {{9.5, 4.5}, {9.5, 14.5}, {19.5, 14.5}, {19.5, 4.5}, {9.5, 4.5}};
// Closed; base 50 and height 30 give the area of 750 used further down.
const Points kTriangle = {{10, 10}, {60, 10}, {35, 40}, {10, 10}};

// Owns a database with one image of 100 × 50 pixels. The framework builds a new fixture for each
// test, so no clip or dictionary is carried from one test to the next, though rows of a table
// within a test may share the image.
class ImageClip : public ::testing::Test {
 protected:
  // Done in the constructor's body, when database_ already exists, because place needs it.
  ImageClip() { imageId_ = place(kHundredByFifty); }

  KvDbObjectId place(const Placing& placing) {
    Opened<KvDbBlockTableRecord> model(database_.modelSpaceId(), KvDb::kForWrite);
    KvDbObjectId id;
    auto* image = new PlacedImage(placing);
    // EXPECT and not ASSERT, since place returns a value and also runs from the constructor, where
    // a fatal assertion does not compile.
    EXPECT_EQ(model->appendKvDbEntity(id, image), Kv::eOk);
    // Ended with close and not delete: the image now belongs to the database, and the tests reach
    // it again by its id.
    image->close();
    return id;
  }

  // The roundtrip section of the image, or nothing when there is none.
  static std::optional<std::vector<KvResBuf>> section(const KvDbRasterImage* image, const KvChar* name) {
    std::vector<KvResBuf> items;
    // Every status other than eOk reads as no section. A section that exists but has no items
    // still gives a value, an empty list.
    if (KvXrecRoundTrip::getSection(image, name, items) != Kv::eOk) return std::nullopt;
    return items;
  }

  static Points sectionPoints(const std::vector<KvResBuf>& items) {
    Points points;
    for (const KvResBuf& item : items) {
      // Checks the kind before trusting the coordinates, then drops z, because clips are flat.
      EXPECT_EQ(item.restype, 10) << "points travel as point items";
      points.emplace_back(item.point.x, item.point.y);
    }
    return points;
  }

  KvDbDatabase database_;
  KvDbObjectId imageId_;
};

// Holds the clip as it was set, the hole itself, closed.
constexpr const KvChar* kInvertedClipSection = u"KVAD_INVERTEDCLIP_ROUNDTRIP";
// Holds the outline that was handed to older formats in place of the inverted clip. On reading,
// the clip found is compared with it to tell whether another program has changed it.
constexpr const KvChar* kWrittenClipSection = u"KVAD_INVERTEDCLIP_ROUNDTRIP_COMPARE";

// Takes each rule for a boundary in turn: a rectangle has five points, closes, has right angles
// and no edge without length; a polygon closes and has more than one point. A refusal must leave
// kind, points and clipping as they were.
TEST_F(ImageClip, ARefusedBoundaryChangesNothing) {
  struct Case {
    const char* name;
    ClipBndy::ClipBoundaryType type;
    // The single point (3,3) is its own first and last point, so a test for closing alone would
    // let it through. In the slanted rectangle the edges (5,10) and (10,0) have a dot product of
    // 50, not 0. The one ending at (12,0) is right-angled at (0,10), so looking at that corner
    // alone is not enough.
    Points points;
  } const cases[] = {
      {.name = "a rectangle of four points", .type = ClipBndy::kRect, .points = {{0, 0}, {0, 10}, {10, 10}, {0, 0}}},
      {.name = "a rhombus as a rectangle",
       .type = ClipBndy::kRect,
       .points = {{0, 0}, {5, 10}, {15, 10}, {10, 0}, {0, 0}}},
      {.name = "a rectangle whose last corner is no right angle",
       .type = ClipBndy::kRect,
       .points = {{0, 0}, {0, 10}, {10, 10}, {12, 0}, {0, 0}}},
      {.name = "a rectangle with an edge of no length",
       .type = ClipBndy::kRect,
       .points = {{0, 0}, {0, 0}, {10, 10}, {10, 0}, {0, 0}}},
      {.name = "a rectangle that does not close",
       .type = ClipBndy::kRect,
       .points = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {-5, 0}}},
      {.name = "an open polygon", .type = ClipBndy::kPoly, .points = {{0, 0}, {10, 0}, {5, 5}}},
      {.name = "a polygon of one point", .type = ClipBndy::kPoly, .points = {{3, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened<KvDbRasterImage> image(imageId_, KvDb::kForWrite);
    KvGeVector2d whole(100, 50);
    // The rows share one image, so each begins again from the whole picture with clipping off.
    ASSERT_EQ(image->setClipBoundaryToWholeImage(whole), Kv::eOk);
    EXPECT_EQ(image->setClipBoundary(c.type, array(c.points)), Kv::eInvalidInput);
    EXPECT_EQ(image->clipBoundaryType(), ClipBndy::kRect);
    expectPoints(image->clipBoundary(), kWholePicture);
    EXPECT_FALSE(image->isClipped()) << "a refused boundary does not turn clipping on";
  }
}

// Shows that the kind decides how strictly the points are checked. The turned square passes as a
// rectangle, since its edges (10,10) and (-10,10) have a dot product of 0 though none is parallel
// to an axis.
TEST_F(ImageClip, AnAcceptedBoundaryKeepsItsKindAndTurnsClippingOn) {
  const Points turnedSquare = {{10, 0}, {20, 10}, {10, 20}, {0, 10}, {10, 0}};
  struct Case {
    const char* name;
    // A plain integer, so that the table can hold 7, which is no kind at all; the cast happens at
    // the call.
    std::int32_t type;
    Points points;
    // An unknown kind is stored as kInvalid, and the boundary is still accepted and turns clipping
    // on.
    ClipBndy::ClipBoundaryType stored;
  } const cases[] = {
      {.name = "a closed triangle", .type = ClipBndy::kPoly, .points = kTriangle, .stored = ClipBndy::kPoly},
      {.name = "a rectangle", .type = ClipBndy::kRect, .points = kClipRect, .stored = ClipBndy::kRect},
      {.name = "a turned rectangle", .type = ClipBndy::kRect, .points = turnedSquare, .stored = ClipBndy::kRect},
      {.name = "a closed list called invalid",
       .type = ClipBndy::kInvalid,
       .points = kTriangle,
       .stored = ClipBndy::kInvalid},
      {.name = "a closed list of a kind that does not exist",
       .type = 7,
       .points = kTriangle,
       .stored = ClipBndy::kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened<KvDbRasterImage> image(imageId_, KvDb::kForWrite);
    KvGeVector2d whole(100, 50);
    ASSERT_EQ(image->setClipBoundaryToWholeImage(whole), Kv::eOk);
    EXPECT_EQ(image->setClipBoundary(static_cast<ClipBndy::ClipBoundaryType>(c.type), array(c.points)), Kv::eOk);
    EXPECT_EQ(image->clipBoundaryType(), c.stored);
    expectPoints(image->clipBoundary(), c.points);
    EXPECT_TRUE(image->isClipped());
    const ClipBndy& roundtrip = impOf(image.get())->roundtripBoundary();
    EXPECT_EQ(roundtrip.type(), c.stored) << "a clip that is not inverted is its own roundtrip";
    expectPoints(roundtrip.points(), c.points);
  }
}

// A size counts only when it is at least one pixel both ways; otherwise the image's own 100 × 50
// replaces it whole. So {0.5, 20} ends at (99.5, 49.5), not at (99.5, 19.5), while {30, 20} ends
// at (29.5, 19.5).
TEST_F(ImageClip, ClippingToTheWholeImageTakesAUsableSizeOrTheImagesOwn) {
  struct Case {
    const char* name;
    KvGeVector2d size;
    KvGePoint2d farCorner;
  } const cases[] = {
      {.name = "a size given", .size = {30, 20}, .farCorner = {29.5, 19.5}},
      {.name = "a size of one pixel", .size = {1, 1}, .farCorner = {0.5, 0.5}},
      {.name = "less than a pixel wide", .size = {0.5, 20}, .farCorner = {99.5, 49.5}},
      {.name = "no size", .size = {0, 0}, .farCorner = {99.5, 49.5}},
      {.name = "a negative height", .size = {30, -20}, .farCorner = {99.5, 49.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened<KvDbRasterImage> image(imageId_, KvDb::kForWrite);
    // Turns clipping on with another shape first, so that the checks below see the call turn it
    // off and replace both the boundary and its roundtrip.
    ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(kTriangle)), Kv::eOk);
    KvGeVector2d size = c.size;
    EXPECT_EQ(image->setClipBoundaryToWholeImage(size), Kv::eOk);
    const double x = c.farCorner.x;
    const double y = c.farCorner.y;
    const Points expected = {{-0.5, -0.5}, {-0.5, y}, {x, y}, {x, -0.5}, {-0.5, -0.5}};
    EXPECT_EQ(image->clipBoundaryType(), ClipBndy::kRect);
    expectPoints(image->clipBoundary(), expected);
    EXPECT_FALSE(image->isClipped());
    expectPoints(impOf(image.get())->roundtripBoundary().points(), expected);
  }
}

// Pixel y runs down while v runs up. Here x = 1 + (px + 0.5) * 2 and y = 102 - (py + 0.5) * 2, so
// the centre of the first pixel, (0,0), lands on (2,101). Along the normal there is no scaling: 1
// stays 1 although a pixel is 2 units wide.
TEST_F(ImageClip, PixelsMapOntoThePlacingWithTheTopLeftCornerAtOriginPlusV) {
  struct Case {
    const char* name;
    KvGePoint3d pixel;
    KvGePoint3d model;
  } const cases[] = {
      {.name = "top-left corner of the picture", .pixel = {-0.5, -0.5, 0}, .model = {1, 102, 0}},
      {.name = "bottom-right corner", .pixel = {99.5, 49.5, 0}, .model = {201, 2, 0}},
      {.name = "bottom-left corner: the origin", .pixel = {-0.5, 49.5, 0}, .model = {1, 2, 0}},
      {.name = "top-right corner", .pixel = {99.5, -0.5, 0}, .model = {201, 102, 0}},
      {.name = "centre of the first pixel", .pixel = {0, 0, 0}, .model = {2, 101, 0}},
      {.name = "centre of the picture", .pixel = {49.5, 24.5, 0}, .model = {101, 52, 0}},
      {.name = "off the picture plane along its normal", .pixel = {-0.5, -0.5, 1}, .model = {1, 102, 1}},
  };
  Opened<KvDbRasterImage> image(imageId_, KvDb::kForRead);
  KvGeMatrix3d pixelToModel;
  ASSERT_EQ(image->getPixelToModelTransform(pixelToModel), Kv::eOk);
  for (const Case& c : cases) {
    KvGePoint3d p = c.pixel;
    p.transformBy(pixelToModel);
    EXPECT_TRUE(p.isEqualTo(c.model, KvGeTol(1e-9, 1e-9))) << c.name << ": (" << p.x << "," << p.y << "," << p.z << ")";
  }
}

TEST_F(ImageClip, AnImageWithoutSizeMapsPixelsOntoThemselves) {
  const KvDbObjectId sizeless = place({.size = {0, 0}, .origin = {1, 2, 0}, .u = {200, 0, 0}, .v = {0, 100, 0}});
  Opened<KvDbRasterImage> image(sizeless, KvDb::kForRead);
  KvGeMatrix3d pixelToModel;
  // Filled with a shift beforehand, so that the identity found below can only have been written by
  // the call.
  pixelToModel.setToTranslation({5, 5, 5});
  EXPECT_EQ(image->getPixelToModelTransform(pixelToModel), Kv::eOk);
  EXPECT_TRUE(pixelToModel.isEqualTo(KvGeMatrix3d::kIdentity));
}

// A map needs a picture with area in the model and in pixels. A height of 0 with a width of 100 is
// an error, unlike the size of 0 × 0 in the test above, which yields the identity and eOk.
TEST_F(ImageClip, APlacingWithoutAreaHasNoPixelToModelMap) {
  struct Case {
    const char* name;
    Placing placing;
  } const cases[] = {
      {.name = "u along v", .placing = {.size = {100, 50}, .origin = {1, 2, 0}, .u = {200, 0, 0}, .v = {-50, 0, 0}}},
      {.name = "no u", .placing = {.size = {100, 50}, .origin = {1, 2, 0}, .u = {0, 0, 0}, .v = {0, 100, 0}}},
      {.name = "no v", .placing = {.size = {100, 50}, .origin = {1, 2, 0}, .u = {200, 0, 0}, .v = {0, 0, 0}}},
      {.name = "no height in pixels",
       .placing = {.size = {100, 0}, .origin = {1, 2, 0}, .u = {200, 0, 0}, .v = {0, 100, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KvDbObjectId id = place(c.placing);
    Opened<KvDbRasterImage> image(id, KvDb::kForWrite);
    // On failure the matrix handed in must keep its value; a copy of this shift is what the call
    // receives.
    KvGeMatrix3d untouched;
    untouched.setToTranslation({5, 5, 5});
    KvGeMatrix3d pixelToModel = untouched;
    EXPECT_EQ(image->getPixelToModelTransform(pixelToModel), Kv::eInvalidInput);
    EXPECT_TRUE(pixelToModel.isEqualTo(untouched));
    // The clipped outline needs the map and answers its failure.
    ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(kTriangle)), Kv::eOk);
    KvGePoint3dArray vertices;
    // Setting the clip works without a map, as it stays in pixels. Only turning it into model
    // points fails, and with the same status.
    EXPECT_EQ(impOf(image.get())->getVertices(vertices, true), Kv::eInvalidInput);
  }
}

// The clip is followed only when three things hold: the image is clipped, its kClip display option
// is on, and the caller asks for it. Each of the last three rows, set against the second, shows
// one of them; any one missing gives the corners of the picture.
TEST_F(ImageClip, VerticesFollowTheClipOnlyWhereItIsShown) {
  // Starts at the placing's origin, the bottom-left corner, and closes.
  const std::vector<KvGePoint3d> corners = {{1, 2, 0}, {1, 102, 0}, {201, 102, 0}, {201, 2, 0}, {1, 2, 0}};
  // kClipRect through the pixel map: (9.5, 4.5) gives x = 1 + 10 * 2 = 21 and y = 102 - 5 * 2 =
  // 92, and (19.5, 14.5) gives (41, 72).
  const std::vector<KvGePoint3d> clipped = {{21, 92, 0}, {21, 72, 0}, {41, 72, 0}, {41, 92, 0}, {21, 92, 0}};
  struct Case {
    const char* name;
    bool clip;
    bool showClip;
    bool clipAware;
    std::vector<KvGePoint3d> vertices;
  } const cases[] = {
      {.name = "not clipped", .clip = false, .showClip = true, .clipAware = true, .vertices = corners},
      {.name = "clipped and shown so", .clip = true, .showClip = true, .clipAware = true, .vertices = clipped},
      {.name = "clipped, asked for the picture",
       .clip = true,
       .showClip = true,
       .clipAware = false,
       .vertices = corners},
      {.name = "clipped but shown whole", .clip = true, .showClip = false, .clipAware = true, .vertices = corners},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened<KvDbRasterImage> image(imageId_, KvDb::kForWrite);
    KvGeVector2d whole(100, 50);
    ASSERT_EQ(image->setClipBoundaryToWholeImage(whole), Kv::eOk);
    if (c.clip) {
      ASSERT_EQ(image->setClipBoundary(ClipBndy::kRect, array(kClipRect)), Kv::eOk);
    }
    // Set in every round, because the image is shared and would keep the option from the row
    // before.
    image->setDisplayOpt(KvImage::kClip, c.showClip);
    KvGePoint3dArray vertices;
    // This point must still be there afterwards: getVertices appends to the array, where
    // decomposeInvertedClip replaces its contents.
    vertices.append({7, 7, 7});
    EXPECT_EQ(impOf(image.get())->getVertices(vertices, c.clipAware), Kv::eOk);
    std::vector<KvGePoint3d> expected = {{7, 7, 7}};
    expected.insert(expected.end(), c.vertices.begin(), c.vertices.end());
    expectModelPoints(vertices, expected);
  }
}

// This outline follows other conventions than the clip boundary: it is appended to the array,
// leaves out the closing point, and gives the whole picture as 0 to 100 and 0 to 50 instead of
// -0.5 to 99.5 and 49.5.
TEST_F(ImageClip, ThePixelOutlineIsTheOpenClipWhereShownElseThePictureFromZero) {
  Opened<KvDbRasterImage> image(imageId_, KvDb::kForWrite);
  ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(kTriangle)), Kv::eOk);
  const KvDbImpRasterImage* imp = impOf(image.get());
  KvGePoint2dArray clipAware = array({{7, 7}});
  imp->pixelOutline(clipAware, true);
  // Four points of the triangle became three after the stray one, since the last repeated the
  // first.
  expectPoints(clipAware, {{7, 7}, {10, 10}, {60, 10}, {35, 40}});
  KvGePoint2dArray plain;
  imp->pixelOutline(plain, false);
  expectPoints(plain, {{0, 0}, {100, 0}, {100, 50}, {0, 50}});
  // Hides the clip without removing it, so even a caller that asks for the clip now gets the whole
  // picture.
  image->setDisplayOpt(KvImage::kClip, false);
  KvGePoint2dArray hidden;
  imp->pixelOutline(hidden, true);
  expectPoints(hidden, {{0, 0}, {100, 0}, {100, 50}, {0, 50}});
}

// Two shapes exist once the clip is inverted: clipBoundary keeps answering the hole, while the
// roundtrip boundary becomes the picture with the hole cut out, as one plain polygon.
TEST_F(ImageClip, InvertingWritesTheClipAndTheOutlineOlderFormatsShowInstead) {
  Opened<KvDbRasterImage> image(imageId_, KvDb::kForWrite);
  ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(closed(kSquareHole))), Kv::eOk);
  EXPECT_FALSE(section(image.get(), kInvertedClipSection)) << "nothing is kept for a clip that is not inverted";
  // This call alone writes both sections; no save of the database is needed first.
  image->setClipInverted(true);
  EXPECT_TRUE(image->isClipInverted());
  expectPoints(image->clipBoundary(), closed(kSquareHole));

  const std::optional<std::vector<KvResBuf>> kept = section(image.get(), kInvertedClipSection);
  // Ends the test here if the section is absent, since the next line dereferences the optional.
  ASSERT_TRUE(kept);
  expectPoints(array(sectionPoints(*kept)), closed(kSquareHole));

  const ClipBndy& roundtrip = impOf(image.get())->roundtripBoundary();
  EXPECT_EQ(roundtrip.type(), ClipBndy::kPoly);
  const Points outline = pointsOf(roundtrip.points());
  ASSERT_GT(outline.size(), 1u);
  EXPECT_TRUE(outline.front().isEqualTo(outline.back())) << "the outline is closed";
  // Without its closing point the outline has the form decomposeInvertedClip returns, so the same
  // shape checks serve here.
  expectPictureMinusHole(withoutLast(outline), kPicture, kSquareHole, 5000 - 400);

  const std::optional<std::vector<KvResBuf>> written = section(image.get(), kWrittenClipSection);
  ASSERT_TRUE(written);
  // The section must equal the roundtrip boundary point for point, closing point included, because
  // reading compares the two later.
  expectPoints(array(sectionPoints(*written)), outline);

  KvGePoint2dArray decomposed;
  impOf(image.get())->decomposedClipBoundary(decomposed);
  expectPoints(decomposed, outline);
}

TEST_F(ImageClip, ANewClipOfAnInvertedImageRewritesBothSections) {
  Opened<KvDbRasterImage> image(imageId_, KvDb::kForWrite);
  ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(closed(kSquareHole))), Kv::eOk);
  image->setClipInverted(true);
  // Set while the image is inverted: the inversion stays, and the kept clip and the derived
  // outline must both follow the new shape. If one lagged behind, a later read would restore the
  // old hole or reject the clip.
  ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(kTriangle)), Kv::eOk);
  EXPECT_TRUE(image->isClipInverted());
  const std::optional<std::vector<KvResBuf>> kept = section(image.get(), kInvertedClipSection);
  ASSERT_TRUE(kept);
  expectPoints(array(sectionPoints(*kept)), kTriangle);
  const Points outline = pointsOf(impOf(image.get())->roundtripBoundary().points());
  expectPictureMinusHole(withoutLast(outline), kPicture, withoutLast(kTriangle), 5000 - 750);
  const std::optional<std::vector<KvResBuf>> written = section(image.get(), kWrittenClipSection);
  ASSERT_TRUE(written);
  expectPoints(array(sectionPoints(*written)), outline);
}

// Taking back the inversion removes what it stored, but an extension dictionary is given up only
// when nothing else is left in it.
TEST_F(ImageClip, UninvertingDropsTheRoundtripAndAnExtensionDictionaryLeftEmpty) {
  struct Case {
    const char* name;
    bool otherEntry;  // another module keeps something beside the roundtrip
  } const cases[] = {
      {.name = "the roundtrip alone", .otherEntry = false},
      {.name = "beside another entry", .otherEntry = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An image of its own for each row, as the rows leave its extension dictionary in different
    // states.
    const KvDbObjectId id = place(kHundredByFifty);
    Opened<KvDbRasterImage> image(id, KvDb::kForWrite);
    ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(kTriangle)), Kv::eOk);
    image->setClipInverted(true);
    // Inverting has created the dictionary to hold the roundtrip; without it the checks below
    // would prove nothing.
    ASSERT_FALSE(image->extensionDictionary().isNull());
    if (c.otherEntry) {
      // Opened inside this block, so that it goes out of scope before setClipInverted works on the
      // same dictionary.
      Opened<KvDbDictionary> dictionary(image->extensionDictionary(), KvDb::kForWrite);
      KvDbObjectId otherId;
      auto* other = new KvDbXrecord();
      ASSERT_EQ(dictionary->setAt(u"OTHER", other, otherId), Kv::eOk);
      other->close();
    }
    image->setClipInverted(false);
    EXPECT_FALSE(image->isClipInverted());
    EXPECT_FALSE(section(image.get(), kInvertedClipSection));
    // The cut-out outline is gone too: the roundtrip is the plain clip again.
    const ClipBndy& roundtrip = impOf(image.get())->roundtripBoundary();
    EXPECT_EQ(roundtrip.type(), ClipBndy::kPoly);
    expectPoints(roundtrip.points(), kTriangle);
    if (!c.otherEntry) {
      EXPECT_TRUE(image->extensionDictionary().isNull()) << "an emptied extension dictionary is released";
      continue;
    }
    ASSERT_FALSE(image->extensionDictionary().isNull());
    Opened<KvDbDictionary> dictionary(image->extensionDictionary(), KvDb::kForRead);
    // One entry left, and that one OTHER: the whole roundtrip record is removed, not merely its
    // sections.
    EXPECT_EQ(dictionary->numEntries(), 1u);
    EXPECT_TRUE(dictionary->has(u"OTHER"));
    EXPECT_FALSE(dictionary->has(KvXrecRoundTrip::kXrecordName));
  }
}

// Without a database there is no extension dictionary to write to, so no outline is derived. The
// roundtrip simply stays equal to the clip, also after a second clip is set while inverted.
TEST_F(ImageClip, OutsideADatabaseAnInvertedClipIsItsOwnRoundtrip) {
  auto* image = new PlacedImage(kHundredByFifty);
  ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(kTriangle)), Kv::eOk);
  image->setClipInverted(true);
  KvDbImpRasterImage* imp = impOf(image);
  expectPoints(imp->roundtripBoundary().points(), kTriangle);
  ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(closed(kSquareHole))), Kv::eOk);
  expectPoints(imp->roundtripBoundary().points(), closed(kSquareHole));
  EXPECT_FALSE(imp->writeInvertedClipRoundTrip());
  EXPECT_TRUE(image->extensionDictionary().isNull());
  image->close();  // not in a database: close deletes it
}

TEST_F(ImageClip, AnImageOpenForReadDoesNotWriteItsRoundtrip) {
  {
    Opened<KvDbRasterImage> image(imageId_, KvDb::kForWrite);
    ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(closed(kSquareHole))), Kv::eOk);
    image->setClipInverted(true);
  }
  Opened<KvDbRasterImage> image(imageId_, KvDb::kForRead);
  // Begins as true, so that the false checked below must come from the call.
  bool written = true;
  // Writing needs the image open for write. Here the call must answer false rather than throw, and
  // leave the sections from the block above in place.
  EXPECT_NO_THROW(written = impOf(image.get())->writeInvertedClipRoundTrip());
  EXPECT_FALSE(written);
  EXPECT_TRUE(section(image.get(), kInvertedClipSection)) << "what was kept stays";
}

// How the clip read from a file older than the inverted clip relates to
// what was written there.
enum class ReadClip { kAsWritten, kPointMoved, kPointAdded, kNone };
// kAbsent means the section is never put, while kEmpty puts one without items; the reader must
// tell them apart. kOpenPoints lacks the closing point.
enum class Section { kAbsent, kEmpty, kPoints, kPointsAndAForeignItem, kOpenPoints };

// Restores the inverted clip only if the clip read equals the written outline. A changed clip is
// no error: the clip as read wins and both sections go. Damaged sections give eInvalidInput and go
// as well. A missing inverted clip is an error even when the outline has changed, so a mismatch
// does not hide it.
TEST_F(ImageClip, AnInvertedClipComesBackOnlyWhenTheWrittenOutlineDid) {
  struct Case {
    const char* name;
    ReadClip readClip;
    Section written;   // the outline written for the older format
    Section inverted;  // the inverted clip kept beside it
    // eOk does not mean restored: it also covers a clip that was changed, a file with no sections,
    // and an image without a clip.
    Kv::ErrorStatus status;
    bool restored;
    bool sectionsKept;  // both sections are in the image's xrecord afterwards
  } const cases[] = {
      {.name = "the outline came back as written",
       .readClip = ReadClip::kAsWritten,
       .written = Section::kPoints,
       .inverted = Section::kPoints,
       .status = Kv::eOk,
       .restored = true,
       .sectionsKept = true},
      {.name = "another program moved a point",
       .readClip = ReadClip::kPointMoved,
       .written = Section::kPoints,
       .inverted = Section::kPoints,
       .status = Kv::eOk,
       .restored = false,
       .sectionsKept = false},
      {.name = "another program added a point",
       .readClip = ReadClip::kPointAdded,
       .written = Section::kPoints,
       .inverted = Section::kPoints,
       .status = Kv::eOk,
       .restored = false,
       .sectionsKept = false},
      {.name = "nothing was kept for the image",
       .readClip = ReadClip::kAsWritten,
       .written = Section::kAbsent,
       .inverted = Section::kAbsent,
       .status = Kv::eOk,
       .restored = false,
       .sectionsKept = false},
      {.name = "an empty written outline",
       .readClip = ReadClip::kAsWritten,
       .written = Section::kEmpty,
       .inverted = Section::kPoints,
       .status = Kv::eInvalidInput,
       .restored = false,
       .sectionsKept = false},
      {.name = "a written outline holding something else",
       .readClip = ReadClip::kAsWritten,
       .written = Section::kPointsAndAForeignItem,
       .inverted = Section::kPoints,
       .status = Kv::eInvalidInput,
       .restored = false,
       .sectionsKept = false},
      {.name = "the inverted clip is missing",
       .readClip = ReadClip::kAsWritten,
       .written = Section::kPoints,
       .inverted = Section::kAbsent,
       .status = Kv::eInvalidInput,
       .restored = false,
       .sectionsKept = false},
      {.name = "the inverted clip is missing and the outline changed",
       .readClip = ReadClip::kPointMoved,
       .written = Section::kPoints,
       .inverted = Section::kAbsent,
       .status = Kv::eInvalidInput,
       .restored = false,
       .sectionsKept = false},
      {.name = "the inverted clip is empty",
       .readClip = ReadClip::kAsWritten,
       .written = Section::kPoints,
       .inverted = Section::kEmpty,
       .status = Kv::eInvalidInput,
       .restored = false,
       .sectionsKept = false},
      {.name = "the inverted clip does not close",
       .readClip = ReadClip::kAsWritten,
       .written = Section::kPoints,
       .inverted = Section::kOpenPoints,
       .status = Kv::eInvalidInput,
       .restored = false,
       .sectionsKept = false},
      {.name = "no clip was read: nothing is looked at",
       .readClip = ReadClip::kNone,
       .written = Section::kPoints,
       .inverted = Section::kPoints,
       .status = Kv::eOk,
       .restored = false,
       .sectionsKept = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KvDbObjectId id = place(kHundredByFifty);
    Opened<KvDbRasterImage> image(id, KvDb::kForWrite);
    KvDbImpRasterImage* imp = impOf(image.get());
    // What an older format was given for the inverted square hole.
    ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(closed(kSquareHole))), Kv::eOk);
    KvGePoint2dArray outline;
    // The outline is taken while the image is not inverted, so no sections are written yet and the
    // rows decide alone which ones exist.
    imp->decomposedClipBoundary(outline);
    // The image as read back from it: that outline, not inverted.
    Points readClip = pointsOf(outline);
    // Changes the second point and not the first, so that the first and last still match and
    // setClipBoundary accepts the polygon. The insertion below keeps to this as well.
    if (c.readClip == ReadClip::kPointMoved) readClip[1].x += 1.0;
    if (c.readClip == ReadClip::kPointAdded) readClip.insert(readClip.begin() + 1, KvGePoint2d(0, 0));
    ASSERT_EQ(image->setClipBoundary(ClipBndy::kPoly, array(readClip)), Kv::eOk);
    KvGeVector2d whole(100, 50);
    if (c.readClip == ReadClip::kNone) {
      // Turns clipping off again, which is how an image without a clip looks to the reader.
      ASSERT_EQ(image->setClipBoundaryToWholeImage(whole), Kv::eOk);
    }
    // Taken last, after the whole-image case, as it is what must remain when nothing is restored.
    const Points asRead = pointsOf(image->clipBoundary());
    // The sections the file carried.
    const auto items = [](Section kind, const Points& points) {
      KvGePoint2dArray source = array(kind == Section::kOpenPoints ? withoutLast(points) : points);
      std::vector<KvResBuf> list;
      if (kind == Section::kEmpty) return list;
      for (const KvGePoint2d& p : source) {
        KvResBuf item;
        item.restype = 10;
        item.point = KvGePoint3d(p.x, p.y, 0);
        list.push_back(item);
      }
      // The foreign item follows points that are all in order, so only a look at the kind of every
      // item finds it.
      if (kind == Section::kPointsAndAForeignItem) {
        KvResBuf foreign;
        foreign.restype = 40;
        foreign.real = 1.5;
        list.push_back(foreign);
      }
      return list;
    };
    if (c.written != Section::kAbsent) {
      ASSERT_EQ(KvXrecRoundTrip::putSection(image.get(), kWrittenClipSection, items(c.written, pointsOf(outline))),
                Kv::eOk);
    }
    if (c.inverted != Section::kAbsent) {
      ASSERT_EQ(KvXrecRoundTrip::putSection(image.get(), kInvertedClipSection, items(c.inverted, closed(kSquareHole))),
                Kv::eOk);
    }

    // Everything above only sets the scene as a file would leave it; this is the call under test.
    EXPECT_EQ(imp->readInvertedClipRoundTrip(), c.status);
    EXPECT_EQ(image->isClipInverted(), c.restored);
    if (c.restored) {
      EXPECT_EQ(image->clipBoundaryType(), ClipBndy::kPoly);
      expectPoints(image->clipBoundary(), closed(kSquareHole));
    } else {
      // On failure as well as on a mismatch the clip stays as read; no half-restored shape may
      // remain.
      expectPoints(image->clipBoundary(), asRead);
    }
    // The sections stay or go together, since one is of no use without the other.
    EXPECT_EQ(section(image.get(), kInvertedClipSection).has_value(), c.sectionsKept);
    EXPECT_EQ(section(image.get(), kWrittenClipSection).has_value(), c.sectionsKept);
  }
}

}  // namespace
