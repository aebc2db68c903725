#include "imaging/pixor_services.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "imaging/pixor_codecs.h"
#include "imaging/pixor_exception.h"

namespace {

thread_local PixorProgressMeter* currentMeterOfThread = nullptr;

std::uint8_t adjusted(int value, double brightness, double contrast, double fade, int background) {
  double level = (value - 127.5) * contrast + 127.5 + brightness;
  level = std::clamp(level, 0.0, 255.0);
  level = level + (background - level) * fade;
  return static_cast<std::uint8_t>(std::lround(std::clamp(level, 0.0, 255.0)));
}

}  // namespace

std::string NvHostImageAppServices::imageFileExtensions() const {
  std::string list;
  for (const Pixor::FormatCodec* codec : Pixor::PixorFormatCodecLibrary::codecs()) {
    if (codec->number() == Pixor::kCameraRawFormat) continue;
    for (const std::string& extension : codec->extensions()) list += (list.empty() ? "" : ";") + extension;
  }
  return list;
}

std::string NvHostImageAppServices::imageFileFilter() const {
  std::string all;
  std::string each;
  for (const Pixor::FormatCodec* codec : Pixor::PixorFormatCodecLibrary::codecs()) {
    if (codec->number() == Pixor::kCameraRawFormat) continue;
    std::string patterns;
    for (const std::string& extension : codec->extensions()) {
      std::string lower = extension;
      for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      patterns += (patterns.empty() ? "*." : ";*.") + lower;
    }
    all += (all.empty() ? "" : ";") + patterns;
    each += "|" + codec->name() + " (" + patterns + ")|" + patterns;
  }
  return "All image files (" + all + ")|" + all + each;
}

void PixorProgressMeter::start(int first, int last) {
  first_.store(first);
  last_.store(last);
  cancelled_.store(false);
}

void PixorProgressMeter::reset(int first, int last) {
  first_.store(first);
  last_.store(last);
}

PixorProgressMeter* RiVuvUraZerodara::setCurrentMeter(PixorProgressMeter* meter) {
  return std::exchange(currentMeterOfThread, meter);
}

PixorProgressMeter* RiVuvUraZerodara::currentMeter() const { return currentMeterOfThread; }

bool RiVuvUraZerodara::userCancelled() const {
  return currentMeterOfThread != nullptr && currentMeterOfThread->cancelled();
}

PixorFitScale RiVuvUraZerodara::scaleToFit(double width, double height, std::uint32_t maxWidth,
                                           std::uint32_t maxHeight) const {
  const double wholeWidth = std::trunc(width);
  const double wholeHeight = std::trunc(height);
  if (!(wholeWidth >= 1 && wholeHeight >= 1) || maxWidth == 0 || maxHeight == 0) {
    throw Pixor::PIXORException("a scale to fit needs an image and a box of at least one pixel");
  }
  const double scale = std::min(maxWidth / wholeWidth, maxHeight / wholeHeight);
  const auto side = [scale](double length, std::uint32_t most) {
    return std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::min(length * scale, double(most))), 1, most);
  };
  return {scale, side(wholeWidth, maxWidth), side(wholeHeight, maxHeight)};
}

Pixor::Rows RiVuvUraZerodara::adjustRows(const Pixor::Rows& rows, std::uint8_t brightness, std::uint8_t contrast,
                                         std::uint8_t fade, std::uint32_t background) const {
  Pixor::Rows out = rows.promotedTo(Pixor::DataModel(Pixor::kRgbaModel, Pixor::DataModelAttributes::k32Bit));
  const double shift = (std::min<int>(brightness, 100) - 50) * 255.0 / 50.0;
  const double gain = std::min<int>(contrast, 100) / 50.0;
  const double toward = std::min<int>(fade, 100) / 100.0;
  const int backgroundChannels[3] = {static_cast<int>(background >> 16 & 0xFF),
                                     static_cast<int>(background >> 8 & 0xFF), static_cast<int>(background & 0xFF)};
  for (std::uint32_t y = 0; y < out.height(); ++y) {
    for (std::uint32_t x = 0; x < out.width(); ++x) {
      std::uint8_t* pixel = out.pixel(x, y);
      for (int c = 0; c < 3; ++c) pixel[c] = adjusted(pixel[c], shift, gain, toward, backgroundChannels[c]);
    }
  }
  return out;
}

namespace {

// Even-odd: a ray to +x crosses the outline an odd number of times.
bool insidePolygon(const std::vector<std::pair<double, double>>& polygon, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const auto [xi, yi] = polygon[i];
    const auto [xj, yj] = polygon[j];
    if ((yi > y) == (yj > y)) continue;
    if (x < xj + (y - yj) * (xi - xj) / (yi - yj)) inside = !inside;
  }
  return inside;
}

// One RGBA channel at image coordinates, from the nearest pixel or the
// four nearest weighed by distance; the image's edge pixels stand for
// what lies past them.
void sample(const Pixor::Rows& rgba, double u, double v, bool nearest, std::uint8_t out[4]) {
  const auto clampX = [&](long i) { return static_cast<std::uint32_t>(std::clamp<long>(i, 0, rgba.width() - 1)); };
  const auto clampY = [&](long j) { return static_cast<std::uint32_t>(std::clamp<long>(j, 0, rgba.height() - 1)); };
  if (nearest) {
    const std::uint8_t* pixel = rgba.pixel(clampX(std::lround(std::floor(u + 0.5))), clampY(std::lround(std::floor(v + 0.5))));
    std::copy_n(pixel, 4, out);
    return;
  }
  const double fu = std::floor(u);
  const double fv = std::floor(v);
  const double tu = u - fu;
  const double tv = v - fv;
  const long i = static_cast<long>(fu);
  const long j = static_cast<long>(fv);
  const std::uint8_t* p00 = rgba.pixel(clampX(i), clampY(j));
  const std::uint8_t* p10 = rgba.pixel(clampX(i + 1), clampY(j));
  const std::uint8_t* p01 = rgba.pixel(clampX(i), clampY(j + 1));
  const std::uint8_t* p11 = rgba.pixel(clampX(i + 1), clampY(j + 1));
  for (int c = 0; c < 4; ++c) {
    const double top = p00[c] * (1 - tu) + p10[c] * tu;
    const double bottom = p01[c] * (1 - tu) + p11[c] * tu;
    out[c] = static_cast<std::uint8_t>(std::lround(top * (1 - tv) + bottom * tv));
  }
}

}  // namespace

Pixor::Rows RiVuvUraZerodara::renderScanLines(const Pixor::Image& image, const PixorScanLineRequest& request) const {
  if (request.maxX < request.minX || request.maxY < request.minY || !image.isValid()) {
    throw Pixor::PIXORException("no scan lines: an empty rectangle or image");
  }
  const std::uint64_t width = static_cast<std::uint64_t>(request.maxX) - request.minX + 1;
  const std::uint64_t height = static_cast<std::uint64_t>(request.maxY) - request.minY + 1;
  if (width > UINT32_MAX || height > UINT32_MAX || Pixor::overPixelCap(static_cast<std::uint32_t>(width),
                                                                        static_cast<std::uint32_t>(height))) {
    throw Pixor::PIXORException("no scan lines: the rectangle is beyond the pixel cap");
  }
  const Pixor::DataModel rgbaModel(Pixor::kRgbaModel, Pixor::DataModelAttributes::k32Bit);
  const Pixor::Rows rgba = image.rows().promotedTo(rgbaModel);
  Pixor::Rows out(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgbaModel);
  const std::uint8_t empty[4] = {static_cast<std::uint8_t>(request.background >> 16),
                                 static_cast<std::uint8_t>(request.background >> 8),
                                 static_cast<std::uint8_t>(request.background),
                                 request.transparency ? std::uint8_t{0} : std::uint8_t{255}};
  const double w = rgba.width();
  const double h = rgba.height();
  const bool clipped = request.clip.size() >= 3;
  for (std::uint32_t row = 0; row < out.height(); ++row) {
    for (std::uint32_t column = 0; column < out.width(); ++column) {
      const double x = request.minX + static_cast<double>(column);
      const double y = request.minY + static_cast<double>(row);
      const double u = request.toImage[0][0] * x + request.toImage[0][1] * y + request.toImage[0][2];
      const double v = request.toImage[1][0] * x + request.toImage[1][1] * y + request.toImage[1][2];
      std::uint8_t* pixel = out.pixel(column, row);
      const bool onImage = u >= -0.5 && u < w - 0.5 && v >= -0.5 && v < h - 0.5 && std::isfinite(u) && std::isfinite(v);
      if (!onImage || (clipped && !insidePolygon(request.clip, u, v))) {
        std::copy_n(empty, 4, pixel);
        continue;
      }
      sample(rgba, u, v, request.draft, pixel);
    }
  }
  return adjustRows(out, request.brightness, request.contrast, request.fade, request.background);
}

void PixorSession::adoptImage(std::unique_ptr<Pixor::Image> image) {
  if (image == nullptr) return;
  const std::lock_guard lock(mutex_);
  images_.push_back(std::move(image));
}

std::size_t PixorSession::adoptedImages() const {
  const std::lock_guard lock(mutex_);
  return images_.size();
}

void PixorSession::releaseImages() {
  const std::lock_guard lock(mutex_);
  images_.clear();
}

NvHostImageAppServices* getNvHostImageAppServices() {
  static NvHostImageAppServicesTessel services;
  return &services;
}

NvHostImageAppServicesEx* getNvHostImageAppServicesEx() {
  static NvHostImageAppServicesEx services;
  return &services;
}

RiVuvUraZerodara* getRiVuvUraZerodara() {
  static RiVuvUraZerodara services;
  return &services;
}

PixorSession* getPixorSession() {
  static PixorSession session;
  return &session;
}
