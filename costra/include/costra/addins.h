// The shell's side of the add-ins: the interface object through which
// add-ins reach the main window, and the loading of the add-in installation
// into the frame's add-in lists, icons and menu.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "estimating/addins.h"
#include "estimating/window.h"

namespace costra {

namespace est = Norvane::Estimating;

class KqtDuctFrame;

// What add-ins ask of the main window. Calls may come from any thread: one
// made off the UI thread is handed to the UI thread's queue (postTask) and
// waits for its answer; one on the UI thread runs at once. Once withdrawn
// (Plugdock::setAppInterface with null, or another interface), every call,
// also one already waiting, answers 0 without waiting, so shutdown never
// waits on an add-in thread that waits on the UI thread.
// Made on the UI thread, which it remembers as the one the window lives on.
class AddinThreadHelperKQTInterface final : public est::AddInThreadHelperAppInterface {
 public:
  explicit AddinThreadHelperKQTInterface(est::Window* window);
  ~AddinThreadHelperKQTInterface() override;

  int IsAppEnabled() override;
  int EnableApp(int flag) override;
  // The application object's signature check of `path` (with the window, 0).
  int CheckSignature(const std::wstring& path) override;
  void withdrawn() override;

 private:
  struct Channel;
  // The window and the hand-over to the UI thread, shared with calls still
  // queued there, which may outlive this object.
  std::shared_ptr<Channel> channel_;
};

// LoadAddIns: called when a configuration is loaded. Without an add-in
// installation in the program folder, shows text 10395 once; when the
// installation's list cannot be read, nothing changes. Add-ins that were not
// loaded are named, with the reason, on the console and in the collected log.
void LoadAddIns(KqtDuctFrame& frame);

// The frame's add-in lists become `names` and `paths` with the icon of each
// library (-1 for none), only when there is at least one path and both lists
// are as long; otherwise they stay as they were. True when replaced.
bool ReplaceAddinLists(KqtDuctFrame& frame, const std::vector<std::wstring>& names,
                       const std::vector<std::wstring>& paths);

}  // namespace costra
