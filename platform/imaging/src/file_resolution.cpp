#include "file_resolution.h"

#include <FreeImage.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "imaging/pixor_descriptor.h"

namespace Pixor::detail {
namespace {

// Headers that state a resolution sit near the start of the file; a BMP's
// info header within its first 54 bytes.
constexpr std::size_t kHeaderBytes = 1 << 20;
constexpr std::size_t kBmpHeaderBytes = 54;

std::vector<std::uint8_t> headOf(const std::string& path, std::size_t limit = kHeaderBytes) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes(limit);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

std::uint32_t bigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
std::uint16_t bigEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t littleEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// PNG's pHYs chunk: pixels per metre, or a bare aspect ratio.
HeaderFacts pngFacts(const std::vector<std::uint8_t>& bytes) {
  HeaderFacts facts;
  std::size_t at = 8;
  while (at + 8 <= bytes.size()) {
    const std::uint32_t length = bigEndian32(&bytes[at]);
    if (length > bytes.size() - at - 8) break;
    if (std::memcmp(&bytes[at + 4], "pHYs", 4) == 0 && length >= 9) {
      const std::uint8_t* data = &bytes[at + 8];
      const double x = bigEndian32(data);
      const double y = bigEndian32(data + 4);
      facts.unit = data[8] == 1 ? 1 : 0;
      facts.x = facts.unit == 1 ? x / 100.0 : x;
      facts.y = facts.unit == 1 ? y / 100.0 : y;
      return facts;
    }
    if (std::memcmp(&bytes[at + 4], "IDAT", 4) == 0) break;
    at += 12 + length;
  }
  return facts;
}

// JPEG's JFIF segment: dots per inch or per centimetre, or an aspect.
HeaderFacts jpegFacts(const std::vector<std::uint8_t>& bytes) {
  HeaderFacts facts;
  std::size_t at = 2;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const std::uint8_t marker = bytes[at + 1];
    const std::uint16_t length = bigEndian16(&bytes[at + 2]);
    if (length < 2 || at + 2 + length > bytes.size()) break;
    if (marker == 0xE0 && length >= 16 && std::memcmp(&bytes[at + 4], "JFIF", 5) == 0) {
      const std::uint8_t units = bytes[at + 11];
      const double x = bigEndian16(&bytes[at + 12]);
      const double y = bigEndian16(&bytes[at + 14]);
      facts.unit = units == 1 ? 2 : units == 2 ? 1 : 0;
      facts.x = x;
      facts.y = y;
      return facts;
    }
    if (marker == 0xDA) break;  // the image data starts
    at += 2 + length;
  }
  return facts;
}

// BMP's info header: pixels per metre; 0 states none.
HeaderFacts bmpFacts(const std::vector<std::uint8_t>& bytes) {
  HeaderFacts facts;
  if (bytes.size() < 46 || littleEndian32(&bytes[14]) < 40) return facts;
  const double x = littleEndian32(&bytes[38]);
  const double y = littleEndian32(&bytes[42]);
  if (x <= 0 || y <= 0) return facts;
  facts.unit = 1;
  facts.x = x / 100.0;
  facts.y = y / 100.0;
  return facts;
}

// A page that is a reduced copy or a mask says so in its subfile type; a
// page of several, or a page that says nothing, is an image of its own.
int tiffFrameKind(TIFF* tiff) {
  std::uint32_t subfileType = 0;
  if (TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &subfileType) != 1) return kImageFrame;
  if ((subfileType & FILETYPE_MASK) != 0) return kMaskFrame;
  if ((subfileType & FILETYPE_REDUCEDIMAGE) != 0) return kReducedFrame;
  return kImageFrame;
}

// The pages of a TIFF that are ever looked at.
constexpr int kMostTiffFrames = 1024;

HeaderFacts tiffFacts(const std::string& path, int frame) {
  HeaderFacts facts;
  struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
  };
  const std::unique_ptr<TIFF, Closer> tiff(TIFFOpen(path.c_str(), "r"));
  if (!tiff) return facts;
  // Pages are counted up to a bound: a file may chain directories without
  // end, and each one counted is a read.
  int frames = 1;
  while (frames < kMostTiffFrames && TIFFReadDirectory(tiff.get()) == 1) ++frames;
  facts.frames = frames;
  if (frame < 0 || frame >= facts.frames || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(frame)) != 1) {
    facts.frameFound = false;
    return facts;
  }
  facts.frameKind = tiffFrameKind(tiff.get());
  std::uint16_t samples = 0;
  std::uint16_t bits = 1;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  facts.samplesUnstated = TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples) != 1 && bits > 1;
  float x = 0;
  float y = 0;
  std::uint16_t unit = RESUNIT_INCH;
  if (TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &x) == 1 && TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &y) == 1 &&
      x > 0 && y > 0) {
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    facts.unit = unit == RESUNIT_CENTIMETER ? 1 : unit == RESUNIT_INCH ? 2 : 0;
    facts.x = x;
    facts.y = y;
  }
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetField(tiff.get(), TIFFTAG_ORIENTATION, &orientation) == 1 && orientation >= 1 && orientation <= 8) {
    facts.orientation = orientation - 1;
  }
  return facts;
}

}  // namespace

HeaderFacts readHeaderFacts(const std::string& path, int backendFormat, int frame) {
  switch (backendFormat) {
    case FIF_PNG: return pngFacts(headOf(path));
    case FIF_JPEG: return jpegFacts(headOf(path));
    case FIF_BMP: return bmpFacts(headOf(path, kBmpHeaderBytes));
    case FIF_TIFF: return tiffFacts(path, frame);
    default: return {};
  }
}

}  // namespace Pixor::detail
