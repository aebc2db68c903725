#include "imaging/kv_pixor_dib_image.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "imaging/pixor_exception.h"

namespace {

using Pixor::Rows;

// Palette entries in the bitmap's order; an 8-bit grey block without one
// gets the grey ramp its levels mean.
std::vector<std::uint32_t> paletteOf(const Rows& rows) {
  const std::vector<std::uint32_t>& colors = rows.dataModel().colors();
  // An 8-bit index reaches no further than entry 255.
  if (!colors.empty()) return {colors.begin(), colors.begin() + std::min<std::size_t>(colors.size(), 256)};
  std::vector<std::uint32_t> ramp;
  for (std::uint32_t level = 0; level < 256; ++level) ramp.push_back(0xFF000000 | level << 16 | level << 8 | level);
  return ramp;
}

int bitsOf(const Rows& rows) {
  if (rows.dataModel().isBitonal()) return 1;
  if (rows.layout().bytesPerPixel == 1) return 8;
  return 32;
}

}  // namespace

KvPixorDibImage::KvPixorDibImage(const Rows& rows) {
  if (rows.width() > std::numeric_limits<std::int32_t>::max() / 32 ||
      rows.height() > std::numeric_limits<std::int32_t>::max()) {
    throw Pixor::PIXORException("rows too large for a device-independent bitmap");
  }
  const int bits = bitsOf(rows);
  // Only rows that must be widened are copied.
  std::optional<Rows> promoted;
  if (bits == 32 && rows.dataModel().type() != Pixor::kRgbaModel) {
    promoted.emplace(rows.promotedTo(Pixor::DataModel(Pixor::kRgbaModel, Pixor::DataModelAttributes::k32Bit)));
  }
  const Rows& wide = promoted ? *promoted : rows;
  const std::vector<std::uint32_t> palette = bits == 32 ? std::vector<std::uint32_t>{} : paletteOf(rows);
  stride_ = (std::size_t{rows.width()} * bits + 31) / 32 * 4;
  header_.width = static_cast<std::int32_t>(rows.width());
  header_.height = static_cast<std::int32_t>(rows.height());
  header_.bitCount = static_cast<std::uint16_t>(bits);
  header_.imageSize = static_cast<std::uint32_t>(stride_ * rows.height());
  header_.colorsUsed = static_cast<std::uint32_t>(palette.size());

  info_.resize(sizeof header_ + 4 * palette.size());
  std::memcpy(info_.data(), &header_, sizeof header_);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    std::uint8_t* entry = info_.data() + sizeof header_ + 4 * i;
    entry[0] = static_cast<std::uint8_t>(palette[i]);
    entry[1] = static_cast<std::uint8_t>(palette[i] >> 8);
    entry[2] = static_cast<std::uint8_t>(palette[i] >> 16);
    entry[3] = 0;
  }

  pixels_.assign(stride_ * rows.height(), 0);
  for (std::uint32_t y = 0; y < rows.height(); ++y) {
    std::uint8_t* line = pixels_.data() + std::size_t{rows.height() - 1 - y} * stride_;
    for (std::uint32_t x = 0; x < rows.width(); ++x) {
      const std::uint8_t* in = wide.pixel(x, y);
      if (bits == 1) {
        if (*in != 0) line[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
      } else if (bits == 8) {
        line[x] = *in;
      } else {
        std::uint8_t* out = line + 4 * std::size_t{x};
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
      }
    }
  }
}
