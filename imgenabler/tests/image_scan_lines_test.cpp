// The pieces of an image's scan-line answer: device clip polygons in the
// request's pixel grid for every orientation and ratio, the failed answer,
// and the intercept other modules install.
#include <gtest/gtest.h>

#include <vector>

#include "image_scan_lines.h"

namespace {

// Each row pairs one orientation and ratio with four expected numbers, x then y for each of the
// two points. The second point is the rectangle's own corner, so its result shows where that
// orientation puts the origin.
struct GridCase {
  const char* name;
  std::int32_t orientation;
  double ratio;
  std::vector<std::int32_t> expected;  // of the device points (12, 21) and (10, 20)
};

// GoogleTest picks this overload up by argument-dependent lookup, so a failing row is printed by
// its name instead of as raw bytes.
void PrintTo(const GridCase& row, std::ostream* out) { *out << row.name; }

class DevicePointsInThePixelGrid : public ::testing::TestWithParam<GridCase> {};

// The device rectangle's upper-left corner is (10, 20); the pixel
// rectangle is 9 by 4 pixels.
INSTANTIATE_TEST_SUITE_P(
    Orientations, DevicePointsInThePixelGrid,
    ::testing::Values(GridCase{"RowsDownward", 0, 1.0, {2, 3, 0, 4}}, GridCase{"RowsUpward", 1, 1.0, {2, 1, 0, 0}},
                      GridCase{"Turned", 2, 1.0, {7, 3, 9, 4}}, GridCase{"Mirrored", 3, 1.0, {7, 1, 9, 0}},
                      GridCase{"AxesSwapped", 4, 1.0, {-3, -2, -4, 0}}, GridCase{"SwappedTurned", 5, 1.0, {3, 7, 4, 9}},
                      GridCase{"SwappedUpward", 6, 1.0, {1, 2, 0, 0}}, GridCase{"SwappedMirrored", 7, 1.0, {-1, -7, 0, -9}},
                      GridCase{"BeyondSevenIsDownward", 12, 1.0, {2, 3, 0, 4}},
                      GridCase{"TwoImagePixelsADevicePixel", 1, 2.0, {1, 1, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Relative to the corner the points are (2, 1) and (0, 0). Orientation 0 counts y from the other
// edge, 4 - 1 = 3; orientation 5 swaps the axes as well, giving (4 - 1, 9 - 2) = (3, 7). Ratio 2
// divides the offsets: 2 / 2 = 1, while 1 / 2 comes out as 1, not 0.
TEST_P(DevicePointsInThePixelGrid, FollowTheOrientationAndTheRatio) {
  const std::int32_t points[] = {12, 21, 10, 20};
  // The last argument counts points, not numbers: 2 for an array of four.
  EXPECT_EQ(imgenabler::toRequestPixels(KvGePoint2d(10, 20), 9, 4, GetParam().ratio, GetParam().orientation, points, 2),
            GetParam().expected);
}

TEST(DevicePointsInThePixelGridBounds, NoPointsOrNoRatioGiveNothing) {
  const std::int32_t points[] = {1, 2};
  EXPECT_TRUE(imgenabler::toRequestPixels(KvGePoint2d(0, 0), 4, 4, 1.0, 0, nullptr, 1).empty());
  EXPECT_TRUE(imgenabler::toRequestPixels(KvGePoint2d(0, 0), 4, 4, 0.0, 0, points, 1).empty());
  EXPECT_EQ(imgenabler::toRequestPixels(KvGePoint2d(0, 0), 4, 4, 1.0, 0, points, 0).size(), 0u);
}

TEST(FailedScanLines, CarryTheImageNoPixelsAndTheFailureMarks) {
  KvGiSentScanLines* failed = imgenabler::failedScanLines(KvDbObjectId::kNull);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->pixels, nullptr);
  EXPECT_EQ(failed->firstFlag, 0);
  EXPECT_EQ(failed->secondFlag, 1);
  EXPECT_EQ(failed->status, 1);
  EXPECT_TRUE(imgenabler::freeScanLines(failed));
  // Both the answer and its rows come from new here, and freeScanLines takes them over, so neither
  // may be used afterwards.
  auto* answered = new KvGiSentScanLines();
  answered->pixels = new std::uint8_t[16];
  EXPECT_TRUE(imgenabler::freeScanLines(answered)) << "the rows go with the answer";
}

// Only the address of this function matters: the test compares pointers and never calls it.
void brighter(KvDbObjectId, std::int8_t& brightness, std::int8_t&, std::int8_t&, bool&, KvGeMatrix2d&,
              KvGePoint2dArray*, bool&) {
  brightness = 80;
}

TEST(RegenIntercept, IsInstalledOnceAndAnswersTheOneItReplaces) {
  EXPECT_EQ(imgenabler::rasterRegenInterceptFunc(), nullptr);
  EXPECT_EQ(setRasterRegenInterceptFunc(&brighter), nullptr);
  EXPECT_EQ(imgenabler::rasterRegenInterceptFunc(), &brighter);
  // Installing null hands back the current intercept and clears the shared slot, which the first
  // check of this test expects to find empty.
  EXPECT_EQ(setRasterRegenInterceptFunc(nullptr), &brighter);
  EXPECT_EQ(imgenabler::rasterRegenInterceptFunc(), nullptr);
}

}  // namespace
