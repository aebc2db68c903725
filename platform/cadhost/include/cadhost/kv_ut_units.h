// The host's unit converter: lengths by name ("Millimeter", "Inch",
// "Light_Year"...; letter case ignored), as the drawing program's own
// conversion routine answers.
#pragma once

#include "cadhost/kv_types.h"

// The result codes of the host's utility routines.
inline constexpr int kKvUtNormal = 5100;
inline constexpr int kKvUtError = -5001;

// Converts `value` from one unit to another into `result`: kKvUtNormal, or
// kKvUtError (result untouched) for a null or unknown name.
int kvutCvUnit(double value, const KvChar* fromUnit, const KvChar* toUnit, double* result);
