// The main frame's first stage, its MDI children and take-off window, the
// core's two callbacks and the window-event handlers.
#include "costra/frame.h"

#include <algorithm>

#include "costra/job_actions.h"
#include "frame_pointer.h"
#include "estimating/addins.h"
#include "estimating/application.h"
#include "estimating/configuration_paths.h"
#include "estimating/zqw_database.h"

namespace costra {
namespace {

// Not owned. It is changed through setMainFrame alone, which keeps it in step with the core's
// callbacks.
KqtDuctFrame* g_frame = nullptr;

constexpr int kTakeoffTitleText = 1350;

// Only take-off windows count here; other kinds of child do not keep the job open. The pointers
// are borrowed from the client.
std::vector<est::MDIChildFrame*> closableChildren(const est::MDIClient& client) {
  std::vector<est::MDIChildFrame*> result;
  for (const auto& child : client.children()) {
    if (child->kind() == est::kTakeoffWindowKind) result.push_back(child.get());
  }
  return result;
}

// Without a client window the event is dropped. The record is converted to a pointer to
// JobEventInfo before it is stored, because a receiver's any_cast matches the exact stored type
// and would not find the derived one.
void sendJobEvent(KqtDuctFrame& frame, std::shared_ptr<est::JobUpdateInfo> info) {
  if (frame.client() == nullptr) return;
  est::Event event;
  event.id = est::kJobEvent;
  event.record = std::shared_ptr<est::JobEventInfo>(std::move(info));
  frame.client()->send(std::move(event));
}

}  // namespace

KqtDuctFrame* mainFrame() { return g_frame; }

void setMainFrame(KqtDuctFrame* frame) {
  g_frame = frame;
  est::setUpdateJobCallback(frame != nullptr ? &OnUpdateJobItems : nullptr);
  est::setServiceUpdateCallback(frame != nullptr ? &OnServiceUpdate : nullptr);
}

// The base class is initialised first and gets a copy of the caption, so moving it into the member
// afterwards is harmless.
KqtDuctFrame::KqtDuctFrame(std::wstring caption) : est::MDIAppFrame(caption), captionText(std::move(caption)) {
  setMainFrame(this);
}

KqtDuctFrame::~KqtDuctFrame() {
  // A frame torn down without ShutDown (a failed start) must not leave the
  // core, the console or add-ins calling into it.
  if (g_frame == this) setMainFrame(nullptr);
  // The interface is withdrawn only when it is this frame's own; one set by somebody else stays.
  if (addinInterface && est::Plugdock::appInterface() == addinInterface.get()) est::Plugdock::setAppInterface(nullptr);
  // The application may already be gone at this point, hence the test that the other handlers do
  // without.
  if (est::Application* app = est::appVar()) app->destroyConsole();
}

void KqtDuctFrame::systemColorChange() { RebuildToolbars(*this); }

void KqtDuctFrame::activate(bool active) { est::appVar()->enableUI(handle(), active); }

int KqtDuctFrame::sized() {
  est::appVar()->repositionPopupUI(*this);
  return 0;
}

int KqtDuctFrame::moved() {
  est::appVar()->repositionPopupUI(*this);
  return 0;
}

int KqtDuctFrame::childFrameClosed(est::MDIChildFrame& closing) {
  RefreshChildren(*this);
  if (client() != nullptr) {
    const auto closable = closableChildren(*client());
    const bool other_left = std::any_of(closable.begin(), closable.end(),
                                        [&](const est::MDIChildFrame* child) { return child != &closing; });
    // The closing child may still be in the client's list, so it was left out by identity above.
    // The flags keep the action from starting while all children are being closed, the job is
    // closing or another job action is running.
    if (!other_left && !closingChildren && !closingJob && job.isOpen() && !jobActionRunning) {
      JobAction(*this, kActionAfterChildClosed);
    }
  }
  setupCommands();
  return 0;
}

// The take-off pointer is not owning, so it is cleared once the client no longer holds that
// window. Call this before using frame.takeoff; afterwards a non-null pointer also means that
// there is a client. Returns the number of children.
int RefreshChildren(KqtDuctFrame& frame) {
  est::MDIClient* client = frame.client();
  if (client == nullptr) {
    frame.takeoff = nullptr;
    return 0;
  }
  if (frame.takeoff != nullptr && !client->contains(frame.takeoff)) frame.takeoff = nullptr;
  return static_cast<int>(client->children().size());
}

// Returns 1 when a take-off window is there, whether found or newly made, and 0 without an open
// job or a client. An existing window is activated, so there is one at most.
int OpenTakeoffWindow(KqtDuctFrame& frame) {
  if (!frame.job.isOpen() || frame.client() == nullptr) return 0;
  RefreshChildren(frame);
  if (frame.takeoff != nullptr) {
    frame.takeoff->setActive();
    return 1;
  }
  auto& takeoff = frame.client()->create<est::QuickTakeoff>(est::appVar()->text(kTakeoffTitleText), frame.job,
                                                             frame.itemFolders.get(), kApplicationCode);
  // The window gets its settings and the job's content before it is shown, and is entered in the
  // frame last.
  takeoff.use(frame.printSettings.get());
  takeoff.updateJob(true, nullptr, true);
  takeoff.show(est::kSwShow);
  frame.takeoff = &takeoff;
  frame.dirtyCommands();
  return 1;
}

// With an open job the take-off window is refreshed or, if missing, opened; with a closed job it
// is removed.
void RefreshAfterJobChange(KqtDuctFrame& frame, bool profile_changed) {
  RefreshChildren(frame);
  UpdateTitle(frame);
  if (frame.job.isOpen()) {
    if (frame.takeoff != nullptr) {
      frame.takeoff->updateJob(true, nullptr, true);
    } else {
      OpenTakeoffWindow(frame);
    }
  } else if (frame.takeoff != nullptr) {
    frame.takeoff->updateJob(true, nullptr, true);
    // The client cannot be null here, as RefreshChildren would have cleared the pointer.
    // Destroying the window leaves that pointer dangling, so it is reset at once.
    frame.client()->destroy(*frame.takeoff);
    frame.takeoff = nullptr;
    frame.dirtyCommands();
  }
  if (profile_changed && frame.takeoff != nullptr) frame.takeoff->updatePage();
  frame.setupCommands();
}

// Mind the flags: updateJob takes second_flag first and first_flag last. The call with true, true,
// false thus reaches it as updateJob(false, items, true) and touches the window only while it is
// the active child.
void UpdateTakeoffItems(KqtDuctFrame& frame, const std::vector<const est::ItemStruct*>* items, bool active_only,
                        bool first_flag, bool second_flag) {
  RefreshChildren(frame);
  if (frame.takeoff != nullptr && (!active_only || frame.client()->active() == frame.takeoff)) {
    frame.takeoff->updateJob(second_flag, items, first_flag);
  }
  frame.dirtyCommands();
}

void UpdateTakeoffItem(KqtDuctFrame& frame, const est::ItemStruct& item) {
  const std::vector<const est::ItemStruct*> one{&item};
  UpdateTakeoffItems(frame, &one, true, true, false);
}

// The flag tells childFrameClosed not to start its job action for the last window. Its former
// value is put back, so a call nested in another does not clear it too early. Returns what
// destroyChildren answers, or 0 without a client.
int CloseAllChildren(KqtDuctFrame& frame) {
  const bool was_closing = frame.closingChildren;
  frame.closingChildren = true;
  const int refusal = frame.client() != nullptr ? frame.client()->destroyChildren(est::kTakeoffWindowKind) : 0;
  frame.closingChildren = was_closing;
  RefreshChildren(frame);
  return refusal;
}

void FillProcessToolbar(KqtDuctFrame& frame) {
  if (frame.processToolBar == nullptr) return;
  frame.processToolBar->reset();
  frame.processToolBar->setPopupAlign(128);
  constexpr int kProcessItem = 9;
  if (!frame.utilityBar.contains(kProcessItem)) return;
  // A button's command is its task's index in the sorted list, so the third task gets
  // kProcessFirstCommand + 2. Sorting after the buttons are made would leave them naming other
  // tasks.
  frame.batchTasks.sortTasks();
  const auto& tasks = frame.batchTasks.tasks();
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    frame.processToolBar->addButton(
        est::ToolButton{kProcessFirstCommand + static_cast<int>(i), -1, tasks[i].name, true, false, {}});
  }
}

void RebuildToolbars(KqtDuctFrame& frame) {
  frame.utilityBarLayoutShown = est::DockManager::isLayoutOn(kMainToolBarId);
  est::DockManager::hideLayout(kMainToolBarId);
  // The process toolbar is filled before the main one, which takes it as a part. The layout is
  // hidden meanwhile and shown again only if it was on before.
  FillProcessToolbar(frame);
  if (frame.mainToolBar != nullptr) {
    frame.mainToolBar->reset();
    frame.utilityBar.fillToolbar(*frame.mainToolBar, frame.processToolBar);
  }
  if (frame.utilityBarLayoutShown) est::DockManager::showLayout(kMainToolBarId);
  frame.dirtyCommands();
}

// A null list announces that all items changed. Otherwise items of other jobs are left out, and no
// event is sent when nothing remains, which covers an empty list too.
void OnUpdateJobItems(const std::vector<const est::ItemStruct*>* items) {
  KqtDuctFrame* frame = g_frame;
  if (frame == nullptr) return;
  auto info = std::make_shared<est::JobUpdateInfo>();
  if (items == nullptr) {
    info->all_items = true;
    sendJobEvent(*frame, std::move(info));
    return;
  }
  for (const est::ItemStruct* item : *items) {
    if (frame->job.contains(item)) info->items.push_back(item);
  }
  if (info->items.empty()) return;
  sendJobEvent(*frame, std::move(info));
}

void OnServiceUpdate() {
  KqtDuctFrame* frame = g_frame;
  if (frame == nullptr) return;
  auto info = std::make_shared<est::JobUpdateInfo>();
  info->services_changed = true;
  sendJobEvent(*frame, std::move(info));
}

int OnSelectionQuery(KqtDuctFrame& frame, est::Event& event) {
  // The pointer form of any_cast yields null for a foreign record and does not throw. The
  // selection is appended to what the query already holds, and the job is filled in even when no
  // take-off window is open.
  auto* query = std::any_cast<std::shared_ptr<SelectionQuery>>(&event.record);
  if (query == nullptr || *query == nullptr || !frame.job.isOpen()) return 1;
  (*query)->job = &frame.job;
  RefreshChildren(frame);
  if (frame.takeoff != nullptr) {
    const auto selected = frame.takeoff->selectedItems();
    (*query)->items.insert((*query)->items.end(), selected.begin(), selected.end());
  }
  return 1;
}

int OnSetupMenu(KqtDuctFrame& frame, est::Event& event) {
  RefreshChildren(frame);
  // The job is offered for saving while the frame still stands, and the handler returns right
  // after close without touching the frame again.
  if (event.code == kSetupMenuCloseCode) {
    SaveJobPrompt(frame, false);
    frame.close();
    return 0;
  }
  if (frame.configurationLoaded) {
    est::database().loadChanges();
    frame.setupCommands();
  }
  return 0;
}

}  // namespace costra
