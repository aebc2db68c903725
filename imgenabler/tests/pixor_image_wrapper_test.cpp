// The toolkit wrapper over files FreeImage and libtiff write: what it
// reports of each kind of file, how bitonal BMPs and transparency read,
// the files it refuses, editing, and the state it files for copies, paging
// and undo.
#include "pixor_image_wrapper.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cadhost/kv_db_filer.h"
#include "image_file_test.h"
#include "imaging/pixor_services.h"
#include "imgenabler/kv_pqv_module.h"

namespace {

namespace fs = std::filesystem;
using Pixor::DataModel;
using Pixor::DataModelAttributes;
using Pixor::FileReadDescriptor;
using Pixor::FileSpecifier;
using Pixor::Image;

// The tests write small image files to a temporary folder, put them through a wrapper and compare
// what comes out with pixels and values known from the writing. Fixture builders give back a
// file's path, and two helpers turn a path into a wrapper with the file open or with its image
// decoded as well. The state tests write a wrapper to an in-memory filer, rewind it, and read it
// into the same wrapper for undo or into a new one for copying and paging. The toolkit's current
// progress meter and its session are shared by the process, so tests restore the first and count
// changes in the second.
KvString kv(const std::string& text) { return kvStringFromUtf8(text); }

// Where a bitonal test image has index 1: the first five columns.
std::uint8_t bitonalIndexAt(unsigned x) { return x < 5 ? 1 : 0; }


// A PNG whose header claims 40000 × 40000 grey pixels and that holds no
// data: the toolkit describes it and marks it unacceptable.
constexpr unsigned char kHugePng[] = {
    0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A,                                            // signature
    0,    0,    0,    13,   'I',  'H',  'D',  'R',  0,    0,    0x9C, 0x40, 0, 0, 0x9C, 0x40,  // 40000 × 40000
    8,    0,    0,    0,    0,                                                                 // 8-bit grey
    0x74, 0x67, 0x51, 0xD9,                                                                    // the header's CRC
    0,    0,    0,    0,    'I',  'D',  'A',  'T',  0x35, 0xAF, 0x06, 0x1E,                    // no image data
    0,    0,    0,    0,    'I',  'E',  'N',  'D',  0xAE, 0x42, 0x60, 0x82};

// Builders for the test files. Sizes and pixel values are chosen so that later checks can tell the
// results apart, such as the 6 × 4 grey PNG against a 3-wide image made in memory.
class WrapperFiles : public imaging_test::ImageFileTest {
 protected:
  // 16 × 8, index 1 in the first five columns, no resolution.
  std::string bitonalBmp(const std::string& name, bool whiteFirst) {
    FIBITMAP* bitmap = FreeImage_Allocate(16, 8, 1);
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    // The two kinds of file differ only in their palettes: white first gives entry 0 as 255 and
    // entry 1 as 0, black first the reverse, while the pixel indices stay the same.
    const BYTE first = whiteFirst ? 255 : 0;
    const BYTE second = static_cast<BYTE>(255 - first);
    palette[0] = {first, first, first, 0};
    palette[1] = {second, second, second, 0};
    // All rows are alike, so FreeImage's counting of rows from the bottom makes no difference
    // here.
    for (unsigned y = 0; y < 8; ++y) {
      for (unsigned x = 0; x < 16; ++x) {
        BYTE index = bitonalIndexAt(x);
        FreeImage_SetPixelIndex(bitmap, x, y, &index);
      }
    }
    FreeImage_SetDotsPerMeterX(bitmap, 0);
    FreeImage_SetDotsPerMeterY(bitmap, 0);
    return save(bitmap, FIF_BMP, name);
  }

  // A bitmap with no stated resolution, so files that can state none do not.
  static FIBITMAP* unresolved(FIBITMAP* bitmap) {
    // FreeImage gives a new bitmap 2835 dots per metre, or 72 per inch, which would end up in the
    // file and be reported as its resolution. The same pointer is returned so that the call can
    // wrap an allocation.
    FreeImage_SetDotsPerMeterX(bitmap, 0);
    FreeImage_SetDotsPerMeterY(bitmap, 0);
    return bitmap;
  }

  // 8-bit palette of reds; indices 0 to 3 along the top row.
  FIBITMAP* palette(unsigned width, unsigned height) {
    FIBITMAP* bitmap = unresolved(FreeImage_Allocate(width, height, 8));
    // RGBQUAD is ordered blue, green, red, so the third value makes entry i a red of strength i.
    for (int i = 0; i < 256; ++i) FreeImage_GetPalette(bitmap)[i] = {0, 0, BYTE(i), 0};
    // FreeImage numbers rows from the bottom, so height - 1 is the top row; the width test keeps
    // narrow bitmaps within bounds.
    for (BYTE x = 0; x < 4 && x < width; ++x) FreeImage_SetPixelIndex(bitmap, x, height - 1, &x);
    return bitmap;
  }

  // As entry i has all three channels equal to i, FreeImage takes the bitmap for greyscale and not
  // for a palette image. The top row starts with levels 0 to 3, so the top-left pixel is 0.
  FIBITMAP* grey(unsigned width, unsigned height) {
    FIBITMAP* bitmap = unresolved(FreeImage_Allocate(width, height, 8));
    for (int i = 0; i < 256; ++i) FreeImage_GetPalette(bitmap)[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    for (BYTE x = 0; x < 4 && x < width; ++x) FreeImage_SetPixelIndex(bitmap, x, height - 1, &x);
    return bitmap;
  }


  std::string hugePng(const std::string& name) {
    // The size is passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    return folder_.WriteFile(name, std::string_view(reinterpret_cast<const char*>(kHugePng), sizeof kHugePng)).string();
  }

  // Being 6 pixels wide, with a top-left level of 0, this file is what the tests further down
  // count on.
  std::string greyPng(const std::string& name) { return save(grey(6, 4), FIF_PNG, name); }

  // EXPECT is used because ASSERT cannot return from a function with a result; after a failure the
  // caller still gets a wrapper, but one without the file.
  static std::unique_ptr<PixorImageWrapper> opened(const std::string& file) {
    auto wrapper = newPixorImageWrapper();
    EXPECT_EQ(wrapper->openFile(kv(file)), Kv::eOk) << file;
    return wrapper;
  }

  // Decodes the file after opening it, so the wrapper holds both the descriptor and the image.
  static std::unique_ptr<PixorImageWrapper> loaded(const std::string& file) {
    auto wrapper = opened(file);
    EXPECT_EQ(wrapper->load(), Kv::eOk) << file;
    return wrapper;
  }
};

// The pixels' alphas as the image is seen.
std::vector<std::uint8_t> alphasOf(const Pixor::Rows& rows) {
  // Promotion to 32-bit RGBA puts the alpha in byte 3 whatever the model was, so a palette index
  // whose entry has alpha 128 gives 128 here. The values run row by row from the top.
  const Pixor::Rows rgba = rows.promotedTo(DataModel(Pixor::kRgbaModel, DataModelAttributes::k32Bit));
  std::vector<std::uint8_t> alphas;
  for (std::uint32_t y = 0; y < rgba.height(); ++y) {
    for (std::uint32_t x = 0; x < rgba.width(); ++x) alphas.push_back(rgba.pixel(x, y)[3]);
  }
  return alphas;
}

// Whole strides are taken, so any padding at the end of a row is compared too.
std::vector<std::uint8_t> bytesOf(const Pixor::Rows& rows) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t y = 0; y < rows.height(); ++y) bytes.insert(bytes.end(), rows.row(y), rows.row(y) + rows.stride());
  return bytes;
}

// The copy belongs to the caller, so it is held in a unique_ptr; a wrapper that can name no file
// gives an empty string.
std::string descriptorPath(const PixorImageWrapper& wrapper) {
  const std::unique_ptr<FileReadDescriptor> copy(wrapper.fileDescCopy());
  return copy != nullptr ? copy->file().string() : std::string();
}

// What the wrapper reports of a file before and after it is loaded.
struct Reported {
  int colorDepth;
  int organization;
  const KvChar* fileType;
  int unit;
  double pixelWidth;  // millimetres, or a part of the width without a unit
  double pixelHeight;
};

TEST_F(WrapperFiles, EachKindOfFileIsReportedWithItsDepthOrganisationTypeAndPixelSize) {
  FIBITMAP* transparentPalette = palette(7, 3);
  BYTE paletteAlphas[4] = {0, 128, 255, 255};
  FreeImage_SetTransparencyTable(transparentPalette, paletteAlphas, 4);
  FIBITMAP* jpeg = FreeImage_Allocate(20, 10, 24);
  // The JPEG header keeps a whole number of dots per inch: 11811 × 0.0254 = 299.9994 is stored as
  // 300, which is why 25.4 / 300 holds within the tight tolerance below.
  FreeImage_SetDotsPerMeterX(jpeg, 11811);  // 300 per inch
  FreeImage_SetDotsPerMeterY(jpeg, 11811);
  // Without a resolution the unit is 0 and both pixel sizes are 1 divided by the width, as in 1/16
  // for 16 columns, even where the height differs. With one they are millimetres: 100 per inch
  // gives 25.4 / 100 = 0.254 and 40 per centimetre gives 10 / 40 = 0.25. A quarter turn swaps the
  // two sizes, so 0.254 × 0.508 becomes 0.508 × 0.254. RGB of 8 bits a channel counts as 32 bits,
  // since the toolkit keeps four bytes for such a pixel.
  const struct {
    const char* name;
    std::string file;
    Reported expected;
  } cases[] = {
      {"1-bit BMP, white then black", bitonalBmp("white.bmp", true), {1, 0, u"BMP", 0, 1.0 / 16, 1.0 / 16}},
      {"1-bit BMP, black then white", bitonalBmp("black.bmp", false), {1, 0, u"BMP", 0, 1.0 / 16, 1.0 / 16}},
      {"palette PNG with transparency",
       save(transparentPalette, FIF_PNG, "palette.png"),
       {8, 1, u"PNG", 0, 1.0 / 7, 1.0 / 7}},
      {"8-bit grey PNG", save(grey(9, 4), FIF_PNG, "grey8.png"), {8, 2, u"PNG", 0, 1.0 / 9, 1.0 / 9}},
      {"16-bit grey PNG",
       save(unresolved(FreeImage_AllocateT(FIT_UINT16, 5, 5)), FIF_PNG, "grey16.png"),
       {16, 2, u"PNG", 0, 1.0 / 5, 1.0 / 5}},
      {"RGB PNG, 8 bits a channel",
       save(unresolved(FreeImage_Allocate(6, 4, 24)), FIF_PNG, "rgb.png"),
       {32, 2, u"PNG", 0, 1.0 / 6, 1.0 / 6}},
      {"RGB PNG, 16 bits a channel",
       save(unresolved(FreeImage_AllocateT(FIT_RGB16, 3, 3)), FIF_PNG, "rgb16.png"),
       {64, 3, u"PNG", 0, 1.0 / 3, 1.0 / 3}},
      {"RGBA PNG, 16 bits a channel",
       save(unresolved(FreeImage_AllocateT(FIT_RGBA16, 4, 3)), FIF_PNG, "rgba16.png"),
       {64, 3, u"PNG", 0, 1.0 / 4, 1.0 / 4}},
      {"float TIFF", greyTiff("float.tif", {.floating = true}), {32, 2, u"TIFF", 0, 1.0 / 12, 1.0 / 12}},
      {"float RGB TIFF",
       save(unresolved(FreeImage_AllocateT(FIT_RGBF, 3, 2)), FIF_TIFF, "rgbf.tif"),
       {128, 3, u"TIFF", 0, 1.0 / 3, 1.0 / 3}},
      {"TIFF at 100 per inch",
       greyTiff("inch.tif", {.unit = RESUNIT_INCH, .xResolution = 100, .yResolution = 100}),
       {8, 2, u"TIFF", 2, 0.254, 0.254}},
      {"TIFF at 40 per centimetre",
       greyTiff("cm.tif", {.unit = RESUNIT_CENTIMETER, .xResolution = 40, .yResolution = 40}),
       {8, 2, u"TIFF", 1, 0.25, 0.25}},
      {"TIFF at 100 across and 50 down per inch",
       greyTiff("uneven.tif", {.unit = RESUNIT_INCH, .xResolution = 100, .yResolution = 50}),
       {8, 2, u"TIFF", 2, 0.254, 0.508}},
      {"the same TIFF turned a quarter",
       greyTiff("turned.tif",
            {.unit = RESUNIT_INCH, .xResolution = 100, .yResolution = 50, .orientation = ORIENTATION_RIGHTTOP}),
       {8, 2, u"TIFF", 2, 0.508, 0.254}},
      {"RGB JPEG at 300 per inch", save(jpeg, FIF_JPEG, "rgb.jpg"), {32, 2, u"JPG", 2, 25.4 / 300, 25.4 / 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wrapper = opened(c.file);
    double width = 0;
    double height = 0;
    // The last two arguments are fallbacks for a wrapper that has no size to give; -1 would stand
    // out if they were used.
    wrapper->size(width, height, -1, -1);
    KvString type;
    // Starting from values that no row expects makes an output that was never written show up as a
    // failure.
    int unit = -1;
    double pixelWidth = -1;
    double pixelHeight = -1;
    // The image's width goes in because the pixel size of a file without a resolution is worked
    // out from it.
    wrapper->getFileInfo(type, unit, pixelWidth, pixelHeight, width, height);
    EXPECT_EQ(kvStringToUtf8(type), kvStringToUtf8(c.expected.fileType));
    EXPECT_EQ(unit, c.expected.unit);
    EXPECT_NEAR(pixelWidth, c.expected.pixelWidth, 1e-9);
    EXPECT_NEAR(pixelHeight, c.expected.pixelHeight, 1e-9);
    // Before the load the answers can only come from the file's descriptor. The same questions are
    // asked again once the image is decoded, and both sources have to agree.
    EXPECT_EQ(wrapper->colorDepth(), c.expected.colorDepth) << "from the file";
    EXPECT_EQ(wrapper->organization(), c.expected.organization) << "from the file";

    ASSERT_EQ(wrapper->load(), Kv::eOk);
    ASSERT_TRUE(wrapper->isLoaded());
    EXPECT_EQ(wrapper->colorDepth(), c.expected.colorDepth) << "from the image";
    EXPECT_EQ(wrapper->organization(), c.expected.organization) << "from the image";
    double loadedWidth = 0;
    double loadedHeight = 0;
    wrapper->size(loadedWidth, loadedHeight, -1, -1);
    EXPECT_EQ(loadedWidth, width);
    EXPECT_EQ(loadedHeight, height);
  }
}

TEST_F(WrapperFiles, FormatsGoByTheTypeNameOfTheirUsualExtension) {
  // JPEG and TARGA are reported as JPG and TGA, while the other names come through as the codec
  // gives them. The GIF row uses 8 bits because that format stores palette indices.
  const struct {
    const char* name;
    FREE_IMAGE_FORMAT format;
    unsigned bits;
    const char* file;
    const char* expected;
  } cases[] = {
      {"GIF", FIF_GIF, 8, "a.gif", "GIF"},
      {"JPEG goes by its extension", FIF_JPEG, 24, "a.jpg", "JPG"},
      {"TARGA goes by its extension", FIF_TARGA, 24, "a.tga", "TGA"},
      {"BMP", FIF_BMP, 24, "a.bmp", "BMP"},
      {"TIFF", FIF_TIFF, 24, "a.tif", "TIFF"},
      {"WEBP, not in the table, keeps its codec's name", FIF_WEBP, 24, "a.webp", "WEBP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = save(unresolved(FreeImage_Allocate(4, 4, c.bits)), c.format, c.file);
    const auto wrapper = opened(file);
    KvString type;
    int unit = 0;
    double pixelWidth = 0;
    double pixelHeight = 0;
    wrapper->getFileInfo(type, unit, pixelWidth, pixelHeight, 4, 4);
    EXPECT_EQ(kvStringToUtf8(type), c.expected);
  }
}

TEST(WrapperWithoutFile, APixelIsAPartOfTheWidthAndAZeroWidthDividesNothing) {
  const struct {
    const char* name;
    double imageWidth;
    double expected;
  } cases[] = {
      {"eight wide", 8, 0.125},
      {"zero wide", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wrapper = newPixorImageWrapper();
    // Stale text and impossible numbers go in, so the checks show that all four outputs are
    // written even when there is no file.
    KvString type = u"stale";
    int unit = -1;
    double pixelWidth = -1;
    double pixelHeight = -1;
    wrapper->getFileInfo(type, unit, pixelWidth, pixelHeight, c.imageWidth, 3);
    EXPECT_TRUE(type.isEmpty());
    EXPECT_EQ(unit, 0);
    EXPECT_EQ(pixelWidth, c.expected);
    // The height takes the same value as the width, 1/8 = 0.125 for eight columns, although the
    // image height passed in is 3.
    EXPECT_EQ(pixelHeight, c.expected);
  }
}

TEST_F(WrapperFiles, TheFilesDepthAndOrganisationAreRememberedWhenItGoes) {
  const auto wrapper = newPixorImageWrapper();
  // These are the values of a wrapper that has seen no file, 32 and 8; they differ from the
  // bitonal file's 1 and 0, so a fall back to them would be noticed below.
  EXPECT_EQ(wrapper->colorDepth(), 32);
  EXPECT_EQ(wrapper->organization(), 8);
  double width = -1;
  double height = -1;
  // With neither a file nor an image, the size is the pair of fallbacks, here 21 and 22.
  wrapper->size(width, height, 21, 22);
  EXPECT_EQ(width, 21);
  EXPECT_EQ(height, 22);

  ASSERT_EQ(wrapper->openFile(kv(bitonalBmp("white.bmp", true))), Kv::eOk);
  KvString type;
  int unit = 0;
  double pixelWidth = 0;
  double pixelHeight = 0;
  wrapper->getFileInfo(type, unit, pixelWidth, pixelHeight, 16, 8);
  wrapper->releaseFile();
  EXPECT_FALSE(wrapper->isFileOpen());
  // Nothing is open any more, so 1 and 0 must be what the wrapper kept of the file.
  EXPECT_EQ(wrapper->colorDepth(), 1);
  EXPECT_EQ(wrapper->organization(), 0);
}

TEST_F(WrapperFiles, ABitonalBmpReadsWhiteThenBlackAsItIsAndTheOtherOrderInverted) {
  const struct {
    const char* name;
    bool whiteFirst;
    bool inverted;
  } cases[] = {
      {"white then black", true, false},
      {"black then white", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = bitonalBmp(std::string(c.name) + ".bmp", c.whiteFirst);
    const FileReadDescriptor descriptor(FileSpecifier(file), nullptr);
    // The answer is true for both palette orders: it marks a file whose order matters and does not
    // say that its pixels flip. The loaded pixels below tell which order was inverted.
    EXPECT_TRUE(shouldImageBeInverted(&descriptor));
    const auto wrapper = loaded(file);
    const Image* image = wrapper->image();
    ASSERT_NE(image, nullptr);
    for (std::uint32_t y = 0; y < image->height(); ++y) {
      for (std::uint32_t x = 0; x < image->width(); ++x) {
        const std::uint8_t written = bitonalIndexAt(x);
        // In the inverted row the first five columns, written as 1, must read 0 and the rest 1.
        // ASSERT stops at the first wrong pixel instead of reporting up to 128 of them.
        ASSERT_EQ(*image->rows().pixel(x, y), c.inverted ? 1 - written : written) << x << "," << y;
      }
    }
    // Index 0 is the background: clear; index 1 is drawn.
    const std::vector<std::uint32_t>& colors = image->dataModel().colors();
    // The entries hold the alpha in their top byte, and the count is asserted first because both
    // are indexed next.
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0] >> 24, 0u);
    EXPECT_EQ(colors[1] >> 24, 0xFFu);
  }
}

TEST_F(WrapperFiles, OnlyABitonalBmpDependsOnItsPaletteOrder) {
  FIBITMAP* bitonalPng = unresolved(FreeImage_Allocate(4, 4, 1));
  FreeImage_GetPalette(bitonalPng)[1] = {255, 255, 255, 0};
  // Each row meets one half of the condition: the first is a BMP but not bitonal, the second is
  // bitonal but not a BMP. Neither half is enough.
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"8-bit BMP", save(palette(4, 4), FIF_BMP, "palette.bmp")},
      {"1-bit PNG", save(bitonalPng, FIF_PNG, "bitonal.png")},
  };
  // A missing descriptor is allowed and means no inversion.
  EXPECT_FALSE(shouldImageBeInverted(nullptr));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileReadDescriptor descriptor(FileSpecifier(c.file), nullptr);
    EXPECT_FALSE(shouldImageBeInverted(&descriptor));
  }
}

TEST_F(WrapperFiles, TheFilesTransparencyReachesTheLoadedImage) {
  FIBITMAP* transparentPalette = palette(4, 1);
  // The table has three alphas for four indices, so the pixel with index 3 lies past its end and
  // must stay opaque at 255.
  BYTE paletteAlphas[3] = {0, 128, 255};
  FreeImage_SetTransparencyTable(transparentPalette, paletteAlphas, 3);
  FIBITMAP* transparentGrey = grey(4, 1);
  BYTE greyAlphas[2] = {10, 20};
  FreeImage_SetTransparencyTable(transparentGrey, greyAlphas, 2);
  const struct {
    const char* name;
    std::string file;
    std::vector<std::uint8_t> alphas;  // of the top row's pixels, indices 0 to 3
  } cases[] = {
      {"palette PNG", save(transparentPalette, FIF_PNG, "palette.png"), {0, 128, 255, 255}},
      {"grey PNG", save(transparentGrey, FIF_PNG, "grey.png"), {10, 20, 255, 255}},
      {"opaque grey PNG", greyPng("opaque.png"), {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wrapper = loaded(c.file);
    ASSERT_NE(wrapper->image(), nullptr);
    std::vector<std::uint8_t> alphas = alphasOf(wrapper->image()->rows());
    // The 6 × 4 grey file gives 24 alphas; this keeps the first four of the top row, to match the
    // expected lists.
    alphas.resize(4);
    EXPECT_EQ(alphas, c.alphas);
  }
}

TEST_F(WrapperFiles, TheTopLeftPixelIsTheClearPixelWithItsAlphaCleared) {
  FIBITMAP* rgba = unresolved(FreeImage_Allocate(3, 2, 32));
  RGBQUAD topLeft = {30, 20, 10, 200};  // blue, green, red, alpha
  // In a bitmap two rows high, y = 1 is the top row, as FreeImage counts from the bottom.
  FreeImage_SetPixelColor(rgba, 0, 1, &topLeft);
  FIBITMAP* rgb = unresolved(FreeImage_Allocate(3, 2, 24));
  FreeImage_SetPixelColor(rgb, 0, 1, &topLeft);
  // The toolkit's pixels run red, green, blue, alpha, so the blue-first 30, 20, 10 comes out as
  // 10, 20, 30. The alpha of 200 turns into 0 in the RGBA file, while the RGB file keeps 255 in
  // its fourth byte.
  const struct {
    const char* name;
    std::string file;
    std::vector<std::uint8_t> clearPixel;
  } cases[] = {
      {"RGBA: the alpha is cleared", save(rgba, FIF_PNG, "rgba.png"), {10, 20, 30, 0}},
      {"RGB has no alpha to clear", save(rgb, FIF_PNG, "rgb.png"), {10, 20, 30, 255}},
      {"palette: the index", save(palette(4, 2), FIF_PNG, "palette.png"), {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wrapper = loaded(c.file);
    ASSERT_NE(wrapper->image(), nullptr);
    EXPECT_EQ(wrapper->image()->clearPixel(), c.clearPixel);
  }
}

// One row of pixels given as bytes, the transparency a file might state,
// and the alphas the pixels are seen with afterwards.
struct TransparencyCase {
  const char* name;
  DataModel model;
  // One inner list per pixel, as long as the model's bytes per pixel; the number of lists is the
  // width of the row.
  std::vector<std::vector<std::uint8_t>> pixels;
  std::optional<Pixor::TransparencyProperty> property;
  // Can differ from the model going in, since grey of 16 bits and RGB must become RGBA before a
  // pixel can be clear.
  Pixor::DataModelType resultType;
  std::vector<std::uint8_t> alphas;
};

std::vector<std::uint32_t> greyLevels() {
  std::vector<std::uint32_t> levels;
  // Multiplying by 0x010101 repeats the level in all three colour channels, so level 0x80 becomes
  // the opaque 0xFF808080.
  for (std::uint32_t level = 0; level < 256; ++level) levels.push_back(0xFF000000 | level * 0x010101);
  return levels;
}

// One 16-bit grey pixel's bytes.
std::vector<std::uint8_t> word(std::uint16_t value) {
  std::vector<std::uint8_t> bytes(2);
  // Copying the memory keeps the machine's own byte order, which is how the rows hold 16-bit
  // pixels.
  std::memcpy(bytes.data(), &value, 2);
  return bytes;
}

TEST(WrapperTransparency, EachModelTakesTheTransparencyItsFileStates) {
  const DataModel palette(Pixor::kPaletteModel, DataModelAttributes::k8Bit, {0xFF112233, 0xFF445566, 0xFF778899});
  const DataModel grey8(Pixor::kGrayModel, DataModelAttributes::k8Bit, greyLevels());
  const DataModel grey16(Pixor::kGrayModel, DataModelAttributes::k16Bit);
  const DataModel rgb(Pixor::kRgbModel, DataModelAttributes::k32Bit);
  const DataModel rgba(Pixor::kRgbaModel, DataModelAttributes::k32Bit);
  const DataModel floating(Pixor::kFloatModel, DataModelAttributes::k32Bit);
  // The three helpers differ in the property's first argument: 1 goes with alphas for palette
  // entries, 2 with alphas for grey levels, and 3 with a list of clear colours.
  const auto alphas = [](std::vector<std::uint8_t> table) {
    return Pixor::TransparencyProperty(1, std::move(table), {});
  };
  const auto levelAlphas = [](std::vector<std::uint8_t> table) {
    return Pixor::TransparencyProperty(2, std::move(table), {});
  };
  const auto clearColors = [](std::vector<std::uint32_t> colors) {
    return Pixor::TransparencyProperty(3, {}, std::move(colors));
  };
  // A colour is matched in grey by its brightness: pure red is 0.299 × 255, about 76, so level 76
  // turns clear and 77 does not. A 16-bit level is looked up by its top byte: 0x02FF gives 2,
  // whose table entry is 7, while 0x0300 gives 3, past the end of the table, and stays at 255. The
  // clear colour 0x010203 matches the pixel bytes 1, 2, 3.
  const TransparencyCase cases[] = {
      {.name = "palette entries take the table's alphas; those past it stay opaque",
       .model = palette,
       .pixels = {{0}, {1}, {2}},
       .property = alphas({0, 77}),
       .resultType = Pixor::kPaletteModel,
       .alphas = {0, 77, 255}},
      {.name = "palette entries of a clear colour become clear",
       .model = palette,
       .pixels = {{0}, {1}, {2}},
       .property = clearColors({0x445566}),
       .resultType = Pixor::kPaletteModel,
       .alphas = {255, 0, 255}},
      {.name = "grey levels take the table's alphas",
       .model = grey8,
       .pixels = {{0}, {1}, {200}},
       .property = levelAlphas({5, 6}),
       .resultType = Pixor::kGrayModel,
       .alphas = {5, 6, 255}},
      {.name = "the grey level a clear colour is seen as becomes clear",
       .model = grey8,
       .pixels = {{76}, {77}, {128}},
       .property = clearColors({0xFF0000, 0x808080}),
       .resultType = Pixor::kGrayModel,
       .alphas = {0, 255, 0}},
      {.name = "16-bit grey with alphas becomes RGBA, by the level of its top 8 bits",
       .model = grey16,
       .pixels = {word(0x0100), word(0x02FF), word(0x0300)},
       .property = levelAlphas({9, 8, 7}),
       .resultType = Pixor::kRgbaModel,
       .alphas = {8, 7, 255}},
      {.name = "RGB with a clear colour becomes RGBA",
       .model = rgb,
       .pixels = {{1, 2, 3, 255}, {4, 5, 6, 255}},
       .property = clearColors({0x010203}),
       .resultType = Pixor::kRgbaModel,
       .alphas = {0, 255}},
      {.name = "RGBA keeps its model and its other alphas",
       .model = rgba,
       .pixels = {{1, 2, 3, 200}, {4, 5, 6, 100}},
       .property = clearColors({0x010203}),
       .resultType = Pixor::kRgbaModel,
       .alphas = {0, 100}},
      {.name = "a bitonal image's background is clear whatever the file says",
       .model = Pixor::BitonalModel(0xFFFFFFFF, 0xFF000000),
       .pixels = {{0}, {1}},
       .property = std::nullopt,
       .resultType = Pixor::kBitonalModel,
       .alphas = {0, 255}},
      {.name = "float pixels have no colour to clear",
       .model = floating,
       .pixels = {{0, 0, 0, 0}},
       .property = clearColors({0}),
       .resultType = Pixor::kFloatModel,
       .alphas = {255}},
      {.name = "a palette alpha table means nothing to RGB",
       .model = rgb,
       .pixels = {{1, 2, 3, 255}},
       .property = alphas({0}),
       .resultType = Pixor::kRgbModel,
       .alphas = {255}},
  };
  for (const TransparencyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Pixor::Rows rows(static_cast<std::uint32_t>(c.pixels.size()), 1, c.model);
    for (std::uint32_t x = 0; x < rows.width(); ++x) {
      // Checked before the copy, since a list longer than the pixel would write past it.
      ASSERT_EQ(c.pixels[x].size(), rows.layout().bytesPerPixel);
      std::memcpy(rows.pixel(x, 0), c.pixels[x].data(), c.pixels[x].size());
    }
    auto image = std::make_unique<Image>(std::move(rows), 5);
    // The image is passed as a reference to its owning pointer, because a change of model may put
    // a new image in its place. Anything read from the image has to be fetched again after the
    // call.
    ASSERT_EQ(applyTransparency(image, c.property ? &*c.property : nullptr), Kv::eOk);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->dataModel().type(), c.resultType);
    EXPECT_EQ(alphasOf(image->rows()), c.alphas);
  }
  std::unique_ptr<Image> none;
  // An empty pointer is refused with an error and not dereferenced.
  EXPECT_EQ(applyTransparency(none, nullptr), Kv::eInvalidInput);
}

TEST_F(WrapperFiles, OpenFileRefusesWhatTheAcceptanceTestRefusesAndLetsTheOldFileGo) {
  const std::string good = greyPng("good.png");
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"over the pixel cap", hugePng("huge.png")},
      {"not an image", folder_.WriteFile("notes.png", "not an image at all").string()},
      {"missing", path("missing.png")},
      {"a folder", folder_.path().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with a good file open, so the closed state afterwards shows that the failed
    // call let it go.
    const auto wrapper = opened(good);
    EXPECT_EQ(wrapper->openFile(kv(c.file)), Kv::eInvalidInput);
    EXPECT_FALSE(wrapper->isFileOpen());
    // After a refused file there is nothing to fall back on, so a load fails too.
    EXPECT_EQ(wrapper->load(), Kv::eInvalidInput);
  }
}

TEST_F(WrapperFiles, AFileOverThePixelCapIsDescribedButNeitherAcceptedNorDecoded) {
  // Making the descriptor works even for this file; it is the acceptance test that turns it down.
  const FileReadDescriptor huge(FileSpecifier(hugePng("huge.png")), nullptr);
  EXPECT_FALSE(isAcceptedFile(huge));
  const FileReadDescriptor fine(FileSpecifier(greyPng("fine.png")), nullptr);
  EXPECT_TRUE(isAcceptedFile(fine));

  RiVuvUraZerodara* services = getRiVuvUraZerodara();
  PixorProgressMeter callers;
  // Setting a meter returns the one it replaces. It is put back at the end, because the toolkit
  // would otherwise keep the address of a meter on this stack.
  PixorProgressMeter* outer = services->setCurrentMeter(&callers);
  // An image is already there before the call, so finding null afterwards proves that a refused
  // read clears the output.
  std::unique_ptr<Image> image = std::make_unique<Image>(fine, 5);
  EXPECT_EQ(readFileImage(&huge, true, image), Kv::eInvalidInput);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(services->currentMeter(), &callers) << "the caller's meter is back";
  services->setCurrentMeter(outer);
}

TEST_F(WrapperFiles, ReadingAFilePutsTheCallersMeterBackAndAnswersTheImage) {
  const std::string file = greyPng("grey.png");
  const FileReadDescriptor descriptor(FileSpecifier(file), nullptr);
  RiVuvUraZerodara* services = getRiVuvUraZerodara();
  PixorProgressMeter callers;
  PixorProgressMeter* outer = services->setCurrentMeter(&callers);
  for (const bool interactive : {true, false}) {
    SCOPED_TRACE(interactive ? "interactive" : "on a worker");
    std::unique_ptr<Image> image;
    EXPECT_EQ(readFileImage(&descriptor, interactive, image), Kv::eOk);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width(), 6u);
    // A read may use a meter of its own in either mode, but the caller's has to be current again
    // when it returns.
    EXPECT_EQ(services->currentMeter(), &callers);
  }
  std::unique_ptr<Image> image;
  // Without a descriptor the read is refused like an unacceptable file.
  EXPECT_EQ(readFileImage(nullptr, true, image), Kv::eInvalidInput);
  services->setCurrentMeter(outer);
}

TEST_F(WrapperFiles, OpenReadableFileRefusesWhatCannotBeUsedAndForgetsTheOldFile) {
  const std::string good = greyPng("good.png");
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"no name", ""},
      {"missing", path("missing.png")},
      {"not an image", folder_.WriteFile("notes.png", "not an image at all").string()},
      {"a folder", folder_.path().string()},
      {"over the pixel cap", hugePng("huge.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wrapper = opened(good);
    // This call reports eFileNotUsable, where openFile answers eInvalidInput for the same kinds of
    // file.
    EXPECT_EQ(wrapper->openReadableFile(kv(c.file)), Kv::eFileNotUsable);
    // An empty name is turned away before the old file is touched; the other rows have already
    // given it up when they fail.
    EXPECT_EQ(wrapper->isFileOpen(), c.file.empty()) << "only a call without a name keeps the old file";
  }
  const auto wrapper = newPixorImageWrapper();
  EXPECT_EQ(wrapper->openReadableFile(kv(good)), Kv::eOk);
  EXPECT_EQ(descriptorPath(*wrapper), good);
}

TEST_F(WrapperFiles, OpenReadableFileRefusesAFileItMayNotRead) {
  // Permission bits do not hold back the superuser, so the file would open and the test would fail
  // for no fault of the wrapper.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  const std::string file = greyPng("locked.png");
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  const auto wrapper = newPixorImageWrapper();
  EXPECT_EQ(wrapper->openReadableFile(kv(file)), Kv::eFileNotUsable);
  EXPECT_FALSE(wrapper->isFileOpen());
}

TEST_F(WrapperFiles, VerifyFileLooksAtTheFileAsItIsNow) {
  const std::string huge = hugePng("huge.png");
  const struct {
    const char* name;
    // Changes the file on disk after the wrapper has opened it, so a check that relied on the
    // descriptor read earlier would still answer eOk.
    void (*change)(const std::string& file, const std::string& huge);
    Kv::ErrorStatus expected;
  } cases[] = {
      {"unchanged", [](const std::string&, const std::string&) {}, Kv::eOk},
      {"replaced by garbage", [](const std::string& file, const std::string&) { std::ofstream(file) << "garbage"; },
       Kv::eFileNotUsable},
      {"removed", [](const std::string& file, const std::string&) { fs::remove(file); }, Kv::eFileNotUsable},
      {"replaced by a file over the pixel cap",
       [](const std::string& file, const std::string& huge) {
         fs::copy_file(huge, file, fs::copy_options::overwrite_existing);
       },
       Kv::eFileNotUsable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row gets a file of its own, because most of the changes ruin it.
    const std::string file = greyPng(std::string(c.name) + ".png");
    const auto wrapper = opened(file);
    c.change(file, huge);
    EXPECT_EQ(wrapper->verifyFile(), c.expected);
    // A failed check also closes the file, so the wrapper does not go on with a description that
    // no longer fits.
    EXPECT_EQ(wrapper->isFileOpen(), c.expected == Kv::eOk);
  }
  // With no file open there is nothing to verify, and the answer is the same error.
  EXPECT_EQ(newPixorImageWrapper()->verifyFile(), Kv::eFileNotUsable);
}

TEST_F(WrapperFiles, AnImageIsOpenedForEditingOnceAndClosedOnce) {
  const auto wrapper = loaded(greyPng("grey.png"));
  EXPECT_EQ(wrapper->closeImage(), Kv::eNotOpenForEdit);
  Image* image = nullptr;
  ASSERT_EQ(wrapper->openImage(image), Kv::eOk);
  // The caller gets the wrapper's own image, not a copy, so edits act on what is displayed.
  EXPECT_EQ(image, wrapper->image());
  EXPECT_TRUE(wrapper->isImageOpen());
  // Opening is enough to mark the image as modified, even if no pixel is changed afterwards.
  EXPECT_TRUE(wrapper->imageModified());
  Image* again = nullptr;
  // A second opening is refused until the first one is closed, so edits cannot be nested.
  EXPECT_EQ(wrapper->openImage(again), Kv::eAlreadyOpenForEdit);
  EXPECT_EQ(wrapper->closeImage(), Kv::eOk);
  EXPECT_FALSE(wrapper->isImageOpen());
  EXPECT_EQ(wrapper->closeImage(), Kv::eNotOpenForEdit);

  const auto empty = newPixorImageWrapper();
  // Having no image to edit is an error that leaves both the open state and the modified flag
  // unset.
  EXPECT_EQ(empty->openImage(image), Kv::eNothingProduced);
  EXPECT_FALSE(empty->isImageOpen());
  EXPECT_FALSE(empty->imageModified());
}

TEST_F(WrapperFiles, CopiesAreTheCallersAndComeFromTheFileOrTheImagesOwnFile) {
  const std::string file = greyPng("grey.png");
  const auto none = newPixorImageWrapper();
  EXPECT_EQ(none->imageCopy(), nullptr);
  EXPECT_EQ(none->fileDescCopy(), nullptr);

  const auto source = loaded(file);
  // The function returns a plain pointer that the caller has to delete, hence the unique_ptr.
  const std::unique_ptr<Image> copy(source->imageCopy());
  ASSERT_NE(copy, nullptr);
  // A different address with equal bytes shows a real copy and not a second pointer to the
  // displayed image.
  EXPECT_NE(copy.get(), source->image());
  EXPECT_EQ(bytesOf(copy->rows()), bytesOf(source->image()->rows()));

  // An image alone still knows the file it came from.
  const auto imageOnly = newPixorImageWrapper();
  KvString sourceName;
  KvString activeName;
  bool loadedFlag = false;
  ASSERT_EQ(imageOnly->setImage(copy.get(), nullptr, false, sourceName, activeName, loadedFlag), Kv::eOk);
  EXPECT_FALSE(imageOnly->isFileOpen());
  EXPECT_EQ(descriptorPath(*imageOnly), file);
}

TEST_F(WrapperFiles, SetImageTakesCopiesOfWhatItIsGiven) {
  const std::string file = greyPng("grey.png");
  const FileReadDescriptor descriptor(FileSpecifier(file), nullptr);
  // Made in memory and 3 wide, against 6 for the file, so the displayed width tells which of the
  // two was used.
  const Image image(Pixor::Rows(3, 2, DataModel(Pixor::kRgbaModel, DataModelAttributes::k32Bit)), 5);
  const struct {
    const char* name;
    const Image* image;
    const FileReadDescriptor* descriptor;
    bool alreadyDisplaying;
    const char* sourceBefore;
    bool modified;
    Kv::ErrorStatus status;
    // Tells whether this call put an image up, not whether one is displayed: it is false in the
    // row where an earlier image stays.
    bool loaded;
    std::uint32_t displayedWidth;  // 0: nothing displayed
    std::string activeAfter;
    std::string sourceAfter;
  } cases[] = {
      {.name = "an image alone: names are emptied",
       .image = &image,
       .descriptor = nullptr,
       .alreadyDisplaying = false,
       .sourceBefore = "old",
       .modified = false,
       .status = Kv::eOk,
       .loaded = true,
       .displayedWidth = 3,
       .activeAfter = "",
       .sourceAfter = ""},
      {.name = "a descriptor alone is decoded and names the file",
       .image = nullptr,
       .descriptor = &descriptor,
       .alreadyDisplaying = false,
       .sourceBefore = "",
       .modified = true,
       .status = Kv::eOk,
       .loaded = true,
       .displayedWidth = 6,
       .activeAfter = file,
       .sourceAfter = file},
      {.name = "a source name already given is kept",
       .image = nullptr,
       .descriptor = &descriptor,
       .alreadyDisplaying = false,
       .sourceBefore = "given",
       .modified = false,
       .status = Kv::eOk,
       .loaded = true,
       .displayedWidth = 6,
       .activeAfter = file,
       .sourceAfter = "given"},
      {.name = "a descriptor leaves a displayed image alone",
       .image = nullptr,
       .descriptor = &descriptor,
       .alreadyDisplaying = true,
       .sourceBefore = "",
       .modified = false,
       .status = Kv::eOk,
       .loaded = false,
       .displayedWidth = 3,
       .activeAfter = file,
       .sourceAfter = file},
      {.name = "both: the image is displayed and the file held",
       .image = &image,
       .descriptor = &descriptor,
       .alreadyDisplaying = false,
       .sourceBefore = "",
       .modified = false,
       .status = Kv::eOk,
       .loaded = true,
       .displayedWidth = 3,
       .activeAfter = file,
       .sourceAfter = file},
      {.name = "neither: refused, names untouched",
       .image = nullptr,
       .descriptor = nullptr,
       .alreadyDisplaying = false,
       .sourceBefore = "old",
       .modified = true,
       .status = Kv::eInvalidInput,
       .loaded = false,
       .displayedWidth = 0,
       .activeAfter = "active",
       .sourceAfter = "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wrapper = newPixorImageWrapper();
    KvString source = kv(c.sourceBefore);
    KvString active = u"active";
    // Starts as the opposite of what is expected, so a flag the call never writes is caught.
    bool loadedFlag = !c.loaded;
    if (c.alreadyDisplaying) {
      bool ignored = false;
      KvString a;
      KvString s;
      // Puts the 3-wide image up first; a file decoded over it would change the displayed width to
      // 6. The names and the flag from this call are thrown away.
      ASSERT_EQ(wrapper->setImage(&image, nullptr, false, s, a, ignored), Kv::eOk);
    }
    EXPECT_EQ(wrapper->setImage(c.image, c.descriptor, c.modified, source, active, loadedFlag), c.status);
    EXPECT_EQ(loadedFlag, c.loaded);
    EXPECT_EQ(kvStringToUtf8(active), c.activeAfter);
    EXPECT_EQ(kvStringToUtf8(source), c.sourceAfter);
    // A refused call must not take over the modified flag, which is why the row with neither input
    // passes true and still expects false.
    EXPECT_EQ(wrapper->imageModified(), c.modified && c.status == Kv::eOk);
    EXPECT_EQ(wrapper->isFileOpen(), c.descriptor != nullptr && c.status == Kv::eOk);
    if (c.displayedWidth == 0) {
      // The refused row ends here, as it has no image for the checks below.
      EXPECT_EQ(wrapper->image(), nullptr);
      continue;
    }
    ASSERT_NE(wrapper->image(), nullptr);
    EXPECT_NE(wrapper->image(), c.image) << "a copy is displayed";
    EXPECT_EQ(wrapper->image()->width(), c.displayedWidth);
  }
}

TEST_F(WrapperFiles, AnImageHandedToTheToolkitLeavesTheWrapperWithItsFile) {
  const auto wrapper = loaded(greyPng("grey.png"));
  PixorSession* session = getPixorSession();
  // The session is shared and may already hold images from other tests, so only the increase is
  // checked.
  const std::size_t before = session->adoptedImages();
  EXPECT_EQ(wrapper->handOverToToolkit(), Kv::eOk);
  EXPECT_EQ(session->adoptedImages(), before + 1);
  EXPECT_EQ(wrapper->image(), nullptr);
  // Only the image is handed over; the file stays open, so the wrapper can decode it again.
  EXPECT_TRUE(wrapper->isFileOpen());
}

TEST_F(WrapperFiles, UnloadLetsGoOfImageAndFile) {
  const auto wrapper = loaded(greyPng("grey.png"));
  wrapper->unload();
  EXPECT_FALSE(wrapper->isLoaded());
  EXPECT_FALSE(wrapper->isFileOpen());
  EXPECT_EQ(wrapper->image(), nullptr);
}

// Sets the top-left pixel of an open image's first row, as an edit would.
void editTopLeft(PixorImageWrapper& wrapper, std::uint8_t value) {
  // Goes through the same open, paste and close as a real edit, so the modified flag is set on the
  // way.
  Image* image = nullptr;
  ASSERT_EQ(wrapper.openImage(image), Kv::eOk);
  // One pixel in the image's own model can be pasted without any conversion. Only its first byte
  // is set, which is the whole pixel in the 8-bit grey files used here.
  Pixor::Rows pixel(1, 1, image->dataModel());
  *pixel.pixel(0, 0) = value;
  image->paste(pixel, 0, 0);
  ASSERT_EQ(wrapper.closeImage(), Kv::eOk);
}

// Reads the first byte of the pixel and needs a displayed image, since the pointer is not checked.
std::uint8_t topLeft(const PixorImageWrapper& wrapper) { return *wrapper.image()->rows().pixel(0, 0); }

TEST_F(WrapperFiles, AnUnloadedImageFilesNoUndoImageAndReadingThatBackChangesNothing) {
  const auto wrapper = opened(greyPng("grey.png"));
  KvDbMemoryDwgFiler filer(KvDb::kUndoFiler);
  ASSERT_EQ(wrapper->writeState(&filer, true), Kv::eOk);
  filer.rewind();
  // Both start away from the expected 0 and false, so a read that delivers nothing cannot pass.
  std::int32_t number = -1;
  bool modified = true;
  filer.readInt32(&number);
  filer.readBool(&modified);
  EXPECT_EQ(number, 0);
  EXPECT_FALSE(modified);
  // An undo record is just these two values, the number of the kept image and the modified flag; a
  // number of 0 means that no image was kept.
  EXPECT_EQ(filer.valueCount(), 2u);

  filer.rewind();
  // Reading this record must not decode the file: the wrapper was unloaded when it was written and
  // stays so, with its file still open.
  EXPECT_EQ(wrapper->readState(&filer, false), Kv::eOk);
  EXPECT_FALSE(wrapper->isLoaded());
  EXPECT_TRUE(wrapper->isFileOpen());
  EXPECT_FALSE(wrapper->imageModified());
}

TEST_F(WrapperFiles, UndoPutsBackTheImageAsItWasBeforeTheEdit) {
  const std::string file = greyPng("grey.png");
  const struct {
    const char* name;
    bool loadedWhenFiled;
  } cases[] = {
      {"a kept undo image is put back", true},
      {"a state that kept no image reloads the file", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto wrapper = opened(file);
    // Loading before the state is written makes it keep an image. In the other row the load comes
    // after, so undo has only the file to go back to.
    if (c.loadedWhenFiled) {
      ASSERT_EQ(wrapper->load(), Kv::eOk);
    }
    KvDbMemoryDwgFiler filer(KvDb::kUndoFiler);
    ASSERT_EQ(wrapper->writeState(&filer, true), Kv::eOk);
    if (!c.loadedWhenFiled) {
      ASSERT_EQ(wrapper->load(), Kv::eOk);
    }
    const std::uint8_t original = topLeft(*wrapper);
    // In this file the pixel goes from 0 to 99, and undo must bring it back to 0; the cast keeps
    // the sum within a byte.
    editTopLeft(*wrapper, static_cast<std::uint8_t>(original + 99));
    ASSERT_NE(topLeft(*wrapper), original);
    ASSERT_TRUE(wrapper->imageModified());

    filer.rewind();
    EXPECT_EQ(wrapper->readState(&filer, true), Kv::eOk);
    ASSERT_TRUE(wrapper->isLoaded());
    EXPECT_EQ(topLeft(*wrapper), original);
    // The flag returns to its value at the time of writing, when nothing had been edited, and not
    // to what the edit made it.
    EXPECT_FALSE(wrapper->imageModified());
  }
}

// The toolkit took the displayed image; undo loads the file and then puts
// the kept image, an edited one, over it.
TEST_F(WrapperFiles, UndoToAKeptImageWhenNothingIsDisplayedLoadsTheFileFirst) {
  const auto wrapper = loaded(greyPng("grey.png"));
  // The edit comes before the state is written, so the kept image holds 77 and the record says it
  // was modified.
  editTopLeft(*wrapper, 77);
  KvDbMemoryDwgFiler filer(KvDb::kUndoFiler);
  ASSERT_EQ(wrapper->writeState(&filer, true), Kv::eOk);
  // Takes the displayed image away but leaves the file open, which undo needs in order to load
  // something first.
  ASSERT_EQ(wrapper->handOverToToolkit(), Kv::eOk);
  ASSERT_FALSE(wrapper->isLoaded());

  filer.rewind();
  EXPECT_EQ(wrapper->readState(&filer, true), Kv::eOk);
  ASSERT_TRUE(wrapper->isLoaded());
  // The file itself has 0 here, so 77 proves that the kept image replaced the freshly loaded one.
  EXPECT_EQ(topLeft(*wrapper), 77);
  EXPECT_TRUE(wrapper->imageModified());
}

TEST_F(WrapperFiles, ACopyFilerCarriesCopiesOfTheImageAndTheFile) {
  const std::string file = greyPng("grey.png");
  const auto original = loaded(file);
  KvString type;
  int unit = 0;
  double pixelWidth = 0;
  double pixelHeight = 0;
  original->getFileInfo(type, unit, pixelWidth, pixelHeight, 6, 4);
  KvDbMemoryDwgFiler filer(KvDb::kCopyFiler);
  ASSERT_EQ(original->writeState(&filer, true), Kv::eOk);
  EXPECT_TRUE(original->isLoaded()) << "a copy takes nothing away";

  filer.rewind();
  const auto copy = newPixorImageWrapper();
  ASSERT_EQ(copy->readState(&filer, true), Kv::eOk);
  ASSERT_NE(copy->image(), nullptr);
  // The reader must own a separate image, or both wrappers would delete the same one.
  EXPECT_NE(copy->image(), original->image());
  EXPECT_EQ(bytesOf(copy->image()->rows()), bytesOf(original->image()->rows()));
  EXPECT_EQ(descriptorPath(*copy), file);
  // With image and file both gone, the answers below can only be the values carried through the
  // filer; a new wrapper would say 8 and 32.
  copy->unload();
  EXPECT_EQ(copy->organization(), 2) << "remembered through the filer";
  EXPECT_EQ(copy->colorDepth(), 8);

  // What was carried belongs to the first reader only.
  filer.rewind();
  const auto second = newPixorImageWrapper();
  // The first reader took ownership of what was carried. A second reader accepts the record
  // without an error but comes out empty, so no object gets two owners.
  EXPECT_EQ(second->readState(&filer, true), Kv::eOk);
  EXPECT_EQ(second->image(), nullptr);
  EXPECT_FALSE(second->isFileOpen());
}

TEST_F(WrapperFiles, AddressesAreTakenOnlyFromTheFilerThatCarriedThem) {
  const std::string file = greyPng("grey.png");
  // Each row fills the reader's filer; the writer lives on through the
  // read unless the row lets it go.
  const struct {
    const char* name;
    void (*prepare)(PixorImageWrapper& writer, KvDbMemoryDwgFiler& filer);
    bool writerGoes;
  } cases[] = {
      {"made-up addresses",
       [](PixorImageWrapper&, KvDbMemoryDwgFiler& filer) {
         // The values follow the layout of a copy record: an open flag, the addresses of
         // descriptor and image, organisation, depth and the modified flag. Using such an address
         // as a pointer would crash the test.
         filer.writeBool(false);
         filer.writeUInt64(0x1000);
         filer.writeUInt64(0xDEADBEEF);
         filer.writeInt16(1);
         filer.writeInt16(8);
         filer.writeBool(false);
       },
       false},
      {"addresses another filer carried",
       [](PixorImageWrapper& writer, KvDbMemoryDwgFiler& filer) {
         KvDbMemoryDwgFiler carrier(KvDb::kCopyFiler);
         ASSERT_EQ(writer.writeState(&carrier, true), Kv::eOk);
         carrier.rewind();
         bool open = false;
         std::uint64_t descriptor = 0;
         std::uint64_t image = 0;
         std::int16_t organization = 0;
         std::int16_t depth = 0;
         bool modified = false;
         carrier.readBool(&open);
         carrier.readUInt64(&descriptor);
         carrier.readUInt64(&image);
         carrier.readInt16(&organization);
         carrier.readInt16(&depth);
         carrier.readBool(&modified);
         // A record without an image address would let the row pass without testing anything.
         ASSERT_NE(image, 0u);
         // The values are genuine, but this filer only receives them as numbers and did not carry
         // the objects behind them, so the reader must not take them.
         filer.writeBool(open);
         filer.writeUInt64(descriptor);
         filer.writeUInt64(image);
         filer.writeInt16(organization);
         filer.writeInt16(depth);
         filer.writeBool(modified);
       },
       false},
      {"addresses whose writer has gone without their being read",
       [](PixorImageWrapper& writer, KvDbMemoryDwgFiler& filer) {
         ASSERT_EQ(writer.writeState(&filer, true), Kv::eOk);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto writer = loaded(file);
    KvDbMemoryDwgFiler filer(KvDb::kCopyFiler);
    c.prepare(*writer, filer);
    // Destroys the writer after it has filed its addresses and before anyone reads them.
    if (c.writerGoes) writer.reset();
    filer.rewind();
    const auto reader = newPixorImageWrapper();
    // The read still succeeds, as the record has the right layout; the addresses in it are simply
    // not used.
    EXPECT_EQ(reader->readState(&filer, true), Kv::eOk);
    EXPECT_EQ(reader->image(), nullptr);
    EXPECT_FALSE(reader->isFileOpen());
  }
}

TEST_F(WrapperFiles, APageFilerTakesOutOnlyAModifiedImage) {
  const std::string file = greyPng("grey.png");
  const struct {
    const char* name;
    bool modified;
  } cases[] = {
      {"modified: image and file move out", true},
      {"unmodified: the file can give the image again", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto paged = loaded(file);
    // The edit is what makes the image worth filing: 200 exists nowhere but in memory.
    if (c.modified) editTopLeft(*paged, 200);
    KvDbMemoryDwgFiler filer(KvDb::kPageFiler);
    ASSERT_EQ(paged->writeState(&filer, true), Kv::eOk);
    // Paging moves a modified image and its file out of the wrapper. An unmodified one stays where
    // it is, and its record gives the reader neither image nor file.
    EXPECT_EQ(paged->isLoaded(), !c.modified);
    EXPECT_EQ(paged->isFileOpen(), !c.modified);

    filer.rewind();
    const auto back = newPixorImageWrapper();
    ASSERT_EQ(back->readState(&filer, true), Kv::eOk);
    EXPECT_EQ(back->isLoaded(), c.modified);
    EXPECT_EQ(back->isFileOpen(), c.modified);
    EXPECT_EQ(back->imageModified(), c.modified);
    if (c.modified) {
      // The edited value comes back, which decoding the file again could not give.
      EXPECT_EQ(topLeft(*back), 200);
    }
  }
}

TEST_F(WrapperFiles, OtherFilerKindsFileNothing) {
  const auto wrapper = loaded(greyPng("grey.png"));
  for (const KvDb::FilerType kind : {KvDb::kFileFiler, KvDb::kDeepCloneFiler, KvDb::kPurgeFiler}) {
    SCOPED_TRACE(kind);
    KvDbMemoryDwgFiler filer(kind);
    EXPECT_EQ(wrapper->writeState(&filer, true), Kv::eOk);
    // Nothing is written for these kinds, so the read below must not expect any values and must
    // leave the loaded image alone.
    EXPECT_EQ(filer.valueCount(), 0u);
    EXPECT_EQ(wrapper->readState(&filer, true), Kv::eOk);
    EXPECT_TRUE(wrapper->isLoaded());
  }
}

TEST(WrapperSettings, TheUndoStoreSizeAndTheFlagsAreKept) {
  const auto wrapper = newPixorImageWrapper();
  // A new wrapper starts with an undo store of 10 and both activity flags off, and the setters
  // change each of them by itself.
  EXPECT_EQ(wrapper->undoStoreSize(), 10u);
  wrapper->setUndoStoreSize(3);
  EXPECT_EQ(wrapper->undoStoreSize(), 3u);
  EXPECT_FALSE(wrapper->isLoading());
  wrapper->setLoading(true);
  EXPECT_TRUE(wrapper->isLoading());
  EXPECT_FALSE(wrapper->isMakingScanLines());
  wrapper->setMakingScanLines(true);
  EXPECT_TRUE(wrapper->isMakingScanLines());
  wrapper->setImageModified(true);
  EXPECT_TRUE(wrapper->imageModified());
}

}  // namespace
