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
