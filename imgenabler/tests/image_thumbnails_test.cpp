// Image previews over files FreeImage and libtiff write: the size a preview
// takes for wide, tall, small and non-square pixels, the page a TIFF of
// several gives, the bitmap and its adjustments, previews on a caller's
// palette, bitonal previews in the drawing's colour, the files refused, and
// the same through the image definition.
#include <FreeImage.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cadhost/kv_db_symtab.h"
#include "image_file_test.h"
#include "image_fixture.h"
#include "imaging/kv_pixor_dib_image.h"
#include "imaging/pixor_services.h"
#include "pixor_image_wrapper.h"

namespace {

namespace fs = std::filesystem;
using imaging_test::TiffPage;
using imgenabler_test::ImageDrawing;
using imgenabler_test::Opened;

// Tests hold paths and text as UTF-8 `std::string` and convert here, at the call into the host's
// API.
KvString kv(const std::string& text) { return kvStringFromUtf8(text); }

// Colours are 0xFFRRGGBB, the form `Bitmap::color` and `paletteColor` return with the top byte
// set, so the two compare directly.
constexpr std::uint32_t kBlack = 0xFF000000;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;

// A bitmap the wrapper gave out, read as the host's dialogs read it.
class Bitmap {
 public:
  Bitmap(const std::uint8_t* info, const std::uint8_t* pixels) : info_(info), pixels_(pixels) {
    // The bytes are copied out because `info_` is a plain byte pointer with no promise of
    // alignment for a header. With a null pointer nothing is copied, so check `valid()` before
    // trusting the header or reading a pixel. The class only borrows both pointers and frees
    // neither.
    if (info_ != nullptr) std::memcpy(&header_, info_, sizeof header_);
  }
  bool valid() const { return info_ != nullptr && pixels_ != nullptr; }
  const KvPixorDibHeader& header() const { return header_; }
  // Rows are padded to whole 32-bit words. At 8 bits a width of 10 takes 80 bits: (80 + 31) / 32
  // is 3 words, so 12 bytes a row and not 10.
  std::size_t stride() const { return (std::size_t(header_.width) * header_.bitCount + 31) / 32 * 4; }
  // Rows are stored bottom-up.
  const std::uint8_t* row(int y) const { return pixels_ + std::size_t(header_.height - 1 - y) * stride(); }
  // Takes one byte per pixel, so it has meaning for 8-bit bitmaps only.
  std::uint8_t index(int x, int y) const { return row(y)[x]; }
  // The colour table starts right after the header, four bytes an entry in the order blue, green,
  // red, unused. The index is not checked against the number of entries.
  std::uint32_t paletteColor(int index) const {
    const std::uint8_t* entry = info_ + sizeof header_ + 4 * index;
    return 0xFF000000 | std::uint32_t{entry[2]} << 16 | std::uint32_t{entry[1]} << 8 | entry[0];
  }
  // Opaque 0xFFRRGGBB of a pixel in any depth.
  std::uint32_t color(int x, int y) const {
    // An 8-bit pixel goes through the palette; any other depth is read as four bytes a pixel with
    // blue first. The tests that check a depth expect 8 or 32.
    if (header_.bitCount == 8) return paletteColor(index(x, y));
    const std::uint8_t* pixel = row(y) + 4 * x;
    return 0xFF000000 | std::uint32_t{pixel[2]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[0];
  }

 private:
  const std::uint8_t* info_;
  const std::uint8_t* pixels_;
  KvPixorDibHeader header_;
};

// The default adjustments leave the preview as it is: the adjustment cases below expect a grey of
// 100 to stay 100 with 50, 50 and 0.
Bitmap bitmapOf(PixorImageWrapper& wrapper, std::uint8_t brightness = 50, std::uint8_t contrast = 50,
                std::uint8_t fade = 0) {
  const std::uint8_t* info = nullptr;
  // The call fills `info`, so it has to finish before `info` is read. Nested in the argument list
  // of `Bitmap`, the two could be evaluated in either order.
  const std::uint8_t* pixels = wrapper.createThumbnailBitmap(info, brightness, contrast, fade);
  return Bitmap(info, pixels);
}

// Palette bytes as callers give them: blue, green, red.
std::vector<std::uint8_t> paletteBytes(const std::vector<std::uint32_t>& colors) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t color : colors) {
    // The casts keep the low byte, so 0xFFE00000 becomes 00, 00, E0 and the alpha is dropped. That
    // makes three bytes a colour here, against four an entry in the table of a finished bitmap.
    bytes.push_back(static_cast<std::uint8_t>(color));
    bytes.push_back(static_cast<std::uint8_t>(color >> 8));
    bytes.push_back(static_cast<std::uint8_t>(color >> 16));
  }
  return bytes;
}

// The size a preview is asked for and how its pixels are shaped.
struct Request {
  // Width and height go in as the box and, on success, come back as the size the preview took. A
  // test that needs the box again must therefore keep its own copy.
  std::uint16_t width;
  std::uint16_t height;
  // Null means no palette was given, while a pointer to an empty vector means a palette of no
  // colours. The vector is not owned and has to outlive the request.
  const std::vector<std::uint32_t>* palette = nullptr;
  // The pixel width and height below have an effect only when this is set.
  bool aspect = false;
  double pixelWidth = 1.0;
  double pixelHeight = 1.0;
};

class Thumbnails : public imaging_test::ImageFileTest {
 protected:
  // RGB, the left half of the columns one colour and the rest another.
  std::string halves(const std::string& name, unsigned width, unsigned height, std::uint32_t left,
                     std::uint32_t right) {
    FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24);
    for (unsigned y = 0; y < height; ++y) {
      // FreeImage numbers scan lines from the bottom, which makes no difference here because the
      // rows are all alike.
      BYTE* line = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
      for (unsigned x = 0; x < width; ++x) {
        // The division rounds down: 16 columns split 8 and 8, while an image one column wide has
        // no left half and is all `right`.
        const std::uint32_t color = x < width / 2 ? left : right;
        // FreeImage's byte order within a pixel depends on the platform, so the offsets come from
        // its constants and not from fixed numbers.
        line[3 * x + FI_RGBA_RED] = static_cast<BYTE>(color >> 16);
        line[3 * x + FI_RGBA_GREEN] = static_cast<BYTE>(color >> 8);
        line[3 * x + FI_RGBA_BLUE] = static_cast<BYTE>(color);
      }
    }
    return save(bitmap, FIF_PNG, name);
  }

  std::string plain(const std::string& name, unsigned width, unsigned height) {
    // With both halves the same grey, scaling has nothing to blend and any pixel of a preview can
    // be checked against one value.
    return halves(name, width, height, 0xFF808080, 0xFF808080);
  }

  // An 8-bit grey PNG of one level.
  std::string greyLevel(const std::string& name, std::uint8_t level) {
    FIBITMAP* bitmap = FreeImage_Allocate(8, 4, 8);
    // The palette maps every index to the grey of the same value, so the index written below is
    // also the level seen.
    for (int i = 0; i < 256; ++i) FreeImage_GetPalette(bitmap)[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    for (unsigned y = 0; y < 4; ++y) std::memset(FreeImage_GetScanLine(bitmap, static_cast<int>(y)), level, 8);
    return save(bitmap, FIF_PNG, name);
  }

  // 1 bit, 16 × 8: index 1 in the first four columns, with the palette
  // given (as 0xFFRRGGBB, index 0 first).
  std::string bitonal(const std::string& name, FREE_IMAGE_FORMAT format, std::uint32_t color0, std::uint32_t color1) {
    FIBITMAP* bitmap = FreeImage_Allocate(16, 8, 1);
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    // The fields are filled in the order blue, green, red, reserved, hence the low byte of the
    // colour first.
    palette[0] = {BYTE(color0), BYTE(color0 >> 8), BYTE(color0 >> 16), 0};
    palette[1] = {BYTE(color1), BYTE(color1 >> 8), BYTE(color1 >> 16), 0};
    // The highest bit is the leftmost pixel, so 0xF0 sets columns 0 to 3. The second byte of the
    // row is left as FreeImage allocated it, zero, which gives columns 4 to 15 index 0.
    for (unsigned y = 0; y < 8; ++y) FreeImage_GetScanLine(bitmap, static_cast<int>(y))[0] = 0xF0;
    return save(bitmap, format, name);
  }

  // Opens and loads the file, so that a preview asked for with an empty path has a displayed image
  // to come from.
  static std::unique_ptr<PixorImageWrapper> loaded(const std::string& file) {
    auto wrapper = newPixorImageWrapper();
    // These are EXPECT checks because gtest's ASSERT macros can't be used in a function that
    // returns a value. After a failure the wrapper is still handed back and the test goes on.
    EXPECT_EQ(wrapper->openFile(kv(file)), Kv::eOk) << file;
    EXPECT_EQ(wrapper->load(), Kv::eOk) << file;
    return wrapper;
  }

  // Asks the wrapper for the preview with `file` as the fallback path; the
  // preview's size comes back in the request.
  static Kv::ErrorStatus preview(PixorImageWrapper& wrapper, const std::string& file, Request& request,
                                 double imageWidth = 0, double imageHeight = 0) {
    // A palette of no colours still comes as a pointer, as a caller's empty
    // array would.
    static constexpr std::uint8_t kNoColours = 0;
    // The bytes live in a local that lasts through the call below, which is given a bare pointer
    // into them.
    const std::vector<std::uint8_t> bytes =
        request.palette != nullptr ? paletteBytes(*request.palette) : std::vector<std::uint8_t>{};
    // There are three cases: null for no palette, `kNoColours` for an empty one, otherwise the
    // bytes. The middle case is needed because `data()` of an empty vector may be null and would
    // look like no palette at all.
    const std::uint8_t* palette = request.palette == nullptr ? nullptr : bytes.empty() ? &kNoColours : bytes.data();
    // The count is of colours, not bytes: five colours make 15 bytes and a count of 5.
    const int count = request.palette != nullptr ? static_cast<int>(request.palette->size()) : 0;
    return wrapper.loadThumbnail(request.width, request.height, palette, count, imageWidth, imageHeight, kv(file),
                                 request.aspect, request.pixelWidth, request.pixelHeight);
  }
};

// Pairs an image and a request with the size expected back; the last two fields are the result,
// not the box.
struct SizeCase {
  const char* name;
  unsigned imageWidth;
  unsigned imageHeight;
  Request request;
  std::uint16_t width;
  std::uint16_t height;
};

// Read from a file or from the displayed image, a preview fits the box
// and then keeps the shape the pixels have.
TEST_F(Thumbnails, APreviewFitsTheBoxInTheShapeOfItsPixels) {
  // The image is first scaled to the box and then one side shrinks for the pixel shape. For the
  // last case 400 × 100 fits as 100 × 25, and 25 × 1.5 is 37.5, expected as 37. Where the height
  // is already full, as with 50 × 50 and pixels twice as tall, 100 × 100 loses half its width and
  // becomes 50 × 100.
  const SizeCase cases[] = {
      {.name = "a wide image", .imageWidth = 100, .imageHeight = 1, .request = {100, 100}, .width = 100, .height = 1},
      {.name = "a tall image", .imageWidth = 1, .imageHeight = 100, .request = {100, 100}, .width = 1, .height = 100},
      {.name = "twice as wide", .imageWidth = 256, .imageHeight = 128, .request = {64, 64}, .width = 64, .height = 32},
      {.name = "twice as tall", .imageWidth = 16, .imageHeight = 32, .request = {64, 64}, .width = 32, .height = 64},
      {.name = "a small image grows to the box",
       .imageWidth = 10,
       .imageHeight = 5,
       .request = {100, 100},
       .width = 100,
       .height = 50},
      {.name = "pixels twice as tall as wide",
       .imageWidth = 50,
       .imageHeight = 50,
       .request = {.width = 100, .height = 100, .aspect = true, .pixelWidth = 1, .pixelHeight = 2},
       .width = 50,
       .height = 100},
      {.name = "pixels twice as wide as tall",
       .imageWidth = 50,
       .imageHeight = 50,
       .request = {.width = 100, .height = 100, .aspect = true, .pixelWidth = 2, .pixelHeight = 1},
       .width = 100,
       .height = 50},
      {.name = "a pixel shape without the aspect flag",
       .imageWidth = 50,
       .imageHeight = 50,
       .request = {.width = 100, .height = 100, .aspect = false, .pixelWidth = 1, .pixelHeight = 2},
       .width = 100,
       .height = 100},
      {.name = "a pixel without width keeps pixels square",
       .imageWidth = 50,
       .imageHeight = 50,
       .request = {.width = 100, .height = 100, .aspect = true, .pixelWidth = 0, .pixelHeight = 2},
       .width = 100,
       .height = 100},
      {.name = "tall pixels stretch a wide image down",
       .imageWidth = 400,
       .imageHeight = 100,
       .request = {.width = 100, .height = 100, .aspect = true, .pixelWidth = 1, .pixelHeight = 1.5},
       .width = 100,
       .height = 37},
  };
  for (const SizeCase& c : cases) {
    const std::string file = plain(std::string(c.name) + ".png", c.imageWidth, c.imageHeight);
    for (const bool fromImage : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromImage ? ", from the displayed image" : ", from the file"));
      // A loaded wrapper has an image to make the preview from; a new one holds nothing and must
      // use the path it is given.
      auto wrapper = fromImage ? loaded(file) : newPixorImageWrapper();
      // A copy is taken because the call overwrites the size, and the second pass of the loop
      // needs the box again.
      Request request = c.request;
      // The path is empty when the image is loaded, so success there can't have come from reading
      // the fallback file.
      ASSERT_EQ(preview(*wrapper, fromImage ? "" : file, request, c.imageWidth, c.imageHeight), Kv::eOk);
      EXPECT_EQ(request.width, c.width);
      EXPECT_EQ(request.height, c.height);
      const Bitmap bitmap = bitmapOf(*wrapper);
      ASSERT_TRUE(bitmap.valid());
      EXPECT_EQ(bitmap.header().width, c.width);
      EXPECT_EQ(bitmap.header().height, c.height);
      // The far corner is checked because a wrong row length or height would show there first.
      EXPECT_EQ(bitmap.color(c.width - 1, c.height - 1), 0xFF808080);
    }
  }
}

struct PageCase {
  const char* name;
  std::vector<TiffPage> pages;
  std::uint16_t boxWidth;
  std::uint16_t boxHeight;
  std::uint8_t level;  // of the page that should be chosen
};

// Of the pages that are images of their own, the one nearest the box in
// size; the first of equals; the first page when no page qualifies.
TEST_F(Thumbnails, ATiffOfSeveralPagesGivesThePageNearestTheBox) {
  // Each size or kind is told apart by its grey level, except that the two 16 × 16 pages differ in
  // level alone, which shows which of the equals was taken.
  const std::vector<TiffPage> pages = {
      {.width = 64, .height = 64, .level = 10},
      {.width = 16, .height = 16, .level = 20},
      {.width = 21, .height = 21, .subfileType = FILETYPE_REDUCEDIMAGE, .level = 30},
      {.width = 30, .height = 30, .subfileType = FILETYPE_PAGE, .level = 40},
      {.width = 16, .height = 16, .level = 50},
      {.width = 100, .height = 100, .subfileType = FILETYPE_MASK, .level = 60},
  };
  // By side length, a box of 21 is 5 from the 16s and 9 from the 30, so the first 16 wins once the
  // reduced 21 is left out. A box of 28 is 2 from the 30. A box of 100 would match the mask
  // exactly, and without it the 64 is nearest. In the last case the mask fits the box and is still
  // passed over for the first page.
  const PageCase cases[] = {
      {.name = "the first of two pages of the box's size",
       .pages = pages,
       .boxWidth = 16,
       .boxHeight = 16,
       .level = 20},
      {.name = "a reduced copy is no candidate", .pages = pages, .boxWidth = 21, .boxHeight = 21, .level = 20},
      {.name = "a page of several is one", .pages = pages, .boxWidth = 28, .boxHeight = 28, .level = 40},
      {.name = "a mask is no candidate", .pages = pages, .boxWidth = 100, .boxHeight = 100, .level = 10},
      {.name = "the first page when none is an image of its own",
       .pages = {{.width = 8, .height = 8, .subfileType = FILETYPE_REDUCEDIMAGE, .level = 70},
                 {.width = 20, .height = 20, .subfileType = FILETYPE_MASK, .level = 80}},
       .boxWidth = 20,
       .boxHeight = 20,
       .level = 70},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = tiffPages(std::string(c.name) + ".tif", c.pages);
    auto wrapper = newPixorImageWrapper();
    Request request{c.boxWidth, c.boxHeight};
    ASSERT_EQ(preview(*wrapper, file, request), Kv::eOk);
    const Bitmap bitmap = bitmapOf(*wrapper);
    ASSERT_TRUE(bitmap.valid());
    // Multiplying by 0x010101 repeats the level in all three channels: 20 is 0x14 and gives
    // 0x141414.
    EXPECT_EQ(bitmap.color(0, 0), 0xFF000000 | c.level * 0x010101u);
  }
}

// The held file is read as the fallback would be: the chosen page, not the
// first.
TEST_F(Thumbnails, TheHeldFileGivesItsNearestPageToo) {
  const std::string file =
      tiffPages("held.tif", {{.width = 64, .height = 64, .level = 10}, {.width = 16, .height = 16, .level = 20}});
  auto wrapper = newPixorImageWrapper();
  ASSERT_EQ(wrapper->openFile(kv(file)), Kv::eOk);
  Request request{16, 16};
  // The fallback path names a file that was never written, so the call can succeed only by reading
  // the held file.
  ASSERT_EQ(preview(*wrapper, path("not-this-one.png"), request), Kv::eOk);
  // Level 20 is 0x14, the second page; the first page would give 0x0A0A0A.
  EXPECT_EQ(bitmapOf(*wrapper).color(0, 0), 0xFF141414);
}

struct StatusCase {
  const char* name;
  std::string fallback;
  Request request;
  Kv::ErrorStatus expected;
};

// Every case must leave four things behind: its own status, the size untouched, no bitmap, and
// nothing to unload.
TEST_F(Thumbnails, BadRequestsAndUnusableFilesAreAnsweredAndMakeNoPreview) {
  // Used where the request itself is at fault, so that the file can't be the reason for the
  // refusal.
  const std::string good = plain("good.png", 20, 10);
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before any case reads it.
  std::ofstream(path("notes.png")) << "not an image";
  // A header claiming 40000 × 40000 grey pixels and no data.
  const unsigned char huge[] = {
      0x89, 'P', 'N', 'G',  0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0,    13,   'I',  'H',  'D', 'R',  0,    0,    0x9C,
      0x40, 0,   0,   0x9C, 0x40, 8,    0,    0,    0, 0, 0x74, 0x67, 0x51, 0xD9, 0,   0,    0,    0,    'I',
      'D',  'A', 'T', 0x35, 0xAF, 0x06, 0x1E, 0,    0, 0, 0,    'I',  'E',  'N',  'D', 0xAE, 0x42, 0x60, 0x82};
  // Binary mode keeps the newline bytes in the data from being translated on platforms that do so.
  std::ofstream(path("huge.png"), std::ios::binary).write(reinterpret_cast<const char*>(huge), sizeof huge);
  // One colour more than an 8-bit index can address.
  const std::vector<std::uint32_t> tooMany(257, kWhite);
  const StatusCase cases[] = {
      {.name = "no width", .fallback = good, .request = {0, 10}, .expected = Kv::eInvalidInput},
      {.name = "no height", .fallback = good, .request = {10, 0}, .expected = Kv::eInvalidInput},
      {.name = "a missing file",
       .fallback = path("missing.png"),
       .request = {10, 10},
       .expected = Kv::eThumbnailFileNotUsable},
      {.name = "no path", .fallback = "", .request = {10, 10}, .expected = Kv::eThumbnailFileNotUsable},
      {.name = "a file of no known format",
       .fallback = path("notes.png"),
       .request = {10, 10},
       .expected = Kv::eThumbnailFileNotUsable},
      {.name = "a file beyond the pixel cap",
       .fallback = path("huge.png"),
       .request = {10, 10},
       .expected = Kv::eThumbnailFileNotUsable},
      {.name = "a palette of more than 256 colours",
       .fallback = good,
       .request = {.width = 10, .height = 10, .palette = &tooMany},
       .expected = Kv::eInvalidInput},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new wrapper for each case, so no earlier preview can answer for a failed one.
    auto wrapper = newPixorImageWrapper();
    Request request = c.request;
    EXPECT_EQ(preview(*wrapper, c.fallback, request), c.expected);
    EXPECT_EQ(request.width, c.request.width) << "the size is only given back on success";
    EXPECT_EQ(request.height, c.request.height);
    // Starts as a non-null value that is never read through, so finding null afterwards shows that
    // the call itself cleared it.
    const std::uint8_t* info = reinterpret_cast<const std::uint8_t*>(1);
    EXPECT_EQ(wrapper->createThumbnailBitmap(info, 50, 50, 0), nullptr);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(wrapper->unloadThumbnail(), Kv::eNoThumbnail);
  }
}

// A file that changed since it was opened fails in the toolkit's read.
TEST_F(Thumbnails, AHeldFileThatChangedFailsTheRead) {
  const std::string file = plain("changes.png", 20, 10);
  auto wrapper = newPixorImageWrapper();
  ASSERT_EQ(wrapper->openFile(kv(file)), Kv::eOk);
  // The same path is written again at 40 columns instead of 20, after `openFile` has seen the
  // first version.
  plain("changes.png", 40, 10);
  Request request{10, 10};
  // The status differs from the `eThumbnailFileNotUsable` of a bad fallback, because here it is
  // the held file that is read. The empty path offers nothing to fall back on.
  EXPECT_EQ(preview(*wrapper, "", request), Kv::eInvalidInput);
  EXPECT_EQ(wrapper->unloadThumbnail(), Kv::eNoThumbnail);
}

// One wrapper goes through all the steps, so each check depends on the preview left by the step
// before it: a missing file keeps the first preview, an empty palette makes a new one, and an
// oversized palette keeps that.
TEST_F(Thumbnails, AFailureBeforeThePreviewIsMadeKeepsTheOldOneAndALaterOneFreesIt) {
  const std::string file = plain("kept.png", 20, 10);
  auto wrapper = newPixorImageWrapper();
  Request first{10, 10};
  ASSERT_EQ(preview(*wrapper, file, first), Kv::eOk);
  Request unusable{10, 10};
  EXPECT_EQ(preview(*wrapper, path("missing.png"), unusable), Kv::eThumbnailFileNotUsable);
  EXPECT_TRUE(bitmapOf(*wrapper).valid()) << "the old preview is still there";

  const std::vector<std::uint32_t> none;
  Request noColours{.width = 10, .height = 10, .palette = &none};
  // An empty palette is no palette.
  EXPECT_EQ(preview(*wrapper, file, noColours), Kv::eOk);
  const std::vector<std::uint32_t> tooMany(300, kBlack);
  Request badPalette{.width = 10, .height = 10, .palette = &tooMany};
  EXPECT_EQ(preview(*wrapper, file, badPalette), Kv::eInvalidInput);
  EXPECT_EQ(wrapper->unloadThumbnail(), Kv::eOk) << "a palette of no use is refused first: the preview stays";
  // A second unload finds nothing, so the several successful requests left a single preview to
  // free.
  EXPECT_EQ(wrapper->unloadThumbnail(), Kv::eNoThumbnail);
}

TEST_F(Thumbnails, UnloadFreesThePreviewOnceAndTheLastBitmapStays) {
  auto wrapper = newPixorImageWrapper();
  EXPECT_EQ(wrapper->unloadThumbnail(), Kv::eNoThumbnail) << "nothing made yet";
  Request request{8, 8};
  // The preview has the size of the image, so nothing is scaled: columns 0 to 3 stay pure red and
  // 4 to 7 pure blue.
  ASSERT_EQ(preview(*wrapper, halves("two.png", 8, 8, kRed, kBlue), request), Kv::eOk);
  // Holds pointers into memory the wrapper gave out, so the reads after `unloadThumbnail` check
  // that unloading leaves that memory alone. They come before the next `createThumbnailBitmap`
  // call, and the test says nothing about the old pointers after that.
  const Bitmap bitmap = bitmapOf(*wrapper);
  ASSERT_TRUE(bitmap.valid());
  EXPECT_EQ(wrapper->unloadThumbnail(), Kv::eOk);
  EXPECT_EQ(wrapper->unloadThumbnail(), Kv::eNoThumbnail);
  // A dialog may still show the bitmap it was given.
  EXPECT_EQ(bitmap.header().width, 8);
  EXPECT_EQ(bitmap.color(0, 0), kRed);
  EXPECT_EQ(bitmap.color(7, 7), kBlue);
  EXPECT_FALSE(bitmapOf(*wrapper).valid()) << "no preview, no bitmap";
}

// Previews on a caller's palette come out as 8-bit bitmaps of those
// colours, whatever the source's own colours are.
TEST_F(Thumbnails, APaletteGivesEightBitBitmapsOfItsColours) {
  // Red and blue stand at indices 2 and 3, so neither a zeroed bitmap nor colours numbered in
  // order of appearance would pass.
  const std::vector<std::uint32_t> colors = {kBlack, kGreen, kRed, kBlue, kWhite};
  const std::string file = halves("halves.png", 16, 8, kRed, kBlue);
  for (const bool fromImage : {false, true}) {
    SCOPED_TRACE(fromImage ? "from the displayed image" : "from the file");
    auto wrapper = fromImage ? loaded(file) : newPixorImageWrapper();
    Request request{.width = 16, .height = 8, .palette = &colors};
    ASSERT_EQ(preview(*wrapper, fromImage ? "" : file, request, 16, 8), Kv::eOk);
    const Bitmap bitmap = bitmapOf(*wrapper);
    ASSERT_TRUE(bitmap.valid());
    EXPECT_EQ(bitmap.header().bitCount, 8);
    // This must stop the case on a mismatch, because the loop below reads as many palette entries
    // as were asked for.
    ASSERT_EQ(bitmap.header().colorsUsed, colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i) EXPECT_EQ(bitmap.paletteColor(static_cast<int>(i)), colors[i]);
    EXPECT_EQ(bitmap.index(0, 0), 2);
    EXPECT_EQ(bitmap.index(15, 7), 3);
  }
  // Without a palette the same preview keeps its own colours.
  auto wrapper = newPixorImageWrapper();
  Request request{16, 8};
  ASSERT_EQ(preview(*wrapper, file, request), Kv::eOk);
  const Bitmap bitmap = bitmapOf(*wrapper);
  EXPECT_EQ(bitmap.header().bitCount, 32);
  EXPECT_EQ(bitmap.color(0, 0), kRed);
  EXPECT_EQ(bitmap.color(15, 7), kBlue);
}

struct AdjustCase {
  const char* name;
  std::uint8_t brightness;
  std::uint8_t contrast;
  std::uint8_t fade;
  std::uint8_t level;
};

// The preview is made once and each case asks for another bitmap of it, since the adjustments
// belong to the bitmap call and not to the request.
TEST_F(Thumbnails, BrightnessContrastAndFadeAdjustAPreviewOverABlackBackground) {
  // From a source level of 100, contrast 0 draws everything to the middle grey 128 whatever the
  // source, and fade 100 leaves only the black background.
  const AdjustCase cases[] = {
      {.name = "as it is", .brightness = 50, .contrast = 50, .fade = 0, .level = 100},
      {.name = "fully bright", .brightness = 100, .contrast = 50, .fade = 0, .level = 255},
      {.name = "fully dark", .brightness = 0, .contrast = 50, .fade = 0, .level = 0},
      {.name = "no contrast", .brightness = 50, .contrast = 0, .fade = 0, .level = 128},
      {.name = "faded into the background", .brightness = 50, .contrast = 50, .fade = 100, .level = 0},
  };
  auto wrapper = newPixorImageWrapper();
  Request request{8, 4};
  ASSERT_EQ(preview(*wrapper, greyLevel("grey.png", 100), request), Kv::eOk);
  for (const AdjustCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap bitmap = bitmapOf(*wrapper, c.brightness, c.contrast, c.fade);
    ASSERT_TRUE(bitmap.valid());
    EXPECT_EQ(bitmap.color(3, 2), 0xFF000000 | c.level * 0x010101u);
  }
}

// A bitonal BMP read from its file is seen the other way round, in its
// own colours.
TEST_F(Thumbnails, ABitonalBmpReadFromItsFileIsSeenInverted) {
  // In the first BMP index 1 is black and fills the first columns; swapped, those columns show
  // white. The PNG has the same palette and pixels and keeps them black, so the difference comes
  // from the format.
  const struct {
    const char* name;
    std::string file;
    std::uint32_t inFirstColumns;  // where the file has index 1
    std::uint32_t elsewhere;
  } cases[] = {
      {"a BMP, white then black", bitonal("white.bmp", FIF_BMP, kWhite, kBlack), kWhite, kBlack},
      {"a BMP, black then white", bitonal("black.bmp", FIF_BMP, kBlack, kWhite), kBlack, kWhite},
      {"a PNG is not inverted", bitonal("white.png", FIF_PNG, kWhite, kBlack), kBlack, kWhite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wrapper = newPixorImageWrapper();
    Request request{16, 8};
    ASSERT_EQ(preview(*wrapper, c.file, request), Kv::eOk);
    const Bitmap bitmap = bitmapOf(*wrapper);
    ASSERT_TRUE(bitmap.valid());
    EXPECT_EQ(bitmap.header().bitCount, 32);
    EXPECT_EQ(bitmap.color(0, 0), c.inFirstColumns);
    EXPECT_EQ(bitmap.color(15, 7), c.elsewhere);
  }
}

// The layer's colour is set in every case, even where the current colour should win, so that
// taking the wrong one shows.
struct DrawingColourCase {
  const char* name;
  int currentColour;  // 256 by layer, 0 by block
  int layerColour;
  std::uint32_t foreground;
};

// A displayed bitonal image gives a bitonal preview, drawn in the drawing's
// colour on black.
TEST_F(Thumbnails, ABitonalPreviewIsDrawnInTheDrawingsColour) {
  // Colour indices 1, 3 and 5 are the standard red, green and blue. In the first case the layer is
  // green, so a red result proves the current colour was used.
  const DrawingColourCase cases[] = {
      {.name = "the current colour", .currentColour = 1, .layerColour = 3, .foreground = kRed},
      {.name = "by layer: the current layer's", .currentColour = 256, .layerColour = 3, .foreground = kGreen},
      {.name = "by block: the current layer's", .currentColour = 0, .layerColour = 5, .foreground = kBlue},
  };
  // Black then white: the PNG writer keeps the indices of a palette that
  // starts dark.
  const std::string file = bitonal("ink.png", FIF_PNG, kBlack, kWhite);
  for (const DrawingColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The drawing lasts for one pass of the loop and supplies the colour while the bitmap is made.
    // It is gone by the check after the loop, which relies on that.
    ImageDrawing drawing;
    KvCmColor current;
    current.setColorIndex(static_cast<std::uint16_t>(c.currentColour));
    drawing.database().setCecolor(current);
    {
      // The inner block ends the write access to the layer before the preview is made.
      Opened<KvDbLayerTableRecord> layer(drawing.database().clayer(), KvDb::kForWrite);
      ASSERT_EQ(layer.status(), Kv::eOk);
      KvCmColor colour;
      colour.setColorIndex(static_cast<std::uint16_t>(c.layerColour));
      layer->setColor(colour);
    }
    auto wrapper = loaded(file);
    Request request{16, 8};
    ASSERT_EQ(preview(*wrapper, "", request, 16, 8), Kv::eOk);
    // The adjustments are extreme on purpose: on a grey preview contrast 0 or fade 100 would
    // change the result completely, so an unchanged foreground shows they were ignored.
    const Bitmap bitmap = bitmapOf(*wrapper, 100, 0, 100);
    ASSERT_TRUE(bitmap.valid());
    EXPECT_EQ(bitmap.color(0, 0), c.foreground) << "index 1; the adjustments do not apply";
    EXPECT_EQ(bitmap.color(15, 7), kBlack);
  }
  // Without a working drawing there is no drawing colour: white.
  auto wrapper = loaded(file);
  Request request{16, 8};
  ASSERT_EQ(preview(*wrapper, "", request, 16, 8), Kv::eOk);
  EXPECT_EQ(bitmapOf(*wrapper).color(0, 0), kWhite);
}

// On a palette a bitonal preview takes the entries nearest the background
// and the drawing's colour; a BMP's index 0 takes the drawing's colour.
TEST_F(Thumbnails, ABitonalPreviewOnAPaletteTakesTheNearestEntries) {
  // Neither black nor pure red is in the palette, so an exact match can't succeed: black is
  // nearest 0x101010 at index 1 and red nearest 0xE00000 at index 3. White sits at index 0, so an
  // index left at zero would be noticed.
  const std::vector<std::uint32_t> colors = {kWhite, 0xFF101010, kGreen, 0xFFE00000};
  const struct {
    const char* name;
    std::string file;
    std::uint8_t inFirstColumns;
    std::uint8_t elsewhere;
  } cases[] = {
      {"a PNG", bitonal("ink.png", FIF_PNG, kBlack, kWhite), 3, 1},
      {"a BMP", bitonal("ink.bmp", FIF_BMP, kWhite, kBlack), 1, 3},
  };
  // Declared outside the loop so that the red set on it holds for both files.
  ImageDrawing drawing;
  KvCmColor red;
  red.setColorIndex(1);
  drawing.database().setCecolor(red);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto wrapper = loaded(c.file);
    Request request{.width = 16, .height = 8, .palette = &colors};
    ASSERT_EQ(preview(*wrapper, "", request, 16, 8), Kv::eOk);
    const Bitmap bitmap = bitmapOf(*wrapper);
    ASSERT_TRUE(bitmap.valid());
    EXPECT_EQ(bitmap.header().bitCount, 8);
    EXPECT_EQ(bitmap.index(0, 0), c.inFirstColumns);
    EXPECT_EQ(bitmap.index(15, 7), c.elsewhere);
  }
}

// Whatever happens, the thread's meter is the caller's again afterwards.
TEST_F(Thumbnails, TheCallersProgressMeterIsBackAfterwards) {
  RiVuvUraZerodara* services = getRiVuvUraZerodara();
  ASSERT_NE(services, nullptr);
  PixorProgressMeter callers;
  // `setCurrentMeter` returns the meter it replaces, which is kept to be put back at the end.
  PixorProgressMeter* const before = services->setCurrentMeter(&callers);
  const std::string good = plain("meter.png", 20, 10);
  // One file that works and one that is missing, so both the way out on success and the one on
  // failure are covered.
  for (const std::string& file : {good, path("missing.png")}) {
    SCOPED_TRACE(file);
    auto wrapper = newPixorImageWrapper();
    Request request{10, 10};
    // The status is ignored because only the meter matters here, whichever way the call ends.
    preview(*wrapper, file, request);
    // An EXPECT and not an ASSERT: returning early would skip the reset below and leave the
    // thread's meter pointing at a local that no longer exists.
    EXPECT_EQ(services->currentMeter(), &callers);
  }
  services->setCurrentMeter(before);
}

struct DefinitionCase {
  const char* name;
  KvDbRasterImageDef::Units units;
  KvGeVector2d resolution;
  std::uint16_t width;
  std::uint16_t height;
};

// A definition makes its preview from its file, shaped by its pixel size
// when the resolution has units.
TEST(DefinitionThumbnails, ADefinitionsPreviewKeepsThePixelShapeOfAResolutionWithUnits) {
  // The 50 × 50 image fills the box as 100 × 100 before its pixel shape counts. A resolution of 1
  // by 2 then halves the width, and 0.2 by 0.1 halves the height. Without units the same 1 by 2
  // changes nothing.
  const DefinitionCase cases[] = {
      {.name = "no units", .units = KvDbRasterImageDef::kNone, .resolution = {1, 2}, .width = 100, .height = 100},
      {.name = "millimetres",
       .units = KvDbRasterImageDef::kMillimeter,
       .resolution = {1, 2},
       .width = 50,
       .height = 100},
      {.name = "inches", .units = KvDbRasterImageDef::kInch, .resolution = {0.2, 0.1}, .width = 100, .height = 50},
  };
  for (const DefinitionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageDrawing drawing;
    const fs::path file = imgenabler_test::writePng(drawing.folder() / "square.png", 50, 50);
    const KvDbObjectId id = drawing.addDefinition(file.string());
    // Declared after the drawing, so it is destroyed first, while the database it came from still
    // exists.
    Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
    ASSERT_EQ(definition.status(), Kv::eOk);
    ASSERT_EQ(definition->setResolutionMMPerPixel(c.resolution), Kv::eOk);
    definition->setResolutionUnits(c.units);
    // The box goes in through these and the preview's size comes back in them, as with the
    // wrapper.
    std::uint16_t width = 100;
    std::uint16_t height = 100;
    ASSERT_EQ(definition->loadThumbnail(width, height), Kv::eOk);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    const std::uint8_t* info = nullptr;
    const std::uint8_t* pixels = definition->createThumbnailBitmap(info);
    ASSERT_NE(pixels, nullptr);
    ASSERT_NE(info, nullptr);
    KvPixorDibHeader header;
    std::memcpy(&header, info, sizeof header);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(definition->unloadThumbnail(), Kv::eOk);
    EXPECT_EQ(definition->unloadThumbnail(), Kv::eNoThumbnail);
    // With the preview unloaded a new bitmap is refused, the same rule the wrapper keeps.
    EXPECT_EQ(definition->createThumbnailBitmap(info), nullptr);
  }
}

TEST(DefinitionThumbnails, ADefinitionWhoseFileIsGoneMakesNoPreview) {
  ImageDrawing drawing;
  const fs::path file = imgenabler_test::writePng(drawing.folder() / "gone.png", 20, 20);
  const KvDbObjectId id = drawing.addDefinition(file.string());
  Opened<KvDbRasterImageDef> definition(id, KvDb::kForWrite);
  ASSERT_EQ(definition.status(), Kv::eOk);
  // The name is asked for while the file still exists, so the failure below comes from the removal
  // and not from a path that never resolved.
  ASSERT_FALSE(kvStringToUtf8(definition->activeFileName()).empty());
  definition->unload(false);
  fs::remove(file);
  std::uint16_t width = 10;
  std::uint16_t height = 10;
  // A file that can't be found gives `eInvalidInput`, unlike the wrapper's own answer for a
  // missing fallback path.
  EXPECT_EQ(definition->loadThumbnail(width, height), Kv::eInvalidInput);
  // The box is untouched after the failure, so the same variables serve as the request for the
  // second call.
  EXPECT_EQ(width, 10);
  EXPECT_EQ(definition->unloadThumbnail(), Kv::eNoThumbnail);

  // A file in its place that is no image is found but not accepted.
  std::ofstream(file) << "no longer an image";
  EXPECT_EQ(definition->loadThumbnail(width, height), Kv::eThumbnailFileNotUsable);
}

}  // namespace
