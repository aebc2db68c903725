// The module's image reads: decoding a file under a progress meter the user
// may cancel, reading a bitonal BMP the way round it is meant, the
// acceptance test of opened files, describing a file only when it passes
// it, and giving a decoded image the transparency its file states.
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "current_meter_scope.h"
#include "imaging/pixor_codecs.h"
#include "imaging/pixor_filters.h"
#include "imaging/pixor_services.h"
#include "imgenabler/kv_pqv_module.h"
#include "pixor_image_wrapper.h"

namespace {

using Pixor::DataModel;
using Pixor::FileReadDescriptor;
using Pixor::Image;

// Above this many pixels a cancelled interactive load also resets the meter.
constexpr std::uint64_t kLargeImagePixels = 1'000'000;

constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000;

bool isBmp(const FileReadDescriptor& descriptor) {
  return dynamic_cast<const Pixor::BmpFormatCodec*>(descriptor.codec()) != nullptr;
}

// The decoded file, or null with the reason in `failure` (left as it is
// when the read made nothing without a toolkit failure).
std::unique_ptr<Image> decode(const FileReadDescriptor& descriptor, Kv::ErrorStatus& failure) {
  if (isBmp(descriptor) && descriptor.dataModel().isBitonal()) return readBitonalBmp(descriptor);
  try {
    return std::make_unique<Image>(descriptor, kImageTileSize);
  } catch (const std::exception&) {
    failure = Kv::eInvalidInput;
    return nullptr;
  }
}

std::uint32_t withAlpha(std::uint32_t color, std::uint8_t alpha) {
  return (color & 0x00FFFFFF) | std::uint32_t{alpha} << 24;
}

bool sameRgb(std::uint32_t a, std::uint32_t b) { return (a & 0x00FFFFFF) == (b & 0x00FFFFFF); }

// The grey level a colour (0x00RRGGBB) is seen as.
std::uint8_t greyLevelOf(std::uint32_t color) {
  const double r = color >> 16 & 0xFF;
  const double g = color >> 8 & 0xFF;
  const double b = color & 0xFF;
  return static_cast<std::uint8_t>(static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5));
}

void applyBitonalAlphas(Image& image) {
  std::vector<std::uint32_t> colors = image.dataModel().colors();
  colors.resize(2, 0);
  colors[0] = withAlpha(colors[0], 0);
  colors[1] = withAlpha(colors[1], 0xFF);
  image.setColors(std::move(colors));
}

void applyPaletteTransparency(Image& image, const Pixor::TransparencyProperty& transparency) {
  std::vector<std::uint32_t> colors = image.dataModel().colors();
  for (std::size_t i = 0; i < colors.size(); ++i) {
    if (transparency.transparencyKind == 1) {
      colors[i] = withAlpha(colors[i], i < transparency.alphas.size() ? transparency.alphas[i] : 0xFF);
    } else if (std::any_of(transparency.colors.begin(), transparency.colors.end(),
                           [&](std::uint32_t clear) { return sameRgb(clear, colors[i]); })) {
      colors[i] = withAlpha(colors[i], 0);
    }
  }
  image.setColors(std::move(colors));
}

// Gives each grey level its alpha. An 8-bit grey image carries them in the
// colours of its levels; a 16-bit one has nowhere to keep them, so it is
// promoted to RGBA and each pixel takes the alpha of its top 8 bits' level.
void setGreyLevelAlphas(std::unique_ptr<Image>& image, const std::array<std::uint8_t, 256>& alphaOfLevel) {
  const DataModel& model = image->dataModel();
  if (model.pixelType() == Pixor::DataModelAttributes::k8Bit) {
    const std::vector<std::uint32_t>& levels = model.colors();
    std::vector<std::uint32_t> colors(alphaOfLevel.size());
    for (std::uint32_t level = 0; level < colors.size(); ++level) {
      const std::uint32_t rgb = level < levels.size() ? levels[level] : level * 0x010101;
      colors[level] = withAlpha(rgb, alphaOfLevel[level]);
    }
    image->setColors(std::move(colors));
    return;
  }
  Pixor::Rows rgba = image->rows().promotedTo(DataModel(Pixor::kRgbaModel, Pixor::DataModelAttributes::k32Bit));
  for (std::uint32_t y = 0; y < rgba.height(); ++y) {
    for (std::uint32_t x = 0; x < rgba.width(); ++x) {
      std::uint8_t* pixel = rgba.pixel(x, y);
      pixel[3] = alphaOfLevel[pixel[0]];
    }
  }
  image = std::make_unique<Image>(std::move(rgba), image->tileSize());
}

void applyGreyTransparency(std::unique_ptr<Image>& image, const Pixor::TransparencyProperty& transparency) {
  std::array<std::uint8_t, 256> alphaOfLevel;
  alphaOfLevel.fill(0xFF);
  const std::vector<std::uint32_t>& levels = image->dataModel().colors();
  for (std::size_t level = 0; level < std::min(levels.size(), alphaOfLevel.size()); ++level) {
    alphaOfLevel[level] = static_cast<std::uint8_t>(levels[level] >> 24);
  }
  if (transparency.transparencyKind == 2) {
    for (std::size_t level = 0; level < alphaOfLevel.size(); ++level) {
      alphaOfLevel[level] = level < transparency.alphas.size() ? transparency.alphas[level] : 0xFF;
    }
  } else {
    for (const std::uint32_t color : transparency.colors) alphaOfLevel[greyLevelOf(color)] = 0;
  }
  setGreyLevelAlphas(image, alphaOfLevel);
}

bool isRgbModel(Pixor::DataModelType type) {
  return type == Pixor::kRgbModel || type == Pixor::kRgbaModel || type == Pixor::kRgb16Model ||
         type == Pixor::kRgba16Model;
}

void applyColorTransparency(std::unique_ptr<Image>& image, const Pixor::TransparencyProperty& transparency) {
  Pixor::Rows filtered = PixorFilters::RgbaTransparency(transparency.colors).apply(image->rows());
  if (filtered.dataModel().type() == image->dataModel().type()) {
    image->paste(filtered, 0, 0);
    return;
  }
  image = std::make_unique<Image>(std::move(filtered), image->tileSize());
}

}  // namespace

Kv::ErrorStatus readFileImage(const FileReadDescriptor* descriptor, bool interactive, std::unique_ptr<Image>& image) {
  image.reset();
  if (descriptor == nullptr) return Kv::eInvalidInput;
  // In 64 bits: two sides of 65536 would wrap a 32-bit product to nothing.
  const bool large = std::uint64_t{descriptor->width()} * descriptor->height() > kLargeImagePixels;
  RiVuvUraZerodara* services = getRiVuvUraZerodara();
  if (services == nullptr) return Kv::eInvalidInput;
  std::unique_ptr<PixorProgressMeter> meter;
  if (interactive) {
    meter = services->newProgressMeter();
    if (meter == nullptr) return Kv::eNothingProduced;
    meter->start(0, 0);
  }
  CurrentMeterScope current(*services, meter.get());

  Kv::ErrorStatus failure = Kv::eNothingProduced;
  image = decode(*descriptor, failure);
  if (image == nullptr) return failure;
  // Asked before the previous meter is back: the answer is the new one's.
  const bool cancelled = services->userCancelled();
  current.restore();
  if (!cancelled && image->isValid()) return Kv::eOk;
  image.reset();
  if (large && meter != nullptr) meter->reset(0, 0);
  return cancelled ? Kv::eVetoed : Kv::eInvalidInput;
}

std::unique_ptr<Image> readBitonalBmp(const FileReadDescriptor& descriptor) {
  try {
    auto image = std::make_unique<Image>(descriptor, kImageTileSize);
    const DataModel& model = descriptor.dataModel();
    if (model.isBitonal() && model.colors() == std::vector<std::uint32_t>{kOpaqueWhite, kOpaqueBlack}) return image;
    image->paste(InternalFilters::Invert().apply(image->rows()), 0, 0);
    return image;
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool isAcceptedFile(const FileReadDescriptor& descriptor) {
  const Pixor::FormatCodec* cameraRaw = Pixor::PixorFormatCodecLibrary::getFormatCodec(Pixor::kCameraRawFormat);
  if (cameraRaw == nullptr) return false;
  if (descriptor.codec() == nullptr) return true;
  return descriptor.codec() != cameraRaw && descriptor.getProperty(Pixor::kUnacceptableProperty) == nullptr;
}

std::unique_ptr<FileReadDescriptor> describeAcceptedFile(const std::string& path) {
  try {
    const Pixor::FileSpecifier file(path);
    const Pixor::FormatCodec* codec = FileReadDescriptor::findImageFileCodec(file);
    if (codec == nullptr) return nullptr;
    auto descriptor = std::make_unique<FileReadDescriptor>(file, codec);
    if (!isAcceptedFile(*descriptor)) return nullptr;
    return descriptor;
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool shouldImageBeInverted(const FileReadDescriptor* descriptor) {
  return descriptor != nullptr && isBmp(*descriptor) && descriptor->dataModel().isBitonal();
}

Kv::ErrorStatus applyTransparency(std::unique_ptr<Image>& image, const Pixor::FormatCodecProperty* property) {
  if (image == nullptr) return Kv::eInvalidInput;
  try {
    const Pixor::DataModelType type = image->dataModel().type();
    if (type == Pixor::kBitonalModel) {
      applyBitonalAlphas(*image);
      return Kv::eOk;
    }
    if (property == nullptr || property->kind != Pixor::kTransparencyProperty) return Kv::eOk;
    const auto& transparency = static_cast<const Pixor::TransparencyProperty&>(*property);
    const int kind = transparency.transparencyKind;
    if (type == Pixor::kPaletteModel && (kind == 1 || kind == 3)) {
      applyPaletteTransparency(*image, transparency);
    } else if (type == Pixor::kGrayModel && (kind == 2 || kind == 3)) {
      applyGreyTransparency(image, transparency);
    } else if (isRgbModel(type) && kind == 3) {
      applyColorTransparency(image, transparency);
    }
    return Kv::eOk;
  } catch (const std::exception&) {
    return Kv::eInvalidInput;
  }
}
