#include "imaging/pixor_rows.h"

#include <algorithm>
#include <string>

#include "imaging/pixor_exception.h"
#include "pixel_channels.h"

namespace Pixor {
namespace {

struct LayoutEntry {
  DataModelType type;
  DataModelAttributes::PixelType pixelType;
  PixelLayout layout;
};

const LayoutEntry kLayouts[] = {
    {kBitonalModel, DataModelAttributes::k1Bit, {PixelLayout::kIndex, 1, 1}},
    {kPaletteModel, DataModelAttributes::k8Bit, {PixelLayout::kIndex, 1, 1}},
    {kGrayModel, DataModelAttributes::k8Bit, {PixelLayout::kByte, 1, 1}},
    {kGrayModel, DataModelAttributes::k16Bit, {PixelLayout::kWord, 1, 2}},
    {kRgbModel, DataModelAttributes::k32Bit, {PixelLayout::kByte, 4, 4}},
    {kRgbaModel, DataModelAttributes::k32Bit, {PixelLayout::kByte, 4, 4}},
    {kRgb16Model, DataModelAttributes::k64Bit, {PixelLayout::kWord, 4, 8}},
    {kRgba16Model, DataModelAttributes::k64Bit, {PixelLayout::kWord, 4, 8}},
    {kFloatModel, DataModelAttributes::k32Bit, {PixelLayout::kFloat, 1, 4}},
    {kFloatModel, DataModelAttributes::k64Bit, {PixelLayout::kDouble, 1, 8}},
    {kFloatModel, DataModelAttributes::k128Bit, {PixelLayout::kFloat, 4, 16}},
};

// A fraction from 0 to 1 as a byte; what is not a number counts as 0.
std::uint8_t clampedByte(double value) {
  if (!(value > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(value, 1.0) * 255.0 + 0.5);
}

// One channel of the pixel cut to 8 bits: the top byte of a word,
// fractions from 0 to 1 for floating point.
std::uint8_t channelByte(const PixelLayout& layout, const std::uint8_t* pixel, int channel) {
  const double value = detail::readChannel(layout, pixel, channel);
  switch (layout.channel) {
    case PixelLayout::kWord:
      return static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
    case PixelLayout::kFloat:
    case PixelLayout::kDouble:
      return clampedByte(value);
    default:
      return static_cast<std::uint8_t>(value);
  }
}

// The pixel as 0xAARRGGBB.
std::uint32_t argbOf(const Rows& rows, const std::uint8_t* pixel) {
  const PixelLayout& layout = rows.layout();
  const std::vector<std::uint32_t>& colors = rows.dataModel().colors();
  if (layout.channel == PixelLayout::kIndex || (layout.channel == PixelLayout::kByte && layout.channels == 1)) {
    if (pixel[0] < colors.size()) return colors[pixel[0]];
    if (layout.channel == PixelLayout::kIndex) return 0xFF000000;  // an entry the palette lacks
  }
  if (layout.channels == 1) {
    const std::uint32_t level = channelByte(layout, pixel, 0);
    return 0xFF000000 | level << 16 | level << 8 | level;
  }
  const std::uint32_t alpha = rows.dataModel().type() == kRgbModel || rows.dataModel().type() == kRgb16Model
                                  ? 0xFF
                                  : channelByte(layout, pixel, 3);
  return alpha << 24 | std::uint32_t{channelByte(layout, pixel, 0)} << 16 |
         std::uint32_t{channelByte(layout, pixel, 1)} << 8 | channelByte(layout, pixel, 2);
}

}  // namespace

PixelLayout layoutOf(const DataModel& model) {
  for (const LayoutEntry& entry : kLayouts) {
    if (entry.type == model.type() && entry.pixelType == model.pixelType()) return entry.layout;
  }
  throw PIXORException("the toolkit holds no pixels of data model " + std::to_string(model.type()) + " at pixel type " +
                       std::to_string(model.pixelType()));
}

Rows::Rows(std::uint32_t width, std::uint32_t height, DataModel model)
    : width_(width), height_(height), model_(std::move(model)), layout_(layoutOf(model_)) {
  if (width == 0 || height == 0) throw PIXORException("an image needs at least one pixel");
  if (overPixelCap(width, height)) throw PIXORException("image is larger than the toolkit's pixel cap");
  stride_ = std::size_t{width} * layout_.bytesPerPixel;
  bytes_.assign(stride_ * height, 0);
}

void Rows::setColors(std::vector<std::uint32_t> colors) {
  model_ = DataModel(model_.type(), model_.pixelType(), std::move(colors));
}

Rows Rows::promotedTo(const DataModel& model) const {
  Rows promoted(width_, height_, model);
  const PixelLayout& target = promoted.layout();
  if (target.channel == PixelLayout::kIndex) {
    if (layout_.channel != PixelLayout::kIndex && !(model_.type() == kGrayModel && layout_.bytesPerPixel == 1)) {
      throw PIXORException("only indexed pixels can be promoted to a palette");
    }
    for (std::uint32_t y = 0; y < height_; ++y) {
      for (std::uint32_t x = 0; x < width_; ++x) {
        const std::uint8_t index = *pixel(x, y);
        if (index >= model.colors().size()) throw PIXORException("the palette has no entry for a pixel's index");
        *promoted.pixel(x, y) = index;
      }
    }
    return promoted;
  }
  if (model.type() != kRgbModel && model.type() != kRgbaModel) {
    throw PIXORException("pixels can be promoted only to RGB, RGBA or a palette");
  }
  const bool opaque = model.type() == kRgbModel;
  for (std::uint32_t y = 0; y < height_; ++y) {
    for (std::uint32_t x = 0; x < width_; ++x) {
      const std::uint32_t color = argbOf(*this, pixel(x, y));
      std::uint8_t* out = promoted.pixel(x, y);
      out[0] = static_cast<std::uint8_t>(color >> 16);
      out[1] = static_cast<std::uint8_t>(color >> 8);
      out[2] = static_cast<std::uint8_t>(color);
      out[3] = opaque ? 0xFF : static_cast<std::uint8_t>(color >> 24);
    }
  }
  return promoted;
}

}  // namespace Pixor
