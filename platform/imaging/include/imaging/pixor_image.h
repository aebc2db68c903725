// Decoded images: an image of a file (decoded whole, as the file's
// descriptor describes it and with its orientation applied) or a blank
// one, its rows, pasting rows back, and scaled views for previews.
// Images beyond the toolkit's pixel cap are refused before any pixel is
// decoded. Failures throw PIXORException; an image is never half made.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/pixor_descriptor.h"
#include "imaging/pixor_rows.h"

namespace Pixor {

class Image {
 public:
  // Decodes the descriptor's file. The tile size is the caller's hint for
  // how the image is cut up in memory; it is kept, and the pixels are held
  // as one block.
  Image(const FileReadDescriptor& descriptor, int tileSize);
  // A blank image whose every pixel holds `pixel` (the bytes of one pixel
  // of the model, see Rows; empty means zero).
  Image(std::uint32_t width, std::uint32_t height, int tileSize, const DataModel& model,
        const std::vector<std::uint8_t>& pixel = {});
  // An image made of rows, e.g. those a filter made.
  Image(Rows rows, int tileSize);

  std::uint32_t width() const { return rows_.width(); }
  std::uint32_t height() const { return rows_.height(); }
  int tileSize() const { return tileSize_; }
  const DataModel& dataModel() const { return rows_.dataModel(); }
  bool isValid() const { return rows_.isValid(); }
  // The descriptor of the file the image was decoded from, or null.
  const FileReadDescriptor* fileDescriptor() const { return descriptor_ ? &*descriptor_ : nullptr; }

  const Rows& rows() const { return rows_; }
  // Copies the rows in with their top-left pixel at (x, y); what falls
  // outside the image is left out. The rows must be of the image's data
  // model and pixel type (their palette is not taken).
  void paste(const Rows& rows, std::int64_t x, std::int64_t y);
  // Gives the palette (or the bitonal colours) new values, e.g. alphas.
  void setColors(std::vector<std::uint32_t> colors) { rows_.setColors(std::move(colors)); }

  // The pixel that stands for "nothing drawn here" (the bytes of one pixel).
  const std::vector<std::uint8_t>& clearPixel() const { return clearPixel_; }
  void setClearPixel(std::vector<std::uint8_t> pixel) { clearPixel_ = std::move(pixel); }

 private:
  Rows rows_;
  int tileSize_;
  std::optional<FileReadDescriptor> descriptor_;
  std::vector<std::uint8_t> clearPixel_;
};

// The file's pixels at `scale` times its oriented size, each side
// truncated and at least one pixel, without keeping the whole image: a
// JPEG is decoded at a reduced size where its decoder can, any other file
// decoded and scaled down. Throws PIXORException as decoding does, and for
// a scale that is not positive or would pass the pixel cap.
Rows scaledRead(const FileReadDescriptor& descriptor, double scale);

// An image seen at another size: its rows are the image's rows scaled to
// (width, height). The scale is the factor the caller worked the size out
// with; the size is what counts.
class ImageView {
 public:
  ImageView(const Image& image, std::uint32_t width, std::uint32_t height, double scale);
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  double scale() const { return scale_; }
  Rows rows() const;

 private:
  const Image& image_;
  std::uint32_t width_;
  std::uint32_t height_;
  double scale_;
};

}  // namespace Pixor
