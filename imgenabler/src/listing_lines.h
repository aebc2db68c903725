// The lines of an entity's listing: a label right-aligned to 24 columns, a
// colon and the value. Labels come from numbered texts, so both are
// printed as values and never used as formats: a text with a per-cent
// sign prints as it is.
#pragma once

#include <cstdint>
#include <string>

#include "cadhost/kv_string.h"
#include "geometry/kv_ge.h"

namespace imgenabler {

// Nothing while the command line takes no messages.
void printListingLine(const std::string& label, const std::string& value);
// The setting of a decimal-places variable (LUPREC, AUPREC), or the fallback.
int listingDecimals(const KvChar* variable, std::int16_t fallback);
std::string listingReal(double value, int places);
// "X=...  Y=...  Z=..." to the places of LUPREC.
std::string listingPoint(const KvGePoint3d& point);
// In the user coordinate system of the working drawing; as given without one.
KvGePoint3d worldToUser(const KvGePoint3d& world, bool displacement);

}  // namespace imgenabler
