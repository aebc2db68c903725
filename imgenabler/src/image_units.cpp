/*
 * Translates unit codes between the drawing's numbering and the image's by table lookup. The two
 * tables are inverses, so a code from 0 to 20 survives the round trip: INSUNITS 4 gives image unit
 * 1, and 1 gives 4 again. A change in one table needs its counterpart in the other.
 */
#include "image_units.h"

#include <array>

namespace imgenabler {
namespace {

constexpr int kTableSize = 21;

// Index: INSUNITS; value: image units. 11 to 20 are the same numbers.
constexpr std::array<std::int32_t, kTableSize> kImageUnitsOfInsunits = {0,  5,  6,  8,  1,  2,  3,  4,  9,  10, 7,
                                                                        11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
// Index: image units; value: INSUNITS.
constexpr std::array<int, kTableSize> kInsunitsOfImageUnits = {0,  4,  5,  6,  7,  1,  2,  10, 3,  8, 9,
                                                               11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// The 64-bit parameter holds either caller's integer without narrowing, and negatives are refused
// before the cast to size_t.
bool inTable(std::int64_t value) { return value >= 0 && value < kTableSize; }

}  // namespace

std::int32_t imageUnitsFromInsunits(int insunits) {
  return inTable(insunits) ? kImageUnitsOfInsunits[static_cast<std::size_t>(insunits)] : 0;
}

int insunitsFromImageUnits(std::int32_t units) {
  return inTable(units) ? kInsunitsOfImageUnits[static_cast<std::size_t>(units)] : 0;
}

}  // namespace imgenabler
