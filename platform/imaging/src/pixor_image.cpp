#include "imaging/pixor_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "freeimage_runtime.h"
#include "imaging/pixor_exception.h"
#include "imaging/pixor_filters.h"

namespace Pixor {
namespace {

using detail::Bitmap;

void requireLayout(const Rows& rows, PixelLayout::Channel channel, int channels, const std::string& file) {
  const PixelLayout& layout = rows.layout();
  const bool indexLike = channel == PixelLayout::kIndex && layout.channel == PixelLayout::kByte && layout.channels == 1;
  if ((layout.channel != channel && !indexLike) || layout.channels != channels) {
    throw PIXORException("image file " + file + " decodes to other pixels than it was described with");
  }
}

template <typename Sample>
Sample sampleAt(const BYTE* line, unsigned x, unsigned index, unsigned perPixel) {
  Sample value;
  std::memcpy(&value, line + (std::size_t{x} * perPixel + index) * sizeof(Sample), sizeof(Sample));
  return value;
}

template <typename Out>
void put(std::uint8_t* pixel, int channel, Out value) {
  std::memcpy(pixel + channel * sizeof(Out), &value, sizeof(Out));
}

// FreeImage keeps rows bottom-up and colour bytes in its own order; the
// rows here run top-down in the layout Rows describes.
void copyPixels(FIBITMAP* bitmap, Rows& rows, const std::string& file) {
  const unsigned height = rows.height();
  const unsigned bits = FreeImage_GetBPP(bitmap);
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* line = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
    for (unsigned x = 0; x < rows.width(); ++x) {
      std::uint8_t* out = rows.pixel(x, y);
      switch (type) {
        case FIT_BITMAP:
          if (bits == 1) {
            out[0] = (line[x >> 3] >> (7 - (x & 7))) & 1;
          } else if (bits == 4) {
            out[0] = (line[x >> 1] >> ((x & 1) != 0 ? 0 : 4)) & 0x0F;
          } else if (bits == 8) {
            out[0] = line[x];
          } else {
            const BYTE* in = line + x * (bits / 8);
            out[0] = in[FI_RGBA_RED];
            out[1] = in[FI_RGBA_GREEN];
            out[2] = in[FI_RGBA_BLUE];
            out[3] = bits == 32 ? in[FI_RGBA_ALPHA] : 0xFF;
          }
          break;
        case FIT_UINT16:
          put(out, 0, sampleAt<std::uint16_t>(line, x, 0, 1));
          break;
        case FIT_INT16:
          put(out, 0, static_cast<std::uint16_t>(sampleAt<std::int16_t>(line, x, 0, 1) + 32768));
          break;
        case FIT_RGB16:
        case FIT_RGBA16: {
          const unsigned perPixel = type == FIT_RGB16 ? 3 : 4;
          for (unsigned c = 0; c < 3; ++c) put(out, static_cast<int>(c), sampleAt<std::uint16_t>(line, x, c, perPixel));
          put(out, 3, perPixel == 4 ? sampleAt<std::uint16_t>(line, x, 3, 4) : std::uint16_t{0xFFFF});
          break;
        }
        case FIT_FLOAT:
          put(out, 0, sampleAt<float>(line, x, 0, 1));
          break;
        case FIT_UINT32:
          put(out, 0, static_cast<float>(sampleAt<std::uint32_t>(line, x, 0, 1)));
          break;
        case FIT_INT32:
          put(out, 0, static_cast<float>(sampleAt<std::int32_t>(line, x, 0, 1)));
          break;
        case FIT_DOUBLE:
          put(out, 0, sampleAt<double>(line, x, 0, 1));
          break;
        case FIT_RGBF:
        case FIT_RGBAF: {
          const unsigned perPixel = type == FIT_RGBF ? 3 : 4;
          for (unsigned c = 0; c < 3; ++c) put(out, static_cast<int>(c), sampleAt<float>(line, x, c, perPixel));
          put(out, 3, perPixel == 4 ? sampleAt<float>(line, x, 3, 4) : 1.0f);
          break;
        }
        default:
          throw PIXORException("image file " + file + " holds pixels the toolkit does not read");
      }
    }
  }
}

// Which layout the decoded bitmap's pixels need.
void requireLayoutOf(FIBITMAP* bitmap, const Rows& rows, const std::string& file) {
  switch (FreeImage_GetImageType(bitmap)) {
    case FIT_BITMAP:
      if (FreeImage_GetBPP(bitmap) <= 8) return requireLayout(rows, PixelLayout::kIndex, 1, file);
      return requireLayout(rows, PixelLayout::kByte, 4, file);
    case FIT_UINT16:
    case FIT_INT16:
      return requireLayout(rows, PixelLayout::kWord, 1, file);
    case FIT_RGB16:
    case FIT_RGBA16:
      return requireLayout(rows, PixelLayout::kWord, 4, file);
    case FIT_FLOAT:
    case FIT_UINT32:
    case FIT_INT32:
      return requireLayout(rows, PixelLayout::kFloat, 1, file);
    case FIT_DOUBLE:
      return requireLayout(rows, PixelLayout::kDouble, 1, file);
    case FIT_RGBF:
    case FIT_RGBAF:
      return requireLayout(rows, PixelLayout::kFloat, 4, file);
    default:
      throw PIXORException("image file " + file + " holds pixels the toolkit does not read");
  }
}

// The stored pixel that shows at (x, y) of the oriented image, for the
// orientation tag less one (4 and up swap the axes).
void sourceOf(int orientation, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
              std::uint32_t& sx, std::uint32_t& sy) {
  switch (orientation) {
    case 1:
      sx = width - 1 - x, sy = y;
      return;
    case 2:
      sx = width - 1 - x, sy = height - 1 - y;
      return;
    case 3:
      sx = x, sy = height - 1 - y;
      return;
    case 4:
      sx = y, sy = x;
      return;
    case 5:
      sx = y, sy = height - 1 - x;
      return;
    case 6:
      sx = width - 1 - y, sy = height - 1 - x;
      return;
    case 7:
      sx = width - 1 - y, sy = x;
      return;
    default:
      sx = x, sy = y;
      return;
  }
}

// Takes the rows, so an image kept as stored is moved out, not copied.
Rows oriented(Rows stored, int orientation) {
  if (orientation <= 0 || orientation > 7) return stored;
  const bool swap = orientation >= 4;
  Rows out(swap ? stored.height() : stored.width(), swap ? stored.width() : stored.height(), stored.dataModel());
  const std::size_t size = stored.layout().bytesPerPixel;
  for (std::uint32_t y = 0; y < out.height(); ++y) {
    for (std::uint32_t x = 0; x < out.width(); ++x) {
      std::uint32_t sx = 0;
      std::uint32_t sy = 0;
      sourceOf(orientation, x, y, stored.width(), stored.height(), sx, sy);
      std::memcpy(out.pixel(x, y), stored.pixel(sx, sy), size);
    }
  }
  return out;
}

// Decodes the descriptor's frame. A size hint above 0 lets a JPEG decode at
// a reduced size of at least that many pixels a side (the decoder's own
// scaled decoding).
Rows decode(const FileReadDescriptor& descriptor, std::uint32_t sizeHint = 0) {
  const std::string& file = descriptor.file().string();
  // Checked on the header's size, so a file that only claims to be huge
  // costs nothing.
  if (overPixelCap(descriptor.width(), descriptor.height())) {
    throw PIXORException("image file " + file + " is larger than the toolkit's pixel cap");
  }
  if (descriptor.codec() == nullptr) throw PIXORException("image file " + file + " is of no format the toolkit reads");
  detail::ensureFreeImage();
  const auto format = static_cast<FREE_IMAGE_FORMAT>(descriptor.codec()->backendFormat());
  const bool reduced = format == FIF_JPEG && sizeHint > 0 && sizeHint <= 0xFFFF;
  const detail::FrameBitmap bitmap(format, file, descriptor.frame(), reduced ? static_cast<int>(sizeHint << 16) : 0);
  if (!bitmap || !FreeImage_HasPixels(bitmap.get())) {
    const std::string reason = detail::takeFreeImageMessage();
    throw PIXORException("cannot decode image file " + file + (reason.empty() ? "" : ": " + reason));
  }
  const bool swap = descriptor.orientation() >= 4;
  const std::uint32_t width = swap ? descriptor.height() : descriptor.width();
  const std::uint32_t height = swap ? descriptor.width() : descriptor.height();
  const std::uint32_t decodedWidth = FreeImage_GetWidth(bitmap.get());
  const std::uint32_t decodedHeight = FreeImage_GetHeight(bitmap.get());
  const bool sizeHolds =
      reduced ? decodedWidth <= width && decodedHeight <= height : decodedWidth == width && decodedHeight == height;
  if (!sizeHolds) throw PIXORException("image file " + file + " changed size since it was described");
  Rows stored(decodedWidth, decodedHeight, descriptor.dataModel());
  requireLayoutOf(bitmap.get(), stored, file);
  const unsigned bits = FreeImage_GetBPP(bitmap.get());
  if (FreeImage_GetImageType(bitmap.get()) == FIT_BITMAP && bits > 8 && bits != 24 && bits != 32) {
    const Bitmap wide(FreeImage_ConvertTo32Bits(bitmap.get()));
    if (!wide) throw PIXORException("cannot decode image file " + file);
    copyPixels(wide.get(), stored, file);
  } else {
    copyPixels(bitmap.get(), stored, file);
  }
  return oriented(std::move(stored), descriptor.orientation());
}

Rows filled(std::uint32_t width, std::uint32_t height, const DataModel& model, const std::vector<std::uint8_t>& pixel) {
  Rows rows(width, height, model);
  if (pixel.empty()) return rows;
  if (pixel.size() != rows.layout().bytesPerPixel) throw PIXORException("a fill pixel must be one pixel of the model");
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) std::memcpy(rows.pixel(x, y), pixel.data(), pixel.size());
  }
  return rows;
}

}  // namespace

Image::Image(const FileReadDescriptor& descriptor, int tileSize)
    : rows_(decode(descriptor)), tileSize_(tileSize), descriptor_(descriptor) {}

Image::Image(std::uint32_t width, std::uint32_t height, int tileSize, const DataModel& model,
             const std::vector<std::uint8_t>& pixel)
    : rows_(filled(width, height, model, pixel)), tileSize_(tileSize) {}

Image::Image(Rows rows, int tileSize) : rows_(std::move(rows)), tileSize_(tileSize) {}

void Image::paste(const Rows& rows, std::int64_t x, std::int64_t y) {
  if (rows.dataModel().type() != dataModel().type() || rows.dataModel().pixelType() != dataModel().pixelType()) {
    throw PIXORException("rows of another data model cannot be pasted into an image");
  }
  const std::int64_t left = std::max<std::int64_t>(0, x);
  const std::int64_t top = std::max<std::int64_t>(0, y);
  const std::int64_t right = std::min<std::int64_t>(width(), x + rows.width());
  const std::int64_t bottom = std::min<std::int64_t>(height(), y + rows.height());
  if (left >= right || top >= bottom) return;
  const std::size_t size = rows_.layout().bytesPerPixel;
  for (std::int64_t row = top; row < bottom; ++row) {
    std::memcpy(rows_.pixel(static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(row)),
                rows.pixel(static_cast<std::uint32_t>(left - x), static_cast<std::uint32_t>(row - y)),
                static_cast<std::size_t>(right - left) * size);
  }
}

Rows scaledRead(const FileReadDescriptor& descriptor, double scale) {
  const double width = std::trunc(descriptor.width() * scale);
  const double height = std::trunc(descriptor.height() * scale);
  // Also refuses a scale that is not a number.
  if (!(scale > 0.0) || !(width * height <= static_cast<double>(kPixelCap))) {
    throw PIXORException("cannot read image file " + descriptor.file().string() + " at that scale");
  }
  const auto targetWidth = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(width));
  const auto targetHeight = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(height));
  const Rows decoded = decode(descriptor, std::max(targetWidth, targetHeight));
  if (decoded.width() == targetWidth && decoded.height() == targetHeight) return decoded;
  return newScaleFilter(targetWidth, targetHeight)->apply(decoded);
}

ImageView::ImageView(const Image& image, std::uint32_t width, std::uint32_t height, double scale)
    : image_(image), width_(width), height_(height), scale_(scale) {
  if (width == 0 || height == 0) throw PIXORException("an image view needs at least one pixel");
}

Rows ImageView::rows() const { return newScaleFilter(width_, height_)->apply(image_.rows()); }

}  // namespace Pixor
