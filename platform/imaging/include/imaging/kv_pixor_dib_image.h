// Rows as a device-independent bitmap for the host's dialogs: a 40-byte
// little-endian info header, a palette of blue-green-red-zero entries and
// the rows bottom-up, each padded to a multiple of 4 bytes. Bitonal rows
// become 1 bit a pixel, palette and 8-bit grey rows 8 bits, everything
// else 32 bits (blue, green, red, alpha).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/pixor_rows.h"

struct KvPixorDibHeader {
  std::uint32_t size = 40;
  std::int32_t width = 0;
  std::int32_t height = 0;  // positive: the first row stored is the bottom one
  std::uint16_t planes = 1;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;  // none
  std::uint32_t imageSize = 0;
  std::int32_t xPixelsPerMetre = 0;
  std::int32_t yPixelsPerMetre = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t colorsImportant = 0;
};
static_assert(sizeof(KvPixorDibHeader) == 40, "the info header is 40 bytes with no padding");

class KvPixorDibImage {
 public:
  // Throws Pixor::PIXORException for rows too wide for a signed 32-bit size.
  explicit KvPixorDibImage(const Pixor::Rows& rows);

  const KvPixorDibHeader& header() const { return header_; }
  // The header followed by the palette, as one block, the form the host's
  // dialogs take.
  const std::uint8_t* info() const { return info_.data(); }
  std::size_t infoSize() const { return info_.size(); }
  std::size_t stride() const { return stride_; }
  const std::uint8_t* pixels() const { return pixels_.data(); }
  std::uint8_t* pixels() { return pixels_.data(); }

 private:
  KvPixorDibHeader header_;
  std::vector<std::uint8_t> info_;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> pixels_;
};
