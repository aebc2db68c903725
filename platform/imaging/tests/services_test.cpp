// The toolkit's services: fitting a scale into a box, per-thread progress
// meters and their cancel, row adjustment, the session that takes
// handed-over images, and the listed file extensions.
#include <gtest/gtest.h>

#include <thread>

#include "imaging/pixor_exception.h"
#include "imaging/pixor_services.h"

namespace {

using namespace Pixor;

TEST(ImagingServices, TheScaleFitsTheWholePixelSizeIntoTheBox) {
  struct Case {
    const char* name;
    double width;
    double height;
    std::uint32_t maxWidth;
    std::uint32_t maxHeight;
    PixorFitScale expected;
  };
  const Case cases[] = {
      {.name = "one row stays one row",
       .width = 100,
       .height = 1,
       .maxWidth = 100,
       .maxHeight = 100,
       .expected = {1.0, 100, 1}},
      {.name = "a small square is enlarged",
       .width = 50,
       .height = 50,
       .maxWidth = 100,
       .maxHeight = 100,
       .expected = {2.0, 100, 100}},
      {.name = "the wider side decides",
       .width = 400,
       .height = 200,
       .maxWidth = 100,
       .maxHeight = 100,
       .expected = {0.25, 100, 50}},
      {.name = "the size is truncated first",
       .width = 10.9,
       .height = 5.2,
       .maxWidth = 20,
       .maxHeight = 20,
       .expected = {2.0, 20, 10}},
      {.name = "a thin image keeps one pixel",
       .width = 1000,
       .height = 1,
       .maxWidth = 10,
       .maxHeight = 10,
       .expected = {0.01, 10, 1}},
  };
  const RiVuvUraZerodara* services = getRiVuvUraZerodara();
  ASSERT_NE(services, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixorFitScale fit = services->scaleToFit(c.width, c.height, c.maxWidth, c.maxHeight);
    EXPECT_DOUBLE_EQ(fit.scale, c.expected.scale);
    EXPECT_EQ(fit.width, c.expected.width);
    EXPECT_EQ(fit.height, c.expected.height);
  }
  EXPECT_THROW(services->scaleToFit(10, 10, 0, 10), PIXORException);
  EXPECT_THROW(services->scaleToFit(0.5, 10, 10, 10), PIXORException);
}

TEST(ImagingServices, EachThreadHasItsOwnCurrentMeterAndCancel) {
  RiVuvUraZerodara* services = getRiVuvUraZerodara();
  const std::unique_ptr<PixorProgressMeter> meter = services->newProgressMeter();
  meter->start(0, 0);
  PixorProgressMeter* previous = services->setCurrentMeter(meter.get());
  EXPECT_EQ(previous, nullptr);
  EXPECT_FALSE(services->userCancelled());
  bool otherThreadSawAMeter = true;
  std::thread([&] {
    otherThreadSawAMeter = services->currentMeter() != nullptr;
    meter->cancel();  // the user cancels from another thread
  }).join();
  EXPECT_FALSE(otherThreadSawAMeter);
  EXPECT_TRUE(services->userCancelled());
  EXPECT_EQ(services->setCurrentMeter(previous), meter.get());
  EXPECT_FALSE(services->userCancelled()) << "the restored meter was not cancelled";
  meter->start(0, 0);
  EXPECT_FALSE(meter->cancelled()) << "a new start clears the cancel";
}

TEST(ImagingServices, RowAdjustmentMovesLevelsAsAsked) {
  Rows grey(1, 1, DataModel(kGrayModel, DataModelAttributes::k8Bit));
  *grey.pixel(0, 0) = 100;
  const RiVuvUraZerodara* services = getRiVuvUraZerodara();
  struct Case {
    const char* name;
    std::uint8_t brightness;
    std::uint8_t contrast;
    std::uint8_t fade;
    std::uint8_t level;
  };
  const Case cases[] = {
      {.name = "neutral values change nothing", .brightness = 50, .contrast = 50, .fade = 0, .level = 100},
      {.name = "full brightness is white", .brightness = 100, .contrast = 50, .fade = 0, .level = 255},
      {.name = "no contrast is mid grey", .brightness = 50, .contrast = 0, .fade = 0, .level = 128},
      {.name = "full fade is the background", .brightness = 50, .contrast = 50, .fade = 100, .level = 0x20},
      {.name = "half fade is half way", .brightness = 50, .contrast = 50, .fade = 50, .level = 66},
  };
  for (const Case& c : cases) {
    const Rows out = services->adjustRows(grey, c.brightness, c.contrast, c.fade, 0xFF202020);
    EXPECT_EQ(out.dataModel().type(), kRgbaModel) << c.name;
    EXPECT_EQ(out.pixel(0, 0)[0], c.level) << c.name;
    EXPECT_EQ(out.pixel(0, 0)[3], 255) << c.name;
  }
}

TEST(ImagingServices, TheSessionKeepsHandedOverImages) {
  PixorSession* session = getPixorSession();
  session->adoptImage(std::make_unique<Image>(2, 2, 5, RgbModel()));
  session->adoptImage(nullptr);
  EXPECT_EQ(session->adoptedImages(), 1u);
  session->releaseImages();
  EXPECT_EQ(session->adoptedImages(), 0u);
}

TEST(ImagingServices, HostServicesListTheExtensionsOfImageFormats) {
  const NvHostImageAppServices* services = getNvHostImageAppServices();
  ASSERT_NE(dynamic_cast<const NvHostImageAppServicesTessel*>(services), nullptr);
  const std::string list = ";" + services->imageFileExtensions() + ";";
  EXPECT_NE(list.find(";BMP;DIB;RLE;"), std::string::npos) << list;
  EXPECT_NE(list.find(";TIF;"), std::string::npos) << list;
  EXPECT_EQ(list.find(";NEF;"), std::string::npos) << "camera raw files are not taken as images";
  EXPECT_FALSE(getNvHostImageAppServicesEx()->draftDisplay());
}

}  // namespace

namespace {

using Pixor::Image;
using Pixor::Rows;

const DataModel kRgba(Pixor::kRgbaModel, DataModelAttributes::k32Bit);

// A 4 x 2 image whose pixel (x, y) is red 10·x + 100·y, green 7, blue 9.
Image numberedImage() {
  Rows rows(4, 2, kRgba);
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      std::uint8_t* pixel = rows.pixel(x, y);
      pixel[0] = static_cast<std::uint8_t>(10 * x + 100 * y);
      pixel[1] = 7;
      pixel[2] = 9;
      pixel[3] = 255;
    }
  }
  return Image(std::move(rows), 5);
}

std::vector<int> reds(const Rows& rows) {
  std::vector<int> values;
  for (std::uint32_t y = 0; y < rows.height(); ++y) {
    for (std::uint32_t x = 0; x < rows.width(); ++x) {
      values.push_back(rows.pixel(x, y)[3] == 0 ? -1 : rows.pixel(x, y)[0]);
    }
  }
  return values;
}

TEST(ScanLines, FillTheRectangleFromTheImageAtItsScale) {
  const RiVuvUraZerodara& services = *getRiVuvUraZerodara();
  const Image image = numberedImage();
  struct Case {
    const char* name;
    PixorScanLineRequest request;
    std::vector<int> reds;  // -1: nothing of the image (transparent)
  } const cases[] = {
      {"one to one", {.minX = 0, .minY = 0, .maxX = 3, .maxY = 1, .draft = true}, {0, 10, 20, 30, 100, 110, 120, 130}},
      {"a part, shifted", {.minX = 2, .minY = 1, .maxX = 3, .maxY = 1, .draft = true}, {120, 130}},
      {"twice the size",
       {.minX = 0, .minY = 0, .maxX = 7, .maxY = 0, .toImage = {{0.5, 0, -0.25}, {0, 0.5, -0.25}}, .draft = true},
       {0, 0, 10, 10, 20, 20, 30, 30}},
      {"beyond the image", {.minX = 3, .minY = 0, .maxX = 5, .maxY = 0, .draft = true}, {30, -1, -1}},
      {"clipped to its left half",
       {.minX = 0, .minY = 0, .maxX = 3, .maxY = 0, .clip = {{-0.5, -0.5}, {1.5, -0.5}, {1.5, 1.5}, {-0.5, 1.5}}, .draft = true},
       {0, 10, -1, -1}},
      {"between two pixels, weighed", {.minX = 0, .minY = 0, .maxX = 0, .maxY = 0, .toImage = {{0, 0, 0.5}, {0, 0, 0}}},
       {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reds(services.renderScanLines(image, c.request)), c.reds);
  }
}

TEST(ScanLines, OutsideTheImageIsTheBackgroundWhenNotTransparentAndAdjustmentsApply) {
  const RiVuvUraZerodara& services = *getRiVuvUraZerodara();
  const Image image = numberedImage();
  PixorScanLineRequest outside{.minX = 9, .minY = 9, .maxX = 9, .maxY = 9, .draft = true, .transparency = false,
                               .background = 0xFF204060u};
  const Rows background = services.renderScanLines(image, outside);
  EXPECT_EQ(background.pixel(0, 0)[0], 0x20);
  EXPECT_EQ(background.pixel(0, 0)[2], 0x60);
  EXPECT_EQ(background.pixel(0, 0)[3], 255);
  PixorScanLineRequest brighter{.minX = 1, .minY = 0, .maxX = 1, .maxY = 0, .draft = true, .brightness = 100};
  EXPECT_GT(services.renderScanLines(image, brighter).pixel(0, 0)[0], 10);
}

TEST(ScanLines, AnEmptyOrHugeRectangleIsRefused) {
  const RiVuvUraZerodara& services = *getRiVuvUraZerodara();
  const Image image = numberedImage();
  EXPECT_THROW(services.renderScanLines(image, {.minX = 2, .minY = 0, .maxX = 1, .maxY = 0}), PIXORException);
  EXPECT_THROW(services.renderScanLines(image, {.minX = 0, .minY = 0, .maxX = 1 << 30, .maxY = 1 << 20}),
               PIXORException);
}

}  // namespace
