#include <array>

#include "imaging/pixor_exception.h"
#include "imaging/pixor_filters.h"
#include "pixel_channels.h"

namespace Pixor {
namespace {

// The source span [first, last) that new pixel `at` of `to` covers in
// `from`: never empty.
struct Span {
  std::uint32_t first;
  std::uint32_t last;
};
Span spanOf(std::uint32_t at, std::uint32_t to, std::uint32_t from) {
  const auto first = static_cast<std::uint32_t>(std::uint64_t{at} * from / to);
  const auto end = static_cast<std::uint32_t>(((std::uint64_t{at} + 1) * from + to - 1) / to);
  return {first, end > first ? end : first + 1};
}

class ScaleFilter : public RowFilter {
 public:
  ScaleFilter(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {
    if (width == 0 || height == 0) throw PIXORException("a scale filter needs a size of at least one pixel");
  }

  Rows apply(const Rows& rows) const override {
    Rows scaled(width_, height_, rows.dataModel());
    const PixelLayout& layout = rows.layout();
    for (std::uint32_t y = 0; y < height_; ++y) {
      const Span down = spanOf(y, height_, rows.height());
      for (std::uint32_t x = 0; x < width_; ++x) {
        const Span across = spanOf(x, width_, rows.width());
        if (layout.channel == PixelLayout::kIndex) {
          *scaled.pixel(x, y) = *rows.pixel((across.first + across.last - 1) / 2, (down.first + down.last - 1) / 2);
          continue;
        }
        std::array<double, 4> sums{};
        for (std::uint32_t sy = down.first; sy < down.last; ++sy) {
          for (std::uint32_t sx = across.first; sx < across.last; ++sx) {
            for (int c = 0; c < layout.channels; ++c) sums[c] += detail::readChannel(layout, rows.pixel(sx, sy), c);
          }
        }
        const double count = double(down.last - down.first) * (across.last - across.first);
        for (int c = 0; c < layout.channels; ++c) detail::writeChannel(layout, scaled.pixel(x, y), c, sums[c] / count);
      }
    }
    return scaled;
  }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace

std::unique_ptr<RowFilter> newScaleFilter(std::uint32_t width, std::uint32_t height) {
  return std::make_unique<ScaleFilter>(width, height);
}

}  // namespace Pixor
