// The window model of the estimating core: windows are plain objects that
// hold their state (caption, show state, normal rectangle, children, bound
// commands and event handlers); a back end (ui_backend.h) shows them, on a
// real display or headless, and feeds user input back as commands and
// events. Everything here runs on the UI thread.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Norvane::Estimating {

// Windows show commands, with their numbers.
inline constexpr int kSwHide = 0;
inline constexpr int kSwShowNormal = 1;
inline constexpr int kSwShowMinimized = 2;
inline constexpr int kSwShowMaximized = 3;
inline constexpr int kSwShowNoActivate = 4;
inline constexpr int kSwShow = 5;
inline constexpr int kSwMinimize = 6;
inline constexpr int kSwRestore = 9;

// Key modifiers of a key binding.
inline constexpr int kModShift = 1;
inline constexpr int kModControl = 2;
inline constexpr int kModAlt = 4;

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// What the placement query answers: the show state (kSwShowNormal,
// kSwShowMinimized or kSwShowMaximized for a window that was shown, kSwHide
// for one never shown) and the normal (restored) rectangle. The state is the
// window's own, whether or not it is visible at the moment.
struct WindowPlacement {
  int show_state = kSwHide;
  Rect normal;
};

// An event or command sent to a window. The record belongs to the handler
// that receives the event.
struct Event {
  int id = 0;      // event number, or command identifier for commands
  int code = 0;    // event-specific code (the menu set-up code 666, ...)
  std::any record;
  class Window* source = nullptr;
};

class Window;

// An event waiting in a back end's queue. Its target and source may be
// destroyed while it waits, so both are kept by handle, never by address.
class PostedEvent {
 public:
  PostedEvent(const Window& target, Event event);
  // Sends the event to its target if the target still exists; the handler
  // sees a null source when the source is gone.
  void deliver();

 private:
  std::uintptr_t target_;
  std::uintptr_t source_;
  Event event_;
};

class Window {
 public:
  using Handler = std::function<int(Event&)>;

  Window(Window* parent, std::wstring caption);
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // A number naming the window for as long as it exists; never 0 and never
  // given to another window.
  std::uintptr_t handle() const { return handle_; }
  // The live window with `handle`, or null once it is destroyed; a back end
  // holds handles, not pointers, for events still to be delivered.
  static Window* fromHandle(std::uintptr_t handle);
  Window* parent() const { return parent_; }

  const std::wstring& caption() const { return caption_; }
  void setCaption(std::wstring caption);

  // Show commands as on Windows: kSwHide hides; kSwShowMinimized and
  // kSwMinimize minimise; kSwShowMaximized maximises; kSwShowNormal and
  // kSwRestore restore; kSwShow and kSwShowNoActivate show in the current state.
  void show(int command);
  bool visible() const { return visible_; }
  // EnableWindow / IsWindowEnabled: a disabled window takes no user input.
  // Virtual so that a window kind may follow the switch itself.
  virtual void enable(bool on);
  bool enabled() const { return enabled_; }
  WindowPlacement placement() const;
  // Sets the normal rectangle (and restores a maximised window when asked).
  void move(const Rect& rect, bool restore = false);

  // Commands (menu items, toolbar buttons, keys) and events bound by number.
  void setCommand(int id, Handler handler);
  void setHandler(int event_id, Handler handler);
  void setKey(int key, int modifiers, int command_id);
  // The command bound to a key, or 0.
  int commandForKey(int key, int modifiers) const;
  // Every key binding: (key, modifiers) to command, for a back end that hands
  // them to the toolkit as accelerators.
  const std::map<std::pair<int, int>, int>& keys() const { return keys_; }
  // Runs a bound command; -1 when none is bound to `id`.
  int runCommand(int id);
  bool hasCommand(int id) const;
  // Delivers an event at once to the handler bound to its number (-1 when
  // none); `Window::Send`.
  int send(Event event);
  // Queues an event for the back end's loop. Events queued while a modal
  // dialog runs wait until it ends.
  void post(Event event);

  // What the back end reports the user did to the window (moved, resized,
  // minimised, maximised, restored); the back end is not told back.
  void reportPlacement(int show_state, const Rect& normal);

  // Marks the command states stale; the back end refreshes menus and toolbars.
  void dirtyCommands();

  // Window events as the toolkit reports them: the system's colours changed,
  // the window became active or inactive, its size or position changed
  // (sized and moved come from reportPlacement). The defaults do nothing.
  virtual void systemColorChange() {}
  virtual void activate(bool active) { (void)active; }
  virtual int sized() { return 0; }
  virtual int moved() { return 0; }

  // Close request; 0 lets the window close. The default accepts.
  virtual int kill(Event& event);
  // A command that no bound handler took.
  virtual int command(Event& event);

  // The back end's per-window state; the model never looks inside.
  std::shared_ptr<void> backendData;

 protected:
  // Tells the application's back end (a WindowChange). kCreated and
  // kDestroyed come from the Window constructor and destructor, while the
  // derived parts are not, or no longer, there.
  void notifyChanged(int what);

 private:
  std::uintptr_t handle_ = 0;
  Window* parent_ = nullptr;
  std::wstring caption_;
  bool visible_ = false;
  bool enabled_ = true;
  int state_ = kSwHide;
  Rect normal_{};
  std::map<int, Handler> commands_;
  std::map<int, Handler> handlers_;
  std::map<std::pair<int, int>, int> keys_;
};

}  // namespace Norvane::Estimating
