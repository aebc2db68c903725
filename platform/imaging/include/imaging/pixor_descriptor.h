// What the toolkit knows of an image file before decoding it: its codec,
// data model (pixel kind and palette), oriented size, orientation, frames,
// and the codec's properties (resolution with its unit, transparency, what
// the frame is). A descriptor describes one frame of the file, the first
// unless another is asked for; images and scaled reads decode that frame.
// Reading a descriptor decodes no pixels; a file beyond the toolkit's pixel
// cap is described but carries the property that makes it unacceptable.
// Failures throw PIXORException.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/pixor_codecs.h"

namespace Pixor {

class FileSpecifier {
 public:
  explicit FileSpecifier(std::string path) : path_(std::move(path)) {}
  // The specifier names no file.
  bool isEmpty() const { return path_.empty(); }
  const std::string& string() const { return path_; }

 private:
  std::string path_;
};

// The kinds of data models; 0 and 10 to 13 are the colour models.
enum DataModelType : int {
  kRgbModel = 0,
  kPaletteModel = 2,
  kGrayModel = 3,
  kBitonalModel = 4,
  kRgbaModel = 10,
  kRgb16Model = 11,
  kRgba16Model = 12,
  kFloatModel = 13,
};

struct DataModelAttributes {
  // Bits per pixel: 1, 8, 16, 32, 64 and 128.
  enum PixelType : int { k1Bit = 0, k8Bit = 1, k16Bit = 2, k32Bit = 3, k64Bit = 4, k128Bit = 5 };
};

class DataModel {
 public:
  DataModel(DataModelType type, DataModelAttributes::PixelType pixelType, std::vector<std::uint32_t> colors = {})
      : type_(type), pixelType_(pixelType), colors_(std::move(colors)) {}
  DataModelType type() const { return type_; }
  DataModelAttributes::PixelType pixelType() const { return pixelType_; }
  // The palette (or a bitonal image's two colours) as 0xAARRGGBB, in index
  // order; empty for the other models.
  const std::vector<std::uint32_t>& colors() const { return colors_; }
  bool isBitonal() const { return type_ == kBitonalModel; }

 private:
  DataModelType type_;
  DataModelAttributes::PixelType pixelType_;
  std::vector<std::uint32_t> colors_;
};

// 32-bit red, green, blue (alpha unused).
class RgbModel : public DataModel {
 public:
  RgbModel() : DataModel(kRgbModel, DataModelAttributes::k32Bit) {}
};

// Two colours, index 0 and index 1, as 0xAARRGGBB.
class BitonalModel : public DataModel {
 public:
  BitonalModel(std::uint32_t color0, std::uint32_t color1)
      : DataModel(kBitonalModel, DataModelAttributes::k1Bit, {color0, color1}) {}
};

// The codec's property identifiers.
enum PropertyId : int { kResolutionProperty = 3, kFrameProperty = 5, kTransparencyProperty = 6, kUnacceptableProperty = 15 };

struct FormatCodecProperty {
  explicit FormatCodecProperty(int kind) : kind(kind) {}
  virtual ~FormatCodecProperty() = default;
  int kind;
};

// Pixels per unit: 1 per centimetre, 2 per inch, 0 no unit (a ratio only).
struct ResolutionProperty : FormatCodecProperty {
  ResolutionProperty(int unit, double x, double y) : FormatCodecProperty(kResolutionProperty), unit(unit), x(x), y(y) {}
  int unit;
  double x;
  double y;
};

// What a frame is, as its file says: an image of its own (a page of
// several among them), a reduced-resolution copy of another frame, or a
// transparency mask.
enum FrameKind : int { kImageFrame = 0, kReducedFrame = 1, kMaskFrame = 2 };

// The file's frame count and the described frame's FrameKind.
struct FrameProperty : FormatCodecProperty {
  FrameProperty(int frames, int frameKind)
      : FormatCodecProperty(kFrameProperty), frames(frames), frameKind(frameKind) {}
  int frames;
  int frameKind;
};

// Which pixels the file makes transparent: for a palette (kind 1) or a grey
// scale (kind 2) an alpha per entry or level, in index order; for colours
// (kind 3) the colours, as 0x00RRGGBB, that are fully transparent.
struct TransparencyProperty : FormatCodecProperty {
  TransparencyProperty(int transparencyKind, std::vector<std::uint8_t> alphas, std::vector<std::uint32_t> colors)
      : FormatCodecProperty(kTransparencyProperty),
        transparencyKind(transparencyKind),
        alphas(std::move(alphas)),
        colors(std::move(colors)) {}
  int transparencyKind;
  std::vector<std::uint8_t> alphas;
  std::vector<std::uint32_t> colors;
};

// Why the file may not be placed: over the toolkit's pixel cap.
struct UnacceptableProperty : FormatCodecProperty {
  explicit UnacceptableProperty(std::string reason) : FormatCodecProperty(kUnacceptableProperty), reason(std::move(reason)) {}
  std::string reason;
};

// Width times height beyond which images are never decoded.
inline constexpr std::uint64_t kPixelCap = 1ull << 30;
inline bool overPixelCap(std::uint32_t width, std::uint32_t height) {
  return std::uint64_t{width} * height > kPixelCap;
}

class FileReadDescriptor {
 public:
  // The codec of the file's content; null for content of no known format.
  // Throws when the file cannot be read.
  static const FormatCodec* findImageFileCodec(const FileSpecifier& file);

  // Reads the header of the file's first frame with the codec (found by
  // content when null).
  FileReadDescriptor(const FileSpecifier& file, const FormatCodec* codec);
  // Reads the header of one frame, 0 the first. Throws for a frame the file
  // does not have, and for any frame but the first of a file other than
  // TIFF (whose later frames the toolkit does not read).
  FileReadDescriptor(const FileSpecifier& file, const FormatCodec* codec, int frame);

  const FormatCodec* codec() const { return codec_; }
  const FileSpecifier& file() const { return file_; }
  const DataModel& dataModel() const { return model_; }
  // Pixels across and down as the image is seen, after its orientation.
  std::uint32_t width() const { return transposed() ? height_ : width_; }
  std::uint32_t height() const { return transposed() ? width_ : height_; }
  // 0 to 7, as the file's orientation tag less one: 4 and up swap the axes.
  int orientation() const { return orientation_; }
  // The file's frames, and which of them this descriptor describes.
  int frames() const { return frames_; }
  int frame() const { return frame_; }
  // The property, or null when the file has none of it; the caller owns it.
  std::unique_ptr<FormatCodecProperty> getProperty(int id) const;

 private:
  bool transposed() const { return orientation_ >= 4; }

  FileSpecifier file_;
  const FormatCodec* codec_ = nullptr;
  DataModel model_{kRgbModel, DataModelAttributes::k32Bit};
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  int orientation_ = 0;
  int frames_ = 1;
  int frame_ = 0;
  int frameKind_ = kImageFrame;
  std::vector<std::uint8_t> alphas_;
  int resolutionUnit_ = 0;
  double resolutionX_ = 0.0;
  double resolutionY_ = 0.0;
};

}  // namespace Pixor
