// What a wipeout asks of the shared definition for a scan-line request:
// the request's pixel rectangle and clip contours in the picture's grid,
// the ratio taken into the transform, the highlight, and the empty answers
// when there is nothing to ask.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

#include "image_scan_lines.h"
#include "imp_raster_image_def.h"
#include "wipeout_fixture.h"
#include "wipeout_shared_definition.h"

namespace {

using namespace imgenabler_test;

// What the shared definition was asked, copied out of the request.
struct Asked {
  KvGiRequestScanLines request;
  std::vector<std::int32_t> contourPoints;
  KvGeMatrix2d transform;
  int clipPoints = -1;  // -1: no clip polygon
};

std::vector<Asked>& asked() {
  static std::vector<Asked> calls;
  return calls;
}

// The module's own definition, recording each request before answering it.
class RecordingDefinition : public KvDbImpRasterImageDef {
 public:
  using KvDbImpRasterImageDef::KvDbImpRasterImageDef;
  KvGiSentScanLines* makeScanLines(const KvGiRequestScanLines& request, const KvGeMatrix2d& pixelToScreen,
                                   KvGePoint2dArray* clip, bool draft, bool transparency, double brightness,
                                   double contrast, double fade) override {
    Asked& call = asked().emplace_back();
    call.request = request;
    if (request.clipPoints != nullptr) {
      const int points = std::accumulate(request.clipPointCounts, request.clipPointCounts + request.clipPolygonCount, 0);
      call.contourPoints.assign(request.clipPoints, request.clipPoints + 2 * points);
    }
    call.transform = pixelToScreen;
    call.clipPoints = clip != nullptr ? clip->length() : -1;
    return KvDbImpRasterImageDef::makeScanLines(request, pixelToScreen, clip, draft, transparency, brightness,
                                                contrast, fade);
  }
};

RasterImageDefImp* makeRecordingDefinition(KvDbRasterImageDef* owner, RasterImageDefImp* previous,
                                           RasterImageDefImp* next) {
  return new RecordingDefinition(owner, previous, next);
}

struct FreeAnswer {
  void operator()(KvGiSentScanLines* answer) const { imgenabler::freeScanLines(answer); }
};
using Answer = std::unique_ptr<KvGiSentScanLines, FreeAnswer>;

// A 10 by 5 device rectangle, its pixel rectangle (0, 0) to (9, 4).
KvGiRequestScanLines tenByFive() {
  KvGiRequestScanLines request;
  request.pixelMaxX = 9;
  request.pixelMaxY = 4;
  request.lowerLeft = KvGePoint2d(0, 5);
  request.upperRight = KvGePoint2d(10, 0);
  return request;
}

class WipeoutScanLines : public WipeoutDrawing {
 protected:
  void SetUp() override {
    // A fresh shared definition, made by the recording factory.
    imgenabler::deleteWipeoutImageDefinition();
    previous_ = RasterImageDefImpCreatorMgr::getCreateInstance();
    RasterImageDefImpCreatorMgr::setCreateInstance(&makeRecordingDefinition);
    asked().clear();
    WipeoutDrawing::SetUp();
    wipeout_ = addWipeout(squareBoundary());
  }
  void TearDown() override {
    WipeoutDrawing::TearDown();
    imgenabler::deleteWipeoutImageDefinition();
    RasterImageDefImpCreatorMgr::setCreateInstance(previous_);
  }
  Answer ask(KvGiRequestScanLines& request) {
    Opened<KvDbWipeout> wipeout(wipeout_, KvDb::kForRead);
    return Answer(wipeout->getScanLines(request));
  }
  void expectEmpty(const Answer& answer) {
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->pixels, nullptr);
    EXPECT_EQ(answer->image, wipeout_);
    EXPECT_EQ(answer->firstFlag, 0);
    EXPECT_EQ(answer->secondFlag, 1);
    EXPECT_EQ(answer->status, 1);
  }

  RasterImageDefImpCreator previous_ = nullptr;
  KvDbObjectId wipeout_;
};

TEST_F(WipeoutScanLines, ARatioOfTwoIsAnsweredForHalfThePixels) {
  KvGiRequestScanLines request = tenByFive();
  request.ratio = 2.0;
  const Answer answer = ask(request);
  ASSERT_EQ(asked().size(), 1u);
  const KvGiRequestScanLines& sent = asked()[0].request;
  EXPECT_EQ(sent.pixelMinX, 0);
  EXPECT_EQ(sent.pixelMaxX, 4);
  EXPECT_EQ(sent.pixelMaxY, 2);
  EXPECT_EQ(sent.ratio, 1.0);
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(answer->pixels, nullptr);
  EXPECT_EQ(answer->width, 5u);
  EXPECT_EQ(answer->image, wipeout_);
  EXPECT_EQ(request.pixelMaxX, 9) << "the caller's request stays as it was";
  // The device rectangle's left and right sides land on the outer edges
  // of the five pixels left: x = 0 on -0.5, x = 10 on 4.5.
  const KvGePoint2d left = asked()[0].transform.transform(KvGePoint2d(0, 0));
  const KvGePoint2d right = asked()[0].transform.transform(KvGePoint2d(10, 0));
  EXPECT_NEAR(left.x, -0.5, 1e-9);
  EXPECT_NEAR(left.y, -0.5, 1e-9);
  EXPECT_NEAR(right.x, 4.5, 1e-9);
  EXPECT_EQ(asked()[0].clipPoints, 5) << "the boundary clips the picture";
}

struct ContourCase {
  const char* name;
  std::int32_t orientation;
  double ratio;
  std::vector<std::int32_t> expected;
};

void PrintTo(const ContourCase& row, std::ostream* out) { *out << row.name; }

class ContourMapping : public WipeoutScanLines, public ::testing::WithParamInterface<ContourCase> {};

// The device points (2, 1), (7, 3) and (5, 0) over the pixel rectangle
// (0, 0) to (9, 4), worked out by hand from the origin o and the images of
// the device axes of each orientation, with near = (0, 0) and far = (9, 4)
// at ratio 1:
//   1: o (0, 0), x -> X, y -> Y:    (2, 1) (7, 3) (5, 0)
//   2: o (9, 4), x -> -X, y -> -Y:  (7, 3) (2, 1) (4, 4)
//   3: o (9, 0), x -> -X, y -> Y:   (7, 1) (2, 3) (4, 0)
//   4: o (0, 4), x -> -Y, y -> X:   (dy, -dx) = (-3, -2) (-1, -7) (-4, -5)
//   5: o (9, 4), x -> -Y, y -> -X:  (-dy, -dx) = (3, 7) (1, 2) (4, 4)
//   6: o (0, 0), x -> Y, y -> X:    (1, 2) (3, 7) (0, 5)
//   7: o (9, 0), x -> Y, y -> -X:   (-dy, dx) = (-1, -7) (-3, -2) (0, -4)
//   8: o (0, 4), x -> X, y -> -Y:   (2, 3) (7, 1) (5, 4)
// At ratio 2, d = 0.25 and the axes are halved; orientation 1 gives
// ((2.25, 1.25), (7.25, 3.25), (5.25, 0.25)) / 2 = (1.125, 0.625)
// (3.625, 1.625) (2.625, 0.125), rounded half up (1, 1) (4, 2) (3, 0).
INSTANTIATE_TEST_SUITE_P(
    Orientations, ContourMapping,
    ::testing::Values(ContourCase{"One", 1, 1.0, {2, 1, 7, 3, 5, 0}}, ContourCase{"Two", 2, 1.0, {7, 3, 2, 1, 4, 4}},
                      ContourCase{"Three", 3, 1.0, {7, 1, 2, 3, 4, 0}},
                      ContourCase{"Four", 4, 1.0, {-3, -2, -1, -7, -4, -5}},
                      ContourCase{"Five", 5, 1.0, {3, 7, 1, 2, 4, 4}}, ContourCase{"Six", 6, 1.0, {1, 2, 3, 7, 0, 5}},
                      ContourCase{"Seven", 7, 1.0, {-1, -7, -3, -2, 0, -4}},
                      ContourCase{"Eight", 8, 1.0, {2, 3, 7, 1, 5, 4}},
                      ContourCase{"OtherValuesAsEight", 0, 1.0, {2, 3, 7, 1, 5, 4}},
                      ContourCase{"OneAtRatioTwo", 1, 2.0, {1, 1, 4, 2, 3, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ContourMapping, TakesTheDevicePointsIntoThePictureGrid) {
  const std::int32_t points[] = {2, 1, 7, 3, 5, 0};
  const std::int32_t counts[] = {3};
  KvGiRequestScanLines request = tenByFive();
  request.orientation = GetParam().orientation;
  request.ratio = GetParam().ratio;
  request.clipPoints = points;
  request.clipPolygonCount = 1;
  request.clipPointCounts = counts;
  const Answer answer = ask(request);
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_EQ(asked()[0].contourPoints, GetParam().expected);
  EXPECT_EQ(request.clipPoints, points) << "the caller's contours stay";
}

TEST_F(WipeoutScanLines, ContoursOfTwoPointsAreNone) {
  const std::int32_t points[] = {2, 1, 7, 3};
  const std::int32_t counts[] = {2};
  KvGiRequestScanLines request = tenByFive();
  request.clipPoints = points;
  request.clipPolygonCount = 1;
  request.clipPointCounts = counts;
  const Answer answer = ask(request);
  ASSERT_EQ(asked().size(), 1u);
  EXPECT_EQ(asked()[0].request.clipPoints, nullptr);
  EXPECT_EQ(asked()[0].request.clipPolygonCount, 0);
}

struct HighlightCase {
  const char* name;
  KvDbWipeoutVariables::FrameSettings setting;
  bool marked;
  std::int16_t colorDepth;
  std::int16_t level;
  std::int8_t mix;
};

TEST_F(WipeoutScanLines, AHighlightedWipeoutAsksForLightenedRows) {
  const HighlightCase rows[] = {
      {.name = "deep colour", .setting = KvDbWipeoutVariables::kFrameHighlightedWhereUnmarked, .marked = false,
       .colorDepth = 32, .level = 255, .mix = 127},
      {.name = "palette", .setting = KvDbWipeoutVariables::kFrameHighlightedWhereUnmarked, .marked = false,
       .colorDepth = 8, .level = 192, .mix = 3},
      {.name = "marked", .setting = KvDbWipeoutVariables::kFrameHighlightedWhereUnmarked, .marked = true,
       .colorDepth = 32, .level = 7, .mix = 3},
      {.name = "frame on", .setting = KvDbWipeoutVariables::kFrameOn, .marked = false, .colorDepth = 32,
       .level = 7, .mix = 3},
  };
  for (const HighlightCase& row : rows) {
    SCOPED_TRACE(row.name);
    setWipeoutFrameSetting(row.setting);
    {
      Opened<KvDbWipeout> wipeout(wipeout_, KvDb::kForWrite);
      ASSERT_EQ(wipeout->ptrImp()->setFade(row.marked ? 1 : 0), Kv::eOk);
    }
    asked().clear();
    KvGiRequestScanLines request = tenByFive();
    request.colorDepth = row.colorDepth;
    request.highlightLevel = 7;
    request.highlightMix = 3;
    const Answer answer = ask(request);
    ASSERT_EQ(asked().size(), 1u);
    EXPECT_EQ(asked()[0].request.highlightLevel, row.level);
    EXPECT_EQ(asked()[0].request.highlightMix, row.mix);
    EXPECT_EQ(request.highlightLevel, 7) << "the caller's request stays";
  }
}

TEST_F(WipeoutScanLines, NothingToAskGivesAnEmptyAnswer) {
  {
    SCOPED_TRACE("without the image service");
    const WithoutImageService away;
    KvGiRequestScanLines request = tenByFive();
    expectEmpty(ask(request));
  }
  {
    SCOPED_TRACE("while the view moves");
    services_.setNavigating(true);
    KvGiRequestScanLines request = tenByFive();
    expectEmpty(ask(request));
    services_.setNavigating(false);
  }
  {
    SCOPED_TRACE("a device rectangle of no width");
    KvGiRequestScanLines request = tenByFive();
    request.upperRight.x = request.lowerLeft.x;
    expectEmpty(ask(request));
  }
  {
    SCOPED_TRACE("no ratio");
    KvGiRequestScanLines request = tenByFive();
    request.ratio = 0.0;
    expectEmpty(ask(request));
  }
  EXPECT_TRUE(asked().empty()) << "the definition is never asked";
  KvGiRequestScanLines request = tenByFive();
  const Answer answer = ask(request);
  ASSERT_NE(answer, nullptr);
  EXPECT_NE(answer->pixels, nullptr) << "a plain request is answered";
}

TEST_F(WipeoutScanLines, TheSharedDefinitionIsMadeOnceAndDeletedOnlyByItsFactory) {
  KvDbRasterImageDef* shared = imgenabler::sharedWipeoutDefinition();
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(shared->isLoaded());
  EXPECT_EQ(shared->organization(), kKvGiBitonal);
  EXPECT_EQ(shared->size().x, 1.0);
  EXPECT_EQ(KvDbWipeout::createImageDefinition(), Kv::eOk);
  addWipeout(squareBoundary());
  EXPECT_EQ(imgenabler::sharedWipeoutDefinition(), shared) << "every wipeout shares it";
  {
    const WithoutImageService away;
    EXPECT_EQ(KvDbWipeout::createImageDefinition(), Kv::eInvalidIndex);
  }
  // Another factory now: the definition is forgotten, not deleted.
  RasterImageDefImpCreatorMgr::setCreateInstance(previous_);
  imgenabler::deleteWipeoutImageDefinition();
  EXPECT_EQ(imgenabler::sharedWipeoutDefinition(), nullptr);
  EXPECT_TRUE(shared->isLoaded()) << "still there to be read";
  delete shared;
  RasterImageDefImpCreatorMgr::setCreateInstance(&makeRecordingDefinition);
}

}  // namespace
