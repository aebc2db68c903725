// Filters over rows: each reads one block of rows and makes a new one,
// leaving its input untouched. A filter refuses (PIXORException) rows of a
// data model it has no meaning for, rather than guessing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/pixor_rows.h"

namespace Pixor {

class RowFilter {
 public:
  virtual ~RowFilter() = default;
  virtual Rows apply(const Rows& rows) const = 0;
};

// Scales to width × height: each new pixel averages the source pixels its
// area covers (at least the one under its centre when enlarging); indexed
// pixels take the index under the area's centre, as indices do not mix.
std::unique_ptr<RowFilter> newScaleFilter(std::uint32_t width, std::uint32_t height);

}  // namespace Pixor

namespace InternalFilters {

// Swaps a bitonal image's two indices, so its pixels mean the other colour.
class Invert : public Pixor::RowFilter {
 public:
  Pixor::Rows apply(const Pixor::Rows& rows) const override;
};

}  // namespace InternalFilters

namespace PixorFilters {

// Makes the pixels of the given colours (0x00RRGGBB) fully transparent.
// 8-bit RGB or RGBA rows come out RGBA; 16-bit ones RGBA16, compared on
// each channel's top 8 bits. Other pixels keep their alpha (255 for RGB).
class RgbaTransparency : public Pixor::RowFilter {
 public:
  explicit RgbaTransparency(std::vector<std::uint32_t> colors) : colors_(std::move(colors)) {}
  Pixor::Rows apply(const Pixor::Rows& rows) const override;

 private:
  std::vector<std::uint32_t> colors_;
};

// A fixed palette of at most 256 colours (0xAARRGGBB) and the way to the
// nearest of them. As a filter it maps RGB or RGBA rows to palette rows.
class InverseColormap : public Pixor::RowFilter {
 public:
  // Throws when there are no colours or more than 256.
  explicit InverseColormap(std::vector<std::uint32_t> colors);
  const std::vector<std::uint32_t>& colors() const { return colors_; }
  // The entry nearest the colour in red, green and blue (squared
  // distance; the lowest index wins a tie).
  std::uint8_t nearest(std::uint32_t color) const;
  Pixor::Rows apply(const Pixor::Rows& rows) const override;

 private:
  std::vector<std::uint32_t> colors_;
};

// Maps each 8-bit index through a table into a palette of the given
// colours. An index past the table, or a table entry past the palette,
// is refused.
class LUT8 : public Pixor::RowFilter {
 public:
  LUT8(std::vector<std::uint8_t> table, std::vector<std::uint32_t> palette);
  Pixor::Rows apply(const Pixor::Rows& rows) const override;

 private:
  std::vector<std::uint8_t> table_;
  std::vector<std::uint32_t> palette_;
};

// Reduces RGB or RGBA rows to the colour map's palette by error diffusion
// (Floyd and Steinberg's weights, left to right on every row), so that
// areas of a colour between entries keep their average colour.
class DiffuseRgbToPalette : public Pixor::RowFilter {
 public:
  explicit DiffuseRgbToPalette(const InverseColormap& colormap) : colormap_(colormap) {}
  Pixor::Rows apply(const Pixor::Rows& rows) const override;

 private:
  InverseColormap colormap_;
};

}  // namespace PixorFilters
