// A wipeout edited: its boundary's grips keep the unmoved vertices where
// they are while the placement grows, transforms and copies keep the
// picture square, new wipeouts go to the space the user works in, and the
// listing ends with the boundary's vertices.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_ut_print.h"
#include "image_fixture.h"
#include "imgenabler/kv_db_wipeout.h"
#include "wipeout_fixture.h"

namespace {

using namespace imgenabler_test;
using Points3 = std::vector<KvGePoint3d>;

// The closing vertex comes along, so a square gives five points, the last equal to the first. A
// failed read marks the test as failed but does not stop it.
Points3 vertices(const KvDbWipeout& wipeout) {
  KvGePoint3dArray array;
  EXPECT_EQ(wipeout.getVertices(array), Kv::eOk);
  return Points3(array.begin(), array.end());
}

// A wipeout of the square 40 x 40 with its low corner at (10, 20), its
// boundary the picture's edge.
std::unique_ptr<KvDbWipeout> squareWipeout() {
  auto wipeout = std::make_unique<KvDbWipeout>();
  // Pixel rows run downwards, so the boundary's first corner (-0.5, -0.5) lies at the top: the
  // vertices are (10, 60), (50, 60), (50, 20), (10, 20) and (10, 60) again. The expected points
  // below rest on this order.
  EXPECT_TRUE(wipeout->setOrientation({10, 20, 0}, {40, 0, 0}, {0, 40, 0}));
  EXPECT_EQ(wipeout->setClipBoundary(ClipBndy::kPoly, squareBoundary()), Kv::eOk);
  return wipeout;
}

// Installs internal services for the test's length.
class InternalServices {
 public:
  InternalServices() { kvadSetInternalServices(&services_); }
  // The host holds a pointer to the member, so it has to be withdrawn before the member dies.
  ~InternalServices() { kvadSetInternalServices(nullptr); }
  KvAdInternalServices* operator->() { return &services_; }

 private:
  KvAdInternalServices services_;
};

// A drag of some grips and what it must leave behind. The indices count grips, 0 to 3 for the
// square, while moved counts vertices, 0 to 4, the closing one included.
struct GripMove {
  const char* name;
  std::vector<int> indices;
  KvGeVector3d offset;
  // Which vertices move by the offset; the others stay.
  std::vector<int> moved;
  KvGePoint3d origin;
  double scale;
};

// The picture takes the larger side of the new extent and keeps its top edge. In the first row x
// then runs from -30 to 50 and y from 20 to 60, so the side is 80, the scale 80 / 40 = 2 and the
// origin's y 60 - 80 = -20. In the second, vertex 2 goes to (70, 30), the side is 60 and the
// origin's y is 0. In the third the width shrinks to 20, but the height of 40 still sets the side,
// so the placement stays.
const GripMove kGripMoves[] = {
    // The first vertex is the closing one too: both go together.
    {.name = "FirstVertexOutwards", .indices = {0}, .offset = {-40, 0, 0}, .moved = {0, 4},
     .origin = {-30, -20, 0}, .scale = 2.0},
    {.name = "ThirdVertexUpAndRight", .indices = {2}, .offset = {20, 10, 0}, .moved = {2},
     .origin = {10, 0, 0}, .scale = 1.5},
    {.name = "TwoVerticesInwards", .indices = {1, 2}, .offset = {-20, 0, 0}, .moved = {1, 2},
     .origin = {10, 20, 0}, .scale = 1.0},
    // Seen from above, a drag straight at the viewer moves nothing.
    {.name = "AlongTheView", .indices = {3}, .offset = {0, 0, 25}, .moved = {}, .origin = {10, 20, 0},
     .scale = 1.0},
};

TEST(WipeoutGripMoves, MoveTheVerticesAndKeepTheBoundaryInTheUnitPicture) {
  for (const GripMove& row : kGripMoves) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<KvDbWipeout> wipeout = squareWipeout();
    const Points3 before = vertices(*wipeout);
    KvDbIntArray indices;
    for (int index : row.indices) indices.append(index);
    ASSERT_EQ(wipeout->moveGripPointsAt(indices, row.offset), Kv::eOk);

    const Points3 after = vertices(*wipeout);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      const bool moved = std::find(row.moved.begin(), row.moved.end(), static_cast<int>(i)) != row.moved.end();
      expectPoint(after[i], moved ? before[i] + row.offset : before[i], "vertex " + std::to_string(i));
    }
    const KvGePoint2dArray& boundary = wipeout->clipBoundary();
    EXPECT_EQ(wipeout->clipBoundaryType(), ClipBndy::kPoly);
    EXPECT_TRUE(boundary[0].isEqualTo(boundary[boundary.length() - 1]));
    // A vertex dragged out of the old picture must be fitted into the new one; the small allowance
    // is for rounding.
    for (const KvGePoint2d& point : boundary) {
      EXPECT_GE(point.x, -0.5 - 1e-12);
      EXPECT_LE(point.x, 0.5 + 1e-12);
      EXPECT_GE(point.y, -0.5 - 1e-12);
      EXPECT_LE(point.y, 0.5 + 1e-12);
    }
    KvGePoint3d origin;
    KvGeVector3d u;
    KvGeVector3d v;
    wipeout->getOrientation(origin, u, v);
    expectPoint(origin, row.origin, "origin");
    expectPoint(tip(u), {40 * row.scale, 0, 0}, "u");
    expectPoint(tip(v), {0, 40 * row.scale, 0}, "v");
  }
}

TEST(WipeoutGripMoves, FollowTheCurrentViewIntoThePlane) {
  InternalServices services;
  // The drag slides along the view until it meets the wipeout's plane: (0, 0, 10) - 10 * (1, 0, 1)
  // = (-10, 0, 0).
  services->setCurrentViewDirection(KvGeVector3d(1, 0, 1));
  std::unique_ptr<KvDbWipeout> wipeout = squareWipeout();
  const Points3 before = vertices(*wipeout);
  KvDbIntArray indices;
  indices.append(2);
  // Seen along (1, 0, 1), a drag of (0, 0, 10) lands 10 to the left.
  ASSERT_EQ(wipeout->moveGripPointsAt(indices, KvGeVector3d(0, 0, 10)), Kv::eOk);
  expectPoint(vertices(*wipeout)[2], before[2] + KvGeVector3d(-10, 0, 0), "vertex 2");
}

TEST(WipeoutGripMoves, RefuseVerticesTheBoundaryDoesNotHaveAndChangeNothing) {
  // 4 is the closing vertex: getVertices returns it, but it has no grip of its own and is refused
  // like -1 and 5.
  for (const int index : {-1, 4, 5}) {
    std::unique_ptr<KvDbWipeout> wipeout = squareWipeout();
    const Points3 before = vertices(*wipeout);
    KvDbIntArray indices;
    // A valid index goes first, so a move that applied indices before checking the rest would show
    // up as a shifted vertex 0.
    indices.append(0);
    indices.append(index);
    EXPECT_EQ(wipeout->moveGripPointsAt(indices, KvGeVector3d(5, 5, 0)), Kv::eInvalidInput) << index;
    const Points3 after = vertices(*wipeout);
    for (std::size_t i = 0; i < after.size(); ++i) expectPoint(after[i], before[i], std::to_string(index));
  }
}

TEST(WipeoutGrips, OfferNoClipFlipAndMoveThroughTheGripsData) {
  std::unique_ptr<KvDbWipeout> wipeout = squareWipeout();
  const Points3 before = vertices(*wipeout);
  KvDbGripDataPtrArray grips;
  ASSERT_EQ(wipeout->getGripPoints(grips, 1.0, 5, KvGeVector3d::kZAxis, 0), Kv::eOk);
  ASSERT_EQ(grips.length(), 4) << "one grip per vertex and no clip flip";
  for (KvDbGripData* grip : grips) {
    // An index of -1 marks a clip flip; a vertex grip carries its vertex number.
    EXPECT_NE(static_cast<const ImageGripAppData*>(grip->appData())->index, -1);
  }
  // This overload takes the grips' app data in place of indices. The array holds bare pointers, so
  // the grips are deleted after the last move.
  KvDbVoidPtrArray data;
  data.append(grips[1]->appData());
  ASSERT_EQ(wipeout->moveGripPointsAt(data, KvGeVector3d(0, -20, 0), 0), Kv::eOk);
  expectPoint(vertices(*wipeout)[1], before[1] + KvGeVector3d(0, -20, 0), "vertex 1");

  // The data of a flip grip, which an image would offer, moves nothing.
  ImageGripAppData flip(-1, before[0]);
  KvDbVoidPtrArray flipData;
  flipData.append(&flip);
  const Points3 moved = vertices(*wipeout);
  // A flip grip's data is accepted with eOk, unlike the index -1, which the other overload
  // refuses.
  EXPECT_EQ(wipeout->moveGripPointsAt(flipData, KvGeVector3d(7, 7, 0), 0), Kv::eOk);
  expectPoint(vertices(*wipeout)[0], moved[0], "vertex 0");
  for (KvDbGripData* grip : grips) delete grip;
  wipeout->gripStatus(KvDb::kGripsToBeDeleted);
}

KvGeMatrix3d scaling(double x, double y, double z) {
  KvGeMatrix3d matrix;
  matrix.setToScaling(KvGeScale3d(x, y, z));
  return matrix;
}

TEST(WipeoutTransforms, RefuseSingularAndUnevenMatricesWithoutACopy) {
  // copyStatus is the answer expected of getTransformedCopy and moveStatus that of transformBy. An
  // eOk in moveStatus ends the row after the copy check, without a call to transformBy.
  const struct {
    const char* name;
    KvGeMatrix3d matrix;
    Kv::ErrorStatus copyStatus;
    Kv::ErrorStatus moveStatus;
  } rows[] = {
      {.name = "Uneven", .matrix = scaling(2, 1, 1), .copyStatus = Kv::eCannotScaleNonUniformly,
       .moveStatus = Kv::eOk},
      {.name = "Singular", .matrix = scaling(0, 0, 0), .copyStatus = Kv::eInvalidInput,
       .moveStatus = Kv::eInvalidInput},
  };
  for (const auto& row : rows) {
    std::unique_ptr<KvDbWipeout> wipeout = squareWipeout();
    // A pointer that is not null to begin with shows that a refusal writes null. It is compared,
    // not followed.
    KvDbEntity* copy = reinterpret_cast<KvDbEntity*>(0x1);
    EXPECT_EQ(wipeout->getTransformedCopy(row.matrix, copy), row.copyStatus) << row.name;
    EXPECT_EQ(copy, nullptr) << row.name;
    if (row.moveStatus == Kv::eOk) continue;
    const Points3 before = vertices(*wipeout);
    EXPECT_EQ(wipeout->transformBy(row.matrix), row.moveStatus) << row.name;
    expectPoint(vertices(*wipeout)[2], before[2], row.name);
  }
}

TEST(WipeoutTransforms, AnEvenMatrixGivesAMovedWipeoutAndLeavesTheSource) {
  std::unique_ptr<KvDbWipeout> wipeout = squareWipeout();
  KvGeMatrix3d matrix;
  // Doubling about the low corner (10, 20) takes vertex 2 from (50, 20) to (10 + 2 * 40, 20) =
  // (90, 20).
  matrix.setToScaling(2.0, KvGePoint3d(10, 20, 0));
  KvDbEntity* copy = nullptr;
  ASSERT_EQ(wipeout->getTransformedCopy(matrix, copy), Kv::eOk);
  // The copy belongs to the caller; taking it over before the cast frees it even if the next check
  // ends the test.
  std::unique_ptr<KvDbEntity> owned(copy);
  KvDbWipeout* moved = KvDbWipeout::cast(copy);
  ASSERT_NE(moved, nullptr);
  expectPoint(vertices(*moved)[2], {90, 20, 0}, "copy's far corner");
  expectPoint(vertices(*wipeout)[2], {50, 20, 0}, "source's far corner");
}

TEST(WipeoutCopies, TakeTheSourcesPropertiesPlacementAndBoundaryAsAPolygon) {
  auto wipeout = std::make_unique<KvDbWipeout>();
  // A quarter turn, and below it a boundary of three quarters of the picture's width, make a copy
  // with default placement or boundary stand out.
  ASSERT_TRUE(wipeout->setOrientation({1, 2, 3}, {0, 5, 0}, {-5, 0, 0}));
  KvGePoint2dArray rectangle;
  for (const KvGePoint2d& point : {KvGePoint2d(-0.5, -0.5), KvGePoint2d(0.25, -0.5), KvGePoint2d(0.25, 0.5),
                                   KvGePoint2d(-0.5, 0.5), KvGePoint2d(-0.5, -0.5)}) {
    rectangle.append(point);
  }
  ASSERT_EQ(wipeout->setClipBoundary(ClipBndy::kRect, rectangle), Kv::eOk);
  ASSERT_EQ(wipeout->setColorIndex(3), Kv::eOk);

  std::unique_ptr<KvRxObject> cloned(wipeout->clone());
  KvDbWipeout* copy = KvDbWipeout::cast(cloned.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->colorIndex(), 3);
  // The source was clipped with kRect, yet the copy reports a polygon with the same five vertices.
  EXPECT_EQ(copy->clipBoundaryType(), ClipBndy::kPoly);
  const Points3 expected = vertices(*wipeout);
  const Points3 copied = vertices(*copy);
  ASSERT_EQ(copied.size(), expected.size());
  for (std::size_t i = 0; i < copied.size(); ++i) expectPoint(copied[i], expected[i], std::to_string(i));
}

struct Placement {
  const char* name;
  bool tilemode;
  int currentViewport;
  bool paperSpace;
};

// Viewport 1 means paper space just when tilemode is off: the first two rows share it and differ
// in tilemode alone.
const Placement kPlacements[] = {
    {.name = "ModelShown", .tilemode = true, .currentViewport = 1, .paperSpace = false},
    {.name = "LayoutInPaperSpace", .tilemode = false, .currentViewport = 1, .paperSpace = true},
    {.name = "LayoutInAModelView", .tilemode = false, .currentViewport = 2, .paperSpace = false},
};

TEST(WipeoutAppend, GoesToTheSpaceTheUserWorksIn) {
  for (const Placement& row : kPlacements) {
    SCOPED_TRACE(row.name);
    ImageDrawing drawing;
    // Declared after the drawing, so the services are withdrawn before the drawing is destroyed.
    InternalServices services;
    services->setCurrentViewportNumber(row.currentViewport);
    drawing.database().setTilemode(row.tilemode);
    auto* wipeout = new KvDbWipeout();
    KvDbObjectId id;
    ASSERT_EQ(wipeout->append(id), Kv::eOk);
    EXPECT_EQ(wipeout->ownerId(), row.paperSpace ? drawing.database().paperSpaceId() : drawing.database().modelSpaceId());
    EXPECT_EQ(wipeout->objectId(), id);
    // The database owns the wipeout once append succeeds, so it is closed here and not deleted.
    wipeout->close();
  }
}

TEST(WipeoutAppend, NeedsAWorkingDrawing) {
  KvDbWipeout wipeout;
  KvDbObjectId id;
  EXPECT_EQ(wipeout.append(id), Kv::eNoDatabase);
  EXPECT_TRUE(id.isNull());
}

TEST(WipeoutListing, EndsWithTheBoundaryVerticesInUserCoordinates) {
  ImageDrawing drawing;
  // User coordinates start at world (10, 0, 0), so the vertex at (10, 60) is listed as X=0, Y=60.
  // The closing vertex is neither counted nor listed.
  ASSERT_EQ(drawing.database().setUcs({10, 0, 0}, KvGeVector3d::kXAxis, KvGeVector3d::kYAxis), Kv::eOk);
  std::unique_ptr<KvDbWipeout> wipeout = squareWipeout();
  kvutClearPrintedText();
  wipeout->list();
  const std::string printed = kvutPrintedText();
  const std::string expected = "\n       Boundary vertices: 4"
                               "\n         Boundary vertex: X=0.0000  Y=60.0000  Z=0.0000"
                               "\n         Boundary vertex: X=40.0000  Y=60.0000  Z=0.0000"
                               "\n         Boundary vertex: X=40.0000  Y=20.0000  Z=0.0000"
                               "\n         Boundary vertex: X=0.0000  Y=20.0000  Z=0.0000";
  // Without this check a shorter text would make the subtraction below wrap around and substr
  // throw.
  ASSERT_GE(printed.size(), expected.size()) << printed;
  EXPECT_EQ(printed.substr(printed.size() - expected.size()), expected) << printed;
}

}  // namespace
