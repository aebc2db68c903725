// What a wipeout draws into the host's drawing contexts: a filled polygon
// or the picture for the plot devices, the picture on screen, and its frame
// by the drawing's wipeout frame setting, plotting, dragging and frame
// selection; its extents, attributes and device matrix.
#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

#include "cadhost/kv_gi_recording.h"
#include "drawn_shape.h"
#include "wipeout_fixture.h"
#include "wipeout_geometry.h"

namespace {

using namespace imgenabler_test;
using Kind = KvGiRecordedPrimitive::Kind;
using Setting = KvDbWipeoutVariables::FrameSettings;

// Gives the display tests one way to draw. A test adds a wipeout, chooses the frame setting and
// the recording settings, then compares the recorded primitives.
class WipeoutDisplay : public WipeoutDrawing {
 protected:
  // Draws one wipeout into a fresh recording context and returns what was recorded, in drawing
  // order. When `after` is given, it receives the traits as the draw left them, which shows
  // whether the wipeout put back what it changed.
  std::vector<KvGiRecordedPrimitive> viewportDraw(KvDbObjectId id, const KvGiRecordingSettings& chosen,
                                                  KvGiSubEntityTraits* after = nullptr) {
    KvGiRecordingViewportDraw draw(chosen);
    Opened<KvDbWipeout> wipeout(id, KvDb::kForRead);
    wipeout->viewportDraw(&draw);
    if (after != nullptr) *after = draw.subEntityTraits();
    return draw.primitives();
  }
  // A fade of 1 is the mark that the "where marked" and "highlighted where unmarked" settings look
  // at. The wipeout has to be open for writing here, unlike for a draw.
  void markFade(KvDbObjectId id) {
    Opened<KvDbWipeout> wipeout(id, KvDb::kForWrite);
    ASSERT_EQ(wipeout->ptrImp()->setFade(1), Kv::eOk);
  }
};

// The two circles lie on either side of the largest number of points that is still filled, and the
// bow tie crosses itself.
enum class Boundary { kSquare, kCircle201, kCircle202, kBowTie };

KvGePoint2dArray boundaryOf(Boundary boundary) {
  switch (boundary) {
    case Boundary::kSquare: return squareBoundary();
    case Boundary::kCircle201: return circleBoundary(201);
    case Boundary::kCircle202: return circleBoundary(202);
    case Boundary::kBowTie: return bowTieBoundary();
  }
  // Each enumerator returns above, so this is reached just by a value outside the enumeration.
  return KvGePoint2dArray();
}

// One row of the plotting table. `expected` holds a letter for each primitive in drawing order: A
// for the filled polygon, P for the picture and F for a frame edge. The defaults are a plot with
// the frame off, so a row names what departs from that.
struct PlotCase {
  const char* name;
  const char16_t* device;
  Boundary boundary;
  Setting setting = KvDbWipeoutVariables::kFrameOff;
  bool plotting = true;
  const char* expected;
};

// GoogleTest prints a failing parameter through this function, so the message shows the row's name
// instead of its bytes.
void PrintTo(const PlotCase& row, std::ostream* out) { *out << row.name; }

class PlotDevices : public WipeoutDisplay, public ::testing::WithParamInterface<PlotCase> {};

// The fill needs a plot, a device name that matches exactly, a boundary that does not cross itself
// and at most 201 points. Each picture row breaks one of these: "DWG To PDF.pc3" fails on its
// name, though the same circle is filled for "DWG To PDF", and the last row fails because it is
// not a plot.
INSTANTIATE_TEST_SUITE_P(
    Decisions, PlotDevices,
    ::testing::Values(
        PlotCase{.name = "At201PointsFilled", .device = u"DWG To PDF", .boundary = Boundary::kCircle201, .expected = "A"},
        PlotCase{.name = "At202PointsPicture", .device = u"DWG To PDF", .boundary = Boundary::kCircle202, .expected = "P"},
        PlotCase{.name = "CrossingItselfPicture", .device = u"DWF6 ePlot", .boundary = Boundary::kBowTie, .expected = "P"},
        PlotCase{.name = "XpsDeviceFilled", .device = u"DWFx ePlot (XPS Compatible)", .boundary = Boundary::kSquare,
                 .expected = "A"},
        PlotCase{.name = "OtherDevicePicture", .device = u"DWG To PDF.pc3", .boundary = Boundary::kCircle201,
                 .expected = "P"},
        PlotCase{.name = "FilledThenVisibleFrame", .device = u"DWF6 ePlot", .boundary = Boundary::kSquare,
                 .setting = KvDbWipeoutVariables::kFrameOn, .expected = "AFFFF"},
        PlotCase{.name = "OnScreenPicture", .device = u"DWG To PDF", .boundary = Boundary::kSquare,
                 .plotting = false, .expected = "P"}),
    [](const auto& info) { return std::string(info.param.name); });

// Draws one boundary for one device and checks the shape first. For a filled polygon it then
// checks the traits in force while the polygon was drawn, and those left behind afterwards.
TEST_P(PlotDevices, FillAreasForTheDevicesThatTakeThem) {
  const PlotCase& row = GetParam();
  services_.setPlotDeviceName(row.device);
  const KvDbObjectId id = addWipeout(boundaryOf(row.boundary));
  setWipeoutFrameSetting(row.setting);
  KvGiRecordingSettings chosen = settings();
  chosen.plotGeneration = row.plotting;
  // Starts from a flag that is not zero, so that adding can be told from replacing: 0x4 with the
  // fill flag 0x800 gives 0x804, and 0x4 must be back at the end.
  chosen.drawFlags = 0x4;
  KvGiSubEntityTraits after;
  const std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(id, chosen, &after);
  // Has to stop the test on a mismatch, since the first primitive is read next and an empty
  // drawing has none.
  ASSERT_EQ(shape(drawn), row.expected);
  // The polygon checks below do not apply to a picture, which just has to name the wipeout it
  // belongs to.
  if (drawn[0].kind == Kind::kRasterImage) {
    EXPECT_EQ(drawn[0].imageId, id);
    return;
  }
  const KvGiRecordedPrimitive& area = drawn[0];
  // The count includes the boundary's closing point, so the polygon may not drop or add points on
  // the way.
  EXPECT_EQ(area.points.size(), static_cast<std::size_t>(boundaryOf(row.boundary).length()));
  EXPECT_EQ(area.trueColor, 0xC2FFFFFFu);
  EXPECT_EQ(area.fillType, kKvGiFillAlways);
  EXPECT_EQ(area.plotStyleType, KvDb::kPlotStyleNameById);
  EXPECT_TRUE(area.plotStyleId.isNull());
  EXPECT_EQ(area.drawFlags, 0x804u) << "the fill flag is added to the flags in force";
  // Everything is as before once the polygon is drawn.
  EXPECT_EQ(after.trueColor(), 0u);
  EXPECT_EQ(after.fillType(), kKvGiFillNever);
  EXPECT_EQ(after.plotStyleNameType(), KvDb::kPlotStyleNameByLayer);
  EXPECT_EQ(after.drawFlags(), 0x4u);
  // The frame edges come after the polygon and must not inherit its fill. With "AFFFF" this looks
  // at four edges, with "A" at none.
  for (std::size_t i = 1; i < drawn.size(); ++i) EXPECT_EQ(drawn[i].fillType, kKvGiFillNever);
}

// Flat lies in the world's XY plane and edge-on stands upright on it. The third keeps the wipeout
// flat but gives it a boundary with two distinct points.
enum class Placement { kFlat, kEdgeOn, kTwoPoints };

// One row of the frame table. The letters are those of the plotting table, with S for an edge that
// is there for selection but not seen. The defaults are an unmarked, flat wipeout drawn on screen
// with the image service present.
struct FrameCase {
  const char* name;
  Setting setting;
  bool marked = false;
  std::int16_t frameSelection = 0;
  bool plotting = false;
  bool dragging = false;
  Placement placement = Placement::kFlat;
  bool withoutService = false;
  const char* expected;
};

void PrintTo(const FrameCase& row, std::ostream* out) { *out << row.name; }

class FrameRules : public WipeoutDisplay, public ::testing::WithParamInterface<FrameCase> {};

// The rows cover three questions: whether the setting shows a frame, whether a hidden frame can
// still be selected, and whether the picture is left out. Frame selection adds its S edges on
// screen but not in a plot. Dragging, an edge-on wipeout, a boundary without area and a missing
// service drop the picture, and then the frame is drawn even with the setting off, as the dragging
// and service rows show.
INSTANTIATE_TEST_SUITE_P(
    Settings, FrameRules,
    ::testing::Values(
        FrameCase{.name = "OnNoPlotOnScreen", .setting = KvDbWipeoutVariables::kFrameOnNoPlot, .expected = "PFFFF"},
        FrameCase{.name = "OnNoPlotPlotted", .setting = KvDbWipeoutVariables::kFrameOnNoPlot, .plotting = true,
                  .expected = "P"},
        FrameCase{.name = "OffSelectable", .setting = KvDbWipeoutVariables::kFrameOff, .frameSelection = 1,
                  .expected = "PSSSS"},
        FrameCase{.name = "OffNotSelectable", .setting = KvDbWipeoutVariables::kFrameOff, .expected = "P"},
        FrameCase{.name = "OffSelectablePlotted", .setting = KvDbWipeoutVariables::kFrameOff, .frameSelection = 1,
                  .plotting = true, .expected = "P"},
        FrameCase{.name = "WhereMarkedMarked", .setting = KvDbWipeoutVariables::kFrameWhereMarked, .marked = true,
                  .expected = "PFFFF"},
        FrameCase{.name = "WhereMarkedUnmarked", .setting = KvDbWipeoutVariables::kFrameWhereMarked, .expected = "P"},
        FrameCase{.name = "HighlightedWhereUnmarked", .setting = KvDbWipeoutVariables::kFrameHighlightedWhereUnmarked,
                  .expected = "PFFFF"},
        FrameCase{.name = "HighlightedWhereUnmarkedMarked",
                  .setting = KvDbWipeoutVariables::kFrameHighlightedWhereUnmarked, .marked = true,
                  .plotting = true, .expected = "PFFFF"},
        FrameCase{.name = "DraggedShowsTheFrameOnly", .setting = KvDbWipeoutVariables::kFrameOff, .dragging = true,
                  .expected = "FFFF"},
        FrameCase{.name = "EdgeOnShowsNoPicture", .setting = KvDbWipeoutVariables::kFrameOn,
                  .placement = Placement::kEdgeOn, .expected = "FFFF"},
        FrameCase{.name = "ThreePointsOneEdgeNoPicture", .setting = KvDbWipeoutVariables::kFrameOn,
                  .placement = Placement::kTwoPoints, .expected = "F"},
        FrameCase{.name = "WithoutServiceFrameOnly", .setting = KvDbWipeoutVariables::kFrameOff,
                  .withoutService = true, .expected = "FFFF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(FrameRules, FollowTheSettingPlottingAndSelection) {
  const FrameCase& row = GetParam();
  // Set for each row, even to 0, so that a value from an earlier row cannot decide this one.
  setSystemVariable(u"FRAMESELECTION", row.frameSelection);
  KvGePoint2dArray boundary = squareBoundary();
  KvGeVector3d v(0, 10, 0);
  // With u along X and v along Z, the wipeout stands at a right angle to the XY plane.
  if (row.placement == Placement::kEdgeOn) v = KvGeVector3d(0, 0, 10);
  // Runs along the diagonal and straight back, so its three points enclose nothing. The way back
  // retraces the first edge, and the expected drawing has one F, not two.
  if (row.placement == Placement::kTwoPoints) {
    boundary.setLogicalLength(0);
    boundary.append(KvGePoint2d(-0.5, -0.5));
    boundary.append(KvGePoint2d(0.5, 0.5));
    boundary.append(KvGePoint2d(-0.5, -0.5));
  }
  const KvDbObjectId id = addWipeout(boundary, KvGeVector3d(10, 0, 0), v);
  if (row.marked) markFade(id);
  setWipeoutFrameSetting(row.setting);
  KvGiRecordingSettings chosen = settings();
  chosen.plotGeneration = row.plotting;
  chosen.dragging = row.dragging;
  std::vector<KvGiRecordedPrimitive> drawn;
  if (row.withoutService) {
    // The image service stays away while this object lives, so the draw has to happen inside the
    // block.
    const WithoutImageService away;
    drawn = viewportDraw(id, chosen);
  } else {
    drawn = viewportDraw(id, chosen);
  }
  EXPECT_EQ(shape(drawn), row.expected);
  for (const KvGiRecordedPrimitive& primitive : drawn) {
    if (primitive.kind != Kind::kPolyline) continue;
    // An edge kept for selection is fully transparent with alpha 0, while a visible frame edge is
    // opaque with 255.
    EXPECT_EQ(primitive.transparency.alpha(), primitive.selectionOnly ? 0 : 255);
  }
}

// Whether a wipeout lies flat is a matter of the world, not of the view:
// turning the view over on its side changes neither answer.
TEST_F(WipeoutDisplay, FlatnessIsJudgedInTheWorldWhateverTheView) {
  setWipeoutFrameSetting(KvDbWipeoutVariables::kFrameOn);
  KvGiRecordingSettings sideways = settings();
  // The arc cosine of 0 is a quarter turn. About the X axis it takes the world's Y axis to the
  // eye's Z axis, so a flat wipeout is seen as a line and one standing along Z faces the viewer.
  sideways.modelToEye.setToRotation(std::acos(0.0), KvGeVector3d::kXAxis);
  const KvDbObjectId flat = addWipeout(squareBoundary());
  EXPECT_EQ(shape(viewportDraw(flat, sideways)), "PFFFF") << "a flat wipeout seen side on keeps its picture";
  const KvDbObjectId upright = addWipeout(squareBoundary(), KvGeVector3d(10, 0, 0), KvGeVector3d(0, 0, 10));
  EXPECT_EQ(shape(viewportDraw(upright, sideways)), "FFFF") << "an upright wipeout seen face on shows none";
}

TEST_F(WipeoutDisplay, FrameEdgesRunAlongTheBoundaryNumberedFromOne) {
  const KvDbObjectId id = addWipeout(squareBoundary());
  setWipeoutFrameSetting(KvDbWipeoutVariables::kFrameOn);
  KvGiSubEntityTraits after;
  const std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(id, settings(), &after);
  // The loop below indexes up to the fifth primitive, so a shorter drawing must end the test here.
  ASSERT_EQ(shape(drawn), "PFFFF");
  // The picture's top-left corner is origin + v, its rows run along u.
  const std::vector<std::vector<KvGePoint3d>> edges = {{{0, 10, 0}, {10, 10, 0}},
                                                       {{10, 10, 0}, {10, 0, 0}},
                                                       {{10, 0, 0}, {0, 0, 0}},
                                                       {{0, 0, 0}, {0, 10, 0}}};
  // The picture takes index 0, so an edge's index in the drawing equals its marker, while the
  // table of edges counts from 0. Edge 1 is the top side from (0, 10, 0) to (10, 10, 0), and the
  // rest follow the boundary round to the starting corner. A changed order would make a selected
  // marker name another side.
  for (int edge = 1; edge <= 4; ++edge) {
    SCOPED_TRACE(edge);
    EXPECT_EQ(drawn[edge].selectionMarker, edge);
    EXPECT_EQ(drawn[edge].points, edges[edge - 1]);
  }
}

// With the frame off the drawing is the picture alone, so its raster arguments can be checked by
// themselves.
TEST_F(WipeoutDisplay, ThePictureIsTheSharedOnePixelOneBlendedFromAPalette) {
  const KvDbObjectId id = addWipeout(squareBoundary());
  setWipeoutFrameSetting(KvDbWipeoutVariables::kFrameOff);
  const std::vector<KvGiRecordedPrimitive> drawn = viewportDraw(id, settings());
  ASSERT_EQ(shape(drawn), "P");
  const KvGiRasterImageArgs& args = drawn[0].raster;
  EXPECT_EQ(drawn[0].imageId, id);
  EXPECT_EQ(args.width, 1);
  EXPECT_EQ(args.height, 1);
  // The source pixel is bitonal, but what reaches the drawing context is a palette image with a
  // colour depth of 2, flagged as composite.
  EXPECT_EQ(args.sourceOrganization, kKvGiBitonal);
  EXPECT_EQ(args.organization, kKvGiPalette) << "a polygon clip is blended";
  EXPECT_EQ(args.colorDepth, 2);
  EXPECT_TRUE(args.composite);
  // The pixel centre sits half a pixel in from the top-left corner.
  const KvGePoint2d centre = args.pixelToDc.transform(KvGePoint2d(0, 0));
  // The one pixel is stretched over the whole 10 by 10 wipeout, so its centre at pixel (0, 0)
  // lands in the middle, at (5, 5).
  EXPECT_NEAR(centre.x, 5.0, 1e-9);
  EXPECT_NEAR(centre.y, 5.0, 1e-9);
  const KvGePoint2d corner = args.pixelToDc.transform(KvGePoint2d(-0.5, -0.5));
  // Pixel (-0.5, -0.5) is the outer corner of that pixel and lands on origin + v, at (0, 10).
  // Pixel rows run downwards while Y runs up, so a matrix without the flip would give (0, 0).
  EXPECT_NEAR(corner.x, 0.0, 1e-9);
  EXPECT_NEAR(corner.y, 10.0, 1e-9);
}

TEST_F(WipeoutDisplay, AnAbortedRegenerationDrawsNothing) {
  const KvDbObjectId id = addWipeout(squareBoundary());
  KvGiRecordingSettings aborted = settings();
  // Set before the draw starts, so not even the picture or the first edge may be recorded.
  aborted.regenAborted = true;
  EXPECT_TRUE(viewportDraw(id, aborted).empty());
}

// `extents` says whether the world draw should report extents itself. That is expected when no
// frame will be drawn that could give them.
struct WorldCase {
  const char* name;
  Setting setting;
  bool extents;
};

TEST_F(WipeoutDisplay, TheWorldDrawLeavesTheViewsAndGivesAFramelessBoundaryItsExtents) {
  // Leans v out of the plane so that the box has a size along all three axes. The corners (0, 0,
  // 0) and (10, 0, 0) move by (0, 4, 3), which gives a box from (0, 0, 0) to (10, 4, 3).
  const KvDbObjectId id = addWipeout(squareBoundary(), KvGeVector3d(10, 0, 0), KvGeVector3d(0, 4, 3));
  const WorldCase rows[] = {{.name = "off", .setting = KvDbWipeoutVariables::kFrameOff, .extents = true},
                            {.name = "on", .setting = KvDbWipeoutVariables::kFrameOn, .extents = false},
                            {.name = "on but not plotted", .setting = KvDbWipeoutVariables::kFrameOnNoPlot,
                             .extents = false}};
  for (const WorldCase& row : rows) {
    SCOPED_TRACE(row.name);
    setWipeoutFrameSetting(row.setting);
    // A new context for each row, so that the extents from the "off" row cannot show up in the
    // rows after it.
    KvGiRecordingWorldDraw draw(settings());
    {
      Opened<KvDbWipeout> wipeout(id, KvDb::kForRead);
      // False leaves the drawing to the viewport draw, which is why no primitive may be recorded
      // here.
      EXPECT_FALSE(wipeout->worldDraw(&draw));
    }
    EXPECT_TRUE(draw.primitives().empty());
    // Ends the test on a mismatch, because the extents are read below without another check.
    ASSERT_EQ(draw.extents().has_value(), row.extents);
    if (!row.extents) continue;
    EXPECT_EQ(draw.extents()->first, KvGePoint3d(0, 0, 0));
    EXPECT_EQ(draw.extents()->second, KvGePoint3d(10, 4, 3));
  }
}

TEST_F(WipeoutDisplay, AnswersTheImagesAttributesWithTheWipeoutFlag) {
  const KvDbObjectId id = addWipeout(squareBoundary());
  // A plain image supplies the flags to compare with, so the test does not depend on which flags
  // an image has.
  KvDbRasterImage image;
  KvGiSubEntityTraits imageTraits;
  const std::uint32_t imageFlags = image.setAttributes(imageTraits);
  Opened<KvDbWipeout> wipeout(id, KvDb::kForRead);
  KvGiSubEntityTraits traits;
  EXPECT_EQ(wipeout->setAttributes(traits), imageFlags | 0x10000u);
  // The wipeout flag must be missing from the image's own answer, or the comparison above would
  // hold without the wipeout adding it.
  EXPECT_EQ(imageFlags & 0x10000u, 0u);
}

// The corners are given in device coordinates, where Y may run downwards: in the plain row the
// lower-left corner has the larger Y, 30 against 10. The landing points are left at their defaults
// for rows that must fail.
struct DeviceMatrixCase {
  const char* name;
  KvGePoint2d lowerLeft;
  KvGePoint2d upperRight;
  std::int32_t width;
  std::int32_t height;
  Kv::ErrorStatus status;
  // Where the device rectangle's upper-left corner and lower-right
  // corner land.
  KvGePoint2d upperLeftAt = {};
  KvGePoint2d lowerRightAt = {};
};

// The matrix puts pixel centres on whole numbers, so the grid starts at -0.5. In the plain row 10
// units cover 10 pixels, and X = 20 lands at 10 - 0.5 = 9.5. In the tiny row the width of 10
// becomes 1000, so X = 10 lands at 10 * 10 / 1000 - 0.5 = -0.4, and the short side ends at 0.01 -
// 0.5 = -0.49.
TEST(WipeoutDeviceMatrix, MapsTheDeviceRectangleOntoThePixelGrid) {
  // The tiny row: its 1e-9 side is lengthened 100 times to 1e-7, and so is
  // the other, so the rectangle's own lower-right corner lands at a
  // hundredth of the grid's width.
  const DeviceMatrixCase rows[] = {
      {.name = "plain", .lowerLeft = {10, 30}, .upperRight = {20, 10}, .width = 10, .height = 20,
       .status = Kv::eOk, .upperLeftAt = {-0.5, -0.5}, .lowerRightAt = {9.5, 19.5}},
      {.name = "tiny side", .lowerLeft = {0, 1e-9}, .upperRight = {10, 0}, .width = 10, .height = 1,
       .status = Kv::eOk, .upperLeftAt = {-0.5, -0.5}, .lowerRightAt = {-0.4, -0.49}},
      {.name = "no width", .lowerLeft = {5, 30}, .upperRight = {5, 10}, .width = 1, .height = 20,
       .status = Kv::eInvalidInput},
      {.name = "no height", .lowerLeft = {10, 7}, .upperRight = {20, 7}, .width = 10, .height = 1,
       .status = Kv::eInvalidInput},
      {.name = "no pixels", .lowerLeft = {10, 30}, .upperRight = {20, 10}, .width = 0, .height = 20,
       .status = Kv::eInvalidInput},
  };
  for (const DeviceMatrixCase& row : rows) {
    SCOPED_TRACE(row.name);
    KvGeMatrix2d matrix;
    // A marker value in the output, which shows whether a refused call wrote to the matrix.
    matrix.entry[0][2] = 42.0;
    ASSERT_EQ(KvDbWipeout::setDcToScreen(row.lowerLeft, row.upperRight, row.width, row.height, matrix), row.status);
    if (row.status != Kv::eOk) {
      EXPECT_EQ(matrix.entry[0][2], 42.0) << "untouched";
      continue;
    }
    // The two corners the call was not given directly are put together from one coordinate of
    // each, so a mix-up of X and Y or a missing flip would show.
    const KvGePoint2d upperLeft = matrix.transform({row.lowerLeft.x, row.upperRight.y});
    const KvGePoint2d lowerRight = matrix.transform({row.upperRight.x, row.lowerLeft.y});
    EXPECT_NEAR(upperLeft.x, row.upperLeftAt.x, 1e-9);
    EXPECT_NEAR(upperLeft.y, row.upperLeftAt.y, 1e-9);
    EXPECT_NEAR(lowerRight.x, row.lowerRightAt.x, 1e-9);
    EXPECT_NEAR(lowerRight.y, row.lowerRightAt.y, 1e-9);
  }
}

// The points form a path as listed, and a closed boundary repeats its first point at the end.
struct CrossingCase {
  const char* name;
  std::vector<KvGePoint3d> points;
  bool crosses;
};

// The bow tie's diagonals cross at (1, 1), inside both edges. In the touching row the last edge,
// from (0, 2) to (2, 0), also passes through (1, 1), but there it meets the ends of two others,
// which does not count. The row with heights from 5 to -5 still crosses when looked at in X and Y.
// The repeated points make edges of no length and a path that returns over itself, and neither may
// be taken for a crossing.
TEST(WipeoutBoundaryCrossing, OnlyEdgesMeetingInsideBothCount) {
  const CrossingCase rows[] = {
      {.name = "bow tie", .points = {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {0, 2, 0}, {0, 0, 0}}, .crosses = true},
      {.name = "square", .points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}, .crosses = false},
      {.name = "touching at an end", .points = {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}},
       .crosses = false},
      {.name = "crossing seen from above", .points = {{0, 0, 5}, {2, 2, -5}, {2, 0, 0}, {0, 2, 0}}, .crosses = true},
      {.name = "repeated points", .points = {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {0, 0, 0}}, .crosses = false},
  };
  for (const CrossingCase& row : rows) {
    KvGePoint3dArray points;
    for (const KvGePoint3d& point : row.points) points.append(point);
    EXPECT_EQ(imgenabler::isSelfIntersecting(points), row.crosses) << row.name;
  }
}

}  // namespace
