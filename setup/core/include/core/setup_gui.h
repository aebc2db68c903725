// The windowed path of Setup: the toolkit application SetupGuiApp, the
// progress window BootstrapFrame with its ProgressTimer, and the worker
// thread BootstrapThread that runs the worker step behind the window.
//
// Threads: the toolkit's main thread makes and handles every window and the
// timer; the worker only runs the worker step and then posts
// BootstrapCompletedEvent, on every path, so the window always ends and the
// main loop with it. The event goes to the application, which outlives the
// worker and hands it to the frame while the frame is there. The main thread waits for the worker right
// after the main loop, before the engine start and before anything of the
// toolkit or the run goes, so no thread of the run outlives the application.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include "core/setup_app.h"

class wxCmdLineParser;
class wxGauge;
class wxPanel;
class wxStaticText;

namespace Norvane::Bootstrap {

// Posted by the worker when the worker step has ended; carries nothing.
wxDECLARE_EVENT(BootstrapCompletedEvent, wxCommandEvent);

// Moves the gauge on each tick; it shows that the run is alive, not how far it is.
class ProgressTimer : public wxTimer {
 public:
  bool StartWithGauge(wxGauge* gauge, int milliseconds, bool oneShot);
  void Notify() override;

 private:
  wxGauge* gauge_ = nullptr;  // a child of the frame that owns this timer
};

class BootstrapFrame : public wxFrame {
 public:
  // The stopwatch is the application's, stopped by a close request.
  BootstrapFrame(Stopwatch* stopwatch, wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                 const wxSize& size, long style);

  void SetSetup(Setup* setup) { setup_ = setup; }
  // Shows `text` as it is, "&" included.
  void SetStatusLine(const wxString& text);
  // Starts the gauge's timer (every `milliseconds`, repeating).
  bool StartProgress(int milliseconds);

  // A close request cancels the run and hides the window; the window stays
  // until the worker's completion event destroys it.
  void OnWindowClose(wxCloseEvent& event);
  void OnBootstrapCompleted(wxCommandEvent& event);
  void OnAltF4Key(wxKeyEvent& event);

 private:
  void BuildLayout();

  Setup* setup_ = nullptr;
  ProgressTimer timer_;
  wxPanel* panel_ = nullptr;  // takes the keyboard focus for Alt+F4
  wxGauge* gauge_ = nullptr;
  wxStaticText* statusText_ = nullptr;
  Stopwatch* stopwatch_ = nullptr;

  wxDECLARE_EVENT_TABLE();
};

// A joinable thread, owned and waited for by the application: a detached one
// would still be ending (and the toolkit deleting it) while the application
// object and the toolkit go.
class BootstrapThread : public wxThread {
 public:
  // `receiver` gets the completion event; it must outlive the thread.
  BootstrapThread(wxEvtHandler* receiver, Setup* setup);

  // The worker step has ended and the completion event is on its way.
  bool finished() const { return finished_; }

 protected:
  ExitCode Entry() override;

 private:
  wxEvtHandler* receiver_;
  Setup* setup_;
  std::atomic<bool> finished_{false};
};

class SetupGuiApp : public SetupApp, public wxApp {
 public:
  // `arguments`: the forwarded arguments, taken before the toolkit removed its own.
  explicit SetupGuiApp(std::vector<std::wstring> arguments);

  bool PreInit() override;
  bool PostInit() override;

  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;
  void OnInitCmdLine(wxCmdLineParser& parser) override;
  bool OnCmdLineParsed(wxCmdLineParser& parser) override;
  void OnUnhandledException() override;
  bool OnExceptionInMainLoop() override;

 private:
  // The worker could not be started: the run is cancelled and the window
  // completed here, so the main loop still ends.
  void CompleteWithoutWorker(const char* reason);
  // Waits for the worker after the main loop; a loop that ended before the
  // worker's completion (the desktop session ending, say) cancels the run
  // first, so the worker stops at its next check point.
  void JoinWorker();
  // The worker's completion, passed to the frame, which then goes.
  void OnWorkerCompleted(wxCommandEvent& event);

  std::vector<std::wstring> forwardedArguments_;
  BootstrapFrame* frame_ = nullptr;  // destroyed by the toolkit; null once it was told to go
  std::unique_ptr<BootstrapThread> worker_;
};

// The windowed path: the toolkit's entry with one SetupGuiApp. Its result is
// the engine start's, or -1 when the application could not start.
int RunSetupGuiApp(int argc, char** argv, const std::vector<std::wstring>& arguments);

}  // namespace Norvane::Bootstrap
