// A folder of image files per test, written by FreeImage (and by libtiff
// for files of several pages), for the imaging layer's tests.
#pragma once

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"

namespace imaging_test {

// A 12 x 5 grey TIFF: its resolution (none when 0), orientation tag and
// whether its levels are floats.
struct TiffFile {
  std::uint16_t unit = RESUNIT_NONE;
  float xResolution = 0;
  float yResolution = 0;
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  bool floating = false;
};

// One page of a TIFF of several: its size, what it says it is (TIFF
// subfile type bits; none written when 0) and the grey level that fills it.
// `withoutPixels` writes the header and one byte, for sizes no test could
// fill. A grey page of `bitsPerSample` bits; `statesSamples` false leaves
// its samples per pixel to the format's default.
struct TiffPage {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t subfileType = 0;
  std::uint8_t level = 0;
  bool withoutPixels = false;
  std::uint16_t bitsPerSample = 8;
  bool statesSamples = true;
};

class ImageFileTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeImage_Initialise(FALSE); }

  std::string path(const std::string& name) const { return (folder_.path() / name).string(); }

  // Writes a bitmap FreeImage made, then frees it.
  std::string save(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::string& name, int flags = 0) {
    const std::string file = path(name);
    EXPECT_TRUE(FreeImage_Save(format, bitmap, file.c_str(), flags));
    FreeImage_Unload(bitmap);
    return file;
  }

  // Grey pages, one strip each, in the order given.
  std::string tiffPages(const std::string& name, const std::vector<TiffPage>& pages) {
    const std::string file = path(name);
    TIFF* out = TIFFOpen(file.c_str(), "w");
    EXPECT_NE(out, nullptr) << file;
    if (out == nullptr) return file;
    for (const TiffPage& page : pages) {
      TIFFSetField(out, TIFFTAG_IMAGEWIDTH, page.width);
      TIFFSetField(out, TIFFTAG_IMAGELENGTH, page.height);
      if (page.statesSamples) TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, page.bitsPerSample);
      TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, page.height);
      if (page.subfileType != 0) TIFFSetField(out, TIFFTAG_SUBFILETYPE, page.subfileType);
      if (page.withoutPixels) {
        // One byte stands for the strip, so the page still says where its
        // pixels would be.
        std::uint8_t byte = page.level;
        EXPECT_EQ(TIFFWriteRawStrip(out, 0, &byte, 1), 1);
      } else {
        const std::vector<std::uint8_t> row((page.width * page.bitsPerSample + 7) / 8, page.level);
        for (std::uint32_t y = 0; y < page.height; ++y) {
          EXPECT_EQ(TIFFWriteScanline(out, const_cast<std::uint8_t*>(row.data()), y, 0), 1);
        }
      }
      EXPECT_EQ(TIFFWriteDirectory(out), 1);
    }
    TIFFClose(out);
    return file;
  }

  // Pixel (x, y) holds level y * 12 + x (as floats, that over 100).
  std::string greyTiff(const std::string& name, const TiffFile& spec) {
    const std::string file = path(name);
    TIFF* out = TIFFOpen(file.c_str(), "w");
    EXPECT_NE(out, nullptr) << file;
    if (out == nullptr) return file;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 12);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, 5);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, spec.floating ? 32 : 8);
    TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, spec.floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_ORIENTATION, spec.orientation);
    if (spec.xResolution > 0) {
      TIFFSetField(out, TIFFTAG_XRESOLUTION, spec.xResolution);
      TIFFSetField(out, TIFFTAG_YRESOLUTION, spec.yResolution);
      TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, spec.unit);
    }
    for (std::uint32_t y = 0; y < 5; ++y) {
      std::vector<std::uint8_t> bytes;
      std::vector<float> floats;
      for (std::uint32_t x = 0; x < 12; ++x) {
        bytes.push_back(static_cast<std::uint8_t>(y * 12 + x));
        floats.push_back(static_cast<float>(y * 12 + x) / 100.0f);
      }
      TIFFWriteScanline(out, spec.floating ? static_cast<void*>(floats.data()) : bytes.data(), y, 0);
    }
    TIFFClose(out);
    return file;
  }

  testkit::TempDir folder_;
};

}  // namespace imaging_test
