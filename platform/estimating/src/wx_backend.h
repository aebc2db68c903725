// The wxWidgets back end: owns the toolkit for its lifetime (one back end at a
// time per process), shows the model through the window peers (wx_peers.h),
// runs the toolkit's message loop and plays a UI script's actions as real
// input when the loop is idle. UI thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "estimating/ui_backend.h"

class wxTimer;
class wxWindow;

namespace Norvane::Estimating {

class AppFrameWindow;
class AppWelcomeForm;

class WxBackend final : public UiBackend {
 public:
  // The toolkit must already be started; the back end cleans it up.
  explicit WxBackend(UiScript script);
  ~WxBackend() override;

  const char* name() const override { return "wx"; }
  void changed(Window& window, WindowChange what) override;
  int messageBox(Window* owner, const std::wstring& text, const std::wstring& title, unsigned flags) override;
  DialogAnswer runDialog(Window* owner, const DialogRequest& request) override;
  void post(Window& target, Event event) override;
  void postTask(std::function<void()> task) override;
  int run(MDIAppFrame& frame) override;
  void quit(int exit_code) override;
  // No 3D view exists yet, so there is nothing that could fail to start.
  bool initialiseOpenGl() override { return true; }
  void setWaitCursor(bool on) override;
  bool keyIsPressed(int virtual_key) const override;

  // What the window peers report: a command that user input ran, a menu a
  // user opened, and a request they could not carry out.
  void userRan(int command, const char* via) const { recordCommand(command, via); }
  using UiBackend::fail;
  using UiBackend::recordKey;
  using UiBackend::recordMenuShown;
  // The frame's wx window, to own the program's other windows; null while
  // the frame is not on the screen.
  wxWindow* frameWindow() const;

 private:
  void queue(PostedEvent posted);
  void deliver(PostedEvent posted);
  // Runs a modal dialog or message box; posted events wait until the last
  // one ends.
  template <typename Show>
  auto modal(Show show);
  void endModal();
  wxWindow* dialogParent(Window* owner);

  void tick();
  void perform(const ScriptStep& step);
  void runCommandStep(const ScriptStep& step);
  void pressKeyStep(const ScriptStep& step);
  void closeStep(const ScriptStep& step);
  void welcomeStep(const ScriptStep& step);
  void screenshotStep(const ScriptStep& step);
  void waitStep(const ScriptStep& step);
  void minimiseStep(const ScriptStep& step);
  void maximiseStep(const ScriptStep& step);
  void restoreStep(const ScriptStep& step);
  void activateStep(const ScriptStep& step);
  void systemColoursStep(const ScriptStep& step);
  // The frame's wx window for a script action; null (and a failure) when the
  // frame is not shown.
  AppFrameWindow* scriptFrame(const char* action);

  std::unique_ptr<wxTimer> driver_;
  // Looks for SIGTERM and SIGINT while the loop runs (stop_signals.h): the
  // handler cannot touch the toolkit, so the loop asks.
  std::unique_ptr<wxTimer> stop_watch_;
  MDIAppFrame* frame_ = nullptr;       // the frame run() shows, until it goes
  AppWelcomeForm* welcome_ = nullptr;  // the latest welcome page, until it goes
  int modal_depth_ = 0;
  bool acting_ = false;  // a script action is running (it may yield)
  bool quit_requested_ = false;
  int exit_code_ = 0;
  int busy_cursors_ = 0;
  std::chrono::steady_clock::time_point resume_at_{};
  std::vector<PostedEvent> held_;  // posted while a modal dialog ran
};

}  // namespace Norvane::Estimating
