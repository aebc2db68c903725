/*
 * Reads the trust level from the machine's registry and answers yes-or-no questions about its
 * bits. The question functions go through EffectiveLevel, which reads the registry anew at each
 * call and turns a failed read into -1. Two general registry helpers stand at the end.
 */
#include "process/trust_level.h"

#include <limits>
#include <span>
#include <vector>

#include "win/win_error.h"

namespace Norvane::KWZUtils {
namespace {

using namespace Norvane::Win;

constexpr wchar_t kPrivacyKey[] = L"SOFTWARE\\Norvane\\Privacy";
constexpr wchar_t kTrustLevelValue[] = L"TrustLevel";
constexpr DWORD kFirstBufferSize = 8192;

constexpr int kRead = 0;
constexpr int kNotANumber = 5;
constexpr int kUnreadable = 8;

// A failed read gives -1, which has all bits set: the three bit questions then answer false, and
// the level counts as set.
std::int32_t EffectiveLevel() {
  std::int32_t level = 0;
  return ReadTrustLevel(level) == kRead ? level : -1;
}

}  // namespace

// A missing key or value is level 0, not an error. On a result other than kRead, level keeps its
// former value.
int ReadTrustLevel(std::int32_t& level) {
  try {
    UniqueKey key;
    LONG opened = RegOpenKeyEx(HKEY_LOCAL_MACHINE, kPrivacyKey, 0, KEY_READ, key.receive());
    if (opened == ERROR_FILE_NOT_FOUND) {
      level = 0;
      return kRead;
    }
    if (opened != ERROR_SUCCESS) return kUnreadable;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    LONG queried = RegQueryValueWhole(key.get(), kTrustLevelValue, &type, data, kFirstBufferSize);
    if (queried == ERROR_FILE_NOT_FOUND) {
      level = 0;
      return kRead;
    }
    if (queried != ERROR_SUCCESS) return kUnreadable;
    if (type == REG_DWORD && data.size() == sizeof(DWORD)) {
      // The bits are kept and read as signed: 0xFFFFFFFF becomes -1.
      level = static_cast<std::int32_t>(DecodeRegDword(data));
      return kRead;
    }
    std::int32_t parsed = level;
    if (!ParseTrustLevelText(DecodeRegString(data), parsed)) return kNotANumber;
    level = parsed;
    return kRead;
  } catch (...) {
    return kUnreadable;
  }
}

// Accepts leading white space, one sign and digits, and ignores what follows: "  -3x" gives -3.
// Empty text means 0, but white space alone is refused.
bool ParseTrustLevelText(const std::wstring& text, std::int32_t& level) {
  if (text.empty()) {
    level = 0;
    return true;
  }
  std::size_t i = text.find_first_not_of(L" \t\n\v\f\r");
  if (i == std::wstring::npos) return false;
  bool negative = false;
  if (text[i] == L'+' || text[i] == L'-') negative = text[i++] == L'-';
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
    value = value * 10 + (text[i] - L'0');
    // The one extra step lets "-2147483648" through, while stopping long before the 64-bit value
    // could overflow.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
  }
  if (digits == 0) return false;
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  level = static_cast<std::int32_t>(value);
  return true;
}

// Level 5 is binary 101: analytics is refused, the internet allowed, and bit 2 is not clear.
bool IsAnalyticsAllowedByTrustLevel() { return (EffectiveLevel() & 1) == 0; }
bool IsInternetAllowedByTrustLevel() { return (EffectiveLevel() & 2) == 0; }
bool IsTrustLevelBit2Clear() { return (EffectiveLevel() & 4) == 0; }
bool IsTrustLevelSet() { return EffectiveLevel() != 0; }
bool IsTrustLevelMinusOne() { return EffectiveLevel() == -1; }
std::int32_t GetTrustLevel() { return EffectiveLevel(); }

bool HklmKeyExists(const std::wstring& subKey) {
  UniqueKey key;
  return RegOpenKeyEx(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, key.receive()) == ERROR_SUCCESS;
}

bool ReadRegistryText(HKEY hive, const std::wstring& subKey, const std::wstring& valueName, const bool& view32,
                      std::wstring& text) {
  UniqueKey key;
  if (RegOpenKeyEx(hive, subKey.c_str(), 0, KEY_READ | (view32 ? KEY_WOW64_32KEY : 0), key.receive()) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  if (RegQueryValueWhole(key.get(), valueName.c_str(), &type, data, kFirstBufferSize) != ERROR_SUCCESS) return false;
  // An empty value still counts as read, but leaves the caller's text unchanged.
  if (!data.empty()) text = DecodeRegString(data);
  return true;
}

}  // namespace Norvane::KWZUtils
