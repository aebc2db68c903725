// Image units (KvDbRasterImageDef::Units) against the drawing's insertion
// units (INSUNITS) and against millimetres.
#pragma once

#include <cstdint>
#include <optional>

namespace imgenabler {

// INSUNITS as image units, and back; values outside 0 to 20 answer 0 (the
// tables have 21 entries and are never read beyond them).
std::int32_t imageUnitsFromInsunits(int insunits);
int insunitsFromImageUnits(std::int32_t units);
// Millimetres in one unit; none for kNone and values outside the table.
std::optional<double> millimetresPerUnit(std::int32_t units);

}  // namespace imgenabler
