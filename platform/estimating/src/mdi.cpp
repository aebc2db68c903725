/*
 * Manages the child windows inside a main frame, and the frame's menu, tool bars, recent files and
 * closing. The client owns its children: adopt appends one and makes it active, and destroy asks
 * it, tells onChildClosing and then removes it. Layout places children by calculating rectangles
 * from the client's area. Changes to these lists and to the layout are announced through
 * notifyChanged, so state is updated before each notice.
 */
#include "estimating/mdi.h"

#include <algorithm>
#include <utility>

#include "estimating/application.h"
#include "estimating/ui_backend.h"
#include "win/ini_document.h"

namespace Norvane::Estimating {
namespace {

// Also announces a change of the active child or of the client, not just of the list.
constexpr int kChildrenChanged = static_cast<int>(WindowChange::kChildren);

}  // namespace

MDIChildFrame::MDIChildFrame(MDIClient& client, std::wstring title, int kind)
    : Window(&client, std::move(title)), client_(client), kind_(kind) {}

void MDIChildFrame::setActive() { client_.setActive(*this); }

void MDIChildFrame::setIconRect(const Rect& rect) {
  icon_rect_ = rect;
  notifyChanged(static_cast<int>(WindowChange::kPlacement));
}

MDIClient::MDIClient(Window& frame, int first_child_id) : Window(&frame, L""), first_child_id_(first_child_id) {}

void MDIClient::setActive(MDIChildFrame& child) {
  // Ignores a window that is not a child here, so active_ never points outside children_, and
  // sends no notice when nothing changes.
  if (!contains(&child) || active_ == &child) return;
  active_ = &child;
  notifyChanged(kChildrenChanged);
}

bool MDIClient::contains(const Window* window) const {
  return std::ranges::any_of(children_, [window](const auto& child) { return child.get() == window; });
}

// The question and the handler may run a loop (a modal "save?" box) in which
// the same child is closed again, or may close it themselves; after each the
// child is looked up by handle, as the reference may be left dangling.
int MDIClient::destroy(MDIChildFrame& child) {
  if (!contains(&child)) return -1;
  const std::uintptr_t handle = child.handle();
  if (const int refusal = child.queryClose(); refusal != 0) return refusal;
  if (findChild(handle) == children_.end()) return 0;
  if (onChildClosing) onChildClosing(child);
  const auto found = findChild(handle);
  if (found == children_.end()) return 0;
  // Out of the list, and no longer active, before its destructor tells the
  // back end it is going.
  std::unique_ptr<MDIChildFrame> dying = std::move(*found);
  children_.erase(found);
  // The last child in the list takes over, which is the one adopted most recently.
  if (active_ == dying.get()) active_ = children_.empty() ? nullptr : children_.back().get();
  dying.reset();
  notifyChanged(kChildrenChanged);
  return 0;
}

// By handle: closing one child may close others.
int MDIClient::destroyChildren(int kind) {
  std::vector<std::uintptr_t> handles;
  for (const auto& child : children_)
    if (child->kind() == kind) handles.push_back(child->handle());
  for (auto handle = handles.rbegin(); handle != handles.rend(); ++handle) {
    const auto found = findChild(*handle);
    if (found == children_.end()) continue;
    if (const int refusal = destroy(**found); refusal != 0) return refusal;
  }
  return 0;
}

// The client's own size counts once it has one; until then the parent's stands in, with negative
// sizes cut to 0. The origin is 0, 0 because children are placed relative to the client.
Rect MDIClient::area() const {
  const Rect own = placement().normal;
  if (own.width > 0 && own.height > 0) return Rect{0, 0, own.width, own.height};
  if (parent() == nullptr) return {};
  const Rect frame = parent()->placement().normal;
  return Rect{0, 0, std::max(frame.width, 0), std::max(frame.height, 0)};
}

std::vector<MDIChildFrame*> MDIClient::openChildren() const {
  std::vector<MDIChildFrame*> open;
  for (const auto& child : children_) {
    if (child->visible() && child->placement().show_state != kSwShowMinimized) open.push_back(child.get());
  }
  return open;
}

void MDIClient::tile(bool horizontal) {
  const Rect whole = area();
  const std::vector<MDIChildFrame*> open = openChildren();
  if (open.empty() || whole.width <= 0 || whole.height <= 0) return;
  const int count = static_cast<int>(open.size());
  const int length = horizontal ? whole.height : whole.width;
  int start = 0;
  for (int i = 0; i < count; ++i) {
    // The remainder goes to the first children one unit each, so the bands fill the area exactly:
    // a length of 100 for three children gives 34, 33 and 33, starting at 0, 34 and 67.
    const int band = length / count + (i < length % count ? 1 : 0);
    const Rect rect = horizontal ? Rect{0, start, whole.width, band} : Rect{start, 0, band, whole.height};
    open[i]->move(rect, true);
    start += band;
  }
}

void MDIClient::cascade() {
  const Rect whole = area();
  const std::vector<MDIChildFrame*> open = openChildren();
  if (open.empty() || whole.width <= 0 || whole.height <= 0) return;
  // Steps that still leave each child at least half of the area.
  const int room = std::min(whole.width, whole.height) / 2;
  // With a step of 20, say, and an area of 400 by 300, room is 150, so up to 150 / 20 + 1 = 8
  // children form one cascade. The offset is then 140 and every child is 260 by 160; a ninth
  // starts again at the corner.
  const int per_cascade = std::min(static_cast<int>(open.size()), room / kCascadeStep + 1);
  const int offset = (per_cascade - 1) * kCascadeStep;
  for (std::size_t i = 0; i < open.size(); ++i) {
    const int step = static_cast<int>(i % per_cascade) * kCascadeStep;
    open[i]->move(Rect{step, step, whole.width - offset, whole.height - offset}, true);
  }
}

void MDIClient::arrangeIcons() {
  const Rect whole = area();
  // At least one icon a row, or an area narrower than an icon would make the divisions below
  // divide by zero.
  const int per_row = std::max(1, whole.width / kIconWidth);
  int placed = 0;
  for (const auto& child : children_) {
    if (!child->visible() || child->placement().show_state != kSwShowMinimized) continue;
    const int row = placed / per_row;
    const int column = placed % per_row;
    // Rows fill from left to right and stack upwards from the bottom edge; with 4 to a row, the
    // sixth icon has `placed` 5 and lands in row 1, column 1.
    child->setIconRect(Rect{column * kIconWidth, whole.height - (row + 1) * kIconHeight, kIconWidth, kIconHeight});
    ++placed;
  }
}

std::vector<std::unique_ptr<MDIChildFrame>>::iterator MDIClient::findChild(std::uintptr_t handle) {
  return std::ranges::find_if(children_, [handle](const auto& child) { return child->handle() == handle; });
}

void MDIClient::adopt(std::unique_ptr<MDIChildFrame> child) {
  // Taken before the move, which leaves `child` empty.
  active_ = child.get();
  children_.push_back(std::move(child));
  notifyChanged(kChildrenChanged);
}

MDIAppFrame::MDIAppFrame(std::wstring caption) : Window(nullptr, std::move(caption)) {}

MDIAppFrame::~MDIAppFrame() = default;

void MDIAppFrame::setMDIMenu(Menu menu) {
  menu_ = std::move(menu);
  notifyChanged(static_cast<int>(WindowChange::kMenu));
}

MDIClient& MDIAppFrame::setClient(std::unique_ptr<MDIClient> client) {
  // A client set earlier is destroyed here together with its children, without their being asked.
  client_ = std::move(client);
  notifyChanged(kChildrenChanged);
  return *client_;
}

ToolBar& MDIAppFrame::addToolBar(std::unique_ptr<ToolBar> bar) {
  tool_bars_.push_back(std::move(bar));
  notifyChanged(static_cast<int>(WindowChange::kToolBars));
  return *tool_bars_.back();
}

ToolBar* MDIAppFrame::toolBar(int id) const {
  const auto found = std::ranges::find_if(tool_bars_, [id](const auto& bar) { return bar->id() == id; });
  return found == tool_bars_.end() ? nullptr : found->get();
}

void MDIAppFrame::enableAll(bool enabled) {
  menu_.enableAll(enabled);
  for (const auto& bar : tool_bars_) bar->enableAll(enabled);
  notifyChanged(static_cast<int>(WindowChange::kMenu));
  notifyChanged(static_cast<int>(WindowChange::kToolBars));
}

// File names compare as Windows compares them, without regard to case.
void MDIAppFrame::addRecentFile(const std::wstring& path) {
  if (path.empty()) return;
  // Removing first moves a known file to the front, in its new spelling, instead of listing it
  // twice.
  removeRecentFile(path);
  recent_files_.insert(recent_files_.begin(), path);
  if (recent_files_.size() > kRecentFileLimit) recent_files_.resize(kRecentFileLimit);
}

void MDIAppFrame::removeRecentFile(const std::wstring& path) {
  std::erase_if(recent_files_, [&path](const std::wstring& known) { return Win::SameIniName(known, path); });
}

// The new name takes the old one's place instead of moving to the front; an old name that is not
// listed changes nothing. With a, b, c, replacing a by C gives C, b.
void MDIAppFrame::replaceRecentFile(const std::wstring& old_path, const std::wstring& new_path) {
  const auto found = std::find_if(recent_files_.begin(), recent_files_.end(),
                                  [&old_path](const std::wstring& known) { return Win::SameIniName(known, old_path); });
  if (found == recent_files_.end()) return;
  const std::size_t here = static_cast<std::size_t>(found - recent_files_.begin());
  // The new name may already be further down the list: it is kept once, here.
  std::vector<std::wstring> kept;
  for (std::size_t i = 0; i < recent_files_.size(); ++i) {
    if (i == here) {
      kept.push_back(new_path);
    } else if (!Win::SameIniName(recent_files_[i], new_path)) {
      kept.push_back(recent_files_[i]);
    }
  }
  recent_files_ = std::move(kept);
}

int MDIAppFrame::setupMenu(int code) {
  if (!setup_menu_) return 0;
  Event event;
  event.code = code;
  event.source = this;
  return setup_menu_(event);
}

int MDIAppFrame::choose(int command_id) {
  // A command registered under this id runs directly; any other goes to the general command
  // handler as an event carrying the id.
  if (hasCommand(command_id)) return runCommand(command_id);
  Event event;
  event.id = command_id;
  event.source = this;
  return command(event);
}

bool MDIAppFrame::close() {
  Event event;
  event.source = this;
  // Any nonzero answer keeps the frame open, with nothing changed yet. Only after that is it
  // hidden and marked closed, and the back end told to quit with exit_code_.
  if (kill(event) != 0) return false;
  show(kSwHide);
  closed_ = true;
  if (Application* app = appVar()) app->ui().quit(exit_code_);
  return true;
}

}  // namespace Norvane::Estimating
