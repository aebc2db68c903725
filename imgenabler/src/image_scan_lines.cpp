#include "image_scan_lines.h"

#include <atomic>
#include <cmath>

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
