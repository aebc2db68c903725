// What an image draws into the host's drawing contexts: the order of frame
// and pixels by the drawing's frame setting, plotting and dragging; when no
// pixels are drawn; the raster primitive's arguments; the selectable frame
// the world draw leaves when the kernel takes the picture; the file name of
// a missing file; the stand-in graphics; and the listing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_gi_recording.h"
#include "drawn_shape.h"
#include "cadhost/kv_ut_print.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_raster_variables.h"

namespace {

using namespace imgenabler_test;
using Kind = KvGiRecordedPrimitive::Kind;

// The variables object comes back as a raw pointer opened for write, so it has to be closed by
// hand here. ASSERT_NE returns from this helper alone: if the open fails, the calling test is
// marked failed but still runs on with whatever frame setting was there before.
void setImageFrame(KvDbRasterVariables::FrameSettings frame) {
  KvDbRasterVariables* variables = KvDbRasterVariables::openRasterVariables(KvDb::kForWrite, nullptr);
  ASSERT_NE(variables, nullptr);
  EXPECT_EQ(variables->setImageFrame(frame), Kv::eOk);
  variables->close();
}

// A 40 by 20 picture laid 100 by 50 at the origin, its clip the whole
// picture, with the internal services the host offers.
class ImageDisplay : public ::testing::Test {
 protected:
  // The services are registered first because the system variables are set further down. The
  // picture is 40 by 20 pixels and is laid 100 by 50 units, which gives the 2.5 units a pixel that
  // the expected numbers below rest on. The frame setting is not touched here, so a test that
  // counts frame edges has to call setImageFrame before it draws.
  void SetUp() override {
    kvadSetInternalServices(&services_);
    writePng(drawing_.folder() / "site.png", 40, 20);
    definition_ = drawing_.addDefinition((drawing_.folder() / "site.png").string());
    image_ = drawing_.addImage(definition_);
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    ASSERT_EQ(image->setClipBoundaryToWholeImage(), Kv::eOk);
    setSystemVariable(u"FRAMESELECTION", 1);
    setSystemVariable(u"IMAGEDRAGPREVIEW", 0);
  }
  // The host was given a pointer to the member services_, so it must be cleared before the fixture
  // is destroyed or it would dangle. The two variables go back to their SetUp values, so that a
  // test which changed them does not affect later ones.
  void TearDown() override {
    kvadSetInternalServices(nullptr);
    setSystemVariable(u"FRAMESELECTION", 1);
    setSystemVariable(u"IMAGEDRAGPREVIEW", 0);
  }

  // A new recorder is made for each call, so primitives of an earlier draw do not add up with
  // those of a later one. The list is returned by value because the recorder ends with the call.
  // The image is looked up through image_ at the time of the call, so a test can assign another
  // image there and draw that instead.
  std::vector<KvGiRecordedPrimitive> viewportDraw(const KvGiRecordingSettings& settings) {
    KvGiRecordingViewportDraw draw(settings);
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    image->viewportDraw(&draw);
    return draw.primitives();
  }
  // Returns a fresh value, so a test can alter its copy (view, dragging, plotting) without
  // touching the settings of its next draw.
  KvGiRecordingSettings settings() {
    KvGiRecordingSettings chosen;
    chosen.database = &drawing_.database();
    return chosen;
  }
  // Opens the image for write just for the edit, so a draw that follows can open it for read. An
  // ASSERT inside the edit leaves the edit alone, not the test that called it.
  template <class Change>
  void change(Change&& edit) {
    Opened<KvDbRasterImage> image(image_, KvDb::kForWrite);
    edit(*image.get());
  }

  KvAdInternalServices services_;
  ImageDrawing drawing_;
  KvDbObjectId definition_;
  KvDbObjectId image_;
};

// The expected text has one letter for each primitive in drawing order: P the pixels, F a visible
// frame edge, S an edge there for selection alone. So PFFFF is a picture with its four edges laid
// over it, and FFFFP is the same frame drawn first and covered by the picture.
struct FrameOrderCase {
  const char* name;
  KvDbRasterVariables::FrameSettings frame;
  bool plotting;
  bool dragging;
  // In these rows the setting decides whether selectable edges follow the pixels when no visible
  // frame lies on top. With the frame off, 1 gives PSSSS and 0 gives P; with the frame below, 1
  // gives FFFFPSSSS and 0 gives FFFFP. Plotted rows have no S edges even at 1.
  std::int16_t frameSelection;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the row
// type. Without it a failing row would be shown as raw bytes instead of its name.
void PrintTo(const FrameOrderCase& row, std::ostream* out) { *out << row.name; }

class FrameOrder : public ImageDisplay, public ::testing::WithParamInterface<FrameOrderCase> {};

// During a drag the pixels need IMAGEDRAGPREVIEW (0 here): only the frame
// is drawn, over where the picture would be.
INSTANTIATE_TEST_SUITE_P(
    Settings, FrameOrder,
    ::testing::Values(
        FrameOrderCase{"OffSelectable", KvDbRasterVariables::kImageFrameOff, false, false, 1, "PSSSS"},
        FrameOrderCase{"OffNotSelectable", KvDbRasterVariables::kImageFrameOff, false, false, 0, "P"},
        FrameOrderCase{"OffPlotted", KvDbRasterVariables::kImageFrameOff, true, false, 1, "P"},
        FrameOrderCase{"Above", KvDbRasterVariables::kImageFrameAbove, false, false, 1, "PFFFF"},
        FrameOrderCase{"AbovePlotted", KvDbRasterVariables::kImageFrameAbove, true, false, 1, "PFFFF"},
        FrameOrderCase{"Below", KvDbRasterVariables::kImageFrameBelow, false, false, 0, "FFFFP"},
        FrameOrderCase{"BelowSelectable", KvDbRasterVariables::kImageFrameBelow, false, false, 1, "FFFFPSSSS"},
        FrameOrderCase{"BelowPlotted", KvDbRasterVariables::kImageFrameBelow, true, false, 1, "FFFFP"},
        FrameOrderCase{"OnNoPlot", KvDbRasterVariables::kImageFrameOnNoPlot, false, false, 1, "PFFFF"},
        FrameOrderCase{"OnNoPlotPlotted", KvDbRasterVariables::kImageFrameOnNoPlot, true, false, 1, "P"},
        FrameOrderCase{"DraggedWithFrameOff", KvDbRasterVariables::kImageFrameOff, false, true, 1, "FFFF"},
        FrameOrderCase{"DraggedWithFrameBelow", KvDbRasterVariables::kImageFrameBelow, false, true, 0, "FFFF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(FrameOrder, FollowsTheFrameSettingPlottingAndDragging) {
  const FrameOrderCase& row = GetParam();
  setImageFrame(row.frame);
  setSystemVariable(u"FRAMESELECTION", row.frameSelection);
  KvGiRecordingSettings chosen = settings();
  chosen.plotGeneration = row.plotting;
  chosen.dragging = row.dragging;
  const std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(chosen);
  EXPECT_EQ(shape(drawn), row.expected);
  for (const KvGiRecordedPrimitive& primitive : drawn) {
    // The checks that follow hold for visible and selectable edges alike; the raster primitive is
    // passed over.
    if (primitive.kind != Kind::kPolyline) continue;
    EXPECT_FALSE(primitive.normal.has_value());
    // The polyline call itself carries the null marker. The edge's number reaches the recorder
    // separately, as selectionMarker, which the next test checks.
    EXPECT_EQ(primitive.markerArgument, kKvGsNullMarker);
    // An invisible frame is drawn fully transparent.
    EXPECT_EQ(primitive.transparency.alpha(), primitive.selectionOnly ? 0 : 255);
  }
}

TEST_F(ImageDisplay, FrameEdgesAreNumberedFromOneAlongTheOutline) {
  setImageFrame(KvDbRasterVariables::kImageFrameAbove);
  const std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(settings());
  ASSERT_EQ(shape(drawn), "PFFFF");
  // The outline starts at the lower left corner, goes up the left side and round clockwise, and
  // each edge begins where the one before ended. The pixels are drawn[0], so edge number n is
  // drawn[n] but edges[n - 1].
  const std::vector<std::vector<KvGePoint3d>> edges = {{{0, 0, 0}, {0, 50, 0}},
                                                       {{0, 50, 0}, {100, 50, 0}},
                                                       {{100, 50, 0}, {100, 0, 0}},
                                                       {{100, 0, 0}, {0, 0, 0}}};
  for (int edge = 1; edge <= 4; ++edge) {
    SCOPED_TRACE(edge);
    EXPECT_EQ(drawn[edge].selectionMarker, edge);
    EXPECT_EQ(drawn[edge].points, edges[edge - 1]);
  }
  // The transparency of the invisible frame is restored after it.
  EXPECT_EQ(drawn[0].selectionMarker, 0) << "the pixels are drawn with selection marker 0";
}

TEST_F(ImageDisplay, AClipOfTwoPointsThereAndBackHasOneFrameEdge) {
  setImageFrame(KvDbRasterVariables::kImageFrameAbove);
  change([](KvDbRasterImage& image) {
    // The path runs from (2, 2) to (30, 15) and back. It encloses no area, so there are no pixels
    // to show, and the way back lies on the way out, so one edge is left rather than two.
    KvGePoint2dArray points;
    points.append({2, 2});
    points.append({30, 15});
    points.append({2, 2});
    ASSERT_EQ(image.setClipBoundary(ClipBndy::kPoly, points), Kv::eOk);
    image.setDisplayOpt(KvImage::kClip, true);
    image.setShowClipped(true);
  });
  const std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(settings());
  EXPECT_EQ(shape(drawn), "F") << "a three-point clip draws no pixels and one edge";
}

// Each row withholds a single condition for drawing pixels and leaves the others met, so the
// missing P can be put down to that condition. The edit and the view are plain functions that are
// called when the test runs.
struct NoPixelsCase {
  const char* name;
  void (*change)(KvDbRasterImage& image);
  KvGeMatrix3d (*view)();
  bool dragging;
};

void PrintTo(const NoPixelsCase& row, std::ostream* out) { *out << row.name; }

KvGeMatrix3d plainView() { return KvGeMatrix3d(); }
// acos(0) is a quarter turn. About the x axis it takes the corner (0, 50, 0) to (0, 0, 50), so the
// picture keeps its width of 100 in the eye's plane but has no height there.
KvGeMatrix3d edgeOnView() {
  KvGeMatrix3d turn;
  return turn.setToRotation(std::acos(0.0), KvGeVector3d::kXAxis);
}
// Half a radian, about 28.6 degrees, within the picture's own plane: the picture still faces the
// eye, but its lower edge (100, 0, 0) becomes about (87.8, 47.9, 0) and is no longer parallel to
// an eye axis.
KvGeMatrix3d turnedView() {
  KvGeMatrix3d turn;
  return turn.setToRotation(0.5, KvGeVector3d::kZAxis);
}
// Stands in the rows that vary the view or the dragging. The test calls the row's edit without
// looking at it, so a null pointer there would crash.
void noChange(KvDbRasterImage&) {}
void hidden(KvDbRasterImage& image) { image.setDisplayOpt(KvImage::kShow, false); }
// Hides the pixels in a turned view; the row pairs it with turnedView for that reason. With the
// option left on, the same view does draw them, as the test after this group shows.
void unalignedHidden(KvDbRasterImage& image) { image.setDisplayOpt(KvImage::kShowUnAligned, false); }

class NoPixels : public ImageDisplay, public ::testing::WithParamInterface<NoPixelsCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, NoPixels,
                         ::testing::Values(NoPixelsCase{"ShowOptionOff", &hidden, &plainView, false},
                                           NoPixelsCase{"SeenEdgeOn", &noChange, &edgeOnView, false},
                                           NoPixelsCase{"TurnedWithoutUnalignedOption", &unalignedHidden,
                                                        &turnedView, false},
                                           NoPixelsCase{"DraggedWithoutPreview", &noChange, &plainView, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(NoPixels, DrawOnlyTheFrame) {
  // With the frame above, a picture that was drawn after all would show as PFFFF, and a frame lost
  // along with the pixels would show as an empty text.
  setImageFrame(KvDbRasterVariables::kImageFrameAbove);
  change(GetParam().change);
  KvGiRecordingSettings chosen = settings();
  chosen.modelToEye = GetParam().view();
  chosen.dragging = GetParam().dragging;
  EXPECT_EQ(shape(viewportDraw(chosen)), "FFFF");
}

TEST_F(ImageDisplay, ATurnedImageDrawsItsPixelsWhenUnalignedOnesAreShown) {
  setImageFrame(KvDbRasterVariables::kImageFrameOff);
  // SetUp leaves this at 1, which would add four selectable edges after the pixels. With it at 0
  // and the frame off, the raster is the one primitive drawn.
  setSystemVariable(u"FRAMESELECTION", 0);
  KvGiRecordingSettings chosen = settings();
  chosen.modelToEye = turnedView();
  const std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(chosen);
  ASSERT_EQ(shape(drawn), "P");
  EXPECT_TRUE(drawn[0].raster.composite) << "an unaligned picture is blended";
}

TEST_F(ImageDisplay, DraggedPixelsFollowTheLastPreviewSettingRead) {
  setImageFrame(KvDbRasterVariables::kImageFrameOff);
  KvGiRecordingSettings dragged = settings();
  dragged.dragging = true;
  setSystemVariable(u"IMAGEDRAGPREVIEW", 1);
  EXPECT_EQ(shape(viewportDraw(dragged)), "PFFFF") << "while dragging the frame is drawn over the pixels";
  // Without the internal services the setting cannot be read: no pixels.
  kvadSetInternalServices(nullptr);
  // IMAGEDRAGPREVIEW still stands at 1 here, so the pixels are missing because the services are
  // gone and not because of the value.
  EXPECT_EQ(shape(viewportDraw(dragged)), "FFFF");
}

TEST_F(ImageDisplay, TheRasterPrimitiveCarriesTheEyeRectangleAndThePixelMaps) {
  setImageFrame(KvDbRasterVariables::kImageFrameOff);
  setSystemVariable(u"FRAMESELECTION", 0);
  KvGiRecordingSettings chosen = settings();
  // The eye sits 10 to the left and 5 below the drawing's origin.
  chosen.modelToEye.setToTranslation(KvGeVector3d(-10, -5, 0));
  // The matrix takes drawing points to eye points: the picture's corner (0, 0, 0) comes to (-10,
  // -5, 0) and the opposite one, (100, 50, 0), to (90, 45, 0). The rectangle and both pixel maps
  // below are given in these eye coordinates.
  const std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(chosen);
  ASSERT_EQ(shape(drawn), "P");
  const KvGiRecordedPrimitive& pixels = drawn[0];
  EXPECT_EQ(pixels.imageId, image_);
  EXPECT_EQ(pixels.imagePointer, nullptr);
  const KvGiRasterImageArgs& args = pixels.raster;
  // The whole-picture clip spans the pixel extent (-0.5, -0.5) to
  // (39.5, 19.5): the rectangle is the picture, its origin bottom-left.
  EXPECT_EQ(args.origin, KvGePoint3d(-10, -5, 0));
  EXPECT_EQ(args.u, KvGeVector3d(100, 0, 0));
  EXPECT_EQ(args.v, KvGeVector3d(0, 50, 0));
  EXPECT_EQ(args.imageOrigin, KvGePoint3d(-10, -5, 0));
  // width and height count the pixels within the clip's extent, imageWidth and imageHeight those
  // of the picture. They agree here because the clip is the whole picture; the rectangular clip in
  // the next test gives a width of 20 and a height of 10.
  EXPECT_EQ(args.width, 40);
  EXPECT_EQ(args.height, 20);
  EXPECT_EQ(args.imageWidth, 40);
  EXPECT_EQ(args.imageHeight, 20);
  {
    // The pixels are passed as the definition has them.
    Opened<KvDbRasterImageDef> definition(definition_, KvDb::kForRead);
    EXPECT_EQ(args.organization, definition->organization());
    EXPECT_EQ(args.sourceOrganization, definition->organization());
    EXPECT_EQ(args.colorDepth, definition->colorDepth());
  }
  EXPECT_FALSE(args.composite) << "an aligned opaque picture is copied";
  EXPECT_EQ(args.reserved, 0);
  // Pixel (-0.5, -0.5), the picture's top-left corner, lands on the eye's
  // top-left corner; a row runs 2.5 units a pixel to the right, a column
  // 2.5 units a pixel down.
  const KvGePoint2d topLeft = args.pixelToDc.transform({-0.5, -0.5});
  EXPECT_NEAR(topLeft.x, -10, 1e-9);
  EXPECT_NEAR(topLeft.y, 45, 1e-9);
  // The x is (39.5 + 0.5) * 2.5 - 10 = 90. Rows count downwards while the eye's y goes up, so the
  // y is 45 - (19.5 + 0.5) * 2.5 = -5.
  const KvGePoint2d bottomRight = args.pixelToDc.transform({39.5, 19.5});
  EXPECT_NEAR(bottomRight.x, 90, 1e-9);
  EXPECT_NEAR(bottomRight.y, -5, 1e-9);
  // In a view without a turn this map takes the corner to the same point as pixelToDc.
  const KvGePoint2d alignedCorner = args.alignedTransform.transform({39.5, 19.5});
  EXPECT_NEAR(alignedCorner.x, 90, 1e-9);
  EXPECT_NEAR(alignedCorner.y, -5, 1e-9);
}

TEST_F(ImageDisplay, ARectangularClipDrawsThePixelsOfItsExtentOnly) {
  setImageFrame(KvDbRasterVariables::kImageFrameOff);
  setSystemVariable(u"FRAMESELECTION", 0);
  change([](KvDbRasterImage& image) {
    KvGePoint2dArray corners;
    // Clip points are in pixel coordinates, where pixel n reaches from n - 0.5 to n + 0.5, so
    // corners on halves cut between whole pixels: 9.5 to 29.5 is exactly 20 of them. The fifth
    // point repeats the first to close the rectangle.
    for (const KvGePoint2d& corner : {KvGePoint2d(9.5, 4.5), KvGePoint2d(29.5, 4.5), KvGePoint2d(29.5, 14.5),
                                      KvGePoint2d(9.5, 14.5), KvGePoint2d(9.5, 4.5)})
      corners.append(corner);
    ASSERT_EQ(image.setClipBoundary(ClipBndy::kRect, corners), Kv::eOk);
    image.setShowClipped(true);
  });
  const std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(settings());
  ASSERT_EQ(shape(drawn), "P");
  const KvGiRasterImageArgs& args = drawn[0].raster;
  // Pixels 10 to 29 across and 5 to 14 down, 2.5 units each.
  EXPECT_EQ(args.origin, KvGePoint3d(25, 12.5, 0));
  EXPECT_EQ(args.u, KvGeVector3d(50, 0, 0));
  EXPECT_EQ(args.v, KvGeVector3d(0, 25, 0));
  EXPECT_EQ(args.width, 20);
  EXPECT_EQ(args.height, 10);
  // A rectangle in line with the eye's axes is still a plain block of pixels, so it is copied,
  // unlike the triangle in the next test.
  EXPECT_FALSE(args.composite);
}

TEST_F(ImageDisplay, AnInvertedOrPolygonalClipIsBlended) {
  setImageFrame(KvDbRasterVariables::kImageFrameOff);
  setSystemVariable(u"FRAMESELECTION", 0);
  change([](KvDbRasterImage& image) {
    KvGePoint2dArray points;
    for (const KvGePoint2d& point : {KvGePoint2d(5, 5), KvGePoint2d(30, 5), KvGePoint2d(15, 15), KvGePoint2d(5, 5)})
      points.append(point);
    ASSERT_EQ(image.setClipBoundary(ClipBndy::kPoly, points), Kv::eOk);
    image.setShowClipped(true);
  });
  std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(settings());
  ASSERT_EQ(shape(drawn), "P");
  EXPECT_TRUE(drawn[0].raster.composite);
  // The triangle set above stays as the boundary; just its sense is turned round, so the pixels
  // asked for grow from the triangle's extent to the full 40 by 20.
  change([](KvDbRasterImage& image) { image.setClipInverted(true); });
  drawn = viewportDraw(settings());
  ASSERT_EQ(shape(drawn), "P");
  EXPECT_TRUE(drawn[0].raster.composite);
  // An inverted clip shows the picture around the hole: the whole picture.
  EXPECT_EQ(drawn[0].raster.width, 40);
  EXPECT_EQ(drawn[0].raster.height, 20);
}

TEST_F(ImageDisplay, AMissingFileShowsItsNameAcrossTheImage) {
  setImageFrame(KvDbRasterVariables::kImageFrameAbove);
  const std::string missing = (drawing_.folder() / "gone.png").string();
  KvDbObjectId definition = drawing_.addDefinition(missing);
  // Assigning image_ makes viewportDraw show this image instead of the one from SetUp. It is
  // placed away from the origin, so a text position that left out the insertion point would not
  // match.
  image_ = drawing_.addImage(definition, KvGePoint3d(10, 20, 0), KvGeVector3d(80, 0, 0), KvGeVector3d(0, 40, 0));
  const std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(settings());
  // The frame is drawn as usual, no P takes the pixels' place, and the name comes last, which is
  // why it is read from the back of the list.
  ASSERT_EQ(shape(drawn), "FFFFT");
  const KvGiRecordedPrimitive& text = drawn.back();
  EXPECT_EQ(kvStringToUtf8(text.text), missing);
  EXPECT_EQ(text.direction, KvGeVector3d(80, 0, 0));
  EXPECT_EQ(text.normal, KvGeVector3d::kZAxis);
  EXPECT_FALSE(text.raw);
  EXPECT_DOUBLE_EQ(text.style.trackingPercent(), 80.0);
  // The image's width is shared out among the characters of the path: a path of 40 characters gets
  // a text size of 80 / 40 = 2.
  EXPECT_DOUBLE_EQ(text.style.textSize(), 80.0 / static_cast<double>(missing.size()));
  // Centred: the text's extents sit in the middle of the image.
  const KvGePoint2d extents = text.style.extents(text.text);
  // Half of the space left over goes before the text. Extents of 60 by 2 would put it at x = 10 +
  // (80 - 60) / 2 = 20 and y = 20 + (40 - 2) / 2 = 39.
  EXPECT_NEAR(text.points[0].x, 10 + (80 - extents.x) / 2, 1e-9);
  EXPECT_NEAR(text.points[0].y, 20 + (40 - extents.y) / 2, 1e-9);
  // No name while dragging.
  KvGiRecordingSettings dragged = settings();
  dragged.dragging = true;
  EXPECT_EQ(shape(viewportDraw(dragged)), "FFFF");
}

TEST_F(ImageDisplay, AnImageWithoutDefinitionDrawsNothing) {
  change([](KvDbRasterImage& image) { image.setImageDefId(KvDbObjectId::kNull); });
  EXPECT_EQ(shape(viewportDraw(settings())), "");
  KvGiRecordingWorldDraw world;
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  // The world draw answers true although it has drawn nothing, the same answer as when the kernel
  // takes the picture.
  EXPECT_TRUE(image->worldDraw(&world));
  EXPECT_TRUE(world.primitives().empty());
}

TEST_F(ImageDisplay, AnAbortedRegenerationDrawsNothing) {
  KvGiRecordingSettings aborted = settings();
  aborted.regenAborted = true;
  EXPECT_EQ(shape(viewportDraw(aborted)), "");
  KvGiRecordingWorldDraw world(aborted);
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  // An empty result alone would not tell this from a kernel that declines, which also draws
  // nothing but answers false.
  EXPECT_TRUE(image->worldDraw(&world));
  EXPECT_TRUE(world.primitives().empty());
}

// hostKernel says whether the drawing context is given the test's kernel at all; takes is that
// kernel's reply and has no bearing on a row without it. The answer expected is true just where
// the kernel is present and takes the picture.
struct WorldDrawCase {
  const char* name;
  bool hostKernel;
  bool takes;
  KvDbRasterVariables::FrameSettings frame;
  // kDrawNoFrame suppresses the selectable edges as well: with the frame off and the picture
  // taken, flags of 0 give SSSS and this flag gives nothing.
  std::uint32_t drawFlags;
  bool answer;
  const char* expected;
};

void PrintTo(const WorldDrawCase& row, std::ostream* out) { *out << row.name; }

class WorldDraw : public ImageDisplay, public ::testing::WithParamInterface<WorldDrawCase> {};

INSTANTIATE_TEST_SUITE_P(
    Kernels, WorldDraw,
    ::testing::Values(WorldDrawCase{"OtherKernel", false, false, KvDbRasterVariables::kImageFrameOff, 0, false, ""},
                      WorldDrawCase{"KernelDeclines", true, false, KvDbRasterVariables::kImageFrameOff, 0, false, ""},
                      WorldDrawCase{"KernelTakesFrameOff", true, true, KvDbRasterVariables::kImageFrameOff, 0, true,
                                    "SSSS"},
                      WorldDrawCase{"KernelTakesFrameAbove", true, true, KvDbRasterVariables::kImageFrameAbove, 0,
                                    true, ""},
                      WorldDrawCase{"KernelTakesNoFrameFlag", true, true, KvDbRasterVariables::kImageFrameOff,
                                    KvGiSubEntityTraits::kDrawNoFrame, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(WorldDraw, AnswersWhetherTheKernelTookThePictureAndLeavesPickableEdges) {
  const WorldDrawCase& row = GetParam();
  setImageFrame(row.frame);
  KvGsRecordingKernel kernel(row.takes);
  KvGiRecordingSettings chosen = settings();
  // The settings hold a pointer to the kernel, so the kernel is declared before the world draw and
  // outlives it.
  if (row.hostKernel) chosen.kernel = &kernel;
  chosen.drawFlags = row.drawFlags;
  KvGiRecordingWorldDraw world(chosen);
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  EXPECT_EQ(image->worldDraw(&world), row.answer);
  EXPECT_EQ(shape(world.primitives()), row.expected);
  // The traits are checked in each row, so they have to be set even when the kernel declines or
  // there is none.
  EXPECT_EQ(world.subEntityTraits().shadowFlags(), KvGiShadow::kNone);
  EXPECT_TRUE(world.subEntityTraits().edgeModifiersDisabled());
  // A kernel that is present is asked exactly once, whatever it replies.
  EXPECT_EQ(kernel.asked().size(), row.hostKernel ? 1u : 0u);
}

TEST_F(ImageDisplay, ItsStandInGraphicsAreItsOutline) {
  KvGiRecordingWorldDraw world;
  Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
  image->saveAs(&world, KvDb::kDwg);
  ASSERT_EQ(world.primitives().size(), 1u);
  // The outline is a single closed polyline whose fifth point repeats the first, where the
  // viewport draw records four separate edges.
  const std::vector<KvGePoint3d> outline = {{0, 0, 0}, {0, 50, 0}, {100, 50, 0}, {100, 0, 0}, {0, 0, 0}};
  EXPECT_EQ(world.primitives()[0].points, outline);
  EXPECT_EQ(world.primitives()[0].markerArgument, kKvGsNullMarker);
}

class ImageListing : public ImageDisplay {
 protected:
  // The printed text gathers until it is cleared, so it is cleared first; otherwise the checks for
  // absent lines could find output from before the listing.
  std::string listing() {
    kvutClearPrintedText();
    Opened<KvDbRasterImage> image(image_, KvDb::kForRead);
    image->list();
    return kvutPrintedText();
  }
};

TEST_F(ImageListing, PrintsTheImagesPropertiesUnderTheHostsLabels) {
  change([](KvDbRasterImage& image) {
    image.setBrightness(70);
    image.setImageTransparency(true);
  });
  const std::string text = listing();
  // Each line is searched for by itself, so their order is not checked. The clip is listed with 4
  // vertices, without the closing point, and they are in drawing units: the corner at (100, 50)
  // and not pixel (39.5, 19.5).
  for (const char* line : {"Image name: site", "Insertion point: X=0.0000  Y=0.0000  Z=0.0000",
                           "Scale factor: 100.0000", "Rotation angle: 0", "Brightness: 70", "Contrast: 50",
                           "Fade: 0", "Show image: Yes", "Transparency: On", "Clipping: On",
                           "Clip boundary: Rectangular", "Clip boundary vertices: 4",
                           "Vertex: X=100.0000  Y=50.0000  Z=0.0000"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // An image lying flat in the drawing plane lists a rotation angle; the normal is listed in its
  // place for an upright one, as the next test shows.
  EXPECT_EQ(text.find("Normal:"), std::string::npos);
}

TEST_F(ImageListing, ShowsTheUserCoordinatesAndAnUprightImagesNormal) {
  ASSERT_EQ(drawing_.database().setUcs(KvGePoint3d(10, 0, 0), KvGeVector3d(1, 0, 0), KvGeVector3d(0, 1, 0)), Kv::eOk);
  change([](KvDbRasterImage& image) {
    EXPECT_TRUE(image.setOrientation(KvGePoint3d(30, 5, 0), KvGeVector3d(100, 0, 0), KvGeVector3d(0, 0, 50)));
  });
  const std::string text = listing();
  // The user coordinate system has its origin at x = 10 and unturned axes, so the insertion point
  // (30, 5, 0) is listed as (20, 5, 0).
  EXPECT_NE(text.find("Insertion point: X=20.0000  Y=5.0000  Z=0.0000"), std::string::npos) << text;
  // The normal is the cross product of the image's sides, (100, 0, 0) x (0, 0, 50) = (0, -5000,
  // 0), brought to unit length.
  EXPECT_NE(text.find("Normal: X=0.0000  Y=-1.0000  Z=0.0000"), std::string::npos) << text;
  EXPECT_EQ(text.find("Rotation angle"), std::string::npos) << text;
}

TEST_F(ImageListing, AnImageWithoutDefinitionHasAnEmptyName) {
  change([](KvDbRasterImage& image) { image.setImageDefId(KvDbObjectId::kNull); });
  const std::string text = listing();
  // The line break is part of the search, so a name printed after the label would fail the test.
  EXPECT_NE(text.find("Image name: \n"), std::string::npos) << text;
}

TEST_F(ImageListing, IsSilentWhileTheCommandLineTakesNoMessages) {
  kvdbHostApplicationServices()->setReadyToDisplayMessages(false);
  const std::string text = listing();
  // The flag belongs to the host and not to the fixture, so it is put back as soon as the text is
  // taken; left off, it would silence the listings of later tests.
  kvdbHostApplicationServices()->setReadyToDisplayMessages(true);
  EXPECT_EQ(text.find("Image name"), std::string::npos) << text;
}

}  // namespace
