/*
 * Converts a length between two named units by way of millimetres. Both names are looked up,
 * without regard to case, in one fixed table of factors. An unknown or null name, or a null result
 * pointer, gives kKvUtError and leaves the result unwritten.
 */
#include "cadhost/kv_ut_units.h"

#include <optional>
#include <string_view>

#include "database/kv_db_model_support.h"

namespace {

// Names match whole, so a plural or an abbreviation needs an entry of its own.
struct LengthUnit {
  std::u16string_view name;
  double millimetres;
};

// Each name once, in the spelling a blank-free unit name takes.
constexpr LengthUnit kLengthUnits[] = {
    {u"millimeter", 1.0},
    {u"centimeter", 10.0},
    {u"meter", 1000.0},
    {u"kilometer", 1.0e6},
    {u"inch", 25.4},
    {u"foot", 304.8},
    {u"yard", 914.4},
    {u"mile", 1609344.0},
    {u"microinch", 25.4e-6},
    {u"mil", 25.4e-3},
    {u"angstrom", 1.0e-7},
    {u"nanometer", 1.0e-6},
    {u"micron", 1.0e-3},
    {u"decimeter", 100.0},
    {u"dekameter", 1.0e4},
    {u"hectometer", 1.0e5},
    {u"gigameter", 1.0e12},
    {u"astronomical_unit", 1.495978707e14},
    {u"light_year", 9.4607304725808e18},
    {u"parsec", 3.0856775814913673e19},
};

std::optional<double> millimetresIn(const KvChar* name) {
  if (name == nullptr) return std::nullopt;
  const std::u16string_view given(name);
  for (const LengthUnit& unit : kLengthUnits)
    if (kvdbEqualNoCase(given, unit.name)) return unit.millimetres;
  return std::nullopt;
}

}  // namespace

int kvutCvUnit(double value, const KvChar* fromUnit, const KvChar* toUnit, double* result) {
  const std::optional<double> from = millimetresIn(fromUnit);
  const std::optional<double> to = millimetresIn(toUnit);
  // Example: 2 inches in feet is 2 * 25.4 / 304.8, about 0.1667.
  if (!from || !to || result == nullptr) return kKvUtError;
  *result = value * *from / *to;
  return kKvUtNormal;
}
