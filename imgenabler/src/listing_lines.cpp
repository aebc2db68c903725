/*
 * Formats reals and points as text and prints labelled lines through the host. Points are written
 * in the coordinates they arrive in, so a caller that wants user coordinates converts with
 * worldToUser before calling listingPoint.
 */
#include "listing_lines.h"

#include <cstdio>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "cadhost/kv_rx_variables.h"
#include "cadhost/kv_ut_print.h"
#include "module_services.h"

namespace imgenabler {

void printListingLine(const std::string& label, const std::string& value) {
  const KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  // Only services that report themselves not ready suppress the line; with no services at all it
  // is still printed.
  if (services != nullptr && !services->readyToDisplayMessages()) return;
  kvutPrintf("\n%24s: %s", label.c_str(), value.c_str());
}

int listingDecimals(const KvChar* variable, std::int16_t fallback) {
  return KvRxVariablesDictionary::get()->getInt16(variable, fallback);
}

std::string listingReal(double value, int places) {
  char buffer[64];
  // With 3 places, 2.5 becomes "2.500"; text beyond 63 characters is cut.
  std::snprintf(buffer, sizeof buffer, "%.*f", places, value);
  return buffer;
}

std::string listingPoint(const KvGePoint3d& p) {
  const int places = listingDecimals(u"LUPREC", 4);
  return "X=" + listingReal(p.x, places) + "  Y=" + listingReal(p.y, places) + "  Z=" + listingReal(p.z, places);
}

KvGePoint3d worldToUser(const KvGePoint3d& world, bool displacement) {
  const KvDbDatabase* database = workingDatabase();
  return database != nullptr ? database->worldToUcs(world, displacement) : world;
}

}  // namespace imgenabler
