// Image files the test writes (through FreeImage's writers and libtiff),
// described by the toolkit: codec, data model, size, orientation and
// resolution with its unit; and the files it refuses.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/pixor_descriptor.h"
#include "imaging/pixor_exception.h"
#include "image_file_test.h"

namespace {

namespace fs = std::filesystem;
using namespace Pixor;

class ImageFiles : public imaging_test::ImageFileTest {
 protected:
  std::string bitonalBmp(const std::string& name, bool whiteFirst) {
    FIBITMAP* bitmap = FreeImage_Allocate(16, 8, 1);
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    const BYTE first = whiteFirst ? 255 : 0;
    palette[0] = {first, first, first, 0};
    palette[1] = {static_cast<BYTE>(255 - first), static_cast<BYTE>(255 - first), static_cast<BYTE>(255 - first), 0};
    FreeImage_SetDotsPerMeterX(bitmap, 0);
    FreeImage_SetDotsPerMeterY(bitmap, 0);
    return save(bitmap, FIF_BMP, name);
  }
};

// FreeImage's writers state 72 per inch (28.35 per centimetre) unless
// told otherwise; PNG keeps it per metre, which reads as per centimetre.
struct Described {
  int codec;
  DataModelType model;
  DataModelAttributes::PixelType pixels;
  std::uint32_t width;
  std::uint32_t height;
  int resolutionUnit;  // -1: no resolution at all
  double resolution;
};

void expectDescribed(const std::string& file, const Described& expected) {
  const FileReadDescriptor descriptor(FileSpecifier(file), nullptr);
  ASSERT_NE(descriptor.codec(), nullptr);
  EXPECT_EQ(descriptor.codec()->number(), expected.codec);
  EXPECT_EQ(descriptor.dataModel().type(), expected.model);
  EXPECT_EQ(descriptor.dataModel().pixelType(), expected.pixels);
  EXPECT_EQ(descriptor.width(), expected.width);
  EXPECT_EQ(descriptor.height(), expected.height);
  const std::unique_ptr<FormatCodecProperty> property = descriptor.getProperty(kResolutionProperty);
  if (expected.resolutionUnit < 0) {
    EXPECT_EQ(property, nullptr);
    return;
  }
  ASSERT_NE(property, nullptr);
  ASSERT_EQ(property->kind, kResolutionProperty);
  const auto& resolution = static_cast<const ResolutionProperty&>(*property);
  EXPECT_EQ(resolution.unit, expected.resolutionUnit);
  EXPECT_NEAR(resolution.x, expected.resolution, 0.5);
  EXPECT_NEAR(resolution.y, expected.resolution, 0.5);
}

TEST_F(ImageFiles, EachKindOfFileIsDescribedWithoutDecodingIt) {
  FIBITMAP* palette = FreeImage_Allocate(7, 3, 8);
  for (int i = 0; i < 256; ++i) FreeImage_GetPalette(palette)[i] = {BYTE(i), 0, BYTE(255 - i), 0};
  BYTE alphas[4] = {0, 128, 255, 255};
  FreeImage_SetTransparencyTable(palette, alphas, 4);
  FIBITMAP* grey8 = FreeImage_Allocate(9, 4, 8);
  for (int i = 0; i < 256; ++i) FreeImage_GetPalette(grey8)[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  FIBITMAP* greyPnm = FreeImage_Allocate(9, 4, 8);
  for (int i = 0; i < 256; ++i) FreeImage_GetPalette(greyPnm)[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
  FIBITMAP* jpeg = FreeImage_Allocate(20, 10, 24);
  FreeImage_SetDotsPerMeterX(jpeg, 11811);  // 300 per inch
  FreeImage_SetDotsPerMeterY(jpeg, 11811);
  FIBITMAP* png = FreeImage_Allocate(6, 6, 24);
  FreeImage_SetDotsPerMeterX(png, 4000);  // 40 per centimetre
  FreeImage_SetDotsPerMeterY(png, 4000);
  const struct {
    const char* name;
    std::string file;
    Described expected;
  } cases[] = {
      {"1-bit BMP, white first", bitonalBmp("white.bmp", true),
       {1, kBitonalModel, DataModelAttributes::k1Bit, 16, 8, -1, 0}},
      {"palette PNG with transparency", save(palette, FIF_PNG, "palette.png"),
       {4, kPaletteModel, DataModelAttributes::k8Bit, 7, 3, 1, 28.35}},
      {"8-bit grey PNG", save(grey8, FIF_PNG, "grey8.png"), {4, kGrayModel, DataModelAttributes::k8Bit, 9, 4, 1, 28.35}},
      {"16-bit grey PNG", save(FreeImage_AllocateT(FIT_UINT16, 5, 5), FIF_PNG, "grey16.png"),
       {4, kGrayModel, DataModelAttributes::k16Bit, 5, 5, 1, 28.35}},
      {"RGB JPEG at 300 per inch", save(jpeg, FIF_JPEG, "rgb.jpg"),
       {3, kRgbModel, DataModelAttributes::k32Bit, 20, 10, 2, 300}},
      {"RGB PNG at 40 per centimetre", save(png, FIF_PNG, "rgb.png"),
       {4, kRgbModel, DataModelAttributes::k32Bit, 6, 6, 1, 40}},
      {"RGBA PNG, 16 bits a channel", save(FreeImage_AllocateT(FIT_RGBA16, 4, 3), FIF_PNG, "rgba16.png"),
       {4, kRgba16Model, DataModelAttributes::k64Bit, 4, 3, 1, 28.35}},
      {"float TIFF", greyTiff("float.tif", {.floating = true}),
       {5, kFloatModel, DataModelAttributes::k32Bit, 12, 5, -1, 0}},
      {"TIFF at 100 per inch", greyTiff("inch.tif", {.unit = RESUNIT_INCH, .xResolution = 100, .yResolution = 100}),
       {5, kGrayModel, DataModelAttributes::k8Bit, 12, 5, 2, 100}},
      {"TIFF at 40 per centimetre", greyTiff("cm.tif", {.unit = RESUNIT_CENTIMETER, .xResolution = 40, .yResolution = 40}),
       {5, kGrayModel, DataModelAttributes::k8Bit, 12, 5, 1, 40}},
      {"TIFF turned a quarter", greyTiff("turned.tif",
                {.unit = RESUNIT_INCH, .xResolution = 72, .yResolution = 72, .orientation = ORIENTATION_RIGHTTOP}),
       {5, kGrayModel, DataModelAttributes::k8Bit, 5, 12, 2, 72}},
      {"grey PNM", save(greyPnm, FIF_PGMRAW, "grey.pgm"),
       {11, kGrayModel, DataModelAttributes::k8Bit, 9, 4, -1, 0}},
      {"colour PNM", save(FreeImage_Allocate(3, 2, 24), FIF_PPMRAW, "colour.ppm"),
       {11, kRgbModel, DataModelAttributes::k32Bit, 3, 2, -1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectDescribed(c.file, c.expected);
  }
}

TEST_F(ImageFiles, ABitonalBmpNamesItsTwoColoursInTheFilesOrder) {
  const FileReadDescriptor white(FileSpecifier(bitonalBmp("white.bmp", true)), nullptr);
  const FileReadDescriptor black(FileSpecifier(bitonalBmp("black.bmp", false)), nullptr);
  EXPECT_NE(dynamic_cast<const BmpFormatCodec*>(white.codec()), nullptr);
  EXPECT_EQ(white.dataModel().colors(), (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFF000000}));
  EXPECT_EQ(black.dataModel().colors(), (std::vector<std::uint32_t>{0xFF000000, 0xFFFFFFFF}));
}

TEST_F(ImageFiles, TransparencyAndFramesAreTheFilesProperties) {
  FIBITMAP* bitmap = FreeImage_Allocate(4, 4, 8);
  for (int i = 0; i < 256; ++i) FreeImage_GetPalette(bitmap)[i] = {BYTE(i), 0, BYTE(255 - i), 0};
  BYTE alphas[3] = {0, 128, 255};
  FreeImage_SetTransparencyTable(bitmap, alphas, 3);
  const FileReadDescriptor transparent(FileSpecifier(save(bitmap, FIF_PNG, "alpha.png")), nullptr);
  const std::unique_ptr<FormatCodecProperty> property = transparent.getProperty(kTransparencyProperty);
  ASSERT_NE(property, nullptr);
  ASSERT_EQ(property->kind, kTransparencyProperty);
  const auto& transparency = static_cast<const TransparencyProperty&>(*property);
  EXPECT_EQ(transparency.transparencyKind, 1);
  EXPECT_EQ(transparency.alphas, (std::vector<std::uint8_t>{0, 128, 255}));
  // The palette's colours carry the same alphas; entries past the table
  // are opaque.
  const std::vector<std::uint32_t>& colors = transparent.dataModel().colors();
  ASSERT_GE(colors.size(), 4u);
  EXPECT_EQ(colors[0] >> 24, 0u);
  EXPECT_EQ(colors[1] >> 24, 128u);
  EXPECT_EQ(colors[2] >> 24, 255u);
  EXPECT_EQ(colors[3] >> 24, 255u);
  EXPECT_EQ(transparent.getProperty(kUnacceptableProperty), nullptr);

  const FileReadDescriptor opaque(FileSpecifier(bitonalBmp("plain.bmp", true)), nullptr);
  EXPECT_EQ(opaque.getProperty(kTransparencyProperty), nullptr);

  const std::string pages = tiffPages("pages.tif", std::vector<imaging_test::TiffPage>(3, {.width = 5, .height = 5}));
  const FileReadDescriptor threePages(FileSpecifier(pages), nullptr);
  EXPECT_EQ(threePages.frames(), 3);
  const std::unique_ptr<FormatCodecProperty> frames = threePages.getProperty(kFrameProperty);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(static_cast<const FrameProperty&>(*frames).frames, 3);
  EXPECT_EQ(opaque.frames(), 1);
}

// Pages of one TIFF that differ in size and in what they say they are.
const std::vector<imaging_test::TiffPage> kMixedPages = {
    {.width = 40, .height = 30, .level = 10},
    {.width = 20, .height = 15, .subfileType = FILETYPE_REDUCEDIMAGE, .level = 20},
    {.width = 40, .height = 30, .subfileType = FILETYPE_MASK, .level = 30},
    {.width = 7, .height = 9, .subfileType = FILETYPE_PAGE, .level = 40},
};

struct DescribedPage {
  const char* name;
  int frame;
  std::uint32_t width;
  std::uint32_t height;
  int frameKind;
};

TEST_F(ImageFiles, EachPageOfATiffIsDescribedFromItsOwnHeader) {
  const std::string pages = tiffPages("mixed.tif", kMixedPages);
  const DescribedPage cases[] = {
      {.name = "a page that says nothing", .frame = 0, .width = 40, .height = 30, .frameKind = kImageFrame},
      {.name = "a reduced copy", .frame = 1, .width = 20, .height = 15, .frameKind = kReducedFrame},
      {.name = "a mask", .frame = 2, .width = 40, .height = 30, .frameKind = kMaskFrame},
      {.name = "a page of several", .frame = 3, .width = 7, .height = 9, .frameKind = kImageFrame},
  };
  for (const DescribedPage& page : cases) {
    SCOPED_TRACE(page.name);
    const FileReadDescriptor descriptor(FileSpecifier(pages), nullptr, page.frame);
    EXPECT_EQ(descriptor.frame(), page.frame);
    EXPECT_EQ(descriptor.frames(), 4);
    EXPECT_EQ(descriptor.width(), page.width);
    EXPECT_EQ(descriptor.height(), page.height);
    const std::unique_ptr<FormatCodecProperty> property = descriptor.getProperty(kFrameProperty);
    ASSERT_NE(property, nullptr);
    ASSERT_EQ(property->kind, kFrameProperty);
    EXPECT_EQ(static_cast<const FrameProperty&>(*property).frameKind, page.frameKind);
    EXPECT_EQ(static_cast<const FrameProperty&>(*property).frames, 4);
  }
}

TEST_F(ImageFiles, TheFramesOfATiffAreCountedUpToABound) {
  // Each page counted is a directory read: a file chaining more pages
  // than anyone looks at is counted only so far.
  const std::string pages = tiffPages("many.tif", std::vector<imaging_test::TiffPage>(1100, imaging_test::TiffPage{.width = 1, .height = 1}));
  const FileReadDescriptor descriptor(FileSpecifier(pages), nullptr);
  EXPECT_EQ(descriptor.frames(), 1024);
  EXPECT_EQ(FileReadDescriptor(FileSpecifier(pages), nullptr, 1023).width(), 1u);
  EXPECT_THROW(FileReadDescriptor(FileSpecifier(pages), nullptr, 1024), PIXORException);
}

TEST_F(ImageFiles, AFrameTheFileDoesNotHaveIsRefused) {
  const std::string pages = tiffPages("two.tif", {{.width = 3, .height = 3}, {.width = 4, .height = 4}});
  for (const int frame : {-1, 2, 1000}) {
    EXPECT_THROW(FileReadDescriptor(FileSpecifier(pages), nullptr, frame), PIXORException) << frame;
  }
  EXPECT_EQ(FileReadDescriptor(FileSpecifier(pages), nullptr, 1).width(), 4u);

  // Later frames are read from TIFFs only: a GIF's second frame is refused,
  // not described as its first.
  const std::string gif = path("two.gif");
  FIMULTIBITMAP* frames = FreeImage_OpenMultiBitmap(FIF_GIF, gif.c_str(), TRUE, FALSE, FALSE, 0);
  ASSERT_NE(frames, nullptr);
  for (int frame = 0; frame < 2; ++frame) {
    FIBITMAP* one = FreeImage_Allocate(6, 6, 8);
    FreeImage_AppendPage(frames, one);
    FreeImage_Unload(one);
  }
  FreeImage_CloseMultiBitmap(frames, 0);
  const FileReadDescriptor first(FileSpecifier(gif), nullptr);
  ASSERT_EQ(first.frames(), 2);
  EXPECT_THROW(FileReadDescriptor(FileSpecifier(gif), nullptr, 1), PIXORException);
  EXPECT_THROW(FileReadDescriptor(FileSpecifier(bitonalBmp("one.bmp", true)), nullptr, 1), PIXORException);
}

// The decoder reads past its rows on a page of more than one bit per sample
// whose samples per pixel are left to the default; a bilevel page may leave
// them out, as scanners' files often do.
TEST_F(ImageFiles, ATiffPageThatLeavesItsSamplesToTheDefaultIsReadOnlyWhenBilevel) {
  struct Case {
    const char* name;
    imaging_test::TiffPage page;
    bool refused;
  };
  const Case cases[] = {
      {.name = "grey.tif", .page = {.width = 8, .height = 6, .statesSamples = false}, .refused = true},
      {.name = "grey16.tif",
       .page = {.width = 8, .height = 6, .bitsPerSample = 16, .statesSamples = false},
       .refused = true},
      {.name = "bilevel.tif",
       .page = {.width = 8, .height = 6, .bitsPerSample = 1, .statesSamples = false},
       .refused = false},
      {.name = "stated.tif", .page = {.width = 8, .height = 6}, .refused = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tiffPages(c.name, {c.page});
    if (!c.refused) {
      EXPECT_EQ(FileReadDescriptor(FileSpecifier(file), nullptr).width(), 8u);
      continue;
    }
    try {
      FileReadDescriptor(FileSpecifier(file), nullptr);
      ADD_FAILURE() << "described";
    } catch (const PIXORException& refusal) {
      const std::string reason = refusal.what();
      EXPECT_NE(reason.find(c.name), std::string::npos) << reason;
      EXPECT_NE(reason.find("samples per pixel"), std::string::npos) << reason;
    }
  }
}

TEST_F(ImageFiles, FilesOfNoKnownFormatAreRefusedWithTheirReason) {
  const std::string text = path("notes.png");
  std::ofstream(text) << "not an image at all";
  EXPECT_EQ(FileReadDescriptor::findImageFileCodec(FileSpecifier(text)), nullptr);
  EXPECT_THROW(FileReadDescriptor(FileSpecifier(text), nullptr), PIXORException);
  EXPECT_THROW(FileReadDescriptor::findImageFileCodec(FileSpecifier(path("missing.png"))), PIXORException);
  EXPECT_THROW(FileReadDescriptor::findImageFileCodec(FileSpecifier("")), PIXORException);
  try {
    FileReadDescriptor(FileSpecifier(text), nullptr);
  } catch (const PIXORException& failure) {
    EXPECT_NE(std::string(failure.what()).find("notes.png"), std::string::npos);
  }
}

TEST_F(ImageFiles, AGifLargerThanThePixelCapIsRefusedBeforeDecoding) {
  const std::string huge = path("huge.gif");
  // A logical screen of 65535 × 65535 and nothing to decode.
  const unsigned char header[] = {'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x3B};
  std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
  ASSERT_NE(FileReadDescriptor::findImageFileCodec(FileSpecifier(huge)), nullptr);
  try {
    FileReadDescriptor(FileSpecifier(huge), nullptr);
    ADD_FAILURE() << "a GIF beyond the cap was described";
  } catch (const PIXORException& refusal) {
    EXPECT_NE(std::string(refusal.what()).find("pixel cap"), std::string::npos) << refusal.what();
  }
}

// A PNG whose header claims 40000 × 40000 pixels and holds no data: it is
// described from its header alone and carries the unacceptable property.
TEST_F(ImageFiles, APngBeyondThePixelCapIsDescribedButUnacceptable) {
  const std::string huge = path("huge.png");
  const unsigned char png[] = {
      0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,              // signature
      0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x9C, 0x40, 0, 0, 0x9C, 0x40,  // 40000 × 40000
      8, 0, 0, 0, 0,                                            // 8-bit grey
      0x74, 0x67, 0x51, 0xD9,                                   // the header's CRC
      0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E,   // no image data
      0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  const FileReadDescriptor descriptor(FileSpecifier(huge), nullptr);
  EXPECT_EQ(descriptor.width(), 40000u);
  const std::unique_ptr<FormatCodecProperty> property = descriptor.getProperty(kUnacceptableProperty);
  ASSERT_NE(property, nullptr);
  EXPECT_EQ(property->kind, kUnacceptableProperty);
}

TEST(Codecs, NumbersAreStableAndOnlyReadableFormatsAreListed) {
  ASSERT_NE(PixorFormatCodecLibrary::getFormatCodec(1), nullptr);
  EXPECT_EQ(PixorFormatCodecLibrary::getFormatCodec(1)->name(), "BMP");
  ASSERT_NE(PixorFormatCodecLibrary::getFormatCodec(5), nullptr);
  EXPECT_EQ(PixorFormatCodecLibrary::getFormatCodec(5)->extensions().front(), "TIF");
  ASSERT_NE(PixorFormatCodecLibrary::getFormatCodec(kCameraRawFormat), nullptr);
  EXPECT_EQ(PixorFormatCodecLibrary::getFormatCodec(8), nullptr) << "PICT is not read";
  EXPECT_EQ(PixorFormatCodecLibrary::getFormatCodec(99), nullptr);
  int last = 0;
  for (const FormatCodec* codec : PixorFormatCodecLibrary::codecs()) {
    EXPECT_GT(codec->number(), last);
    last = codec->number();
    EXPECT_EQ(PixorFormatCodecLibrary::codecOfBackendFormat(codec->backendFormat()), codec);
  }
}

}  // namespace
