/*
 * Walks a tree of menu items to find, change, replace or remove entries. Two kinds of number lead
 * into the tree: a command id, and a drop-down id that marks an item whose children form a list.
 * In both, 0 means no item. Lookups stop at the first match in depth-first order, while removal,
 * icons and enabling reach each match. Tool bars get the same bulk enabling for their buttons.
 */
#include "estimating/menu.h"

#include <algorithm>

namespace Norvane::Estimating {
namespace {

// The first item of the tree, depth first, that `matches`; null when none.
template <typename Predicate>
MenuItem* FindItem(std::vector<MenuItem>& items, const Predicate& matches) {
  // An item is tested before its children, so a parent wins over a match inside it.
  for (MenuItem& item : items) {
    if (matches(item)) return &item;
    if (MenuItem* inner = FindItem(item.items, matches)) return inner;
  }
  return nullptr;
}

template <typename Visit>
void ForEachItem(std::vector<MenuItem>& items, const Visit& visit) {
  for (MenuItem& item : items) {
    visit(item);
    ForEachItem(item.items, visit);
  }
}

bool RemoveCommand(std::vector<MenuItem>& items, int id) {
  bool removed = std::erase_if(items, [id](const MenuItem& item) { return item.id == id; }) != 0;
  // Only items that survived the erase are descended into. The recursive call stands left of `||`
  // so that it still runs once something was removed; the other way round, later branches would
  // keep their copies.
  for (MenuItem& item : items) removed = RemoveCommand(item.items, id) || removed;
  return removed;
}

}  // namespace

// Command 0 names separators and pop-ups, never one item, so it finds nothing.
MenuItem* Menu::find(int id) {
  if (id == 0) return nullptr;
  return FindItem(items_, [id](const MenuItem& item) { return item.id == id; });
}

const MenuItem* Menu::find(int id) const { return const_cast<Menu*>(this)->find(id); }

// Without the test for 0, all separators and pop-ups would be erased, children included.
bool Menu::removeItem(int id) { return id != 0 && RemoveCommand(items_, id); }

MenuItem* Menu::locateDropDown(int drop_down_id) {
  if (drop_down_id == 0) return nullptr;
  return FindItem(items_, [drop_down_id](const MenuItem& item) { return item.drop_down_id == drop_down_id; });
}

void Menu::setIcons(const std::vector<std::pair<int, int>>& icons) {
  // The pair's members are named outside the lambda: clang 14 (the fuzz
  // build) cannot capture structured bindings.
  for (const auto& pair : icons) {
    const int command = pair.first;
    const int icon = pair.second;
    // Sets the icon on each item carrying the command, not just the first. When a command occurs
    // in two pairs, the later icon stays.
    ForEachItem(items_, [command, icon](MenuItem& item) {
      if (item.id == command && command != 0) item.icon = icon;
    });
  }
}

bool Menu::setDropDownImages(int drop_down_id, std::shared_ptr<const ImageList> images) {
  MenuItem* drop_down = locateDropDown(drop_down_id);
  if (drop_down == nullptr) return false;
  drop_down->images = std::move(images);
  return true;
}

// The old entries are destroyed here, so pointers that `find` returned into this drop-down must
// not be used afterwards.
bool Menu::replaceDropDown(int drop_down_id, std::vector<MenuItem> entries) {
  MenuItem* drop_down = locateDropDown(drop_down_id);
  if (drop_down == nullptr) return false;
  drop_down->items = std::move(entries);
  return true;
}

int Menu::replaceList(int first_id, int limit, const std::vector<std::wstring>& texts, const std::wstring& placeholder,
                      bool enabled, const std::vector<int>* icons) {
  // `first_id` is both the id of the drop-down and the command of its first entry. With first_id
  // 100, limit 2 and three texts, the entries get commands 100 and 101 and the result is 2.
  MenuItem* drop_down = locateDropDown(first_id);
  if (drop_down == nullptr) return 0;
  const std::size_t count = limit < 0 ? texts.size() : std::min(texts.size(), static_cast<std::size_t>(limit));
  std::vector<MenuItem> entries;
  for (std::size_t i = 0; i < count; ++i) {
    MenuItem entry;
    entry.id = first_id + static_cast<int>(i);
    entry.text = texts[i];
    entry.enabled = enabled;
    if (icons != nullptr && i < icons->size()) entry.icon = (*icons)[i];
    entries.push_back(std::move(entry));
  }
  // An empty list shows the placeholder as one disabled line, which is not counted: the result is
  // still 0.
  if (entries.empty()) {
    MenuItem shown;
    shown.text = placeholder;
    shown.enabled = false;
    entries.push_back(std::move(shown));
  }
  drop_down->items = std::move(entries);
  return static_cast<int>(count);
}

bool Menu::checkItem(int id, bool checked) {
  MenuItem* item = find(id);
  if (item == nullptr) return false;
  item->checkable = true;
  item->checked = checked;
  return true;
}

void Menu::enableAll(bool enabled) {
  ForEachItem(items_, [enabled](MenuItem& item) { item.enabled = enabled; });
}

void ToolBar::enableAll(bool enabled) {
  for (ToolButton& button : buttons_) {
    button.enabled = enabled;
    // Goes one level down, to the buttons of a pop-up, and no deeper.
    for (ToolButton& entry : button.popup_buttons) entry.enabled = enabled;
  }
}

}  // namespace Norvane::Estimating
