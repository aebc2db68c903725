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

// Index: image units (kNone has no length).
constexpr std::array<double, kTableSize> kMillimetres = {
    0.0,                  // none
    1.0,                  // millimetre
    10.0,                 // centimetre
    1000.0,               // metre
    1.0e6,                // kilometre
    25.4,                 // inch
    304.8,                // foot
    914.4,                // yard
    1609344.0,            // mile
    25.4e-6,              // microinch
    25.4e-3,              // mil
    1.0e-7,               // angstrom
    1.0e-6,               // nanometre
    1.0e-3,               // micron
    100.0,                // decimetre
    1.0e4,                // dekametre
    1.0e5,                // hectometre
    1.0e12,               // gigametre
    1.495978707e14,       // astronomical unit
    9.4607304725808e18,   // light year
    3.0856775814913673e19,  // parsec
};

bool inTable(std::int64_t value) { return value >= 0 && value < kTableSize; }

}  // namespace

std::int32_t imageUnitsFromInsunits(int insunits) {
  return inTable(insunits) ? kImageUnitsOfInsunits[static_cast<std::size_t>(insunits)] : 0;
}

int insunitsFromImageUnits(std::int32_t units) {
  return inTable(units) ? kInsunitsOfImageUnits[static_cast<std::size_t>(units)] : 0;
}

std::optional<double> millimetresPerUnit(std::int32_t units) {
  if (!inTable(units) || units == 0) return std::nullopt;
  return kMillimetres[static_cast<std::size_t>(units)];
}

}  // namespace imgenabler
