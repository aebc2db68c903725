// The user's privacy consent, read from HKLM "SOFTWARE\Norvane\Privacy" value
// "TrustLevel" at every query (nothing is cached). Bit 0 forbids analytics,
// bit 1 forbids internet connections.
//
// A missing key or value restricts nothing. A value that is present but cannot
// be read or is not a number restricts everything: a consent that cannot be
// understood is not taken for a yes. A number value (REG_DWORD) is read as the
// number, a text value as decimal digits.
#pragma once

#include <cstdint>
#include <string>

#include "win/registry.h"

namespace Norvane::KWZUtils {

// 0: `level` is set (0 when the key or value is missing or empty); 5: the text
// is not a number; 8: the value could not be read. On 5 and 8 `level` is untouched.
int ReadTrustLevel(std::int32_t& level);
// Decimal text after optional white space and sign, the rest ignored; false
// without digits or outside the 32-bit range. An empty text gives 0.
bool ParseTrustLevelText(const std::wstring& text, std::int32_t& level);

bool IsAnalyticsAllowedByTrustLevel();
bool IsInternetAllowedByTrustLevel();
bool IsTrustLevelBit2Clear();
bool IsTrustLevelSet();
bool IsTrustLevelMinusOne();
// The effective level: the stored number, 0 when none is stored, -1 (every
// restriction) when a stored value cannot be understood.
std::int32_t GetTrustLevel();

bool HklmKeyExists(const std::wstring& subKey);
// Reads a value of any type as text up to its first NUL, in the 32-bit view
// when asked; an empty value leaves `text` as it was.
bool ReadRegistryText(Win::HKEY hive, const std::wstring& subKey, const std::wstring& valueName,
                      const bool& view32, std::wstring& text);

}  // namespace Norvane::KWZUtils
