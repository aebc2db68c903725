// Images decoded from files the test writes with FreeImage and libtiff:
// pixel values at known spots in every data model, orientation, copies,
// pasting, and the files refused before or during decoding.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_file_test.h"
#include "imaging/pixor_exception.h"
#include "imaging/pixor_image.h"

namespace {

namespace fs = std::filesystem;
using namespace Pixor;

template <typename T>
std::vector<std::uint8_t> bytesOf(std::initializer_list<T> values) {
  std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}

std::vector<std::uint8_t> pixelAt(const Rows& rows, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* pixel = rows.pixel(x, y);
  return std::vector<std::uint8_t>(pixel, pixel + rows.layout().bytesPerPixel);
}

class DecodedImages : public imaging_test::ImageFileTest {
 protected:
  // FreeImage keeps rows bottom-up: the top row y is scan line height-1-y.
  static BYTE* topRow(FIBITMAP* bitmap, unsigned y) {
    return FreeImage_GetScanLine(bitmap, static_cast<int>(FreeImage_GetHeight(bitmap) - 1 - y));
  }

  // 16 × 8, index 1 only at (3, 2).
  std::string bitonalBmp(const std::string& name, bool whiteFirst) {
    FIBITMAP* bitmap = FreeImage_Allocate(16, 8, 1);
    const BYTE first = whiteFirst ? 255 : 0;
    const BYTE second = static_cast<BYTE>(255 - first);
    FreeImage_GetPalette(bitmap)[0] = {first, first, first, 0};
    FreeImage_GetPalette(bitmap)[1] = {second, second, second, 0};
    topRow(bitmap, 2)[0] = 0x10;
    return save(bitmap, FIF_BMP, name);
  }

};

struct DecodedPixel {
  const char* name;
  std::string file;
  DataModelType model;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t x;
  std::uint32_t y;
  std::vector<std::uint8_t> pixel;
  int tolerance = 0;  // per byte, for lossy files
};

TEST_F(DecodedImages, PixelsOfEveryDataModelAreReadWhereTheFilePutThem) {
  FIBITMAP* palette = FreeImage_Allocate(4, 3, 8);
  for (int i = 0; i < 256; ++i) FreeImage_GetPalette(palette)[i] = {BYTE(i), 0, BYTE(255 - i), 0};
  BYTE alphas[3] = {0, 128, 255};
  FreeImage_SetTransparencyTable(palette, alphas, 3);
  topRow(palette, 0)[1] = 2;
  FIBITMAP* grey8 = FreeImage_Allocate(5, 4, 8);
  for (int i = 0; i < 256; ++i) FreeImage_GetPalette(grey8)[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  topRow(grey8, 1)[2] = 200;
  FIBITMAP* grey16 = FreeImage_AllocateT(FIT_UINT16, 3, 5);
  reinterpret_cast<std::uint16_t*>(topRow(grey16, 4))[0] = 40000;
  FIBITMAP* rgb = FreeImage_Allocate(6, 4, 24);
  BYTE* rgbPixel = topRow(rgb, 3) + 5 * 3;
  rgbPixel[FI_RGBA_RED] = 10, rgbPixel[FI_RGBA_GREEN] = 20, rgbPixel[FI_RGBA_BLUE] = 30;
  FIBITMAP* rgba16 = FreeImage_AllocateT(FIT_RGBA16, 2, 3);
  reinterpret_cast<FIRGBA16*>(topRow(rgba16, 2))[1] = {1000, 2000, 3000, 4000};
  FIBITMAP* jpeg = FreeImage_Allocate(16, 16, 24);
  const RGBQUAD orange = {50, 100, 200, 0};  // blue, green, red
  FreeImage_FillBackground(jpeg, &orange, 0);
  FIBITMAP* rgba = FreeImage_Allocate(3, 2, 32);
  BYTE* rgbaPixel = topRow(rgba, 1) + 2 * 4;
  rgbaPixel[FI_RGBA_RED] = 1, rgbaPixel[FI_RGBA_GREEN] = 2, rgbaPixel[FI_RGBA_BLUE] = 3, rgbaPixel[FI_RGBA_ALPHA] = 4;
  FIBITMAP* nibbles = FreeImage_Allocate(5, 2, 4);
  for (int i = 0; i < 16; ++i) FreeImage_GetPalette(nibbles)[i] = {BYTE(16 * i), 0, 0, 0};
  topRow(nibbles, 0)[1] = 0x0C;  // pixel 2 is index 0, pixel 3 index 12
  FIBITMAP* fiveSixFive = FreeImage_Allocate(4, 2, 16, FI16_565_RED_MASK, FI16_565_GREEN_MASK, FI16_565_BLUE_MASK);
  reinterpret_cast<WORD*>(topRow(fiveSixFive, 0))[3] = 0xF800;  // full red

  const DecodedPixel cases[] = {
      {.name = "1-bit BMP, white first",
       .file = bitonalBmp("white.bmp", true),
       .model = kBitonalModel,
       .width = 16,
       .height = 8,
       .x = 3,
       .y = 2,
       .pixel = {1}},
      {.name = "1-bit BMP, black first",
       .file = bitonalBmp("black.bmp", false),
       .model = kBitonalModel,
       .width = 16,
       .height = 8,
       .x = 3,
       .y = 2,
       .pixel = {1}},
      {.name = "1-bit BMP, a clear pixel",
       .file = bitonalBmp("clear.bmp", true),
       .model = kBitonalModel,
       .width = 16,
       .height = 8,
       .x = 4,
       .y = 2,
       .pixel = {0}},
      {.name = "palette PNG with transparency",
       .file = save(palette, FIF_PNG, "palette.png"),
       .model = kPaletteModel,
       .width = 4,
       .height = 3,
       .x = 1,
       .y = 0,
       .pixel = {2}},
      {.name = "8-bit grey PNG",
       .file = save(grey8, FIF_PNG, "grey8.png"),
       .model = kGrayModel,
       .width = 5,
       .height = 4,
       .x = 2,
       .y = 1,
       .pixel = {200}},
      {.name = "16-bit grey PNG",
       .file = save(grey16, FIF_PNG, "grey16.png"),
       .model = kGrayModel,
       .width = 3,
       .height = 5,
       .x = 0,
       .y = 4,
       .pixel = bytesOf<std::uint16_t>({40000})},
      {.name = "RGB PNG",
       .file = save(rgb, FIF_PNG, "rgb.png"),
       .model = kRgbModel,
       .width = 6,
       .height = 4,
       .x = 5,
       .y = 3,
       .pixel = {10, 20, 30, 255}},
      {.name = "RGBA PNG, 16 bits a channel",
       .file = save(rgba16, FIF_PNG, "rgba16.png"),
       .model = kRgba16Model,
       .width = 2,
       .height = 3,
       .x = 1,
       .y = 2,
       .pixel = bytesOf<std::uint16_t>({1000, 2000, 3000, 4000})},
      {.name = "float TIFF",
       .file = greyTiff("float.tif", {.floating = true}),
       .model = kFloatModel,
       .width = 12,
       .height = 5,
       .x = 3,
       .y = 1,
       .pixel = bytesOf<float>({15 / 100.0f})},
      {.name = "RGBA PNG",
       .file = save(rgba, FIF_PNG, "rgba.png"),
       .model = kRgbaModel,
       .width = 3,
       .height = 2,
       .x = 2,
       .y = 1,
       .pixel = {1, 2, 3, 4}},
      {.name = "4-bit BMP",
       .file = save(nibbles, FIF_BMP, "nibbles.bmp"),
       .model = kPaletteModel,
       .width = 5,
       .height = 2,
       .x = 3,
       .y = 0,
       .pixel = {12}},
      {.name = "16-bit BMP of five, six and five bits",
       .file = save(fiveSixFive, FIF_BMP, "565.bmp"),
       .model = kRgbModel,
       .width = 4,
       .height = 2,
       .x = 3,
       .y = 0,
       .pixel = {255, 0, 0, 255}},
      {.name = "JPEG of one colour",
       .file = save(jpeg, FIF_JPEG, "orange.jpg", JPEG_QUALITYSUPERB),
       .model = kRgbModel,
       .width = 16,
       .height = 16,
       .x = 9,
       .y = 7,
       .pixel = {200, 100, 50, 255},
       .tolerance = 3},
  };
  for (const DecodedPixel& c : cases) {
    SCOPED_TRACE(c.name);
    const FileReadDescriptor descriptor(FileSpecifier(c.file), nullptr);
    const Image image(descriptor, 5);
    EXPECT_EQ(image.dataModel().type(), c.model);
    EXPECT_EQ(image.dataModel().pixelType(), descriptor.dataModel().pixelType());
    EXPECT_EQ(image.dataModel().colors(), descriptor.dataModel().colors());
    EXPECT_EQ(image.tileSize(), 5);
    ASSERT_EQ(image.width(), c.width);
    ASSERT_EQ(image.height(), c.height);
    ASSERT_NE(image.fileDescriptor(), nullptr);
    EXPECT_EQ(image.fileDescriptor()->file().string(), c.file);
    const std::vector<std::uint8_t> got = pixelAt(image.rows(), c.x, c.y);
    ASSERT_EQ(got.size(), c.pixel.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.pixel[i], c.tolerance) << "byte " << i;
  }
}

TEST_F(DecodedImages, APaletteImageKeepsTheAlphasOfItsFile) {
  FIBITMAP* bitmap = FreeImage_Allocate(4, 3, 8);
  for (int i = 0; i < 256; ++i) FreeImage_GetPalette(bitmap)[i] = {BYTE(i), 0, BYTE(255 - i), 0};
  BYTE alphas[3] = {0, 128, 255};
  FreeImage_SetTransparencyTable(bitmap, alphas, 3);
  const Image image(FileReadDescriptor(FileSpecifier(save(bitmap, FIF_PNG, "alpha.png")), nullptr), 5);
  const std::vector<std::uint32_t>& colors = image.dataModel().colors();
  ASSERT_GE(colors.size(), 4u);
  EXPECT_EQ(colors[0], 0x00FF0000u);  // red 255 - i, blue i
  EXPECT_EQ(colors[1], 0x80FE0001u);
  EXPECT_EQ(colors[3], 0xFFFC0003u);
}

// Every orientation of a 12 × 5 grey ramp, checked on every pixel against
// where that orientation puts the stored pixel.
TEST_F(DecodedImages, TheFilesOrientationIsApplied) {
  struct Orientation {
    const char* name;
    std::uint16_t tag;
    // The stored (x, y) shown at oriented (x, y).
    std::uint32_t (*storedX)(std::uint32_t x, std::uint32_t y);
    std::uint32_t (*storedY)(std::uint32_t x, std::uint32_t y);
  };
  const Orientation cases[] = {
      {"top left", ORIENTATION_TOPLEFT, [](auto x, auto) { return x; }, [](auto, auto y) { return y; }},
      {"top right", ORIENTATION_TOPRIGHT, [](auto x, auto) { return 11 - x; }, [](auto, auto y) { return y; }},
      {"bottom right", ORIENTATION_BOTRIGHT, [](auto x, auto) { return 11 - x; }, [](auto, auto y) { return 4 - y; }},
      {"bottom left", ORIENTATION_BOTLEFT, [](auto x, auto) { return x; }, [](auto, auto y) { return 4 - y; }},
      {"left top", ORIENTATION_LEFTTOP, [](auto, auto y) { return y; }, [](auto x, auto) { return x; }},
      {"right top", ORIENTATION_RIGHTTOP, [](auto, auto y) { return y; }, [](auto x, auto) { return 4 - x; }},
      {"right bottom", ORIENTATION_RIGHTBOT, [](auto, auto y) { return 11 - y; }, [](auto x, auto) { return 4 - x; }},
      {"left bottom", ORIENTATION_LEFTBOT, [](auto, auto y) { return 11 - y; }, [](auto x, auto) { return x; }},
  };
  for (const Orientation& c : cases) {
    SCOPED_TRACE(c.name);
    const FileReadDescriptor descriptor(FileSpecifier(greyTiff(std::string(c.name) + ".tif", {.orientation = c.tag})), nullptr);
    const Image image(descriptor, 5);
    ASSERT_EQ(image.width(), descriptor.width());
    ASSERT_EQ(image.height(), descriptor.height());
    for (std::uint32_t y = 0; y < image.height(); ++y) {
      for (std::uint32_t x = 0; x < image.width(); ++x) {
        ASSERT_EQ(*image.rows().pixel(x, y), c.storedY(x, y) * 12 + c.storedX(x, y)) << "at " << x << ", " << y;
      }
    }
  }
}

TEST_F(DecodedImages, RowsPastedAtAnOffsetLandThereAndAreClippedAtTheEdges) {
  Image image(4, 3, 5, DataModel(kGrayModel, DataModelAttributes::k8Bit), {7});
  const Image copy = image;
  Rows patch(2, 2, DataModel(kGrayModel, DataModelAttributes::k8Bit));
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < 2; ++x) *patch.pixel(x, y) = static_cast<std::uint8_t>(100 + 10 * y + x);
  }
  image.paste(patch, 3, -1);  // only the patch's (0, 1) lands, at (3, 0)
  image.paste(patch, 1, 1);
  const std::uint8_t expected[3][4] = {{7, 7, 7, 110}, {7, 100, 101, 7}, {7, 110, 111, 7}};
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(*image.rows().pixel(x, y), expected[y][x]) << x << ", " << y;
  }
  EXPECT_EQ(*copy.rows().pixel(1, 1), 7) << "a copy shares no pixels with its original";
  EXPECT_THROW(image.paste(Rows(1, 1, RgbModel()), 0, 0), PIXORException);
  EXPECT_THROW(Image(2, 2, 5, RgbModel(), {1, 2}), PIXORException) << "a fill pixel of the wrong size";
}

TEST_F(DecodedImages, AScaledReadGivesTheFileAtTheScaledSize) {
  FIBITMAP* jpeg = FreeImage_Allocate(256, 128, 24);
  const RGBQUAD orange = {50, 100, 200, 0};  // blue, green, red
  FreeImage_FillBackground(jpeg, &orange, 0);
  const FileReadDescriptor large(FileSpecifier(save(jpeg, FIF_JPEG, "large.jpg", JPEG_QUALITYSUPERB)), nullptr);
  const Rows small = scaledRead(large, 0.125);
  ASSERT_EQ(small.width(), 32u);
  ASSERT_EQ(small.height(), 16u);
  EXPECT_EQ(small.dataModel().type(), kRgbModel);
  EXPECT_NEAR(small.pixel(31, 15)[0], 200, 3);
  EXPECT_NEAR(small.pixel(31, 15)[1], 100, 3);
  EXPECT_NEAR(small.pixel(31, 15)[2], 50, 3);

  FIBITMAP* grey = FreeImage_Allocate(4, 2, 8);
  for (int i = 0; i < 256; ++i) FreeImage_GetPalette(grey)[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  const BYTE top[4] = {10, 20, 30, 40};
  const BYTE bottom[4] = {50, 60, 70, 81};
  std::memcpy(topRow(grey, 0), top, 4);
  std::memcpy(topRow(grey, 1), bottom, 4);
  const FileReadDescriptor greyFile(FileSpecifier(save(grey, FIF_PNG, "grey.png")), nullptr);
  const Rows half = scaledRead(greyFile, 0.5);
  ASSERT_EQ(half.width(), 2u);
  ASSERT_EQ(half.height(), 1u);
  EXPECT_EQ(*half.pixel(0, 0), 35);
  EXPECT_EQ(*half.pixel(1, 0), 55);
  EXPECT_EQ(scaledRead(greyFile, 0.01).width(), 1u) << "at least one pixel a side";

  for (const double scale : {0.0, -1.0, std::nan(""), 1e9}) {
    EXPECT_THROW(scaledRead(greyFile, scale), PIXORException) << "scale " << scale;
  }
}

TEST_F(DecodedImages, AHeaderClaimingTooManyPixelsIsRefusedBeforeDecoding) {
  // A 1-bit BMP whose header claims 100000 × 100000 and that holds no rows.
  unsigned char bmp[62] = {'B', 'M'};
  auto put32 = [&bmp](int at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  put32(2, sizeof bmp);
  put32(10, 62);      // pixels would start after the palette
  put32(14, 40);      // info header size
  put32(18, 100000);  // width
  put32(22, 100000);  // height
  bmp[26] = 1;        // planes
  bmp[28] = 1;        // bits per pixel
  put32(46, 2);       // colours used
  bmp[58] = bmp[59] = bmp[60] = 0xFF;
  const std::string huge = path("huge.bmp");
  std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(bmp), sizeof bmp);
  const FileReadDescriptor descriptor(FileSpecifier(huge), nullptr);
  ASSERT_EQ(descriptor.width(), 100000u);
  try {
    Image image(descriptor, 5);
    ADD_FAILURE() << "an image beyond the cap was decoded";
  } catch (const PIXORException& refusal) {
    EXPECT_NE(std::string(refusal.what()).find("pixel cap"), std::string::npos) << refusal.what();
  }
}

struct ChosenPage {
  const char* name;
  int frame;
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t level;
};

TEST_F(DecodedImages, APageOfATiffIsDecodedAndScaledReadOnItsOwn) {
  const std::string pages = tiffPages("pages.tif", {{.width = 8, .height = 6, .level = 11},
                                                    {.width = 20, .height = 10, .level = 22},
                                                    {.width = 4, .height = 12, .level = 33}});
  const ChosenPage cases[] = {
      {.name = "the first page", .frame = 0, .width = 8, .height = 6, .level = 11},
      {.name = "a middle page", .frame = 1, .width = 20, .height = 10, .level = 22},
      {.name = "the last page", .frame = 2, .width = 4, .height = 12, .level = 33},
  };
  for (const ChosenPage& page : cases) {
    SCOPED_TRACE(page.name);
    const FileReadDescriptor descriptor(FileSpecifier(pages), nullptr, page.frame);
    const Image image(descriptor, 5);
    ASSERT_EQ(image.width(), page.width);
    ASSERT_EQ(image.height(), page.height);
    EXPECT_EQ(*image.rows().pixel(page.width - 1, page.height - 1), page.level);
    const Rows half = scaledRead(descriptor, 0.5);
    EXPECT_EQ(half.width(), page.width / 2);
    EXPECT_EQ(half.height(), page.height / 2);
    EXPECT_EQ(*half.pixel(0, 0), page.level);
  }
}

// A page whose header claims 40000 × 40000 pixels and holds none: described,
// but refused before anything is decoded, at any scale.
TEST_F(DecodedImages, APageBeyondThePixelCapIsRefusedBeforeDecoding) {
  const std::string pages = tiffPages("huge-page.tif", {{.width = 4, .height = 4, .level = 1},
                                                        {.width = 40000, .height = 40000, .withoutPixels = true}});
  const FileReadDescriptor huge(FileSpecifier(pages), nullptr, 1);
  ASSERT_EQ(huge.width(), 40000u);
  EXPECT_NE(huge.getProperty(kUnacceptableProperty), nullptr);
  EXPECT_THROW(Image(huge, 5), PIXORException);
  // Small enough to read at this scale, but the page is still too large to
  // decode at all.
  try {
    scaledRead(huge, 0.001);
    ADD_FAILURE() << "a page beyond the cap was read";
  } catch (const PIXORException& refusal) {
    EXPECT_NE(std::string(refusal.what()).find("pixel cap"), std::string::npos) << refusal.what();
  }
  EXPECT_EQ(Image(FileReadDescriptor(FileSpecifier(pages), nullptr, 0), 5).width(), 4u);
}

TEST_F(DecodedImages, AFileThatChangedSinceItWasDescribedIsRefused) {
  const std::string file = bitonalBmp("later.bmp", true);
  const FileReadDescriptor descriptor(FileSpecifier(file), nullptr);
  FIBITMAP* larger = FreeImage_Allocate(40, 8, 1);
  save(larger, FIF_BMP, "later.bmp");
  EXPECT_THROW(Image(descriptor, 5), PIXORException);
  fs::remove(file);
  EXPECT_THROW(Image(descriptor, 5), PIXORException);
}

}  // namespace
