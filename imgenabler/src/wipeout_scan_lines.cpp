// A wipeout's rows: the shared one-pixel picture mapped from the device
// rectangle the system asks for onto the wipeout's boundary, which clips it.
#include <cmath>
#include <cstdlib>

#include "cadhost/kv_ad_internal_services.h"
#include "imgenabler/kv_db_wipeout.h"
#include "image_scan_lines.h"
#include "wipeout_shared_definition.h"

namespace {

// How a highlighted wipeout's rows are lightened: towards this level, and
// for deep colours with this much mixed in.
constexpr int kMostPaletteDepth = 8;
constexpr std::int16_t kPaletteHighlightLevel = 192;
constexpr std::int16_t kColorHighlightLevel = 255;
constexpr std::int8_t kColorHighlightMix = 127;

constexpr double kAxisTolerance = 1e-07;
// The adjustments the picture is drawn with: none.
constexpr double kPlainBrightness = 50.0;
constexpr double kPlainContrast = 50.0;
constexpr double kPlainFade = 0.0;

void highlight(KvGiRequestScanLines& request) {
  if (request.colorDepth <= kMostPaletteDepth) {
    request.highlightLevel = kPaletteHighlightLevel;
    return;
  }
  request.highlightLevel = kColorHighlightLevel;
  request.highlightMix = kColorHighlightMix;
}

// A transform that turns by other than a right angle needs the boundary
// as a polygon even where it is not clipped by one.
bool turnsOffTheAxes(const KvGeMatrix2d& m) {
  const bool offDiagonal = std::abs(m.entry[0][1]) > kAxisTolerance || std::abs(m.entry[1][0]) > kAxisTolerance;
  const bool diagonal = std::abs(m.entry[0][0]) > kAxisTolerance || std::abs(m.entry[1][1]) > kAxisTolerance;
  return offDiagonal && diagonal;
}

bool isNavigating() {
  const KvAdInternalServices* services = kvadInternalServices();
  return services != nullptr && services->navigating(1) != 0;
}

}  // namespace

KvGiSentScanLines* KvDbWipeout::getScanLines(KvGiRequestScanLines& request) const {
  const KvDbObjectId id = objectId();
  KvGiRequestScanLines copy = request;
  const bool polygonClip = clipBoundaryType() == ClipBndy::kPoly;
  if (isHighlighted()) highlight(copy);

  if (!imgenabler::isImageServiceRegistered() || isNavigating()) return imgenabler::failedScanLines(id);
  createImageDefinition();
  KvDbRasterImageDef* definition = imgenabler::sharedWipeoutDefinition();
  if (definition == nullptr || !definition->isLoaded()) return imgenabler::failedScanLines(id);
  // Every step below divides by the ratio.
  if (!(copy.ratio > 0.0) || !std::isfinite(copy.ratio)) return imgenabler::failedScanLines(id);
  const std::int32_t width = std::abs(copy.pixelMaxX - copy.pixelMinX) + 1;
  const std::int32_t height = std::abs(copy.pixelMaxY - copy.pixelMinY) + 1;
  KvGeMatrix2d deviceToPixels;
  if (setDcToScreen(copy.lowerLeft, copy.upperRight, width, height, deviceToPixels) != Kv::eOk) {
    return imgenabler::failedScanLines(id);
  }

  const imgenabler::RequestContours contours =
      imgenabler::requestContours(copy, KvGePoint2d(copy.pixelMinX, copy.pixelMinY));
  imgenabler::useContours(copy, contours);

  KvGeMatrix2d transform = deviceToPixels * copy.pixelToDevice;
  if (copy.ratio != 1.0 && !imgenabler::takeRatioIntoTransform(copy, transform)) {
    return imgenabler::failedScanLines(id);
  }
  KvGePoint2dArray clip;
  const bool clipped = polygonClip || turnsOffTheAxes(transform);
  if (clipped) clip = clipBoundary();

  // The definition belongs to no drawing: it is not closed after use, as
  // closing would delete it.
  KvGiSentScanLines* answer = definition->makeScanLines(copy, transform, clipped ? &clip : nullptr, false, false,
                                                        kPlainBrightness, kPlainContrast, kPlainFade);
  if (answer == nullptr || answer->pixels == nullptr) {
    imgenabler::freeScanLines(answer);
    return imgenabler::failedScanLines(id);
  }
  answer->image = id;
  return answer;
}
