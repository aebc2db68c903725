#include "estimating/mdi.h"

#include <algorithm>
#include <utility>

#include "estimating/application.h"
#include "estimating/ui_backend.h"
#include "win/ini_document.h"

namespace Norvane::Estimating {
namespace {

constexpr int kChildrenChanged = static_cast<int>(WindowChange::kChildren);

}  // namespace

MDIChildFrame::MDIChildFrame(MDIClient& client, std::wstring title, int kind)
    : Window(&client, std::move(title)), client_(client), kind_(kind) {}

void MDIChildFrame::setActive() { client_.setActive(*this); }

MDIClient::MDIClient(Window& frame, int first_child_id) : Window(&frame, L""), first_child_id_(first_child_id) {}

void MDIClient::setActive(MDIChildFrame& child) {
  if (!contains(&child) || active_ == &child) return;
  active_ = &child;
  notifyChanged(kChildrenChanged);
}

bool MDIClient::contains(const Window* window) const {
  return std::ranges::any_of(children_, [window](const auto& child) { return child.get() == window; });
}

int MDIClient::destroy(MDIChildFrame& child) {
  if (!contains(&child)) return -1;
  if (const int refusal = child.queryClose(); refusal != 0) return refusal;
  if (onChildClosing) onChildClosing(child);
  // The handler may have changed the list; look the child up again.
  std::erase_if(children_, [&child](const auto& owned) { return owned.get() == &child; });
  if (active_ == &child) active_ = children_.empty() ? nullptr : children_.back().get();
  notifyChanged(kChildrenChanged);
  return 0;
}

void MDIClient::adopt(std::unique_ptr<MDIChildFrame> child) {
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
  removeRecentFile(path);
  recent_files_.insert(recent_files_.begin(), path);
  if (recent_files_.size() > kRecentFileLimit) recent_files_.resize(kRecentFileLimit);
}

void MDIAppFrame::removeRecentFile(const std::wstring& path) {
  std::erase_if(recent_files_, [&path](const std::wstring& known) { return Win::SameIniName(known, path); });
}

int MDIAppFrame::choose(int command_id) {
  if (hasCommand(command_id)) return runCommand(command_id);
  Event event;
  event.id = command_id;
  event.source = this;
  return command(event);
}

bool MDIAppFrame::close() {
  Event event;
  event.source = this;
  if (kill(event) != 0) return false;
  show(kSwHide);
  closed_ = true;
  if (Application* app = appVar()) app->ui().quit(exit_code_);
  return true;
}

}  // namespace Norvane::Estimating
