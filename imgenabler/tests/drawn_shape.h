// What a recording draw holds, as a word the drawing tests compare: one
// letter per primitive in order.
#pragma once

#include <string>
#include <vector>

#include "cadhost/kv_gi_recording.h"

namespace imgenabler_test {

// A a filled polygon, P pixels, F a frame edge (a two-point polyline with
// an edge number), S a selection-only (invisible) frame edge, L another
// polyline, T text.
inline std::string shape(const std::vector<KvGiRecordedPrimitive>& primitives) {
  std::string letters;
  for (const KvGiRecordedPrimitive& primitive : primitives) {
    switch (primitive.kind) {
      case KvGiRecordedPrimitive::kPolygon: letters += 'A'; break;
      case KvGiRecordedPrimitive::kRasterImage: letters += 'P'; break;
      case KvGiRecordedPrimitive::kText: letters += 'T'; break;
      case KvGiRecordedPrimitive::kPolyline:
        if (primitive.points.size() != 2 || primitive.selectionMarker < 1) {
          letters += 'L';
        } else {
          letters += primitive.selectionOnly ? 'S' : 'F';
        }
        break;
    }
  }
  return letters;
}

}  // namespace imgenabler_test
