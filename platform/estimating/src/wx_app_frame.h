// The wx window of the application frame: a wxMDIParentFrame whose menu bar,
// main toolbar, accelerators and MDI children follow the model, whose menu,
// toolbar and key commands run the model's commands, and whose placement
// (normal, minimised, maximised, with the restored rectangle) flows back to
// the model. The client's logo and wallpaper are not drawn: the toolkit's MDI
// client here is a tabbed notebook with no background of its own to draw on.
#pragma once

#include <wx/mdi.h>
#include <wx/timer.h>

#include <map>
#include <string>

#include "estimating/mdi.h"
#include "wx_peers.h"

namespace Norvane::Estimating {

class AppFrameWindow final : public wxMDIParentFrame, public ModelView {
 public:
  AppFrameWindow(WxBackend& backend, MDIAppFrame& model);
  void detachModel() override;

  // Refreshes what `what` touches, after the current event: a menu's own
  // command may be running when the commands change, and a burst of changes
  // costs one rebuild.
  void modelChanged(WindowChange what);
  // Asks the toolkit for a show state (kSwShowNormal, kSwShowMinimized or
  // kSwShowMaximized). Without a window manager nothing would ever answer, so
  // a request the toolkit has not confirmed within a second is carried out by
  // the frame itself (maximised fills the display's work area, minimised
  // hides) and reported like a real one.
  void requestPlacement(int show_state);
  bool placementPending() const { return pending_state_ != kSwHide; }
  // Where keyboard input for the frame's accelerators should go.
  wxWindow* keyTarget();

 private:
  enum Part : unsigned {
    kCaptionPart = 1,
    kMenuPart = 2,
    kToolBarPart = 4,
    kKeyPart = 8,
    kChildPart = 16,
    kPlacementPart = 32,
    kEnabledPart = 64,
  };
  struct Route {
    int command;
    const char* via;  // "menu", "toolbar" or "key"
  };

  void refresh();
  // Brings the menu bar to the model's menu in place: a menu may be on the
  // screen, and the toolkit cannot take its bar or menus away under it. Top
  // menus added or removed wait until no menu is shown.
  void syncMenuBar();
  // `images`: the pop-up's own pictures for its entries' icons, or null for
  // the core's toolbar pictures.
  void syncMenu(wxMenu& menu, const std::vector<MenuItem>& items, const ImageList* images);
  wxMenuItem* insertItem(wxMenu& menu, std::size_t position, const MenuItem& item, const std::string& picture,
                         const ImageList* images);
  void destroyEntry(wxMenu& menu, wxMenuItem* entry);
  std::string pictureOf(const wxMenuItem& entry) const;
  void buildToolBar();
  wxMenu* buildToolMenu(const std::vector<ToolButton>& buttons);
  void buildAccelerators();
  void syncChildren();
  void applyModelPlacement();
  // A fresh toolkit id that runs `command`; each rebuild drops its own routes.
  int route(int command, const char* via);
  void routeId(int id, int command, const char* via);
  void dropRoutes(const char* via);

  void onCommand(wxCommandEvent& event);
  // Sets the commands up as the menu opens, and records what it shows.
  void onMenuOpen(wxMenuEvent& event);
  void onMenuClose(wxMenuEvent& event);
  void onClose(wxCloseEvent& event);
  void placementChanged();
  void keepNormalRect();
  void confirmPlacement();
  void emulatePlacement(int show_state);
  void endEmulation();
  int toolkitState() const;
  int currentState() const;

  WxBackend& backend_;
  MDIAppFrame* model_;
  unsigned stale_ = 0;
  int menus_shown_ = 0;  // menus of the bar on the screen, submenus included
  std::map<int, Route> routes_;
  // The picture each menu entry was made with (by toolkit id), since the
  // toolkit takes an entry's picture only before the entry is inserted.
  std::map<int, std::string> entry_pictures_;
  int next_id_;
  wxRect normal_;                 // the restored rectangle
  int pending_state_ = kSwHide;   // a placement request not yet confirmed
  int emulated_state_ = kSwHide;  // a placement the frame carries out itself
  int reported_state_ = kSwHide;  // the show state last told to the model
  bool placing_ = false;          // being mapped: what the toolkit reports is not the user's
  int placing_moves_ = 0;         // moves back to the normal rectangle while mapped
  wxTimer confirm_;
};

}  // namespace Norvane::Estimating
