// A block of decoded pixels in one data model: what images hand out, what
// filters read and make, and what is pasted back into an image. Rows run
// top to bottom, each `stride()` bytes long, pixels packed without gaps.
//
// One pixel's bytes by data model (native byte order for wider channels):
//   bitonal, palette, 8-bit grey   one byte: the index or level (a bitonal
//                                  pixel keeps a whole byte, 0 or 1)
//   16-bit grey                    one 16-bit level
//   RGB, RGBA (32 bits)            red, green, blue, alpha (255 for RGB)
//   RGB16, RGBA16 (64 bits)        four 16-bit channels in the same order
//   float 32 / 64 / 128 bits       one float / one double / four floats
// Blocks beyond the toolkit's pixel cap are never allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/pixor_descriptor.h"

namespace Pixor {

// How a data model's pixels are laid out in memory.
struct PixelLayout {
  enum Channel { kIndex, kByte, kWord, kFloat, kDouble };
  Channel channel;
  int channels;
  std::size_t bytesPerPixel;
};

// Throws PIXORException for a model whose pixels the toolkit cannot hold.
PixelLayout layoutOf(const DataModel& model);

class Rows {
 public:
  // A zero-filled block; throws PIXORException when it is empty, beyond
  // the pixel cap or of a model without a layout.
  Rows(std::uint32_t width, std::uint32_t height, DataModel model);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  const DataModel& dataModel() const { return model_; }
  const PixelLayout& layout() const { return layout_; }
  std::size_t stride() const { return stride_; }
  bool isValid() const { return width_ > 0 && height_ > 0; }

  std::uint8_t* row(std::uint32_t y) { return bytes_.data() + y * stride_; }
  const std::uint8_t* row(std::uint32_t y) const { return bytes_.data() + y * stride_; }
  std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) { return row(y) + x * layout_.bytesPerPixel; }
  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const { return row(y) + x * layout_.bytesPerPixel; }

  // Replaces the palette (or a bitonal block's two colours), e.g. to give
  // its entries their alphas; the pixels are unchanged.
  void setColors(std::vector<std::uint32_t> colors);

  // The same pixels as seen in the model: indexed and grey pixels through
  // their palette or level, wider channels cut to their top 8 bits, floats
  // clamped from 0..1. Supported targets are RGB and RGBA (32 bits) and,
  // from a bitonal or indexed block, any palette model of at least as many
  // colours; any other pair throws PIXORException.
  Rows promotedTo(const DataModel& model) const;

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  DataModel model_;
  PixelLayout layout_;
  std::size_t stride_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace Pixor
