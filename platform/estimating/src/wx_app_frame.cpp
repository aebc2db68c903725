#include "wx_app_frame.h"

#include <wx/accel.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "wx_backend.h"
#include "wx_keys.h"
#include "wx_pictures.h"

namespace Norvane::Estimating {
namespace {

// The toolbar the frame shows; the others are docked tool windows the back
// end does not draw.
constexpr int kMainToolBarId = 100;
constexpr int kConfirmPlacementMs = 1000;
constexpr int kMaxPlacingMoves = 3;

struct ChangeParts {
  WindowChange change;
  unsigned parts;
};

constexpr int kMenuPictureSize = 16;

// Which picture an entry shows, as a key that changes with the picture: ""
// for none, "t<n>" for toolbar picture n, "p<hash>" for one of the pop-up's
// own pictures.
std::string pictureKey(const MenuItem& item, const ImageList* images) {
  if (item.icon < 0) return {};
  if (images == nullptr) return "t" + std::to_string(item.icon);
  const Icon* icon = images->image(item.icon);
  if (icon == nullptr) return {};
  return "p" + std::to_string(std::hash<std::string>{}(icon->png)) + ":" + std::to_string(icon->png.size());
}

wxBitmap menuPicture(const MenuItem& item, const ImageList* images) {
  wxImage image;
  if (images == nullptr) {
    image = toolPicture(item.icon).ConvertToImage();
  } else if (const Icon* icon = images->image(item.icon)) {
    wxMemoryInputStream stream(icon->png.data(), icon->png.size());
    // A picture the toolkit cannot read shows no picture, not a broken one.
    const wxLogNull quiet;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG)) return wxNullBitmap;
  }
  if (!image.IsOk()) return wxNullBitmap;
  return wxBitmap(image.Rescale(kMenuPictureSize, kMenuPictureSize, wxIMAGE_QUALITY_HIGH));
}

wxRect toToolkit(const Rect& rect) { return {rect.left, rect.top, rect.width, rect.height}; }
Rect toModel(const wxRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// What a menu entry shows: an entry of the toolkit is kept while it shows the
// same kind of thing as the model's entry in its place.
enum class EntryKind { kSeparator, kPopup, kCommand, kCheck };

EntryKind kindOf(const MenuItem& item) {
  if (item.separator()) return EntryKind::kSeparator;
  if (!item.items.empty() || item.drop_down_id != 0) return EntryKind::kPopup;
  return item.checkable ? EntryKind::kCheck : EntryKind::kCommand;
}

EntryKind kindOf(const wxMenuItem& entry) {
  if (entry.IsSeparator()) return EntryKind::kSeparator;
  if (entry.IsSubMenu()) return EntryKind::kPopup;
  return entry.IsCheckable() ? EntryKind::kCheck : EntryKind::kCommand;
}

// The text a menu is opened by: its title on the bar, or its item in the menu
// above it; empty for a menu of neither (a toolbar button's).
wxString menuTitle(const wxMenu& menu) {
  if (const wxMenuBar* bar = menu.GetMenuBar()) {
    for (std::size_t i = 0; i < bar->GetMenuCount(); ++i)
      if (bar->GetMenu(i) == &menu) return bar->GetMenuLabel(i);
  }
  if (const wxMenu* above = menu.GetParent()) {
    for (const wxMenuItem* item : above->GetMenuItems())
      if (item->GetSubMenu() == &menu) return item->GetItemLabel();
  }
  return {};
}

// Without a stored rectangle (a first run) the frame takes three quarters of
// the display's work area, centred, so that restoring it from maximised
// gives a window of a useful size.
wxRect initialRect(const MDIAppFrame& model) {
  const wxRect normal = toToolkit(model.placement().normal);
  if (normal.width > 0 && normal.height > 0) return normal;
  const wxRect area = wxDisplay().GetClientArea();
  const wxSize size(area.width * 3 / 4, area.height * 3 / 4);
  return {area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2, size.x, size.y};
}

}  // namespace

AppFrameWindow::AppFrameWindow(WxBackend& backend, MDIAppFrame& model)
    : wxMDIParentFrame(nullptr, wxID_ANY, model.caption(), initialRect(model).GetPosition(),
                       initialRect(model).GetSize()),
      backend_(backend),
      model_(&model),
      next_id_(wxID_HIGHEST + 1),
      normal_(GetRect()) {
  Bind(wxEVT_MENU, &AppFrameWindow::onCommand, this);
  Bind(wxEVT_MENU_OPEN, &AppFrameWindow::onMenuOpen, this);
  Bind(wxEVT_MENU_CLOSE, &AppFrameWindow::onMenuClose, this);
  Bind(wxEVT_CLOSE_WINDOW, &AppFrameWindow::onClose, this);
  Bind(wxEVT_MAXIMIZE, [this](wxMaximizeEvent& event) { event.Skip(), placementChanged(); });
  Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& event) { event.Skip(), placementChanged(); });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) { event.Skip(), placementChanged(); });
  Bind(wxEVT_MOVE, [this](wxMoveEvent& event) { event.Skip(), placementChanged(); });
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) { event.Skip(), placementChanged(); });
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
    event.Skip();
    if (model_ != nullptr) model_->activate(event.GetActive());
  });
  Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
    event.Skip();
    if (model_ != nullptr) model_->systemColorChange();
  });
  confirm_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { confirmPlacement(); });
  SetIcons(programIcons());
  modelChanged(WindowChange::kCreated);
}

void AppFrameWindow::detachModel() {
  model_ = nullptr;
  confirm_.Stop();
}

void AppFrameWindow::modelChanged(WindowChange what) {
  constexpr unsigned kAll = ~0u;
  static constexpr ChangeParts kParts[] = {
      {WindowChange::kCreated, kAll},         {WindowChange::kShown, kPlacementPart},
      {WindowChange::kCaption, kCaptionPart}, {WindowChange::kPlacement, kPlacementPart},
      {WindowChange::kMenu, kMenuPart},       {WindowChange::kToolBars, kToolBarPart},
      {WindowChange::kChildren, kChildPart},  {WindowChange::kCommands, kMenuPart | kToolBarPart | kKeyPart},
      {WindowChange::kEnabled, kEnabledPart},
  };
  const auto* entry =
      std::find_if(std::begin(kParts), std::end(kParts), [what](const ChangeParts& p) { return p.change == what; });
  if (entry == std::end(kParts)) return;
  const bool scheduled = stale_ != 0;
  stale_ |= entry->parts;
  if (!scheduled) CallAfter([this] { refresh(); });
}

void AppFrameWindow::refresh() {
  const unsigned parts = std::exchange(stale_, 0);
  if (model_ == nullptr) return;
  if (parts & kCaptionPart) SetTitle(model_->caption());
  if (parts & kMenuPart) syncMenuBar();
  if (parts & kToolBarPart) buildToolBar();
  if (parts & kKeyPart) buildAccelerators();
  if (parts & kChildPart) syncChildren();
  if (parts & kPlacementPart) applyModelPlacement();
  if ((parts & kEnabledPart) && IsEnabled() != model_->enabled()) Enable(model_->enabled());
}

int AppFrameWindow::route(int command, const char* via) {
  const int id = next_id_++;
  routeId(id, command, via);
  return id;
}

void AppFrameWindow::routeId(int id, int command, const char* via) { routes_[id] = Route{command, via}; }

void AppFrameWindow::dropRoutes(const char* via) {
  std::erase_if(routes_, [via](const auto& entry) { return std::strcmp(entry.second.via, via) == 0; });
}

void AppFrameWindow::syncMenuBar() {
  dropRoutes("menu");
  const std::vector<MenuItem>& top = model_->menu().items();
  wxMenuBar* bar = GetMenuBar();
  if (bar == nullptr) {
    bar = new wxMenuBar;
    SetMenuBar(bar);
  }
  const bool shown = menus_shown_ > 0;
  for (std::size_t i = 0; i < top.size(); ++i) {
    if (i == bar->GetMenuCount()) {
      if (shown) break;
      bar->Append(new wxMenu, top[i].text);
    }
    syncMenu(*bar->GetMenu(i), top[i].items, top[i].images.get());
    if (bar->GetMenuLabel(i) != top[i].text) bar->SetMenuLabel(i, top[i].text);
    if (bar->IsEnabledTop(i) != top[i].enabled) bar->EnableTop(i, top[i].enabled);
  }
  while (!shown && bar->GetMenuCount() > top.size()) delete bar->Remove(bar->GetMenuCount() - 1);
  if (bar->GetMenuCount() != top.size()) stale_ |= kMenuPart;
}

// Entries that still show the same kind of thing keep their toolkit item and
// id, so an open menu only changes its texts and states.
void AppFrameWindow::syncMenu(wxMenu& menu, const std::vector<MenuItem>& items, const ImageList* images) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    const std::string picture = kindOf(item) == EntryKind::kCommand ? pictureKey(item, images) : std::string();
    wxMenuItem* entry = i < menu.GetMenuItemCount() ? menu.FindItemByPosition(i) : nullptr;
    if (entry != nullptr && (kindOf(*entry) != kindOf(item) || pictureOf(*entry) != picture)) {
      destroyEntry(menu, entry);
      entry = nullptr;
    }
    if (entry == nullptr) entry = insertItem(menu, i, item, picture, images);
    if (entry->IsSeparator()) continue;
    if (entry->IsSubMenu()) {
      syncMenu(*entry->GetSubMenu(), item.items, item.images.get());
    } else {
      routeId(entry->GetId(), item.id, "menu");
    }
    if (entry->GetItemLabel() != item.text) entry->SetItemLabel(item.text);
    if (entry->IsEnabled() != item.enabled) entry->Enable(item.enabled);
    if (entry->IsCheckable() && entry->IsChecked() != item.checked) entry->Check(item.checked);
  }
  while (menu.GetMenuItemCount() > items.size()) destroyEntry(menu, menu.FindItemByPosition(items.size()));
}

std::string AppFrameWindow::pictureOf(const wxMenuItem& entry) const {
  const auto found = entry_pictures_.find(entry.GetId());
  return found != entry_pictures_.end() ? found->second : std::string();
}

void AppFrameWindow::destroyEntry(wxMenu& menu, wxMenuItem* entry) {
  entry_pictures_.erase(entry->GetId());
  menu.Destroy(entry);
}

wxMenuItem* AppFrameWindow::insertItem(wxMenu& menu, std::size_t position, const MenuItem& item,
                                       const std::string& picture, const ImageList* images) {
  wxMenuItem* entry = nullptr;
  switch (kindOf(item)) {
    case EntryKind::kSeparator:
      return menu.InsertSeparator(position);
    case EntryKind::kPopup:
      return menu.Insert(position, wxID_ANY, item.text, new wxMenu);
    case EntryKind::kCheck:
      return menu.InsertCheckItem(position, route(item.id, "menu"), item.text);
    case EntryKind::kCommand:
      entry = new wxMenuItem(&menu, route(item.id, "menu"), item.text);
      break;
  }
  if (!picture.empty()) {
    const wxBitmap bitmap = menuPicture(item, images);
    if (bitmap.IsOk()) entry->SetBitmap(bitmap);
  }
  if (!picture.empty()) entry_pictures_[entry->GetId()] = picture;
  return menu.Insert(position, entry);
}

void AppFrameWindow::buildToolBar() {
  dropRoutes("toolbar");
  const ToolBar* model_bar = model_->toolBar(kMainToolBarId);
  wxToolBar* bar = GetToolBar();
  if (model_bar == nullptr) {
    if (bar == nullptr) return;
    SetToolBar(nullptr);
    bar->Destroy();
    return;
  }
  if (bar == nullptr) bar = CreateToolBar(wxTB_HORIZONTAL | wxTB_TEXT | wxTB_FLAT);
  bar->ClearTools();
  const std::vector<ToolButton>& buttons = model_bar->buttons();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ToolButton& button = buttons[i];
    const wxBitmap bitmap = toolPicture(button.image >= 0 ? button.image : static_cast<int>(i));
    const int id = route(button.command, "toolbar");
    bar->AddTool(id, button.text, bitmap, button.text, button.popup ? wxITEM_DROPDOWN : wxITEM_NORMAL);
    if (button.popup) bar->SetDropdownMenu(id, buildToolMenu(button.popup_buttons));
    bar->EnableTool(id, button.enabled);
  }
  bar->Realize();
}

wxMenu* AppFrameWindow::buildToolMenu(const std::vector<ToolButton>& buttons) {
  auto* menu = new wxMenu;
  for (const ToolButton& button : buttons)
    menu->Append(route(button.command, "toolbar"), button.text)->Enable(button.enabled);
  return menu;
}

void AppFrameWindow::buildAccelerators() {
  dropRoutes("key");
  std::vector<wxAcceleratorEntry> entries;
  for (const auto& [key, command] : model_->keys()) {
    const int code = toolkitKeyCode(key.first);
    if (code == 0) {
      backend_.fail("key " + std::to_string(key.first) + " has no toolkit key; its binding is not installed");
      continue;
    }
    entries.emplace_back(acceleratorFlags(key.second), code, route(command, "key"));
  }
  SetAcceleratorTable(entries.empty() ? wxNullAcceleratorTable
                                      : wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

void AppFrameWindow::syncChildren() {
  const MDIClient* client = model_->client();
  if (client == nullptr) return;
  for (const auto& child : client->children()) showMdiChild(*this, *child);
  if (client->active() == nullptr) return;
  auto* active = viewOf<wxMDIChildFrame>(*client->active());
  if (active != nullptr && GetActiveChild() != active) active->Activate();
}

void AppFrameWindow::applyModelPlacement() {
  if (!model_->visible()) {
    Hide();
    return;
  }
  const WindowPlacement placement = model_->placement();
  const wxRect normal = toToolkit(placement.normal);
  if (normal.width > 0 && normal.height > 0 && normal != normal_) {
    normal_ = normal;
    if (currentState() == kSwShowNormal) SetSize(normal);
  }
  if (!IsShown() && emulated_state_ != kSwShowMinimized) {
    // The window manager places a window as it is mapped; a move after
    // that is the user's.
    placing_ = true;
    placing_moves_ = 0;
    confirm_.StartOnce(kConfirmPlacementMs);
    Show();
  }
  if (placement.show_state != kSwHide) requestPlacement(placement.show_state);
}

wxWindow* AppFrameWindow::keyTarget() {
  if (wxMDIChildFrame* child = GetActiveChild()) return child;
  return GetClientWindow();
}

void AppFrameWindow::onCommand(wxCommandEvent& event) {
  const auto found = routes_.find(event.GetId());
  if (found == routes_.end() || model_ == nullptr) {
    event.Skip();
    return;
  }
  const Route route = found->second;
  backend_.userRan(route.command, route.via);
  model_->choose(route.command);
}

void AppFrameWindow::onMenuOpen(wxMenuEvent& event) {
  event.Skip();
  wxMenu* menu = event.GetMenu();
  if (menu != nullptr && menu->GetMenuBar() != nullptr) ++menus_shown_;
  if (model_ == nullptr) return;
  model_->setupMenu(0);
  // The states the set-up gave are shown at once, in the menu now opening.
  if (stale_ & kMenuPart) {
    stale_ &= ~kMenuPart;
    syncMenuBar();
  }
  if (menu == nullptr) return;
  std::vector<std::wstring> items;
  for (const wxMenuItem* item : menu->GetMenuItems())
    if (!item->IsSeparator()) items.push_back(item->GetItemLabel().ToStdWstring());
  backend_.recordMenuShown(menuTitle(*menu).ToStdWstring(), items);
}

void AppFrameWindow::onMenuClose(wxMenuEvent& event) {
  event.Skip();
  const wxMenu* menu = event.GetMenu();
  if (menu == nullptr || menu->GetMenuBar() == nullptr || menus_shown_ == 0) return;
  // Top menus added or removed while one was shown are added or removed now.
  if (--menus_shown_ == 0 && (stale_ & kMenuPart)) CallAfter([this] { refresh(); });
}

void AppFrameWindow::onClose(wxCloseEvent& event) {
  if (model_ == nullptr || model_->closed()) {
    Destroy();
    return;
  }
  // An accepted close ends the loop through the back end's quit(), which
  // takes this window down; a refusal keeps everything as it was.
  if (!model_->close() && event.CanVeto()) event.Veto();
}

int AppFrameWindow::toolkitState() const {
  if (IsIconized()) return kSwShowMinimized;
  if (IsMaximized()) return kSwShowMaximized;
  return kSwShowNormal;
}

int AppFrameWindow::currentState() const { return emulated_state_ != kSwHide ? emulated_state_ : toolkitState(); }

void AppFrameWindow::placementChanged() {
  if (pending_state_ != kSwHide && toolkitState() == pending_state_) {
    pending_state_ = kSwHide;
    // While the frame is being mapped the same timer also ends that phase;
    // stopped now, the frame would take every later move for the window
    // manager's and put it back.
    if (!placing_) confirm_.Stop();
  }
  if (model_ == nullptr || model_->closed()) return;
  // A hidden frame has no placement of its own to report, except the
  // minimised state the frame carries out by hiding.
  if (!IsShown() && emulated_state_ != kSwShowMinimized) return;
  const int state = currentState();
  if (state == kSwShowNormal) keepNormalRect();
  reported_state_ = state;
  model_->reportPlacement(state, toModel(normal_));
}

// Window managers may place a new window where they like, ignoring the place
// a program asks for, and may restore a window that was first shown
// maximised to a size of their own choosing. What the frame reports while it
// is being mapped is the window manager's doing and is put right (a few
// times at most, in case the manager insists); a restore from maximised that
// lands elsewhere goes back to the normal rectangle once.
void AppFrameWindow::keepNormalRect() {
  const wxRect now = GetRect();
  if (reported_state_ == kSwShowMaximized && now != normal_) {
    SetSize(normal_);
    return;
  }
  if (placing_) {
    if (now.GetPosition() != normal_.GetPosition() && placing_moves_ < kMaxPlacingMoves) {
      ++placing_moves_;
      SetPosition(normal_.GetPosition());
    }
    return;
  }
  normal_ = now;
}

void AppFrameWindow::requestPlacement(int show_state) {
  if (show_state == currentState()) return;
  endEmulation();
  if (show_state == currentState()) return;
  if (show_state == kSwShowMaximized) Maximize(true);
  if (show_state == kSwShowMinimized) Iconize(true);
  if (show_state == kSwShowNormal) Restore();
  pending_state_ = show_state;
  confirm_.StartOnce(kConfirmPlacementMs);
}

void AppFrameWindow::confirmPlacement() {
  if (std::exchange(placing_, false) && currentState() == kSwShowNormal && GetRect() != normal_) SetSize(normal_);
  const int wanted = std::exchange(pending_state_, kSwHide);
  if (wanted == kSwHide || toolkitState() == wanted) return;
  emulatePlacement(wanted);
}

void AppFrameWindow::emulatePlacement(int show_state) {
  if (show_state == kSwShowNormal) return;
  emulated_state_ = show_state;
  if (show_state == kSwShowMinimized)
    Hide();
  else
    SetSize(wxDisplay(this).GetClientArea());
  placementChanged();
}

void AppFrameWindow::endEmulation() {
  const int was = std::exchange(emulated_state_, kSwHide);
  if (was == kSwShowMaximized) SetSize(normal_);
  if (was == kSwShowMinimized) Show();
  if (was != kSwHide) placementChanged();
}

}  // namespace Norvane::Estimating
