#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "clip_geometry.h"
#include "imgenabler/kv_db_raster_image.h"

namespace {

using Points = std::vector<KvGePoint2d>;

KvGePoint2dArray array(const Points& points) {
  KvGePoint2dArray out;
  for (const KvGePoint2d& point : points) out.append(point);
  return out;
}

Points pointsOf(const KvGePoint2dArray& points) { return Points(points.begin(), points.end()); }

std::string text(const Points& points) {
  std::string out;
  for (const KvGePoint2d& p : points) out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return out;
}

// Shoelace over the outline, closed or not: positive counter-clockwise
// with y up.
double signedArea(const Points& outline) {
  double twice = 0.0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const KvGePoint2d& a = outline[i];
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
    if ((a.y > p.y) == (b.y > p.y)) continue;
    const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
    if (x > p.x) inside = !inside;
  }
  return inside;
}

double turn(const KvGePoint2d& o, const KvGePoint2d& a, const KvGePoint2d& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Two edges of the closed outline that cross each other in their inner
// points, as "i/j"; empty when none do. Edges that only touch or run along
// each other (the bridge walked both ways) do not cross.
std::string crossingEdges(const Points& outline) {
  const std::size_t n = outline.size();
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
      if (t1 * t2 < 0.0 && t3 * t4 < 0.0) return std::to_string(i) + "/" + std::to_string(j);
    }
  }
  return {};
}

const Points kPicture = {{-0.5, -0.5}, {99.5, -0.5}, {99.5, 49.5}, {-0.5, 49.5}};
const Points kSquareHole = {{20, 10}, {40, 10}, {40, 30}, {20, 30}};

// The outline must show exactly what lies on the picture and off the hole,
// be one outline that does not cross itself, keep the picture's turning
// direction, and start at a picture corner.
void expectPictureMinusHole(const Points& outline, const Points& picture, const Points& hole, double area) {
  ASSERT_FALSE(outline.empty());
  EXPECT_NEAR(std::fabs(signedArea(outline)), area, 1e-9) << text(outline);
  EXPECT_GT(signedArea(outline) * signedArea(picture), 0.0) << "the picture's turning direction";
  EXPECT_EQ(crossingEdges(outline), "") << text(outline);
  bool startsAtCorner = false;
  for (const KvGePoint2d& corner : picture) startsAtCorner = startsAtCorner || corner.isEqualTo(outline.front());
  EXPECT_TRUE(startsAtCorner) << text(outline);
  for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
    EXPECT_FALSE(outline[i].isEqualTo(outline[i + 1])) << "a repeated point at " << i;
  }
  for (double x = -3.17; x < 124; x += 2.9) {
    for (double y = -3.41; y < 64; y += 1.93) {
      const KvGePoint2d p(x, y);
      const bool shown = evenOddInside(picture, p) && !evenOddInside(hole, p);
      ASSERT_EQ(evenOddInside(outline, p), shown) << "at (" << x << "," << y << ") of " << text(outline);
    }
  }
}

TEST(DecomposeInvertedClip, OneOutlineShowsThePictureMinusTheHole) {
  const Points pictureClockwise = {kPicture[0], kPicture[3], kPicture[2], kPicture[1]};
  const Points ell = {{10, 10}, {30, 10}, {30, 20}, {20, 20}, {20, 40}, {10, 40}};
  const Points ellClosed = {{10, 10}, {30, 10}, {30, 20}, {20, 20}, {20, 40}, {10, 40}, {10, 10}};
  struct Case {
    const char* name;
    Points picture;
    Points hole;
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
    KvGePoint2dArray out = array({{7, 7}});
    decomposeInvertedClip(array(c.hole), array(c.picture), out);
    expectPictureMinusHole(pointsOf(out), c.picture, c.hole, c.area);
  }
}

TEST(DecomposeInvertedClip, AHoleThatHidesNothingLeavesThePictureAlone) {
  KvGePoint2dArray out;
  decomposeInvertedClip(array({{110, 10}, {120, 10}, {120, 20}}), array(kPicture), out);
  EXPECT_EQ(text(pointsOf(out)), text(kPicture));
}

TEST(DecomposeInvertedClip, APictureOfFewerThanThreeCornersGivesNothing) {
  KvGePoint2dArray out = array({{7, 7}});
  decomposeInvertedClip(array(kSquareHole), array({{0, 0}, {5, 5}}), out);
  EXPECT_TRUE(out.isEmpty());
}

}  // namespace
