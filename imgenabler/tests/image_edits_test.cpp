// An image edited in place: grips and their moves, snaps, subentities,
// crossings, transforms, copies and explosion, on a 200 x 100 picture laid
// one drawing unit per pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_planar.h"
#include "cadhost/kv_gi_recording.h"
#include "clip_points.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_raster_image.h"

namespace {

using namespace imgenabler_test;
using Points3 = std::vector<KvGePoint3d>;
using Points2 = imgenabler_test::Points;

// A class built on the image, as the wipeout is.
class TracedImage : public KvDbRasterImage {
 public:
  // Gives the class a descriptor of its own, so isA() on a TracedImage differs from
  // KvDbRasterImage::desc() although the grip and clip behaviour is inherited.
  KVRX_DECLARE_MEMBERS(TracedImage);
};

}  // namespace

KVRX_DEFINE_MEMBERS(TracedImage, KvDbRasterImage, nullptr, nullptr)

namespace {

void expectPoints(const KvGePoint3dArray& actual, const Points3& expected, const std::string& what) {
  ASSERT_EQ(actual.length(), static_cast<int>(expected.size())) << what;
  for (int i = 0; i < actual.length(); ++i) expectPoint(actual[i], expected[i], what + " #" + std::to_string(i));
}

void expectPixels(const KvGePoint2dArray& actual, const Points2& expected, const std::string& what) {
  ASSERT_EQ(actual.length(), static_cast<int>(expected.size())) << what;
  for (int i = 0; i < actual.length(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << what << " #" << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << what << " #" << i;
  }
}

// Pixel (19.5, 9.5) to (119.5, 59.5): model x 20 to 120, y 40 to 90 (pixel
// rows run down from the top edge at y = 100).
const Points2 kClipRectangle = {{19.5, 9.5}, {19.5, 59.5}, {119.5, 59.5}, {119.5, 9.5}, {19.5, 9.5}};

// Grip data and their application data, freed as the host frees them.
class Grips {
 public:
  // Frees the grip data when the enclosing scope ends. The tests tell the image kGripsToBeDeleted
  // before that, while the grips still exist.
  ~Grips() {
    for (KvDbGripData* grip : grips) delete grip;
  }
  KvDbGripDataPtrArray grips;
};

class ImageEdits : public ::testing::Test {
 protected:
  // With 200 units over 200 pixels and 100 over 100, a pixel (px, py) lies at model (px + 0.5,
  // 99.5 - py): pixel (19.5, 9.5) is (20, 90). The clip expectations, in pixels or in model units,
  // rest on this.
  void SetUp() override {
    writePng(drawing_.folder() / "picture.png", 200, 100);
    definition_ = drawing_.addDefinition((drawing_.folder() / "picture.png").string());
    image_ = drawing_.addImage(definition_, origin_, {200, 0, 0}, {0, 100, 0});
  }

  // Called while no other Opened holds the image, since it opens the image for writing itself.
  // Passing inverted as false does not clear an inversion set earlier; the flag is then whatever
  // setClipBoundary leaves.
  void clip(ClipBndy::ClipBoundaryType type, const Points2& points, bool inverted = false) {
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    ASSERT_EQ(image->setClipBoundary(type, array(points)), Kv::eOk);
    if (inverted) image->setClipInverted(true);
  }

  ImageDrawing drawing_;
  KvDbObjectId definition_;
  KvDbObjectId image_;
  KvGePoint3d origin_{0, 0, 0};
};

struct GripCase {
  const char* name;
  bool clipped;
  Points3 corners;
  std::optional<KvGePoint3d> flipGrip;
};

TEST_F(ImageEdits, GripsAreTheVisibleCornersAndAClipFlipOnClippedImages) {
  const GripCase cases[] = {
      {.name = "unclipped", .clipped = false, .corners = {{0, 0, 0}, {0, 100, 0}, {200, 100, 0}, {200, 0, 0}},
       .flipGrip = std::nullopt},
      {.name = "clipped by a rectangle", .clipped = true,
       .corners = {{20, 90, 0}, {20, 40, 0}, {120, 40, 0}, {120, 90, 0}}, .flipGrip = KvGePoint3d(20, 65, 0)},
  };
  // The cases share one image and nothing takes a clip away again, so the unclipped case has to
  // come first.
  for (const GripCase& c : cases) {
    if (c.clipped) clip(ClipBndy::kRect, kClipRectangle);
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    KvGePoint3dArray points;
    KvDbIntArray modes;
    KvDbIntArray ids;
    ASSERT_EQ(image->getGripPoints(points, modes, ids), Kv::eOk) << c.name;
    // This overload gives the corners alone, even on the clipped image; the flip grip appears in
    // the other one.
    expectPoints(points, c.corners, c.name);
    for (const int mode : modes) EXPECT_EQ(mode, KvDb::kOsModeEnd) << c.name;

    Grips grips;
    ASSERT_EQ(image->getGripPoints(grips.grips, 1.0, 5, KvGeVector3d::kZAxis, 0), Kv::eOk) << c.name;
    const int expected = static_cast<int>(c.corners.size()) + (c.flipGrip ? 1 : 0);
    ASSERT_EQ(grips.grips.length(), expected) << c.name;
    for (int i = 0; i < grips.grips.length(); ++i) {
      const KvDbGripData* grip = grips.grips[i];
      // The flip grip comes last, halfway along the first clip edge: between (20, 90) and (20, 40)
      // that is (20, 65).
      const bool flip = i == static_cast<int>(c.corners.size());
      const auto* data = static_cast<const ImageGripAppData*>(grip->appData());
      ASSERT_NE(data, nullptr) << c.name;
      EXPECT_EQ(grip->appDataKvRxClass(), ImageGripAppData::desc()) << c.name;
      expectPoint(grip->gripPoint(), flip ? *c.flipGrip : c.corners[static_cast<std::size_t>(i)], c.name);
      EXPECT_EQ(data->index, flip ? -1 : i) << c.name;
      // The host draws the corner glyphs; the flip grip brings its own drawing function, so the
      // bit must be clear there.
      EXPECT_EQ(grip->bitFlags() & KvDbGripData::kHostDrawsGlyph, flip ? 0u : KvDbGripData::kHostDrawsGlyph) << c.name;
      EXPECT_EQ(grip->hotGripFunc() != nullptr, flip) << c.name;
      EXPECT_EQ(grip->viewportDraw() != nullptr, flip) << c.name;
      EXPECT_EQ(grip->toolTipFunc() != nullptr, flip) << c.name;
    }
    image->gripStatus(KvDb::kGripsToBeDeleted);
  }
}

TEST_F(ImageEdits, AClassBuiltOnTheImageGetsNoClipFlipGrip) {
  // Has to run before the class is used, as it sets up the descriptor that desc() and isA()
  // return. The object made next is put in no drawing, so the test deletes it itself.
  TracedImage::rxInit();
  auto* traced = new TracedImage();
  // Its own class, not the image's: what the flip grip is withheld by.
  ASSERT_EQ(TracedImage::cast(traced)->isA(), TracedImage::desc());
  ASSERT_NE(traced->isA(), KvDbRasterImage::desc());
  ASSERT_EQ(traced->setImageDefId(definition_), Kv::eOk);
  ASSERT_TRUE(traced->setOrientation(origin_, {200, 0, 0}, {0, 100, 0}));
  ASSERT_EQ(traced->setClipBoundary(ClipBndy::kRect, array(kClipRectangle)), Kv::eOk);
  Grips grips;
  ASSERT_EQ(traced->getGripPoints(grips.grips, 1.0, 5, KvGeVector3d::kZAxis, 0), Kv::eOk);
  EXPECT_EQ(grips.grips.length(), 4);
  for (const KvDbGripData* grip : grips.grips) EXPECT_EQ(grip->hotGripFunc(), nullptr);
  traced->gripStatus(KvDb::kGripsToBeDeleted);
  delete traced;
}

TEST_F(ImageEdits, TheClipFlipGripInvertsTheClipWhenMadeHot) {
  clip(ClipBndy::kRect, kClipRectangle);
  Grips grips;
  {
    // The scope closes the image before the grip functions run: they are given its id and change
    // the image themselves.
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    ASSERT_EQ(image->getGripPoints(grips.grips, 1.0, 5, KvGeVector3d::kZAxis, 0), Kv::eOk);
  }
  ASSERT_EQ(grips.grips.length(), 5);
  KvDbGripData* flip = grips.grips[4];
  KvDbGripData* corner = grips.grips[0];
  EXPECT_EQ(std::u16string(flip->toolTipFunc()(flip)), u"Invert clip");
  // The flip grip's functions look at the grip they are handed: given a corner, the tooltip is
  // null and the hot function below does nothing.
  EXPECT_EQ(flip->toolTipFunc()(corner), nullptr);

  // With 1 as the last argument the function declines and leaves the clip alone. The inversion
  // check after the next call covers both this one and the corner's.
  EXPECT_EQ(flip->hotGripFunc()(flip, image_, 1), kGripOpNotInThisContext);
  EXPECT_EQ(flip->hotGripFunc()(corner, image_, 0), kGripOpOk);
  EXPECT_FALSE(Opened<KvDbRasterImage>(image_, KvDb::kForRead)->isClipInverted());
  // The return value asks the host to fetch the grips again. A call toggles the inversion, so two
  // in a row bring the clip back to where it started.
  EXPECT_EQ(flip->hotGripFunc()(flip, image_, 0), kGripOpGetNewGripPoints);
  EXPECT_TRUE(Opened<KvDbRasterImage>(image_, KvDb::kForRead)->isClipInverted());
  EXPECT_EQ(flip->hotGripFunc()(flip, image_, 0), kGripOpGetNewGripPoints);
  EXPECT_FALSE(Opened<KvDbRasterImage>(image_, KvDb::kForRead)->isClipInverted());

  // Dragging the flip grip moves nothing.
  Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
  KvDbVoidPtrArray dragged;
  // The application data carries index -1, which names no vertex, so the call succeeds and the
  // boundary stays as it was.
  dragged.append(flip->appData());
  EXPECT_EQ(image->moveGripPointsAt(dragged, {50, 50, 0}, 0), Kv::eOk);
  expectPixels(image->clipBoundary(), kClipRectangle, "after dragging the flip grip");
  image->gripStatus(KvDb::kGripsToBeDeleted);
}

// The flip grip's arrow sits on the first edge of the clip, x = 20 from
// y = 90 down to y = 40, and points across it into the picture; drawn for a
// grip 10 pixels large at 2 pixels a unit.
TEST_F(ImageEdits, TheClipFlipGripDrawsAnArrowThatTurnsWithTheClip) {
  clip(ClipBndy::kRect, kClipRectangle);
  KvAdInternalServices services;
  std::vector<std::int16_t> preferences(5500, 0);
  preferences[5499] = 3;
  services.setPreferences(preferences);
  kvadSetInternalServices(&services);
  Grips grips;
  {
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    ASSERT_EQ(image->getGripPoints(grips.grips, 1.0, 5, KvGeVector3d::kZAxis, 0), Kv::eOk);
  }
  ASSERT_EQ(grips.grips.length(), 5);
  KvDbGripData* flip = grips.grips[4];
  KvGePoint3d at = flip->gripPoint();
  // Draws into a fresh recording at each call, so the result holds the primitives of one drawing
  // alone. The glyph size of 10 pixels at 2 pixels per unit makes 5 model units, the measure for
  // the arrow's points.
  const auto drawArrow = [&](const KvGeVector3d& viewDir, int drawType) {
    KvGiRecordingSettings settings;
    settings.viewDir = viewDir;
    settings.pixelsPerUnit = KvGePoint2d(2, 2);
    KvGiRecordingViewportDraw draw(settings);
    flip->viewportDraw()(flip, &draw, image_, drawType, &at, 10);
    return draw.primitives();
  };

  std::vector<KvGiRecordedPrimitive> drawn = drawArrow(KvGeVector3d::kZAxis, 0);
  ASSERT_EQ(drawn.size(), 2u);
  // About the grip at (20, 65), with 5 units as the size: the tail ends one size behind at x = 15
  // and the tip one and a half ahead at 27.5. The shaft reaches half a size to either side (62.5
  // and 67.5), the head one and a half (57.5 and 72.5).
  const Points3 inward = {{15, 67.5, 0}, {20, 67.5, 0}, {20, 72.5, 0}, {27.5, 65, 0},
                          {20, 57.5, 0}, {20, 62.5, 0}, {15, 62.5, 0}};
  EXPECT_EQ(drawn[0].kind, KvGiRecordedPrimitive::kPolygon);
  EXPECT_EQ(drawn[0].fillType, kKvGiFillAlways);
  EXPECT_EQ(drawn[0].color, 3) << "the glyph takes the program's grip colour";
  EXPECT_EQ(drawn[0].points, inward);
  EXPECT_EQ(drawn[1].kind, KvGiRecordedPrimitive::kPolyline);
  EXPECT_EQ(drawn[1].color, 251);
  Points3 outline = inward;
  outline.push_back(inward.front());
  EXPECT_EQ(drawn[1].points, outline) << "the outline closes on its first point";

  EXPECT_EQ(drawArrow(KvGeVector3d::kZAxis, 1).size(), 1u) << "other draw types leave the outline out";
  drawing_.database().setFillmode(false);
  EXPECT_EQ(drawArrow(KvGeVector3d::kZAxis, 0).size(), 1u) << "without fill mode there is no outline";
  // The picture lies in the XY plane, so looking along X sees it from the side.
  EXPECT_TRUE(drawArrow(KvGeVector3d::kXAxis, 0).empty()) << "an edge-on view shows no arrow";

  ASSERT_EQ(flip->hotGripFunc()(flip, image_, 0), kGripOpGetNewGripPoints);
  // Fill mode is still off from above, so the outline is not expected here. Point 3 is the tip: 20
  // - 7.5 = 12.5, the mirror of 27.5 about the clip edge.
  drawn = drawArrow(KvGeVector3d::kZAxis, 0);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn[0].points[3], KvGePoint3d(12.5, 65, 0)) << "an inverted clip turns the arrow outward";
  kvadSetInternalServices(nullptr);
  Opened<KvDbRasterImage>(image_, KvDb::kForWrite)->gripStatus(KvDb::kGripsToBeDeleted);
}

struct CornerDragCase {
  const char* name;
  KvGeVector3d offset;
  double scale;
};

// The larger of the two side ratios decides. Dragging by (-10, -50) makes the sides 210 and 150,
// ratios 1.05 and 1.5, so 1.5 wins; (20, 0) gives 0.9 and 1.0, so the picture keeps its size and
// does not shrink.
TEST_F(ImageEdits, DraggingACornerScalesAboutTheOppositeOneKeepingTheAspect) {
  const CornerDragCase cases[] = {
      {.name = "outwards along x", .offset = {-20, 0, 0}, .scale = 1.1},
      {.name = "inwards along x", .offset = {20, 0, 0}, .scale = 1.0},
      {.name = "outwards along y wins", .offset = {-10, -50, 0}, .scale = 1.5},
  };
  for (const CornerDragCase& c : cases) {
    // A drawing for each case, since a drag changes the image for good and the expected values
    // start from the untouched picture.
    ImageDrawing drawing;
    writePng(drawing.folder() / "picture.png", 200, 100);
    const KvDbObjectId id = drawing.addImage(drawing.addDefinition((drawing.folder() / "picture.png").string()), {0, 0, 0}, {200, 0, 0}, {0, 100, 0});
    Opened<KvDbRasterImage> image(id, KvDb::kForWrite);
    KvDbIntArray corner;
    corner.append(0);
    ASSERT_EQ(image->moveGripPointsAt(corner, c.offset), Kv::eOk) << c.name;
    KvGePoint3d origin;
    KvGeVector3d u;
    KvGeVector3d v;
    image->getOrientation(origin, u, v);
    const KvGePoint3d fixed(200, 100, 0);
    expectPoint(origin, fixed + (KvGePoint3d(0, 0, 0) - fixed) * c.scale, c.name);
    EXPECT_NEAR(u.length(), 200 * c.scale, 1e-9) << c.name;
    EXPECT_NEAR(v.length(), 100 * c.scale, 1e-9) << c.name;
  }
}

struct ClipVertexCase {
  const char* name;
  ClipBndy::ClipBoundaryType type;
  Points2 boundary;
  std::vector<int> indices;
  KvGeVector3d offset;
  Kv::ErrorStatus status;
  ClipBndy::ClipBoundaryType resultType;
  Points2 result;
};

TEST_F(ImageEdits, DraggingAShownClipMovesItsVertices) {
  // A triangle whose first edge lies on the picture's left border at -0.5. Pulling its third
  // vertex 1000 units left stops that at the border too, so no area remains, the move is refused
  // and the old boundary has to be back.
  const Points2 leaning = {{-0.5, 10}, {-0.5, 40}, {30, 25}, {-0.5, 10}};
  // In the first case, moving vertex 1 by (-10, -10) takes pixel (19.5, 59.5) to (9.5, 69.5), as
  // rows run down. Point 0 follows in x and point 2 in y to keep the rectangle, and the closing
  // point 4 follows point 0. The polygon's other vertices stay put.
  const ClipVertexCase cases[] = {
      // Vertex 1 is the model point (20, 40): left and down is left and
      // down the pixel rows.
      {.name = "a rectangle stays a rectangle", .type = ClipBndy::kRect, .boundary = kClipRectangle, .indices = {1},
       .offset = {-10, -10, 0}, .status = Kv::eOk, .resultType = ClipBndy::kRect,
       .result = {{9.5, 9.5}, {9.5, 69.5}, {119.5, 69.5}, {119.5, 9.5}, {9.5, 9.5}}},
      {.name = "far out it stops at the picture's edge", .type = ClipBndy::kRect, .boundary = kClipRectangle,
       .indices = {1}, .offset = {-1000, 0, 0}, .status = Kv::eOk, .resultType = ClipBndy::kRect,
       .result = {{-0.5, 9.5}, {-0.5, 59.5}, {119.5, 59.5}, {119.5, 9.5}, {-0.5, 9.5}}},
      {.name = "a polygon vertex moves alone", .type = ClipBndy::kPoly, .boundary = leaning, .indices = {2},
       .offset = {10, 5, 0}, .status = Kv::eOk, .resultType = ClipBndy::kPoly,
       .result = {{-0.5, 10}, {-0.5, 40}, {40, 20}, {-0.5, 10}}},
      {.name = "all off one side puts the old boundary back", .type = ClipBndy::kPoly, .boundary = leaning,
       .indices = {2}, .offset = {-1000, 0, 0}, .status = Kv::eInvalidInput, .resultType = ClipBndy::kPoly,
       .result = leaning},
  };
  for (const ClipVertexCase& c : cases) {
    clip(c.type, c.boundary);
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    KvDbIntArray indices;
    for (const int index : c.indices) indices.append(index);
    EXPECT_EQ(image->moveGripPointsAt(indices, c.offset), c.status) << c.name;
    EXPECT_EQ(image->clipBoundaryType(), c.resultType) << c.name;
    expectPixels(image->clipBoundary(), c.result, c.name);
  }
}

struct BadGripCase {
  const char* name;
  std::optional<ClipBndy::ClipBoundaryType> clipType;
  int index;
};

// A clip rectangle has five stored points but four corner grips, 0 to 3; index 4 would be the
// closing copy of point 0, which cannot be dragged by itself.
TEST_F(ImageEdits, AGripIndexBeyondTheOutlineIsRefused) {
  const BadGripCase cases[] = {
      {.name = "corner 4 of an unclipped image", .clipType = std::nullopt, .index = 4},
      {.name = "a negative corner", .clipType = std::nullopt, .index = -1},
      {.name = "the closing point of a clip rectangle", .clipType = ClipBndy::kRect, .index = 4},
      {.name = "past a clip polygon", .clipType = ClipBndy::kPoly, .index = 9},
  };
  // Order matters: clip() changes the shared image and is not undone, so the two unclipped cases
  // come first.
  for (const BadGripCase& c : cases) {
    if (c.clipType) clip(*c.clipType, kClipRectangle);
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    KvGePoint3dArray before;
    ASSERT_EQ(image->getVertices(before), Kv::eOk);
    KvDbIntArray indices;
    indices.append(c.index);
    EXPECT_EQ(image->moveGripPointsAt(indices, {5, 5, 0}), Kv::eInvalidInput) << c.name;
    KvGePoint3dArray after;
    ASSERT_EQ(image->getVertices(after), Kv::eOk);
    expectPoints(after, Points3(before.begin(), before.end()), c.name);
  }
}

struct SnapCase {
  const char* name;
  KvDb::OsnapMode mode;
  KvGsMarker marker;
  Kv::ErrorStatus status;
  Points3 points;
};

// Marker n is the edge from corner n - 1 to corner n, with corners counted from 0, and the last
// edge wraps round. Marker 4 runs from (210, 20) to (10, 20), midpoint (110, 20).
TEST_F(ImageEdits, SnapsFallOnTheEdgeUnderTheMarker) {
  // The image at (10, 20): corners (10,20), (10,120), (210,120), (210,20).
  {
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    ASSERT_TRUE(image->setOrientation({10, 20, 0}, {200, 0, 0}, {0, 100, 0}));
  }
  const SnapCase cases[] = {
      {.name = "midpoint of the last edge", .mode = KvDb::kOsModeMid, .marker = 4, .status = Kv::eOk,
       .points = {{110, 20, 0}}},
      {.name = "no marker", .mode = KvDb::kOsModeMid, .marker = 0, .status = Kv::eInvalidInput, .points = {}},
      {.name = "a marker past the edges", .mode = KvDb::kOsModeMid, .marker = 5, .status = Kv::eInvalidInput,
       .points = {}},
      {.name = "ends of edge 2", .mode = KvDb::kOsModeEnd, .marker = 2, .status = Kv::eOk,
       .points = {{10, 120, 0}, {210, 120, 0}}},
      {.name = "centre", .mode = KvDb::kOsModeCen, .marker = 1, .status = Kv::eOk, .points = {{110, 70, 0}}},
      {.name = "insertion point", .mode = KvDb::kOsModeIns, .marker = 3, .status = Kv::eOk, .points = {{10, 20, 0}}},
      {.name = "perpendicular from the last point", .mode = KvDb::kOsModePerp, .marker = 1, .status = Kv::eOk,
       .points = {{10, 60, 0}}},
      {.name = "nearest to the pick", .mode = KvDb::kOsModeNear, .marker = 2, .status = Kv::eOk,
       .points = {{60, 120, 0}}},
      {.name = "a mode an image has no point for", .mode = KvDb::kOsModeQuad, .marker = 1,
       .status = Kv::eInvalidInput, .points = {}},
  };
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  for (const SnapCase& c : cases) {
    KvGePoint3dArray points;
    KvDbIntArray ids;
    // The pick is (60, 500) and the last point (-30, 60). Nearest on edge 2, at y = 120, gives
    // (60, 120); perpendicular on edge 1, at x = 10, gives (10, 60).
    EXPECT_EQ(image->getOsnapPoints(c.mode, c.marker, {60, 500, 0}, {-30, 60, 0}, KvGeMatrix3d(), points, ids),
              c.status)
        << c.name;
    expectPoints(points, c.points, c.name);
  }
}

// Markers count from 1 and subentity indices from 0: marker 3 is edge 2, and marker 2 covers the
// two ends of edge 1, vertices 1 and 2.
TEST_F(ImageEdits, EdgesAndVerticesAreSubentitiesNamedByMarker) {
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  KvArray<KvDbFullSubentPath> paths;
  ASSERT_EQ(image->getSubentPathsAtGsMarker(KvDb::kVertexSubentType, 2, {}, {}, paths), Kv::eOk);
  ASSERT_EQ(paths.length(), 2);
  EXPECT_EQ(paths[0].subentId().index(), 1);
  EXPECT_EQ(paths[1].subentId().index(), 2);
  EXPECT_EQ(paths[0].objectIds()[0], image_);
  ASSERT_EQ(image->getSubentPathsAtGsMarker(KvDb::kEdgeSubentType, 3, {}, {}, paths), Kv::eOk);
  ASSERT_EQ(paths.length(), 1);
  EXPECT_EQ(paths[0].subentId(), KvDbSubentId(KvDb::kEdgeSubentType, 2));
  EXPECT_EQ(image->getSubentPathsAtGsMarker(KvDb::kEdgeSubentType, 0, {}, {}, paths), Kv::eInvalidInput);
  // An image has no faces to name: a valid marker succeeds with an empty result, unlike marker 0,
  // which is an error.
  ASSERT_EQ(image->getSubentPathsAtGsMarker(KvDb::kFaceSubentType, 1, {}, {}, paths), Kv::eOk);
  EXPECT_EQ(paths.length(), 0);

  KvGsMarkerArray markers;
  // Unlike the paths, markers are appended, which is how three calls fill three entries.
  ASSERT_EQ(image->getGsMarkersAtSubentPath({image_, {KvDb::kEdgeSubentType, 1}}, markers), Kv::eOk);
  ASSERT_EQ(image->getGsMarkersAtSubentPath({image_, {KvDb::kVertexSubentType, 0}}, markers), Kv::eOk);
  ASSERT_EQ(image->getGsMarkersAtSubentPath({image_, {KvDb::kVertexSubentType, 3}}, markers), Kv::eOk);
  ASSERT_EQ(markers.length(), 3);
  EXPECT_EQ(markers[0], 2);
  // A vertex belongs to two edges and yields the lower marker: vertex 0 lies on the edges marked 1
  // and 4 and gives 1, vertex 3 on those marked 3 and 4 and gives 3.
  EXPECT_EQ(markers[1], 1);
  EXPECT_EQ(markers[2], 3);

  // subentPtr makes a new entity that belongs to the caller, hence the unique_ptr. An index past
  // the last edge gives null, as the end of the test checks.
  std::unique_ptr<KvDbEntity> edge(image->subentPtr({image_, {KvDb::kEdgeSubentType, 1}}));
  auto* line = KvDbLine::cast(edge.get());
  ASSERT_NE(line, nullptr);
  expectPoint(line->startPoint(), {0, 100, 0}, "edge start");
  expectPoint(line->endPoint(), {200, 100, 0}, "edge end");
  EXPECT_EQ(line->layerId(), image->layerId());
  std::unique_ptr<KvDbEntity> vertex(image->subentPtr({image_, {KvDb::kVertexSubentType, 3}}));
  ASSERT_NE(KvDbPoint::cast(vertex.get()), nullptr);
  expectPoint(KvDbPoint::cast(vertex.get())->position(), {200, 0, 0}, "vertex");
  EXPECT_EQ(image->subentPtr({image_, {KvDb::kEdgeSubentType, 4}}), nullptr);
}

struct CrossingCase {
  const char* name;
  Points2 clip;
  Points3 expected;
};

TEST_F(ImageEdits, ALineMeetsAnInvertedClipAndThePictureBorderEachOnce) {
  // An inverted clip hides its inside, so a line meets two outlines, and the crossings with the
  // clip are listed before those with the border. In the second case the clip's left side lies on
  // the border at x = 0, and that shared crossing is expected once, not twice.
  const CrossingCase cases[] = {
      {.name = "clip inside the picture", .clip = kClipRectangle,
       .expected = {{20, 65, 0}, {120, 65, 0}, {0, 65, 0}, {200, 65, 0}}},
      {.name = "clip on the left border",
       .clip = {{-0.5, 9.5}, {-0.5, 59.5}, {119.5, 59.5}, {119.5, 9.5}, {-0.5, 9.5}},
       .expected = {{0, 65, 0}, {120, 65, 0}, {200, 65, 0}}},
  };
  const KvDbLine line({-50, 65, 0}, {250, 65, 0});
  for (const CrossingCase& c : cases) {
    clip(ClipBndy::kRect, c.clip, true);
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    KvGePoint3dArray points;
    ASSERT_EQ(image->intersectWith(&line, KvDb::kOnBothOperands, points), Kv::eOk) << c.name;
    expectPoints(points, c.expected, c.name);
    EXPECT_EQ(image->intersectWith(nullptr, KvDb::kOnBothOperands, points), Kv::eNullPtr) << c.name;
  }
}

TEST_F(ImageEdits, TransformsMoveThePictureAndKeepTheClipInPixels) {
  clip(ClipBndy::kRect, kClipRectangle);
  Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
  KvGeMatrix3d mirror;
  mirror.setToScaling(KvGeScale3d(-1, 1, 1));
  ASSERT_EQ(image->transformBy(mirror), Kv::eOk);
  // The boundary is kept in pixels, so mirroring the picture leaves its numbers alone; the mirror
  // shows in u, which turns to (-200, 0, 0).
  expectPixels(image->clipBoundary(), kClipRectangle, "clip after the mirror");
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  image->getOrientation(origin, u, v);
  expectPoint(tip(u), {-200, 0, 0}, "u");
  expectPoint(tip(v), {0, 100, 0}, "v");

  KvGeMatrix3d flat;
  // Scaling y by 0 would flatten v to nothing and leave the picture no plane, so the matrix is
  // refused and the image stays as the mirror left it.
  flat.setToScaling(KvGeScale3d(1, 0, 1));
  EXPECT_EQ(image->transformBy(flat), Kv::eInvalidInput);
  image->getOrientation(origin, u, v);
  expectPoint(tip(v), {0, 100, 0}, "v after a singular matrix");
}

TEST_F(ImageEdits, ATransformedCopyGetsItsOwnReactor) {
  KvGeMatrix3d shift;
  shift.setToTranslation({5, 6, 0});
  KvDbEntity* copy = nullptr;
  {
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    ASSERT_EQ(image->getTransformedCopy(shift, copy), Kv::eOk);
  }
  std::unique_ptr<KvDbEntity> owned(copy);
  auto* moved = KvDbRasterImage::cast(copy);
  ASSERT_NE(moved, nullptr);
  KvGePoint3d origin;
  KvGeVector3d u;
  KvGeVector3d v;
  moved->getOrientation(origin, u, v);
  expectPoint(origin, {5, 6, 0}, "copy origin");
  Opened<KvDbRasterImageDef> definition(definition_, KvDb::kForRead);
  // A reactor ties one image to the definition, so the copy needs one of its own, listed on the
  // definition.
  EXPECT_NE(moved->reactorId(), Opened<KvDbRasterImage>(image_, KvDb::kForRead)->reactorId());
  EXPECT_TRUE(definition->persistentReactors().end() != std::find(definition->persistentReactors().begin(),
                                                                   definition->persistentReactors().end(),
                                                                   moved->reactorId()));
}

TEST_F(ImageEdits, ACopyThatCannotBeMovedLeavesNoReactorBehind) {
  const auto reactorCount = [this] {
    return Opened<KvDbRasterImageDef>(definition_, KvDb::kForRead)->persistentReactors().size();
  };
  const std::size_t before = reactorCount();
  KvGeMatrix3d flat;
  flat.setToScaling(KvGeScale3d(1, 0, 1));
  KvDbEntity* copy = nullptr;
  {
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    // The same flattening matrix that transformBy refuses. The count afterwards shows that no
    // reactor for the failed copy stays on the definition.
    EXPECT_EQ(image->getTransformedCopy(flat, copy), Kv::eInvalidInput);
  }
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(reactorCount(), before);
}

TEST_F(ImageEdits, AnImageInNoDrawingHasNoTransformedCopy) {
  auto* loose = new KvDbRasterImage();
  KvDbEntity* copy = nullptr;
  EXPECT_EQ(loose->getTransformedCopy(KvGeMatrix3d(), copy), Kv::eNoDatabase);
  EXPECT_EQ(copy, nullptr);
  delete loose;
}

TEST_F(ImageEdits, ExplodingGivesOneLinePerEdgeInThePlane) {
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  KvDbVoidPtrArray pieces;
  ASSERT_EQ(image->explode(pieces), Kv::eOk);
  std::vector<std::unique_ptr<KvDbEntity>> owned;
  // explode hands over bare pointers to new entities; they are taken into ownership before a
  // failing check on them can end the test.
  for (void* piece : pieces) owned.emplace_back(static_cast<KvDbEntity*>(piece));
  // The first corner is repeated at the end, so edge i runs from corners[i] to corners[i + 1] with
  // no wrap-around.
  const Points3 corners = {{0, 0, 0}, {0, 100, 0}, {200, 100, 0}, {200, 0, 0}, {0, 0, 0}};
  ASSERT_EQ(owned.size(), 4u);
  for (std::size_t i = 0; i < owned.size(); ++i) {
    auto* line = KvDbLine::cast(owned[i].get());
    ASSERT_NE(line, nullptr);
    expectPoint(line->startPoint(), corners[i], "start of edge " + std::to_string(i + 1));
    expectPoint(line->endPoint(), corners[i + 1], "end of edge " + std::to_string(i + 1));
    expectPoint(tip(line->normal()), {0, 0, 1}, "normal of edge " + std::to_string(i + 1));
  }
}

TEST_F(ImageEdits, AnInvertedClipReportsTheWholePictureAsExtents) {
  clip(ClipBndy::kRect, kClipRectangle);
  KvDbExtents clipped;
  ASSERT_EQ(Opened<KvDbRasterImage>(image_, KvDb::kForRead)->getGeomExtents(clipped), Kv::eOk);
  expectPoint(clipped.minPoint(), {20, 40, 0}, "clipped min");
  expectPoint(clipped.maxPoint(), {120, 90, 0}, "clipped max");
  // Inverted, the clip leaves visible what lies outside it, up to the picture's border, so the
  // extents grow from the rectangle to the full 200 by 100.
  clip(ClipBndy::kRect, kClipRectangle, true);
  KvDbExtents inverted;
  ASSERT_EQ(Opened<KvDbRasterImage>(image_, KvDb::kForRead)->getGeomExtents(inverted), Kv::eOk);
  expectPoint(inverted.minPoint(), {0, 0, 0}, "inverted min");
  expectPoint(inverted.maxPoint(), {200, 100, 0}, "inverted max");
}

TEST_F(ImageEdits, SwappedIdsTakeTheReactorsOwnersAlong) {
  const KvDbObjectId other = drawing_.addImage(definition_, {500, 0, 0}, {200, 0, 0}, {0, 100, 0});
  KvDbObjectId reactor;
  KvDbObjectId otherReactor;
  {
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    reactor = image->reactorId();
    otherReactor = Opened<KvDbRasterImage>(other, KvDb::kForRead)->reactorId();
  }
  {
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    ASSERT_EQ(image->swapIdWith(other), Kv::eOk);
    EXPECT_EQ(image->objectId(), other);
  }
  // After the swap the first image answers to other and the second to image_. A reactor's owner is
  // an id, so both owners have to be rewritten, or each reactor would belong to the wrong image.
  EXPECT_EQ(Opened<KvDbObject>(reactor, KvDb::kForRead)->ownerId(), other);
  EXPECT_EQ(Opened<KvDbObject>(otherReactor, KvDb::kForRead)->ownerId(), image_);
  EXPECT_EQ(Opened<KvDbRasterImage>(image_, KvDb::kForRead)->reactorId(), otherReactor);
}

}  // namespace
