#include "image_thumbnails.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "cadhost/kv_cm.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_db_symtab.h"
#include "current_meter_scope.h"
#include "imaging/kv_pixor_dib_image.h"
#include "imaging/pixor_filters.h"
#include "imaging/pixor_image.h"
#include "module_services.h"
#include "imaging/pixor_services.h"
#include "imgenabler/kv_pqv_module.h"
#include "pixor_image_wrapper.h"

namespace {

using Pixor::DataModel;
using Pixor::DataModelAttributes;
using Pixor::FileReadDescriptor;
using Pixor::Rows;

constexpr std::uint32_t kOpaque = 0xFF000000;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000;
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF;
constexpr int kPaletteEntryBytes = 3;
constexpr int kMostPaletteEntries = 256;
// Pages of a file looked at for the one nearest the requested size; a file
// that claims more has the rest left out, as each look reads a header.
constexpr int kPagesConsidered = 256;

// The rows a preview is made of, and whether they are a bitonal BMP's.
struct SourceRows {
  std::optional<Rows> rows;
  bool bitonalBmp = false;
};

bool sameModel(const DataModel& a, const DataModel& b) {
  return a.type() == b.type() && a.pixelType() == b.pixelType();
}

DataModel paletteModel(std::vector<std::uint32_t> colors) {
  return DataModel(Pixor::kPaletteModel, DataModelAttributes::k8Bit, std::move(colors));
}

std::uint64_t distance(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

// The displayed image seen at the size that fits the box.
Kv::ErrorStatus rowsOfDisplayedImage(const RiVuvUraZerodara& services, const ThumbnailSource& source,
                                     std::uint16_t width, std::uint16_t height, SourceRows& out) {
  const Pixor::Image& image = *source.displayed;
  try {
    const PixorFitScale fit = services.scaleToFit(source.imageWidth, source.imageHeight, width, height);
    out.rows.emplace(Pixor::ImageView(image, fit.width, fit.height, fit.scale).rows());
  } catch (const std::exception&) {
    return Kv::eInvalidInput;
  }
  const FileReadDescriptor* origin = image.fileDescriptor() != nullptr ? image.fileDescriptor() : source.file;
  out.bitonalBmp = shouldImageBeInverted(origin) && out.rows->dataModel().isBitonal();
  return Kv::eOk;
}

bool isImageOfItsOwn(const FileReadDescriptor& page) {
  const std::unique_ptr<Pixor::FormatCodecProperty> property = page.getProperty(Pixor::kFrameProperty);
  return property != nullptr && property->kind == Pixor::kFrameProperty &&
         static_cast<const Pixor::FrameProperty&>(*property).frameKind == Pixor::kImageFrame;
}

// Of the pages that are images of their own (not reduced copies or masks),
// the one whose size is nearest the box; the first wins a tie, and the
// first page is taken when none qualifies.
int nearestPage(const FileReadDescriptor& file, std::uint16_t width, std::uint16_t height) {
  int chosen = 0;
  std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
  const int pages = std::min(file.frames(), kPagesConsidered);
  for (int frame = 0; frame < pages; ++frame) {
    try {
      const FileReadDescriptor page(file.file(), file.codec(), frame);
      if (!isImageOfItsOwn(page)) continue;
      const std::uint64_t away = distance(width, page.width()) + distance(height, page.height());
      if (away < best) {
        best = away;
        chosen = frame;
      }
    } catch (const std::exception&) {
      // A page the toolkit cannot describe is no candidate.
    }
  }
  return chosen;
}

// The file read at the scale that fits its chosen page into the
// box, as RGBA rows.
Kv::ErrorStatus rowsOfFile(const RiVuvUraZerodara& services, const FileReadDescriptor& file, std::uint16_t width,
                           std::uint16_t height, SourceRows& out) {
  try {
    const int frame = file.frames() > 1 ? nearestPage(file, width, height) : file.frame();
    std::optional<FileReadDescriptor> page;
    if (frame != file.frame()) page.emplace(file.file(), file.codec(), frame);
    const FileReadDescriptor& chosen = page ? *page : file;
    const PixorFitScale fit = services.scaleToFit(chosen.width(), chosen.height(), width, height);
    Rows read = Pixor::scaledRead(chosen, fit.scale);
    if (!read.isValid()) return Kv::eNothingProduced;
    out.bitonalBmp = shouldImageBeInverted(&chosen);
    if (out.bitonalBmp) read = InternalFilters::Invert().apply(read);
    out.rows.emplace(read.promotedTo(DataModel(Pixor::kRgbaModel, DataModelAttributes::k32Bit)));
    return Kv::eOk;
  } catch (const std::exception&) {
    return Kv::eInvalidInput;
  }
}

// The rows of the displayed image, else of the held file, else of the file
// at the fallback path when the acceptance test takes it.
Kv::ErrorStatus readSource(const RiVuvUraZerodara& services, const ThumbnailSource& source, std::uint16_t width,
                           std::uint16_t height, SourceRows& out) {
  if (source.displayed != nullptr) return rowsOfDisplayedImage(services, source, width, height, out);
  if (source.file != nullptr) return rowsOfFile(services, *source.file, width, height, out);
  const std::unique_ptr<FileReadDescriptor> fallback = describeAcceptedFile(kvStringToUtf8(source.fallbackPath));
  if (fallback == nullptr) return Kv::eThumbnailFileNotUsable;
  return rowsOfFile(services, *fallback, width, height, out);
}

// The preview keeps the shape the rows have when their pixels are
// `ratio` times as tall as wide, by narrowing or lowering the box.
void fitShape(std::uint32_t rowsWidth, std::uint32_t rowsHeight, double ratio, std::uint16_t& width,
              std::uint16_t& height) {
  const double across = static_cast<double>(width) / rowsWidth;
  const double down = height / (rowsHeight * ratio);
  const auto whole = [](double length) {
    return static_cast<std::uint16_t>(std::clamp(std::trunc(length), 1.0, 65535.0));
  };
  if (across > down) {
    width = whole(rowsWidth * height / (rowsHeight * ratio));
  } else {
    height = whole(across * rowsHeight * ratio);
  }
}

// A pixel shape that cannot be a ratio (a size of 0 or none at all) keeps
// pixels square rather than making the preview vanish or overflow.
double heightToWidth(const ThumbnailPixelShape& shape) {
  if (!shape.keep) return 1.0;
  const double ratio = shape.height / shape.width;
  return std::isfinite(ratio) && ratio > 0.0 ? ratio : 1.0;
}

// Palette entries as 0xAARRGGBB, opaque; none for a count past a palette's.
std::optional<std::vector<std::uint32_t>> paletteColors(const std::uint8_t* palette, int count) {
  if (count < 1 || count > kMostPaletteEntries) return std::nullopt;
  std::vector<std::uint32_t> colors;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* entry = palette + i * kPaletteEntryBytes;
    colors.push_back(kOpaque | std::uint32_t{entry[2]} << 16 | std::uint32_t{entry[1]} << 8 | entry[0]);
  }
  return colors;
}

// The host's colour of a palette index, opaque. Indices outside 1 to 255
// have no colour of their own in the host's palette (it draws by block,
// index 0, white), so they take `otherwise`: the colour a host without a
// colour table answers.
std::uint32_t hostColor(int index, std::uint32_t otherwise) {
  if (index < 1 || index > 255) return otherwise;
  return kOpaque | kvcmLookupRGB(static_cast<std::uint16_t>(index));
}

// The index the drawing draws new things in: the working drawing's current
// colour, or its current layer's when that is by layer or by block; 0 (no
// colour) without a working drawing or a layer that can be read.
int drawingColorIndex() {
  KvDbDatabase* database = imgenabler::workingDatabase();
  if (database == nullptr) return 0;
  const int current = database->cecolor().colorIndex();
  if (current >= 1 && current <= 255) return current;
  KvDbLayerTableRecord* layer = nullptr;
  if (kvdbOpenObject(layer, database->clayer(), KvDb::kForRead) != Kv::eOk || layer == nullptr) return 0;
  const int index = layer->color().colorIndex();
  layer->close();
  return index;
}

}  // namespace

ImageThumbnail::ImageThumbnail() = default;
ImageThumbnail::~ImageThumbnail() = default;

Kv::ErrorStatus ImageThumbnail::load(std::uint16_t& width, std::uint16_t& height, const std::uint8_t* palette,
                                     int paletteCount, const ThumbnailSource& source,
                                     const ThumbnailPixelShape& shape) {
  RiVuvUraZerodara* services = getRiVuvUraZerodara();
  if (services == nullptr || width == 0 || height == 0) return Kv::eInvalidInput;
  // A palette of no use is refused before anything, the old thumbnail kept.
  if (palette != nullptr && paletteCount != 0 && !paletteColors(palette, paletteCount)) return Kv::eInvalidInput;
  SourceRows read;
  if (const Kv::ErrorStatus status = readSource(*services, source, width, height, read); status != Kv::eOk) {
    return status;
  }
  if (!read.rows || !read.rows->isValid()) return Kv::eNothingProduced;
  Rows rows = std::move(*read.rows);
  std::uint16_t thumbWidth = width;
  std::uint16_t thumbHeight = height;
  fitShape(rows.width(), rows.height(), heightToWidth(shape), thumbWidth, thumbHeight);
  if (rows.width() != thumbWidth || rows.height() != thumbHeight) {
    try {
      rows = Pixor::newScaleFilter(thumbWidth, thumbHeight)->apply(rows);
    } catch (const std::exception&) {
      return Kv::eNothingProduced;
    }
  }

  std::unique_ptr<PixorProgressMeter> meter = services->newProgressMeter();
  if (meter == nullptr) return Kv::eNothingProduced;
  meter->start(0, 0);
  CurrentMeterScope current(*services, meter.get());
  thumbnail_.reset();
  const bool withPalette = palette != nullptr && paletteCount != 0;
  const DataModel model = withPalette || rows.dataModel().isBitonal() ? rows.dataModel() : Pixor::RgbModel();
  std::unique_ptr<Pixor::Image> thumbnail;
  try {
    thumbnail = std::make_unique<Pixor::Image>(thumbWidth, thumbHeight, kImageTileSize, model);
    if (!sameModel(rows.dataModel(), model)) rows = rows.promotedTo(model);
  } catch (const std::exception&) {
    return Kv::eNothingProduced;
  }
  try {
    thumbnail->paste(rows, 0, 0);
  } catch (const std::exception&) {
    return Kv::eInvalidInput;
  }
  current.restore();

  colormap_.reset();
  if (withPalette) {
    const std::optional<std::vector<std::uint32_t>> colors = paletteColors(palette, paletteCount);
    if (!colors) return Kv::eNothingProduced;
    try {
      colormap_ = std::make_unique<PixorFilters::InverseColormap>(*colors);
    } catch (const std::exception&) {
      return Kv::eNothingProduced;
    }
  }
  thumbnail_ = std::move(thumbnail);
  fromBitonalBmp_ = read.bitonalBmp && thumbnail_->dataModel().isBitonal();
  width = thumbWidth;
  height = thumbHeight;
  return Kv::eOk;
}

// The bitmap stays: a dialog may still be showing it.
Kv::ErrorStatus ImageThumbnail::unload() {
  const bool had = thumbnail_ != nullptr;
  thumbnail_.reset();
  colormap_.reset();
  return had ? Kv::eOk : Kv::eNoThumbnail;
}

const std::uint8_t* ImageThumbnail::createBitmap(const std::uint8_t*& bitmapInfo, std::uint8_t brightness,
                                                 std::uint8_t contrast, std::uint8_t fade) {
  bitmapInfo = nullptr;
  if (thumbnail_ == nullptr) return nullptr;
  bitmap_.reset();
  const RiVuvUraZerodara* services = getRiVuvUraZerodara();
  const Rows& source = thumbnail_->rows();
  if (services == nullptr || !source.isValid()) return nullptr;
  const std::uint32_t background = hostColor(0, kOpaqueBlack);
  try {
    std::optional<Rows> rows;
    if (!source.dataModel().isBitonal()) {
      rows.emplace(services->adjustRows(source, brightness, contrast, fade, background));
      if (colormap_ != nullptr) rows = PixorFilters::DiffuseRgbToPalette(*colormap_).apply(*rows);
    } else {
      const std::uint32_t foreground = hostColor(drawingColorIndex(), kOpaqueWhite);
      if (colormap_ != nullptr) {
        const std::vector<std::uint32_t>& colors = colormap_->colors();
        std::vector<std::uint8_t> table = {colormap_->nearest(background), colormap_->nearest(foreground)};
        // A bitonal BMP's index 0 is the one drawn in the foreground here.
        if (fromBitonalBmp_) std::swap(table[0], table[1]);
        rows.emplace(PixorFilters::LUT8(std::move(table), colors).apply(source.promotedTo(paletteModel(colors))));
      } else {
        rows.emplace(source.promotedTo(paletteModel({background, foreground})).promotedTo(Pixor::RgbModel()));
      }
    }
    bitmap_ = std::make_unique<KvPixorDibImage>(*rows);
  } catch (const std::exception&) {
    bitmap_.reset();
    return nullptr;
  }
  bitmapInfo = bitmap_->info();
  return bitmap_->pixels();
}
