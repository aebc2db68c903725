/*
 * Holds the list of utility bar items with the user's shown or hidden choice for each, and builds
 * a toolbar from the shown ones. The list has to be set with use() first, because pop-ups, load()
 * and setShown() only change entries already in it, and a later use() replaces them all. save()
 * writes the lines that load() reads back. The DockManager functions are independent of the items
 * and work on one process-wide set of layout ids.
 */
#include "estimating/utility_bar.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <string>
#include <string_view>

#include "estimating/application.h"
#include "estimating/menu.h"
#include "limited_file.h"
#include "win/replace_file.h"

namespace Norvane::Estimating {
namespace {

// The file holds a line per item; anything far larger is not ours.
constexpr std::size_t kMaxChoicesBytes = 64 * 1024;

// The pointer points into the vector, so it holds only until the vector is next changed. With
// duplicate numbers the first entry wins.
UtilityBarItem* FindItem(std::vector<UtilityBarItem>& items, int item) {
  const auto found = std::ranges::find_if(items, [item](const UtilityBarItem& entry) { return entry.item == item; });
  return found == items.end() ? nullptr : &*found;
}

// "ITEM=0" or "ITEM=1"; false for any other line.
bool ParseChoice(std::string_view line, int& item, bool& shown) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string_view number = line.substr(0, equals);
  const std::string_view value = line.substr(equals + 1);
  const auto [end, status] = std::from_chars(number.data(), number.data() + number.size(), item);
  // The number must fill everything before the sign: "12x=1" stops at the x and is refused, as is
  // "=1". By then item may already hold 12, so callers use it only on true.
  if (number.empty() || status != std::errc() || end != number.data() + number.size()) return false;
  if (value != "0" && value != "1") return false;
  shown = value == "1";
  return true;
}

ToolButton ButtonFor(const UtilityBarItem& entry) {
  ToolButton button;
  button.command = entry.command;
  button.image = entry.item;
  if (const Application* app = appVar()) button.text = app->text(entry.text);
  return button;
}

// Every id in shown is also in added, since showLayout() checks added and nothing is ever removed
// from it.
struct Layouts {
  std::set<int> added;
  std::set<int> shown;
  std::set<int> preserved;
  int current = 0;
};

// The layouts are the process's, used from the UI thread only.
Layouts& DockState() {
  static Layouts layouts;
  return layouts;
}

}  // namespace

void UtilityBarOptions::use(std::vector<UtilityBarItem> items) {
  // An entry with item 0 ends the list: 5, 7, 0, 9 keeps 5 and 7. Without one, nothing is erased.
  const auto end = std::ranges::find_if(items, [](const UtilityBarItem& entry) { return entry.item == 0; });
  items.erase(end, items.end());
  items_ = std::move(items);
}

bool UtilityBarOptions::addPopup(int item, std::vector<UtilityBarItem> entries) {
  UtilityBarItem* entry = FindItem(items_, item);
  if (entry == nullptr) return false;
  entry->popup = std::move(entries);
  return true;
}

bool UtilityBarOptions::setProcessPopup(int item) {
  UtilityBarItem* entry = FindItem(items_, item);
  if (entry == nullptr) return false;
  entry->process_popup = true;
  return true;
}

bool UtilityBarOptions::contains(int item) const {
  return std::ranges::any_of(items_, [item](const UtilityBarItem& entry) { return entry.item == item; });
}

// The file is the user's own and may be old or edited by hand: lines naming
// items no longer offered, or not understood, are passed over.
void UtilityBarOptions::load(const std::filesystem::path& file) {
  std::string bytes;
  std::string error;
  // An unreadable file leaves the present choices as they were.
  if (!ReadLimitedFile(file, kMaxChoicesBytes, bytes, error)) return;
  for (const std::string_view line : SplitLines(bytes)) {
    int item = 0;
    bool shown = false;
    if (ParseChoice(line, item, shown)) setShown(item, shown);
  }
}

bool UtilityBarOptions::save(const std::filesystem::path& file) const {
  std::string text;
  for (const UtilityBarItem& entry : items_) text += std::to_string(entry.item) + (entry.shown ? "=1\n" : "=0\n");
  return !Win::ReplaceFileContents(file, text, 0600);
}

void UtilityBarOptions::fillToolbar(ToolBar& bar, const ToolBar* process_bar) const {
  bar.reset();
  for (const UtilityBarItem& entry : items_) {
    if (!entry.shown) continue;
    ToolButton button = ButtonFor(entry);
    for (const UtilityBarItem& inner : entry.popup) button.popup_buttons.push_back(ButtonFor(inner));
    // The process bar's buttons replace the entry's own pop-up buttons rather than joining them;
    // without a process bar the entry's own stay.
    if (entry.process_popup && process_bar != nullptr) button.popup_buttons = process_bar->buttons();
    button.popup = entry.process_popup || !entry.popup.empty();
    bar.addButton(std::move(button));
  }
}

void UtilityBarOptions::setShown(int item, bool shown) {
  if (UtilityBarItem* entry = FindItem(items_, item)) entry->shown = shown;
}

namespace DockManager {

void addLayout(int id) {
  DockState().added.insert(id);
  DockState().shown.insert(id);
}

bool isLayoutOn(int id) { return DockState().shown.count(id) != 0; }

void showLayout(int id) {
  if (DockState().added.count(id) != 0) DockState().shown.insert(id);
}

// The current layout is left alone, so currentLayout() can name a hidden one.
void hideLayout(int id) { DockState().shown.erase(id); }

void setCurrentLayout(int id) {
  if (DockState().added.count(id) == 0) return;
  DockState().current = id;
  showLayout(id);
}

int currentLayout() { return DockState().current; }

void preserveLayout() { DockState().preserved = DockState().shown; }

// Replaces the whole shown set: preserve with 1 and 2 shown, add 3, and restoring hides 3 though
// it stays added. Without an earlier preserveLayout() every layout is hidden.
void restoreLayout() { DockState().shown = DockState().preserved; }

}  // namespace DockManager

}  // namespace Norvane::Estimating
