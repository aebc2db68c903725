#include "wx_backend.h"

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/utils.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "estimating/application.h"
#include "estimating/mdi.h"
#include "estimating/welcome_form.h"
#include "stop_signals.h"
#include "win/replace_file.h"
#include "wx_app_frame.h"
#include "wx_dialogs.h"
#include "wx_keys.h"
#include "wx_peers.h"

namespace Norvane::Estimating {
namespace {

// Script actions run one at a time, at most this often, when the loop is idle.
constexpr int kDriverTickMs = 100;
constexpr int kStopWatchMs = 200;
constexpr mode_t kScreenshotMode = 0644;

// The toolkit's application object: the program has parsed its own command
// line, and only quit() ends the loop, not the last window going away.
class ToolkitApp final : public wxApp {
 public:
  bool OnInit() override {
    SetExitOnFrameDelete(false);
    return true;
  }
  // An exception from a model handler must not end the program from inside
  // the toolkit; it is reported and the loop goes on. The toolkit calls these
  // from inside its catch blocks.
  bool OnExceptionInMainLoop() override {
    std::fprintf(stderr, "wx back end: an event handler failed (%s); the loop continues\n",
                 currentExceptionText().c_str());
    return true;
  }
  void OnUnhandledException() override {
    std::fprintf(stderr, "wx back end: an event handler failed outside the loop (%s)\n",
                 currentExceptionText().c_str());
  }

 private:
  static std::string currentExceptionText() {
    if (!std::current_exception()) return "no exception";
    try {
      throw;
    } catch (const std::exception& error) {
      return error.what();
    } catch (...) {
      return "an exception of unknown type";
    }
  }
};

// The toolkit's failed checks are reported, never turned into an abort.
void reportAssertion(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message) {
  std::fprintf(stderr, "wx back end: toolkit check failed at %s:%d in %s: %s %s\n", file.utf8_str().data(), line,
               function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
}

bool g_toolkit_owned = false;  // a back end owns the toolkit; UI thread only

bool startToolkit() {
  if (g_toolkit_owned || wxTheApp != nullptr) return false;
  static char program[] = "costra";
  static char* argv[] = {program, nullptr};
  int argc = 1;
  wxSetAssertHandler(reportAssertion);
  wxApp::SetInstance(new ToolkitApp);
  if (!wxEntryStart(argc, argv)) return false;
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return false;
  }
  // Toolkit errors go to standard error rather than into message boxes no
  // script could answer.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  wxInitAllImageHandlers();
  g_toolkit_owned = true;
  return true;
}

// Captures the frame, menu bar and toolbar included, as it is on the screen
// (what a user sees) and writes it as PNG; empty on success, else the reason.
std::string captureFrame(wxWindow& window, const std::filesystem::path& file) {
  window.Raise();
  window.Refresh();
  window.Update();
  wxTheApp->Yield(true);
  const wxRect area = window.GetScreenRect();
  if (area.IsEmpty()) return "the frame has no area to capture";
  wxBitmap bitmap(area.GetSize());
  {
    wxMemoryDC memory(bitmap);
    wxScreenDC screen;
    if (!memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y)) return "the screen could not be read";
  }
  wxMemoryOutputStream png;
  if (!bitmap.ConvertToImage().SaveFile(png, wxBITMAP_TYPE_PNG)) return "the picture could not be encoded as PNG";
  std::string bytes(png.GetLength(), '\0');
  png.CopyTo(bytes.data(), bytes.size());
  if (const std::error_code error = Win::ReplaceFileContents(file, bytes, kScreenshotMode)) return error.message();
  return {};
}

}  // namespace

WxBackend::WxBackend(UiScript script)
    : driver_(std::make_unique<wxTimer>()), stop_watch_(std::make_unique<wxTimer>()) {
  script_ = std::move(script);
  driver_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
  stop_watch_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (frame_ != nullptr && StopSignals::take()) frame_->close();
  });
}

WxBackend::~WxBackend() {
  for (; busy_cursors_ > 0; --busy_cursors_) wxEndBusyCursor();
  driver_.reset();
  stop_watch_.reset();
  wxEntryCleanup();
  g_toolkit_owned = false;
}

void WxBackend::changed(Window& window, WindowChange what) {
  if (what == WindowChange::kDestroyed) {
    if (&window == frame_) frame_ = nullptr;
    if (&window == welcome_) welcome_ = nullptr;
    window.backendData.reset();
    return;
  }
  if (auto* form = dynamic_cast<AppWelcomeForm*>(&window)) welcome_ = form;
  showChange(*this, window, what);
}

template <typename Show>
auto WxBackend::modal(Show show) {
  // The count comes down however show() leaves: stuck above zero, it would
  // hold every posted event for good.
  struct Running {
    WxBackend& backend;
    ~Running() { backend.endModal(); }
  };
  ++modal_depth_;
  const Running running{*this};
  return show();
}

void WxBackend::endModal() {
  if (--modal_depth_ == 0)
    for (PostedEvent& posted : std::exchange(held_, {})) queue(std::move(posted));
}

wxWindow* WxBackend::frameWindow() const { return frame_ != nullptr ? topLevelFor(frame_) : nullptr; }

wxWindow* WxBackend::dialogParent(Window* owner) {
  if (wxWindow* parent = topLevelFor(owner)) return parent;
  return frameWindow();
}

int WxBackend::messageBox(Window* owner, const std::wstring& text, const std::wstring& title, unsigned flags) {
  if (const std::optional<ScriptStep> scripted = script_.takeAnswer("message")) {
    recordMessage(text, title, flags, scripted->result);
    return scripted->result;
  }
  std::string error;
  const int answer = modal([&] { return showMessageBox(dialogParent(owner), text, title, flags, error); });
  if (!error.empty()) fail(error);
  recordMessage(text, title, flags, answer);
  return answer;
}

DialogAnswer WxBackend::runDialog(Window* owner, const DialogRequest& request) {
  // Answers are moved, never copied: they may hold a password.
  if (std::optional<ScriptStep> scripted = script_.takeAnswer(request.kind)) {
    DialogAnswer answer{scripted->result, std::move(scripted->fields)};
    recordDialog(request, answer);
    return answer;
  }
  std::string error;
  DialogAnswer answer = modal([&] { return showDialog(dialogParent(owner), request, error); });
  if (!error.empty()) fail(error);
  recordDialog(request, answer);
  return answer;
}

void WxBackend::post(Window& target, Event event) { queue(PostedEvent(target, std::move(event))); }

// The toolkit's queue takes events from any thread.
void WxBackend::postTask(std::function<void()> task) {
  if (wxTheApp != nullptr) wxTheApp->CallAfter(std::move(task));
}

void WxBackend::queue(PostedEvent posted) {
  wxTheApp->CallAfter([this, posted = std::move(posted)]() mutable { deliver(std::move(posted)); });
}

void WxBackend::deliver(PostedEvent posted) {
  if (modal_depth_ > 0) {
    held_.push_back(std::move(posted));
    return;
  }
  posted.deliver();
}

int WxBackend::run(MDIAppFrame& frame) {
  if (quit_requested_) return exit_code_;
  frame_ = &frame;
  if (AppFrameWindow* window = showAppFrame(*this, frame)) window->modelChanged(WindowChange::kCreated);
  // A pad shown while the program started waited for the frame to float over.
  Application::NumPad* pad = appVar() != nullptr ? appVar()->numPad() : nullptr;
  if (pad != nullptr && pad->visible()) showChange(*this, *pad, WindowChange::kShown);
  const StopSignals signals;
  driver_->Start(kDriverTickMs);
  stop_watch_->Start(kStopWatchMs);
  wxTheApp->MainLoop();
  stop_watch_->Stop();
  driver_->Stop();
  return exit_code_;
}

void WxBackend::quit(int exit_code) {
  quit_requested_ = true;
  exit_code_ = exit_code;
  if (frame_ != nullptr) peerOf(*frame_).release();
  wxTheApp->ExitMainLoop();
}

// The keyboard's own state; a script's held keys count too, so a scripted
// run can hold Shift without a hand on the keys.
bool WxBackend::keyIsPressed(int virtual_key) const {
  struct KeyCode {
    int key;
    wxKeyCode code;
  };
  constexpr KeyCode kKeys[] = {
      {kVkShift, WXK_SHIFT}, {kVkControl, WXK_CONTROL}, {kVkMenu, WXK_ALT}, {kVkEscape, WXK_ESCAPE}};
  for (const KeyCode& key : kKeys)
    if (key.key == virtual_key && wxGetKeyState(key.code)) return true;
  return UiBackend::keyIsPressed(virtual_key);
}

void WxBackend::setWaitCursor(bool on) {
  if (on) {
    wxBeginBusyCursor();
    ++busy_cursors_;
    return;
  }
  if (busy_cursors_ == 0) return;
  wxEndBusyCursor();
  --busy_cursors_;
}

void WxBackend::tick() {
  if (acting_ || modal_depth_ > 0 || frame_ == nullptr) return;
  if (std::chrono::steady_clock::now() < resume_at_ || wxTheApp->HasPendingEvents()) return;
  if (const auto* window = viewOf<AppFrameWindow>(*frame_); window != nullptr && window->placementPending()) return;
  const std::optional<ScriptStep> step = script_.takeAction();
  if (!step) {
    driver_->Stop();
    return;
  }
  acting_ = true;
  perform(*step);
  acting_ = false;
}

void WxBackend::perform(const ScriptStep& step) {
  using Action = void (WxBackend::*)(const ScriptStep&);
  static constexpr std::pair<std::string_view, Action> kActions[] = {
      {"command", &WxBackend::runCommandStep},    {"key", &WxBackend::pressKeyStep},
      {"close", &WxBackend::closeStep},           {"welcome", &WxBackend::welcomeStep},
      {"screenshot", &WxBackend::screenshotStep}, {"wait", &WxBackend::waitStep},
      {"minimise", &WxBackend::minimiseStep},     {"maximise", &WxBackend::maximiseStep},
      {"restore", &WxBackend::restoreStep},       {"activate", &WxBackend::activateStep},
      {"syscolour", &WxBackend::systemColoursStep},
  };
  for (const auto& [type, action] : kActions)
    if (type == step.type) return (this->*action)(step);
  fail("script action \"" + step.type + "\" is not one the wx back end knows");
}

AppFrameWindow* WxBackend::scriptFrame(const char* action) {
  if (auto* window = viewOf<AppFrameWindow>(*frame_)) return window;
  fail(std::string("script action \"") + action + "\" needs the frame on the screen");
  return nullptr;
}

void WxBackend::runCommandStep(const ScriptStep& step) {
  runScriptedCommand(*frame_, step.number);
}

// Real input: the key goes through the display to the focused window, so the
// frame's accelerators decide what it runs, as for a user.
void WxBackend::pressKeyStep(const ScriptStep& step) {
  const int code = toolkitKeyCode(step.number);
  if (code == 0) return fail("script key " + std::to_string(step.number) + " has no toolkit key");
  AppFrameWindow* window = scriptFrame("key");
  if (window == nullptr) return;
  window->Raise();
  window->keyTarget()->SetFocus();
  // The simulator types characters: an upper-case letter would add Shift.
  const int typed = code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
  if (!wxUIActionSimulator().Char(typed, simulatorModifiers(step.modifiers)))
    fail("script key " + std::to_string(step.number) + " could not be typed on this display");
}

void WxBackend::closeStep(const ScriptStep&) {
  if (AppFrameWindow* window = scriptFrame("close")) window->Close();
}

void WxBackend::welcomeStep(const ScriptStep& step) {
  if (welcome_ == nullptr) return fail("script action \"welcome\" needs a welcome page");
  welcome_->choose(WelcomeRecord{step.file, step.number, step.text});
}

void WxBackend::screenshotStep(const ScriptStep& step) {
  AppFrameWindow* window = scriptFrame("screenshot");
  if (window == nullptr) return;
  const std::string error = captureFrame(*window, step.file);
  if (!error.empty()) fail("screenshot " + std::filesystem::path(step.file).string() + ": " + error);
}

void WxBackend::waitStep(const ScriptStep& step) {
  resume_at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.number);
}

void WxBackend::minimiseStep(const ScriptStep&) {
  if (AppFrameWindow* window = scriptFrame("minimise")) window->requestPlacement(kSwShowMinimized);
}

void WxBackend::maximiseStep(const ScriptStep&) {
  if (AppFrameWindow* window = scriptFrame("maximise")) window->requestPlacement(kSwShowMaximized);
}

void WxBackend::restoreStep(const ScriptStep&) {
  if (AppFrameWindow* window = scriptFrame("restore")) window->requestPlacement(kSwShowNormal);
}

// The toolkit's own events, as it sends them when the user switches programs
// or desktop colours, so the frame's handlers run the way they do for a user.
void WxBackend::activateStep(const ScriptStep& step) {
  AppFrameWindow* window = scriptFrame("activate");
  if (window == nullptr) return;
  wxActivateEvent event(wxEVT_ACTIVATE, step.result != 0, window->GetId());
  event.SetEventObject(window);
  window->ProcessWindowEvent(event);
}

void WxBackend::systemColoursStep(const ScriptStep&) {
  AppFrameWindow* window = scriptFrame("syscolour");
  if (window == nullptr) return;
  wxSysColourChangedEvent event;
  event.SetEventObject(window);
  window->ProcessWindowEvent(event);
}

std::unique_ptr<UiBackend> makeWxBackend(UiScript script) {
  if (!startToolkit()) return nullptr;
  return std::make_unique<WxBackend>(std::move(script));
}

}  // namespace Norvane::Estimating
