// Image units (KvDbRasterImageDef::Units) against the drawing's insertion
// units (INSUNITS).
#pragma once

#include <cstdint>

namespace imgenabler {

// INSUNITS as image units, and back; values outside 0 to 20 answer 0 (the
// tables have 21 entries and are never read beyond them).
std::int32_t imageUnitsFromInsunits(int insunits);
int insunitsFromImageUnits(std::int32_t units);

}  // namespace imgenabler
