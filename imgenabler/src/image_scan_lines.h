// The pieces of an image's answer to a scan-line request: device clip
// polygons turned into the request's pixel grid, the failed answer, and
// the intercept another module installs.
#pragma once

#include <optional>

#include <cstdint>
#include <vector>

#include "cadhost/kv_gi_scan_lines.h"
#include "imgenabler/kv_db_raster_image.h"

namespace imgenabler {

// The device clip polygons' points in the request's pixel grid, as (x, y)
// pairs in the polygons' order: `upperLeft` is the device rectangle's
// upper-left corner, width and height the request's pixel rectangle's
// extents (max less min), `ratio` image pixels per device pixel and
// `orientation` how rows run (values above 7 count as 0). Each value is
// rounded to the nearest integer, halves up.
std::vector<std::int32_t> toRequestPixels(const KvGePoint2d& upperLeft, std::int32_t width, std::int32_t height,
                                          double ratio, std::int32_t orientation, const std::int32_t* points,
                                          std::size_t pointCount);
// A request's device clip polygons in its pixel grid (toRequestPixels from
// `upperLeft`) and their point counts; both empty when the request carries
// none: no points, no polygon, or a first polygon of fewer than 3 points.
struct RequestContours {
  std::vector<std::int32_t> points;
  std::vector<std::int32_t> counts;
};
RequestContours requestContours(const KvGiRequestScanLines& request, const KvGePoint2d& upperLeft);
// Points the request at the contours (which must outlive it), or at none.
void useContours(KvGiRequestScanLines& request, const RequestContours& contours);

// Takes the request's ratio (image pixels per device pixel, above 0) into
// the pixel transform: the transform is scaled by 1 / ratio about the first
// pixel's corner, the pixel rectangle shrinks to the pixels that are left
// (min + ceil((max - min + 1) / ratio) - 1) and the ratio becomes 1. False,
// with the request and transform untouched, when so many pixels would not
// fit the request's 32-bit fields (a ratio near 0).
bool takeRatioIntoTransform(KvGiRequestScanLines& request, KvGeMatrix2d& transform);
// ceil(pixels / ratio) as the request's fields hold it; nothing when it
// does not fit them.
std::optional<std::int32_t> pixelsAtRatio(double pixels, double ratio);

// The answer when there are no rows: no pixels, the image's id, the first
// flag 0, the second 1, status 1. The caller frees it with freeScanLines.
KvGiSentScanLines* failedScanLines(KvDbObjectId image);
// Frees an answer and its rows.
bool freeScanLines(KvGiSentScanLines* answer);
// The installed intercept, or null; any thread.
RasterRegenInterceptFunc rasterRegenInterceptFunc();

}  // namespace imgenabler
