#include "imaging/pixor_descriptor.h"

#include <fstream>
#include <string>

#include "file_resolution.h"
#include "freeimage_runtime.h"
#include "imaging/pixor_exception.h"

namespace Pixor {
namespace {

using detail::Bitmap;

std::uint32_t argb(const RGBQUAD& entry, std::uint8_t alpha) {
  return std::uint32_t{alpha} << 24 | std::uint32_t{entry.rgbRed} << 16 | std::uint32_t{entry.rgbGreen} << 8 |
         entry.rgbBlue;
}

// GIF's decoder reads whole images: its logical screen says the size first.
bool gifSize(const std::string& path, std::uint32_t& width, std::uint32_t& height) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[10] = {};
  if (!file.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  width = header[6] | header[7] << 8;
  height = header[8] | header[9] << 8;
  return true;
}

// A palette's or grey scale's alpha per entry, in index order; none for
// an opaque image.
std::vector<std::uint8_t> transparencyOf(FIBITMAP* bitmap) {
  if (!FreeImage_IsTransparent(bitmap) || FreeImage_GetBPP(bitmap) > 8) return {};
  const BYTE* table = FreeImage_GetTransparencyTable(bitmap);
  if (table == nullptr) return {};
  return std::vector<std::uint8_t>(table, table + FreeImage_GetTransparencyCount(bitmap));
}

DataModel modelOf(FIBITMAP* bitmap, const std::vector<std::uint8_t>& alphas) {
  const FREE_IMAGE_TYPE type = FreeImage_GetImageType(bitmap);
  switch (type) {
    case FIT_UINT16:
    case FIT_INT16: return DataModel(kGrayModel, DataModelAttributes::k16Bit);
    case FIT_RGB16: return DataModel(kRgb16Model, DataModelAttributes::k64Bit);
    case FIT_RGBA16: return DataModel(kRgba16Model, DataModelAttributes::k64Bit);
    case FIT_FLOAT:
    case FIT_UINT32:
    case FIT_INT32: return DataModel(kFloatModel, DataModelAttributes::k32Bit);
    case FIT_RGBF:
    case FIT_RGBAF: return DataModel(kFloatModel, DataModelAttributes::k128Bit);
    case FIT_DOUBLE: return DataModel(kFloatModel, DataModelAttributes::k64Bit);
    default: break;
  }
  const unsigned bits = FreeImage_GetBPP(bitmap);
  const FREE_IMAGE_COLOR_TYPE color = FreeImage_GetColorType(bitmap);
  if (bits <= 8) {
    std::vector<std::uint32_t> colors;
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    for (unsigned i = 0; palette != nullptr && i < FreeImage_GetColorsUsed(bitmap); ++i) {
      colors.push_back(argb(palette[i], i < alphas.size() ? alphas[i] : 0xFF));
    }
    if (bits == 1) return DataModel(kBitonalModel, DataModelAttributes::k1Bit, std::move(colors));
    // Palettes that run from black to white are grey scales.
    if (color == FIC_MINISBLACK || color == FIC_MINISWHITE) {
      return DataModel(kGrayModel, DataModelAttributes::k8Bit, std::move(colors));
    }
    return DataModel(kPaletteModel, DataModelAttributes::k8Bit, std::move(colors));
  }
  if (color == FIC_RGBALPHA || bits == 32) return DataModel(kRgbaModel, DataModelAttributes::k32Bit);
  return DataModel(kRgbModel, DataModelAttributes::k32Bit);
}

// Frames of a GIF (a TIFF's pages come with its header facts); one for
// everything else.
int gifFrames(FREE_IMAGE_FORMAT format, const std::string& path) {
  if (format != FIF_GIF) return 1;
  FIMULTIBITMAP* pages = FreeImage_OpenMultiBitmap(format, path.c_str(), FALSE, TRUE, FALSE, 0);
  if (pages == nullptr) return 1;
  const int count = FreeImage_GetPageCount(pages);
  FreeImage_CloseMultiBitmap(pages, 0);
  return count > 0 ? count : 1;
}

}  // namespace

const FormatCodec* FileReadDescriptor::findImageFileCodec(const FileSpecifier& file) {
  detail::ensureFreeImage();
  std::ifstream probe(file.string(), std::ios::binary);
  if (file.isEmpty() || !probe) throw PIXORException("cannot read image file " + file.string());
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(file.string().c_str(), 0);
  if (format == FIF_UNKNOWN) return nullptr;
  return PixorFormatCodecLibrary::codecOfBackendFormat(format);
}

FileReadDescriptor::FileReadDescriptor(const FileSpecifier& file, const FormatCodec* codec)
    : FileReadDescriptor(file, codec, 0) {}

FileReadDescriptor::FileReadDescriptor(const FileSpecifier& file, const FormatCodec* codec, int frame)
    : file_(file), codec_(codec), frame_(frame) {
  // Started here too: a caller may bring the codec, and FreeImage's reason
  // for a failure is only kept once it is started.
  detail::ensureFreeImage();
  if (codec_ == nullptr) codec_ = findImageFileCodec(file);
  if (codec_ == nullptr) throw PIXORException("image file " + file.string() + " is of no format the toolkit reads");
  const auto format = static_cast<FREE_IMAGE_FORMAT>(codec_->backendFormat());
  if (frame != 0 && format != FIF_TIFF) {
    throw PIXORException("image file " + file.string() + ": only the first frame of a " + codec_->name() +
                         " file is read");
  }
  // The page is looked for in the file's own list of pages before the
  // decoder is asked for it.
  const detail::HeaderFacts facts = detail::readHeaderFacts(file.string(), codec_->backendFormat(), frame);
  if (!facts.frameFound) {
    throw PIXORException("image file " + file.string() + " has no readable frame " + std::to_string(frame));
  }
  // The format lets the count default to one, but the decoder misreads such a
  // page beyond a bit per sample, so it never gets to see one.
  if (facts.samplesUnstated) {
    throw PIXORException("image file " + file.string() + ": frame " + std::to_string(frame) +
                         " does not state its samples per pixel");
  }
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (format == FIF_GIF && gifSize(file.string(), width, height) && overPixelCap(width, height)) {
    throw PIXORException("image file " + file.string() + " is larger than the toolkit's pixel cap");
  }
  const int flags = FreeImage_FIFSupportsNoPixels(format) ? FIF_LOAD_NOPIXELS : 0;
  const detail::FrameBitmap bitmap(format, file.string(), frame, flags);
  if (!bitmap) {
    const std::string reason = detail::takeFreeImageMessage();
    throw PIXORException("cannot read image file " + file.string() + (reason.empty() ? "" : ": " + reason));
  }
  width_ = FreeImage_GetWidth(bitmap.get());
  height_ = FreeImage_GetHeight(bitmap.get());
  alphas_ = transparencyOf(bitmap.get());
  model_ = modelOf(bitmap.get(), alphas_);
  frames_ = format == FIF_TIFF ? facts.frames : gifFrames(format, file.string());
  frameKind_ = facts.frameKind;
  orientation_ = facts.orientation;
  resolutionUnit_ = facts.unit;
  resolutionX_ = facts.x;
  resolutionY_ = facts.y;
}

std::unique_ptr<FormatCodecProperty> FileReadDescriptor::getProperty(int id) const {
  switch (id) {
    case kResolutionProperty:
      if (resolutionX_ <= 0.0 || resolutionY_ <= 0.0) return nullptr;
      return std::make_unique<ResolutionProperty>(resolutionUnit_, resolutionX_, resolutionY_);
    case kFrameProperty: return std::make_unique<FrameProperty>(frames_, frameKind_);
    case kTransparencyProperty:
      if (alphas_.empty()) return nullptr;
      return std::make_unique<TransparencyProperty>(model_.type() == kGrayModel ? 2 : 1, alphas_,
                                                    std::vector<std::uint32_t>{});
    case kUnacceptableProperty:
      if (!overPixelCap(width_, height_)) return nullptr;
      return std::make_unique<UnacceptableProperty>("larger than the toolkit's pixel cap");
    default: return nullptr;
  }
}

}  // namespace Pixor
