#include "estimating/window.h"

#include <unordered_map>
#include <utility>

#include "estimating/application.h"
#include "estimating/ui_backend.h"

namespace Norvane::Estimating {
namespace {

// The live windows by handle. The model is used on the UI thread only, so
// neither the table nor the counter needs a lock.
std::unordered_map<std::uintptr_t, Window*>& LiveWindows() {
  static std::unordered_map<std::uintptr_t, Window*> windows;
  return windows;
}

// Handles are never reused, so an event queued for a destroyed window can
// never reach a newer one that happens to live at the same address.
std::uintptr_t NextHandle() {
  static std::uintptr_t last = 0;
  return ++last;
}

// Letters are bound by their upper-case code, as virtual keys are, so a
// script or a back end that reports 's' reaches the binding made for 'S'.
int KeyCode(int key) { return key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key; }

// What a show command leaves: the window's state and its visibility.
constexpr int kKeepState = -1;
struct ShowCommand {
  int command;
  int state;
  bool visible;
};
constexpr ShowCommand kShowCommands[] = {
    {kSwHide, kKeepState, false},
    {kSwShowNormal, kSwShowNormal, true},
    {kSwShowMinimized, kSwShowMinimized, true},
    // Minimising without activation leaves the window on the task bar, so it
    // still counts as visible.
    {kSwMinimize, kSwShowMinimized, true},
    {kSwShowMaximized, kSwShowMaximized, true},
    {kSwShowNoActivate, kKeepState, true},
    {kSwShow, kKeepState, true},
    {kSwRestore, kSwShowNormal, true},
};

const ShowCommand* FindShowCommand(int command) {
  for (const ShowCommand& entry : kShowCommands) {
    if (entry.command == command) return &entry;
  }
  return nullptr;
}

bool IsShownState(int state) {
  return state == kSwShowNormal || state == kSwShowMinimized || state == kSwShowMaximized;
}

}  // namespace

Window::Window(Window* parent, std::wstring caption)
    : handle_(NextHandle()), parent_(parent), caption_(std::move(caption)) {
  LiveWindows().emplace(handle_, this);
  notifyChanged(static_cast<int>(WindowChange::kCreated));
}

Window::~Window() {
  LiveWindows().erase(handle_);
  notifyChanged(static_cast<int>(WindowChange::kDestroyed));
}

Window* Window::fromHandle(std::uintptr_t handle) {
  const auto found = LiveWindows().find(handle);
  return found == LiveWindows().end() ? nullptr : found->second;
}

void Window::setCaption(std::wstring caption) {
  caption_ = std::move(caption);
  notifyChanged(static_cast<int>(WindowChange::kCaption));
}

void Window::enable(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  notifyChanged(static_cast<int>(WindowChange::kEnabled));
}

void Window::show(int command) {
  const ShowCommand* entry = FindShowCommand(command);
  if (entry == nullptr) return;
  int state = entry->state == kKeepState ? state_ : entry->state;
  // A window never shown has no state to keep; it opens normal.
  if (entry->visible && state == kSwHide) state = kSwShowNormal;
  if (state == state_ && entry->visible == visible_) return;
  state_ = state;
  visible_ = entry->visible;
  notifyChanged(static_cast<int>(WindowChange::kShown));
}

WindowPlacement Window::placement() const { return WindowPlacement{state_, normal_}; }

void Window::move(const Rect& rect, bool restore) {
  normal_ = rect;
  if (restore && state_ == kSwShowMaximized) state_ = kSwShowNormal;
  notifyChanged(static_cast<int>(WindowChange::kPlacement));
}

void Window::setCommand(int id, Handler handler) {
  if (!handler) {
    commands_.erase(id);
    return;
  }
  commands_[id] = std::move(handler);
}

void Window::setHandler(int event_id, Handler handler) {
  if (!handler) {
    handlers_.erase(event_id);
    return;
  }
  handlers_[event_id] = std::move(handler);
}

void Window::setKey(int key, int modifiers, int command_id) { keys_[{KeyCode(key), modifiers}] = command_id; }

int Window::commandForKey(int key, int modifiers) const {
  const auto found = keys_.find({KeyCode(key), modifiers});
  return found == keys_.end() ? 0 : found->second;
}

// Handlers run from a copy: one may rebind itself or destroy its own window.
int Window::runCommand(int id) {
  const auto found = commands_.find(id);
  if (found == commands_.end()) return -1;
  const Handler handler = found->second;
  Event event;
  event.id = id;
  event.source = this;
  return handler(event);
}

bool Window::hasCommand(int id) const { return commands_.count(id) != 0; }

int Window::send(Event event) {
  const auto found = handlers_.find(event.id);
  if (found == handlers_.end()) return -1;
  const Handler handler = found->second;
  return handler(event);
}

void Window::post(Event event) {
  if (Application* app = appVar()) app->ui().post(*this, std::move(event));
}

PostedEvent::PostedEvent(const Window& target, Event event)
    : target_(target.handle()), source_(event.source != nullptr ? event.source->handle() : 0), event_(std::move(event)) {
  event_.source = nullptr;
}

void PostedEvent::deliver() {
  Window* target = Window::fromHandle(target_);
  if (target == nullptr) return;
  event_.source = Window::fromHandle(source_);
  target->send(std::move(event_));
}

void Window::reportPlacement(int show_state, const Rect& normal) {
  if (IsShownState(show_state)) state_ = show_state;
  const Rect before = normal_;
  normal_ = normal;
  if (normal.width != before.width || normal.height != before.height) sized();
  if (normal.left != before.left || normal.top != before.top) moved();
}

void Window::dirtyCommands() { notifyChanged(static_cast<int>(WindowChange::kCommands)); }

int Window::kill(Event&) { return 0; }

int Window::command(Event&) { return -1; }

void Window::notifyChanged(int what) {
  if (Application* app = appVar()) app->ui().changed(*this, static_cast<WindowChange>(what));
}

}  // namespace Norvane::Estimating
