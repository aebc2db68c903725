#include "image_scan_lines.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

#include "cadhost/kv_ad_internal_services.h"
#include "cadhost/kv_rx_variables.h"
#include "imgenabler/kv_db_raster_variables.h"
#include "imp_raster_image.h"

namespace imgenabler {
namespace {

// Installed and read on any thread: drawing may run beside the module that
// installs it.
std::atomic<RasterRegenInterceptFunc>& installedIntercept() {
  static std::atomic<RasterRegenInterceptFunc> intercept{nullptr};
  return intercept;
}

std::int32_t nearest(double value) { return static_cast<std::int32_t>(std::floor(value + 0.5)); }

}  // namespace

std::vector<std::int32_t> toRequestPixels(const KvGePoint2d& upperLeft, std::int32_t width, std::int32_t height,
                                          double ratio, std::int32_t orientation, const std::int32_t* points,
                                          std::size_t pointCount) {
  std::vector<std::int32_t> pixels;
  if (points == nullptr || !(ratio > 0.0)) return pixels;
  const double d = (1.0 - 1.0 / ratio) / 2.0;
  const double s = 1.0 / ratio;
  const double x0 = upperLeft.x - d;
  const double y0 = upperLeft.y - d;
  const double w = width + 2.0 * d;
  const double h = height + 2.0 * d;
  // Per orientation: the grid origin's offsets (in w and h) and which
  // device difference, with which sign, makes each pixel coordinate.
  struct Grid {
    double originW;
    double originH;
    bool swapped;
    double signX;
    double signY;
  };
  static constexpr Grid kGrids[] = {
      {0, 1, false, 1, -1}, {0, 0, false, 1, 1},  {1, 1, false, -1, -1}, {1, 0, false, -1, 1},
      {0, 1, true, 1, -1},  {1, 1, true, -1, -1}, {0, 0, true, 1, 1},    {1, 0, true, -1, 1},
  };
  const Grid& grid = kGrids[orientation >= 0 && orientation <= 7 ? orientation : 0];
  const double originX = x0 + grid.originW * w;
  const double originY = y0 + grid.originH * h;
  pixels.reserve(pointCount * 2);
  for (std::size_t i = 0; i < pointCount; ++i) {
    const double dx = points[2 * i] - originX;
    const double dy = points[2 * i + 1] - originY;
    pixels.push_back(nearest(grid.signX * s * (grid.swapped ? dy : dx)));
    pixels.push_back(nearest(grid.signY * s * (grid.swapped ? dx : dy)));
  }
  return pixels;
}

RequestContours requestContours(const KvGiRequestScanLines& request, const KvGePoint2d& upperLeft) {
  RequestContours contours;
  if (request.clipPoints == nullptr || request.clipPointCounts == nullptr || request.clipPolygonCount <= 0 ||
      request.clipPointCounts[0] <= 2) {
    return contours;
  }
  std::size_t points = 0;
  for (std::int32_t i = 0; i < request.clipPolygonCount; ++i) {
    const std::int32_t count = std::max(request.clipPointCounts[i], 0);
    points += static_cast<std::size_t>(count);
    contours.counts.push_back(count);
  }
  contours.points = toRequestPixels(upperLeft, request.pixelMaxX - request.pixelMinX,
                                    request.pixelMaxY - request.pixelMinY, request.ratio, request.orientation,
                                    request.clipPoints, points);
  return contours;
}

void useContours(KvGiRequestScanLines& request, const RequestContours& contours) {
  if (contours.points.empty()) {
    request.clipPoints = nullptr;
    request.clipPointCounts = nullptr;
    request.clipPolygonCount = 0;
    return;
  }
  request.clipPoints = contours.points.data();
  request.clipPointCounts = contours.counts.data();
}

std::optional<std::int32_t> pixelsAtRatio(double pixels, double ratio) {
  const double left = std::ceil(pixels / ratio);
  if (!(left >= 0.0 && left <= static_cast<double>(std::numeric_limits<std::int32_t>::max()))) return std::nullopt;
  return static_cast<std::int32_t>(left);
}

bool takeRatioIntoTransform(KvGiRequestScanLines& request, KvGeMatrix2d& transform) {
  const double ratio = request.ratio;
  const double minX = request.pixelMinX;
  const double minY = request.pixelMinY;
  const std::optional<std::int32_t> across = pixelsAtRatio(request.pixelMaxX - minX + 1, ratio);
  const std::optional<std::int32_t> down = pixelsAtRatio(request.pixelMaxY - minY + 1, ratio);
  constexpr double kLargest = std::numeric_limits<std::int32_t>::max();
  if (!across || !down || minX + *across - 1 > kLargest || minY + *down - 1 > kLargest) return false;
  KvGeMatrix2d shrink;
  shrink.setToScaling(1.0 / ratio);
  KvGeMatrix2d shift;
  const double offset = 1.0 / (2.0 * ratio) - 0.5;
  shift.setToTranslation(KvGeVector2d(offset, offset));
  transform = shift * shrink * transform;
  request.pixelMaxX = request.pixelMinX + *across - 1;
  request.pixelMaxY = request.pixelMinY + *down - 1;
  request.ratio = 1.0;
  return true;
}

KvGiSentScanLines* failedScanLines(KvDbObjectId image) {
  auto* answer = new KvGiSentScanLines();
  answer->image = image;
  answer->firstFlag = 0;
  answer->secondFlag = 1;
  answer->status = 1;
  return answer;
}

bool freeScanLines(KvGiSentScanLines* answer) {
  if (answer == nullptr) return true;
  delete[] answer->pixels;
  delete answer;
  return true;
}

RasterRegenInterceptFunc rasterRegenInterceptFunc() { return installedIntercept().load(); }

}  // namespace imgenabler

RasterRegenInterceptFunc setRasterRegenInterceptFunc(RasterRegenInterceptFunc intercept) {
  return imgenabler::installedIntercept().exchange(intercept);
}

// ---- the image's answer

namespace {

constexpr double kSmallestDeviceSide = 1e-07;
constexpr double kAxisTolerance = 1e-07;

// The matrix's larger column length: how much it grows lengths at most.
double scaleOf(const KvGeMatrix2d& m) {
  return std::max(std::hypot(m.entry[0][0], m.entry[1][0]), std::hypot(m.entry[0][1], m.entry[1][1]));
}

KvGeMatrix2d scaling(double x, double y) {
  KvGeMatrix2d m;
  m.entry[0][0] = x;
  m.entry[1][1] = y;
  return m;
}

bool keepsAxes(const KvGeMatrix2d& m) {
  return (std::abs(m.entry[1][0]) <= kAxisTolerance && std::abs(m.entry[0][1]) <= kAxisTolerance) ||
         (std::abs(m.entry[0][0]) <= kAxisTolerance && std::abs(m.entry[1][1]) <= kAxisTolerance);
}

// The working drawing asks for draft images (its raster variables' image
// quality), unless the module is itself writing them.
bool drawingWantsDraft() {
  KvDbRasterVariables* variables = KvDbRasterVariables::openRasterVariables(KvDb::kForRead, nullptr);
  if (variables == nullptr) return false;
  const bool draft = variables->imageQuality() == KvDbRasterVariables::kImageQualityDraft;
  variables->close();
  return draft;
}

}  // namespace

bool KvDbImpRasterImage::freeScanLines(KvGiSentScanLines* answer) const { return imgenabler::freeScanLines(answer); }

KvGiSentScanLines* KvDbImpRasterImage::getScanLines(KvGiRequestScanLines& request) const {
  const KvDbObjectId imageId = owner()->objectId();
  KvGiRequestScanLines copy = request;
  const std::int32_t width = std::abs(copy.pixelMaxX - copy.pixelMinX) + 1;
  const std::int32_t height = std::abs(copy.pixelMaxY - copy.pixelMinY) + 1;
  bool navigationDraft = false;
  if (const KvAdInternalServices* services = kvadInternalServices(); services != nullptr && services->navigating(1)) {
    KvResBuf value;
    const KvRxVariable* rtdisplay = KvRxVariablesDictionary::get()->getVariable(u"RTDISPLAY");
    if (rtdisplay == nullptr || rtdisplay->getValue(value) != Kv::eOk || value.integer != 0) {
      return imgenabler::failedScanLines(imageId);
    }
    navigationDraft = true;
  }
  KvDbRasterImageDef* definition = nullptr;
  if (openDefinition(KvDb::kForRead, definition) != Kv::eOk || definition == nullptr || !definition->isLoaded()) {
    closeDefinition(definition);
    return imgenabler::failedScanLines(imageId);
  }
  const KvGeVector2d size = definition->size();
  const int colorDepth = definition->colorDepth();
  const double deviceWidth = copy.upperRight.x - copy.lowerLeft.x;
  const double deviceHeight = copy.lowerLeft.y - copy.upperRight.y;
  // A ratio of no image pixels per device pixel, or a transform that lays
  // the picture flat, has no rows to give: every step below would divide
  // by zero.
  if (std::abs(deviceWidth) < kSmallestDeviceSide || std::abs(deviceHeight) < kSmallestDeviceSide ||
      !(copy.ratio > 0.0) || !std::isfinite(copy.ratio) || copy.pixelToDevice.isSingular()) {
    closeDefinition(definition);
    return imgenabler::failedScanLines(imageId);
  }
  // Device to the request's pixel grid: the device rectangle's upper-left
  // corner on (-0.5, -0.5), its sides on the grid's width and height.
  KvGeMatrix2d toGrid = scaling(width / deviceWidth, height / deviceHeight);
  toGrid.entry[0][2] = -0.5 - copy.lowerLeft.x * width / deviceWidth;
  toGrid.entry[1][2] = -0.5 - copy.upperRight.y * height / deviceHeight;
  const imgenabler::RequestContours contours =
      imgenabler::requestContours(copy, KvGePoint2d(copy.lowerLeft.x, copy.upperRight.y));
  imgenabler::useContours(copy, contours);
  KvGeMatrix2d transform = toGrid * copy.pixelToDevice;
  const double requestRatio = copy.ratio;
  if (copy.ratio != 1.0 || copy.scalingMode != 0) {
    if (copy.scalingMode == 2) {
      KvGeMatrix2d turn;
      turn.setToRotation(-std::atan2(transform.entry[1][0], transform.entry[0][0]));
      const double factor = 1.0 / scaleOf(transform);
      transform = turn * scaling(factor, factor) * transform;
      copy.pixelMinX = 0;
      copy.pixelMinY = 0;
      copy.pixelMaxX = static_cast<std::int32_t>(size.x);
      copy.pixelMaxY = static_cast<std::int32_t>(size.y);
    } else if (copy.scalingMode == 1) {
      std::optional<std::int32_t> fitAcross = imgenabler::pixelsAtRatio(size.x, copy.ratio);
      std::optional<std::int32_t> fitDown = imgenabler::pixelsAtRatio(size.y, copy.ratio);
      if (!fitAcross || !fitDown) {
        closeDefinition(definition);
        return imgenabler::failedScanLines(imageId);
      }
      const double factor = 1.0 / (scaleOf(transform) * copy.ratio);
      transform = scaling(factor, factor) * transform;
      std::int32_t across = *fitAcross;
      std::int32_t down = *fitDown;
      if (copy.orientation >= 4 && copy.orientation <= 7) std::swap(across, down);
      copy.pixelMinX = 0;
      copy.pixelMinY = 0;
      copy.pixelMaxX = across;
      copy.pixelMaxY = down;
    } else if (!imgenabler::takeRatioIntoTransform(copy, transform)) {
      closeDefinition(definition);
      return imgenabler::failedScanLines(imageId);
    }
    copy.ratio = 1.0;
  }
  // The polygon that shows, in pixel space.
  std::optional<KvGePoint2dArray> clip;
  const bool shownClipped = clippingEnabled_ && (displayOptions_ & KvImage::kClip) != 0;
  if (clipInverted_ && shownClipped) {
    clip.emplace();
    decomposedClipBoundary(*clip);
  } else if (!(clipBoundary_.type() == ClipBndy::kPoly && (displayOptions_ & KvImage::kClip) != 0) &&
             keepsAxes(transform)) {
    // An unclipped image the transform keeps square needs no polygon.
  } else if ((displayOptions_ & KvImage::kClip) != 0) {
    clip.emplace(clipBoundary_.points());
  } else {
    clip.emplace();
    const double w = size.x - 0.5;
    const double h = size.y - 0.5;
    for (const KvGePoint2d& corner : {KvGePoint2d(-0.5, -0.5), KvGePoint2d(-0.5, h), KvGePoint2d(w, h),
                                      KvGePoint2d(w, -0.5), KvGePoint2d(-0.5, -0.5)}) {
      clip->append(corner);
    }
  }
  const bool waits = copy.display != 0;
  bool draft = (navigationDraft || drawingWantsDraft()) && waits;
  bool transparency = (displayOptions_ & KvImage::kTransparent) != 0;
  if (request.display < 0) {
    transparency = true;
    request.display = static_cast<std::int16_t>(request.display & 0x7FFF);
    copy.display = request.display;
  }
  std::int8_t brightness = brightness_;
  std::int8_t contrast = contrast_;
  std::int8_t fade = fade_;
  if (const RasterRegenInterceptFunc intercept = imgenabler::rasterRegenInterceptFunc()) {
    const bool before = draft;
    intercept(imageId, brightness, contrast, fade, transparency, transform, clip ? &*clip : nullptr, draft);
    if (!waits && draft && !before) draft = false;
  }
  if (copy.filter == 0) copy.filter = requestRatio > 2.0 && colorDepth < 24 ? 2 : 1;
  KvGiSentScanLines* answer = definition->makeScanLines(copy, transform, clip ? &*clip : nullptr, draft, transparency,
                                                        brightness, contrast, fade);
  closeDefinition(definition);
  if (answer == nullptr) return imgenabler::failedScanLines(imageId);
  answer->image = imageId;
  if (!waits) answer->firstFlag = 0;
  return answer;
}
