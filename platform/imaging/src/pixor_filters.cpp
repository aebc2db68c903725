#include "imaging/pixor_filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/pixor_exception.h"

namespace {

using Pixor::DataModel;
using Pixor::DataModelAttributes;
using Pixor::PIXORException;
using Pixor::Rows;

bool isRgb8(const Rows& rows) {
  const auto type = rows.dataModel().type();
  return (type == Pixor::kRgbModel || type == Pixor::kRgbaModel) &&
         rows.dataModel().pixelType() == DataModelAttributes::k32Bit;
}

void requireRgb8(const Rows& rows, const char* filter) {
  if (!isRgb8(rows)) throw PIXORException(std::string(filter) + " reads only 8-bit RGB or RGBA rows");
}

int red(std::uint32_t color) { return static_cast<int>(color >> 16 & 0xFF); }
int green(std::uint32_t color) { return static_cast<int>(color >> 8 & 0xFF); }
int blue(std::uint32_t color) { return static_cast<int>(color & 0xFF); }

DataModel paletteOf(std::vector<std::uint32_t> colors) {
  return DataModel(Pixor::kPaletteModel, DataModelAttributes::k8Bit, std::move(colors));
}

}  // namespace

namespace InternalFilters {

Rows Invert::apply(const Rows& rows) const {
  if (!rows.dataModel().isBitonal()) throw PIXORException("only bitonal rows are inverted");
  Rows inverted = rows;
  for (std::uint32_t y = 0; y < rows.height(); ++y) {
    for (std::uint32_t x = 0; x < rows.width(); ++x) *inverted.pixel(x, y) = *rows.pixel(x, y) == 0 ? 1 : 0;
  }
  return inverted;
}

}  // namespace InternalFilters

namespace PixorFilters {

Rows RgbaTransparency::apply(const Rows& rows) const {
  const bool wide = rows.dataModel().type() == Pixor::kRgb16Model || rows.dataModel().type() == Pixor::kRgba16Model;
  if (!wide && !isRgb8(rows)) throw PIXORException("transparency by colour reads only RGB or RGBA rows");
  const bool hasAlpha = rows.dataModel().type() == Pixor::kRgbaModel || rows.dataModel().type() == Pixor::kRgba16Model;
  Rows out = hasAlpha ? rows
                      : Rows(rows.width(), rows.height(),
                             wide ? DataModel(Pixor::kRgba16Model, DataModelAttributes::k64Bit)
                                  : DataModel(Pixor::kRgbaModel, DataModelAttributes::k32Bit));
  // RGB pixels already carry an opaque alpha, so they copy over as RGBA.
  if (!hasAlpha) {
    for (std::uint32_t y = 0; y < rows.height(); ++y) std::memcpy(out.row(y), rows.row(y), rows.stride());
  }
  for (std::uint32_t y = 0; y < rows.height(); ++y) {
    for (std::uint32_t x = 0; x < rows.width(); ++x) {
      std::uint8_t* pixel = out.pixel(x, y);
      std::uint32_t color = 0;
      if (wide) {
        std::array<std::uint16_t, 4> words;
        std::memcpy(words.data(), pixel, sizeof words);
        color = std::uint32_t(words[0] >> 8) << 16 | std::uint32_t(words[1] >> 8) << 8 | std::uint32_t(words[2] >> 8);
      } else {
        color = std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
      }
      const bool clear =
          std::any_of(colors_.begin(), colors_.end(), [color](std::uint32_t c) { return (c & 0xFFFFFF) == color; });
      if (!clear) continue;
      if (wide) {
        std::memset(pixel + 6, 0, 2);
      } else {
        pixel[3] = 0;
      }
    }
  }
  return out;
}

InverseColormap::InverseColormap(std::vector<std::uint32_t> colors) : colors_(std::move(colors)) {
  if (colors_.empty() || colors_.size() > 256) throw PIXORException("a colour map holds 1 to 256 colours");
}

std::uint8_t InverseColormap::nearest(std::uint32_t color) const {
  std::size_t best = 0;
  long bestDistance = -1;
  for (std::size_t i = 0; i < colors_.size(); ++i) {
    const long dr = red(colors_[i]) - red(color);
    const long dg = green(colors_[i]) - green(color);
    const long db = blue(colors_[i]) - blue(color);
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return static_cast<std::uint8_t>(best);
}

Rows InverseColormap::apply(const Rows& rows) const {
  requireRgb8(rows, "a colour map");
  Rows mapped(rows.width(), rows.height(), paletteOf(colors_));
  for (std::uint32_t y = 0; y < rows.height(); ++y) {
    for (std::uint32_t x = 0; x < rows.width(); ++x) {
      const std::uint8_t* in = rows.pixel(x, y);
      *mapped.pixel(x, y) = nearest(std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2]);
    }
  }
  return mapped;
}

LUT8::LUT8(std::vector<std::uint8_t> table, std::vector<std::uint32_t> palette)
    : table_(std::move(table)), palette_(std::move(palette)) {
  if (table_.empty() || table_.size() > 256) throw PIXORException("a lookup table holds 1 to 256 entries");
  if (std::any_of(table_.begin(), table_.end(), [this](std::uint8_t entry) { return entry >= palette_.size(); })) {
    throw PIXORException("a lookup table names an entry its palette lacks");
  }
}

Rows LUT8::apply(const Rows& rows) const {
  if (rows.layout().bytesPerPixel != 1 || rows.layout().channels != 1) {
    throw PIXORException("a lookup table reads only 8-bit indexed or grey rows");
  }
  Rows mapped(rows.width(), rows.height(), paletteOf(palette_));
  for (std::uint32_t y = 0; y < rows.height(); ++y) {
    for (std::uint32_t x = 0; x < rows.width(); ++x) {
      const std::uint8_t value = *rows.pixel(x, y);
      if (value >= table_.size()) throw PIXORException("a pixel's value is past the lookup table");
      *mapped.pixel(x, y) = table_[value];
    }
  }
  return mapped;
}

Rows DiffuseRgbToPalette::apply(const Rows& rows) const {
  requireRgb8(rows, "error diffusion");
  Rows mapped(rows.width(), rows.height(), paletteOf(colormap_.colors()));
  const std::size_t width = rows.width();
  // Errors carried to this row and the next, per channel, with a pixel of
  // margin on both sides so the edges need no special case.
  std::vector<std::array<double, 3>> current(width + 2, {0, 0, 0});
  std::vector<std::array<double, 3>> next(width + 2, {0, 0, 0});
  for (std::uint32_t y = 0; y < rows.height(); ++y) {
    for (std::uint32_t x = 0; x < rows.width(); ++x) {
      const std::uint8_t* in = rows.pixel(x, y);
      std::array<double, 3> wanted;
      std::uint32_t color = 0;
      for (int c = 0; c < 3; ++c) {
        wanted[c] = std::clamp(in[c] + current[x + 1][c], 0.0, 255.0);
        color = color << 8 | static_cast<std::uint32_t>(std::lround(wanted[c]));
      }
      const std::uint8_t index = colormap_.nearest(color);
      *mapped.pixel(x, y) = index;
      const std::uint32_t chosen = colormap_.colors()[index];
      const int got[3] = {red(chosen), green(chosen), blue(chosen)};
      for (int c = 0; c < 3; ++c) {
        const double error = wanted[c] - got[c];
        current[x + 2][c] += error * 7 / 16;
        next[x][c] += error * 3 / 16;
        next[x + 1][c] += error * 5 / 16;
        next[x + 2][c] += error * 1 / 16;
      }
    }
    current.swap(next);
    std::fill(next.begin(), next.end(), std::array<double, 3>{0, 0, 0});
  }
  return mapped;
}

}  // namespace PixorFilters
