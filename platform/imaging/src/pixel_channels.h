// One channel of a pixel in its layout, read or written as a number, so
// code that works on any data model reads the bytes in one way.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "imaging/pixor_rows.h"

namespace Pixor::detail {

inline double readChannel(const PixelLayout& layout, const std::uint8_t* pixel, int channel) {
  switch (layout.channel) {
    case PixelLayout::kIndex:
    case PixelLayout::kByte:
      return pixel[channel];
    case PixelLayout::kWord: {
      std::uint16_t word;
      std::memcpy(&word, pixel + 2 * channel, 2);
      return word;
    }
    case PixelLayout::kFloat: {
      float value;
      std::memcpy(&value, pixel + 4 * channel, 4);
      return value;
    }
    case PixelLayout::kDouble: {
      double value;
      std::memcpy(&value, pixel + 8 * channel, 8);
      return value;
    }
  }
  return 0.0;
}

// Integer channels take the value rounded; the caller keeps it in range.
inline void writeChannel(const PixelLayout& layout, std::uint8_t* pixel, int channel, double value) {
  switch (layout.channel) {
    case PixelLayout::kIndex:
    case PixelLayout::kByte:
      pixel[channel] = static_cast<std::uint8_t>(std::lround(value));
      return;
    case PixelLayout::kWord: {
      const auto word = static_cast<std::uint16_t>(std::lround(value));
      std::memcpy(pixel + 2 * channel, &word, 2);
      return;
    }
    case PixelLayout::kFloat: {
      const auto single = static_cast<float>(value);
      std::memcpy(pixel + 4 * channel, &single, 4);
      return;
    }
    case PixelLayout::kDouble:
      std::memcpy(pixel + 8 * channel, &value, 8);
      return;
  }
}

}  // namespace Pixor::detail
