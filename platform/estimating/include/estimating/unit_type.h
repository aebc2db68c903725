// The core's units (UnitType): the names it shows for a unit type in a
// style. Only the units of time the shell reports with are known here.
#pragma once

#include <string>

namespace Norvane::Estimating {

inline constexpr int kUnitSeconds = 0x20000;
inline constexpr int kUnitMinutes = 0x20100;
inline constexpr int kUnitHours = 0x20200;
// Styles: the full plural name, and the short symbol.
inline constexpr int kUnitStyleName = 0xF0000;
inline constexpr int kUnitStyleSymbol = 0;

// UnitType::Description: "hours", "minutes", "seconds" in kUnitStyleName,
// "h", "min", "s" in any other style; empty for a type not known.
std::wstring unitDescription(int type, int style);

}  // namespace Norvane::Estimating
