// Polygon work on clip boundaries in pixel space, for formats that cannot
// carry an inverted clip: what an inverted clip shows is written there as
// one ordinary clip polygon.
#pragma once

#include <cstdint>

#include "imgenabler/kv_db_raster_image.h"

// No picture needs more clip points than this; a larger count read from a
// file is hostile or broken and is refused before anything is made for it.
inline constexpr std::int32_t kMaxClipBoundaryPoints = std::int32_t{1} << 20;

// Fills `out` (emptied first) with one outline whose inside, by the
// even-odd rule, is the convex `picture` minus the `inverted` polygon. The
// inverted polygon is first cut to the picture (so a clip reaching past the
// image hides only what lies on it); then the outline runs once round the
// picture from the corner nearest to the cut polygon, crosses to that
// polygon by the shortest bridge, runs round the polygon the other way
// about and stops at the bridge's far end: closing the outline walks the
// bridge back. Its edges meet only along the bridge, walked once each way,
// so its signed area is the picture's minus the polygon's.
//
// Both inputs are open lists (a last point equal to the first is
// ignored). When the cut polygon has no area the outline is the picture
// alone; fewer than three picture corners give an empty outline.
void decomposeInvertedClip(const KvGePoint2dArray& inverted, const KvGePoint2dArray& picture, KvGePoint2dArray& out);
