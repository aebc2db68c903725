// Scan lines: what a graphics system that renders raster images itself
// asks of an image (rows of pixels for one rectangle of the device, at one
// resolution ratio, possibly clipped by device polygons) and the answer.
#pragma once

#include <cstdint>

#include "cadhost/kv_db_object.h"
#include "geometry/kv_ge.h"

struct KvGiRequestScanLines {
  // The pixel rectangle asked for, in the image's pixel grid.
  std::int32_t pixelMinX = 0;
  std::int32_t pixelMinY = 0;
  std::int32_t pixelMaxX = 0;
  std::int32_t pixelMaxY = 0;
  // The device rectangle it covers.
  KvGePoint2d lowerLeft;
  KvGePoint2d upperRight;
  // Image pixels per device pixel.
  double ratio = 1.0;
  KvGeMatrix2d pixelToDevice;
  // 0 to 7: how rows run on the device (4 and up swap the axes).
  std::int32_t orientation = 0;
  // Device clip polygons: their (x, y) pairs one after another, the number
  // of polygons and the number of points of each.
  const std::int32_t* clipPoints = nullptr;
  std::int32_t clipPolygonCount = 0;
  const std::int32_t* clipPointCounts = nullptr;
  std::int32_t scalingMode = 0;
  std::int32_t filter = 0;
  // 0: answer at once whatever it costs; the sign bit asks for transparency.
  std::int16_t display = 0;
  // Bits per pixel of the rows the system draws.
  std::int16_t colorDepth = 32;
  // How the system lightens the rows of a highlighted picture: the level it
  // lightens towards and how much of it it mixes in (0 leaves the rows).
  std::int16_t highlightLevel = 0;
  std::int8_t highlightMix = 0;
  // A palette of 256 colours (3 bytes each) and a buffer of width x height
  // bytes the system offers, when it has them.
  const std::uint8_t* palette = nullptr;
  const std::uint8_t* buffer = nullptr;
  std::uint32_t bufferWidth = 0;
  std::uint32_t bufferHeight = 0;
};

struct KvGiSentScanLines {
  // The rows, or null for an answer that has none.
  std::uint8_t* pixels = nullptr;
  KvDbObjectId image;
  std::int16_t firstFlag = 0;
  std::int16_t secondFlag = 0;
  std::int32_t rowBytes = 0;
  // 0 for rows given, 1 for a failed answer.
  std::int32_t status = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
