// The MDI part of the window model: the application frame with its menu,
// toolbars and MDI client, and the MDI children the client owns.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "estimating/menu.h"
#include "estimating/window.h"

namespace Norvane::Estimating {

class MDIClient;

// A document window inside the MDI client. Kind 7 marks the children that
// closing a job must close.
class MDIChildFrame : public Window {
 public:
  MDIChildFrame(MDIClient& client, std::wstring title, int kind);
  int kind() const { return kind_; }
  MDIClient& client() const { return client_; }
  // Makes this the active child.
  void setActive();
  // Asked before the child is destroyed; non-zero refuses. Accepts by default.
  virtual int queryClose() { return 0; }
  // A console line the frame did not take (ParseCommand); 1 when the child
  // handled it. Children take none by default.
  virtual int parseCommand(const std::wstring& line) {
    (void)line;
    return 0;
  }
  // Where the child's icon lies in the client while it is minimised; its
  // normal rectangle stays what it is restored to.
  const Rect& iconRect() const { return icon_rect_; }
  void setIconRect(const Rect& rect);

 private:
  MDIClient& client_;
  int kind_;
  Rect icon_rect_{};
};

// A picture or a text shown on the client's background.
struct LogoInfo {
  bool picture = false;
  std::wstring picture_file;   // a picture logo
  std::wstring text;           // a text logo
  std::wstring font = L"Lucida Sans";
  unsigned colour = 0xFFFFFF;  // 0xRRGGBB
  int height = -220;
  int layout_x = -1;
  int layout_y = 1;
};

class MDIClient : public Window {
 public:
  MDIClient(Window& frame, int first_child_id);

  // Adds a child (owned by the client) and makes it active; answers it.
  template <typename Child, typename... Args>
  Child& create(Args&&... args) {
    auto child = std::make_unique<Child>(*this, std::forward<Args>(args)...);
    Child& ref = *child;
    adopt(std::move(child));
    return ref;
  }
  const std::vector<std::unique_ptr<MDIChildFrame>>& children() const { return children_; }
  MDIChildFrame* active() const { return active_; }
  void setActive(MDIChildFrame& child);
  bool contains(const Window* window) const;
  // Asks the child (queryClose) and, when it accepts, destroys it and tells
  // the frame through its child-closed handler; answers the refusal (0 closed,
  // -1 for a window that is not one of its children). A child that the
  // question or the handler already closed counts as closed.
  int destroy(MDIChildFrame& child);
  // Destroys every child of `kind`, the newest first, and stops at the first
  // that refuses; answers that refusal, or 0 when all are gone.
  int destroyChildren(int kind);

  // The area children are arranged in, from the client's top left corner:
  // the client's own size when a back end gave it one, else its frame's.
  Rect area() const;
  // Tile: the children that are shown and not minimised share the area
  // without overlap and cover all of it, oldest first, in bands of equal
  // size (the first bands take the pixels left over): stacked top to bottom
  // when `horizontal`, else side by side. A maximised child is restored.
  void tile(bool horizontal);
  // Cascade: the same children, each kCascadeStep below and right of the
  // one before and all of one size, oldest first; the cascade starts again
  // at the corner where a further step would leave a child less than half
  // of the area. A maximised child is restored.
  void cascade();
  static constexpr int kCascadeStep = 24;
  // Arrange: the icons of the minimised children in rows along the bottom
  // of the area, oldest first, left to right, a further row above when one
  // is full.
  void arrangeIcons();
  static constexpr int kIconWidth = 160;
  static constexpr int kIconHeight = 28;

  void setWallpaper(std::wstring bitmap) { wallpaper_ = std::move(bitmap); }
  const std::wstring& wallpaper() const { return wallpaper_; }
  void addLogo(LogoInfo logo) { logo_ = std::move(logo); }
  const LogoInfo& logo() const { return logo_; }
  int firstChildId() const { return first_child_id_; }

  // Called with the closing child before it is destroyed (the frame's
  // ChildFrameClosed).
  std::function<void(MDIChildFrame&)> onChildClosing;

 private:
  void adopt(std::unique_ptr<MDIChildFrame> child);
  // The child with `handle`; end() once it is gone.
  std::vector<std::unique_ptr<MDIChildFrame>>::iterator findChild(std::uintptr_t handle);
  // The children that tile and cascade arrange: shown and not minimised.
  std::vector<MDIChildFrame*> openChildren() const;

  std::vector<std::unique_ptr<MDIChildFrame>> children_;
  MDIChildFrame* active_ = nullptr;
  std::wstring wallpaper_;
  LogoInfo logo_;
  int first_child_id_;
};

// The main window: menu, toolbars, MDI client and the recent-file list.
class MDIAppFrame : public Window {
 public:
  explicit MDIAppFrame(std::wstring caption);
  ~MDIAppFrame() override;

  void setMDIMenu(Menu menu);
  Menu& menu() { return menu_; }
  const Menu& menu() const { return menu_; }
  // Installs the client; the frame owns it.
  MDIClient& setClient(std::unique_ptr<MDIClient> client);
  MDIClient* client() const { return client_.get(); }
  // Adds a toolbar the frame owns; answers it.
  ToolBar& addToolBar(std::unique_ptr<ToolBar> bar);
  const std::vector<std::unique_ptr<ToolBar>>& toolBars() const { return tool_bars_; }
  ToolBar* toolBar(int id) const;
  // Enables or disables every menu item and toolbar button.
  void enableAll(bool enabled);

  // The recent-file list: newest first, at most `limit` entries, no repeats
  // (compared without regard to case).
  void addRecentFile(const std::wstring& path);
  void removeRecentFile(const std::wstring& path);
  // The entry of `old_path` (if any) becomes `new_path`, where it stands.
  void replaceRecentFile(const std::wstring& old_path, const std::wstring& new_path);
  std::vector<std::wstring>& recentFiles() { return recent_files_; }
  static constexpr std::size_t kRecentFileLimit = 5;

  // Runs a menu or toolbar choice: the bound command, else command().
  int choose(int command_id);

  // AppFrame::SetSetupMenu: the handler that runs when a menu is about to
  // open (code 0), so command states are current, or when the frame is asked
  // to save and close (code 666). setupMenu runs it; 0 without one.
  void setSetupMenu(Handler handler) { setup_menu_ = std::move(handler); }
  int setupMenu(int code);

  // AppFrame::Close: asks kill(); when it accepts (0), the frame is hidden
  // and the message loop ends (now, or at once when it has not started)
  // with exitCode(). True when the frame closed.
  bool close();
  bool closed() const { return closed_; }
  void setExitCode(int code) { exit_code_ = code; }
  int exitCode() const { return exit_code_; }

 private:
  Menu menu_;
  std::unique_ptr<MDIClient> client_;
  std::vector<std::unique_ptr<ToolBar>> tool_bars_;
  std::vector<std::wstring> recent_files_;
  bool closed_ = false;
  int exit_code_ = 0;
  Handler setup_menu_;
};

}  // namespace Norvane::Estimating
