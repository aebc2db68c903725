// The utility bar (UtilityBarOptions) and the docking layouts (DockManager):
// which tool buttons the main toolbar shows, kept per user in "kqttools.map",
// and which docking layouts are shown.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class ToolBar;

struct UtilityBarItem {
  int item = 0;        // also the 32x32 image index
  int image2 = 0;      // the 16x16 image index
  int text = 0;        // dictionary text of the tooltip
  int command = 0;
  bool shown = false;  // shown by default; then as the user chose
  std::vector<UtilityBarItem> popup;  // a pop-up's entries
  bool process_popup = false;         // the pop-up is the export-process toolbar
};

class UtilityBarOptions {
 public:
  // Use: the items in order (ended before a zero item).
  void use(std::vector<UtilityBarItem> items);
  bool addPopup(int item, std::vector<UtilityBarItem> entries);
  bool setProcessPopup(int item);
  bool contains(int item) const;
  // Reads which items are shown from `file` ("ITEM=0|1" lines); a missing or
  // unreadable file keeps the defaults.
  void load(const std::filesystem::path& file);
  // Writes the shown state, atomically; false when it cannot be written.
  bool save(const std::filesystem::path& file) const;
  // Puts the shown items on `bar` (texts from the dictionary); the process
  // pop-up gets `process_bar`'s buttons.
  void fillToolbar(ToolBar& bar, const ToolBar* process_bar) const;
  const std::vector<UtilityBarItem>& items() const { return items_; }
  void setShown(int item, bool shown);

 private:
  std::vector<UtilityBarItem> items_;
};

// The docking layouts of the process: an added layout is shown until it is
// hidden; showing or hiding a layout never added changes nothing.
// preserveLayout keeps which layouts are shown, restoreLayout goes back to it.
namespace DockManager {
void addLayout(int id);
bool isLayoutOn(int id);
void showLayout(int id);
void hideLayout(int id);
// Makes `id` (an added layout) the current one and shows it.
void setCurrentLayout(int id);
int currentLayout();
void preserveLayout();
void restoreLayout();
}  // namespace DockManager

}  // namespace Norvane::Estimating
