/*
 * Keeps the auto-save choices and a per-setting "local" flag as text options in the shared
 * database. Reads fall back to off or 0 when an option is missing or malformed, and writes out of
 * range are refused before they reach the database.
 */
#include "estimating/local_settings.h"

#include <optional>

#include "decimal_text.h"
#include "estimating/zqw_database.h"

namespace Norvane::Estimating {
namespace {

constexpr wchar_t kAutoSave[] = L"AUTOSAVE";
constexpr wchar_t kAutoSaveItems[] = L"AUTOSAVEITEMS";

// Setting 12 is stored as "LOCAL12"; the digits are ASCII, so widening them one by one is enough.
std::wstring LocalName(int setting) {
  const std::string digits = decimalText(setting);
  return L"LOCAL" + std::wstring(digits.begin(), digits.end());
}

std::wstring Flag(bool on) { return on ? L"1" : L"0"; }

}  // namespace

LocalSettings::LocalSettings() : database_(database()) {}

bool LocalSettings::autoSave() const { return database_.option(kAutoSave) == L"1"; }

int LocalSettings::autoSaveItems() const {
  const std::optional<std::wstring> text = database_.option(kAutoSaveItems);
  if (!text) return 0;
  const std::optional<int> items = parseDecimal<int>(std::wstring_view(*text));
  // Checked again on reading, as the stored text may not have come from setAutoSaveItems.
  return items && *items >= 0 && *items <= kMaxAutoSaveItems ? *items : 0;
}

bool LocalSettings::isLocal(int setting) const {
  return setting >= 0 && database_.option(LocalName(setting)) == L"1";
}

bool LocalSettings::setAutoSave(bool on) { return database_.setOption(kAutoSave, Flag(on)); }

bool LocalSettings::setAutoSaveItems(int items) {
  if (items < 0 || items > kMaxAutoSaveItems) return false;
  const std::string digits = decimalText(items);
  return database_.setOption(kAutoSaveItems, std::wstring(digits.begin(), digits.end()));
}

bool LocalSettings::setLocal(int setting, bool local) {
  return setting >= 0 && database_.setOption(LocalName(setting), Flag(local));
}

}  // namespace Norvane::Estimating
