/*
 * Finds a unit's wording in a table: kUnitMinutes gives "minutes" for kUnitStyleName and "min" for
 * any other style, while an unknown type gives an empty text.
 */
#include "estimating/unit_type.h"

namespace Norvane::Estimating {
namespace {

struct UnitNames {
  int type;
  const wchar_t* name;
  const wchar_t* symbol;
};

constexpr UnitNames kUnits[] = {
    {kUnitSeconds, L"seconds", L"s"},
    {kUnitMinutes, L"minutes", L"min"},
    {kUnitHours, L"hours", L"h"},
};

}  // namespace

std::wstring unitDescription(int type, int style) {
  for (const UnitNames& unit : kUnits)
    if (unit.type == type) return style == kUnitStyleName ? unit.name : unit.symbol;
  return {};
}

}  // namespace Norvane::Estimating
