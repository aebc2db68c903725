// Menus and toolbars of the window model: trees of numbered items whose texts
// come from the dictionary (texts.h). A back end shows them and turns a
// choice into the owner window's command.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "estimating/image_list.h"

namespace Norvane::Estimating {

struct MenuItem {
  int id = 0;                    // command; 0 for a separator or a pop-up
  std::wstring text;             // "&" marks the mnemonic
  bool enabled = true;
  int icon = -1;                 // index in the pop-up's image list, -1 for none
  int drop_down_id = 0;          // names a pop-up (LocateDropDown), 0 for none
  bool checkable = false;        // shows a check mark when `checked`
  bool checked = false;
  std::vector<MenuItem> items;   // a pop-up's entries
  // A pop-up's own pictures for its entries' icons (Menu::SetImages on a
  // drop-down); without them an icon names a picture of the core's image
  // list, the toolbar pictures.
  std::shared_ptr<const ImageList> images;
  bool separator() const { return id == 0 && items.empty() && drop_down_id == 0 && text.empty(); }
};

class Menu {
 public:
  Menu() = default;
  explicit Menu(std::vector<MenuItem> top_level) : items_(std::move(top_level)) {}

  const std::vector<MenuItem>& items() const { return items_; }
  // The item with command `id` anywhere in the tree, or null.
  MenuItem* find(int id);
  const MenuItem* find(int id) const;
  // Removes every item with command `id`; true when one was removed.
  bool removeItem(int id);
  // The pop-up named `drop_down_id`, or null.
  MenuItem* locateDropDown(int drop_down_id);
  // Icon table: pairs of command and icon index.
  void setIcons(const std::vector<std::pair<int, int>>& icons);
  // SetImages on the pop-up named `drop_down_id`: its entries' icons index
  // `images` from now on; false when there is no such pop-up.
  bool setDropDownImages(int drop_down_id, std::shared_ptr<const ImageList> images);
  // Replaces the entries of a pop-up with `entries` (recent files, web links).
  bool replaceDropDown(int drop_down_id, std::vector<MenuItem> entries);
  // ReplaceList: the entries of the pop-up named `first_id` become one entry
  // per text, commands first_id, first_id + 1, ..., at most `limit` of them
  // (kNoLimit for all), each `enabled`, with the icon of its position in
  // `icons` when given (-1 past its end). Without texts the pop-up shows
  // `placeholder` alone, disabled. Answers the number of entries made; 0
  // when there is no such pop-up. Only the pop-up's entries change, so a
  // back end updates them where they are.
  static constexpr int kNoLimit = -1;
  int replaceList(int first_id, int limit, const std::vector<std::wstring>& texts, const std::wstring& placeholder,
                  bool enabled, const std::vector<int>* icons = nullptr);
  // CheckItem: makes the item checkable and sets its check mark; false when
  // no item has command `id`.
  bool checkItem(int id, bool checked);
  void enableAll(bool enabled);

 private:
  std::vector<MenuItem> items_;
};

struct ToolButton {
  int command = 0;
  int image = -1;
  std::wstring text;     // tooltip or label
  bool enabled = true;
  bool popup = false;    // opens a menu of the buttons below it
  std::vector<ToolButton> popup_buttons;
};

class ToolBar {
 public:
  ToolBar(int id, std::wstring caption) : id_(id), caption_(std::move(caption)) {}
  int id() const { return id_; }
  const std::wstring& caption() const { return caption_; }
  void setCaption(std::wstring caption) { caption_ = std::move(caption); }
  void setCustomiseId(int command) { customise_id_ = command; }
  int customiseId() const { return customise_id_; }
  void setPopupAlign(int align) { popup_align_ = align; }
  int popupAlign() const { return popup_align_; }
  void reset() { buttons_.clear(); }
  void addButton(ToolButton button) { buttons_.push_back(std::move(button)); }
  const std::vector<ToolButton>& buttons() const { return buttons_; }
  std::vector<ToolButton>& buttons() { return buttons_; }
  void enableAll(bool enabled);

 private:
  int id_;
  std::wstring caption_;
  int customise_id_ = 0;
  int popup_align_ = 0;
  std::vector<ToolButton> buttons_;
};

}  // namespace Norvane::Estimating
