#include "core/setup_gui.h"

#include <filesystem>
#include <string>
#include <utility>

#include <wx/cmdline.h>
#include <wx/gauge.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "core/bs_constants.h"
#include "core/setup.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "win/bounded_read.h"
#include "win/known_folders.h"

namespace Norvane::Bootstrap {

wxDEFINE_EVENT(BootstrapCompletedEvent, wxCommandEvent);

namespace {

using Logging::kFlagDebug;
using Logging::kFlagError;
using Logging::kFlagFatal;
using Logging::WriteLogLine;

constexpr char kOnInit[] = "Norvane::Bootstrap::SetupGuiApp::OnInit";
constexpr char kOnRun[] = "Norvane::Bootstrap::SetupGuiApp::OnRun";
constexpr char kOnExit[] = "Norvane::Bootstrap::SetupGuiApp::OnExit";
constexpr char kPreInit[] = "Norvane::Bootstrap::SetupGuiApp::PreInit";
constexpr char kPostInit[] = "Norvane::Bootstrap::SetupGuiApp::PostInit";
constexpr char kOnUnhandledException[] = "Norvane::Bootstrap::SetupGuiApp::OnUnhandledException";
constexpr char kOnExceptionInMainLoop[] = "Norvane::Bootstrap::SetupGuiApp::OnExceptionInMainLoop";
constexpr char kOnWindowClose[] = "BootstrapFrame::OnWindowClose";
constexpr char kEntry[] = "BootstrapThread::Entry";

constexpr int kGaugeRange = 60000;
constexpr int kGaugeStep = 100;
constexpr int kTickMilliseconds = 100;
constexpr int kPictureSide = 80;
constexpr std::size_t kMaxPictureBytes = std::size_t{16} << 20;
constexpr std::uint32_t kMaxPictureSide = 8192;
constexpr long kFrameStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL | wxCLIP_CHILDREN;

// The toolkit's messages (a picture that cannot be read, a display that
// cannot be opened) go to standard error, never into a message box that would
// wait for the user or need a display.
void LogToolkitMessagesToStandardError() { delete wxLog::SetActiveTarget(new wxLogStderr); }

// A PNG's size stands in its first chunk, after the eight bytes of its
// signature and the chunk's length and type; a small file can claim a size
// whose pixels would not fit in memory. What is no PNG is the decoder's to refuse.
bool WithinPictureBound(const std::string& bytes) {
  constexpr std::size_t kWidthAt = 16;
  if (bytes.size() < kWidthAt + 8 || bytes.compare(12, 4, "IHDR") != 0) return true;
  const auto bigEndian = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return bigEndian(kWidthAt) <= kMaxPictureSide && bigEndian(kWidthAt + 4) <= kMaxPictureSide;
}

// Read here, without blocking and within a bound, rather than by the
// toolkit, whose open would wait for the writer of a FIFO put at the name.
wxImage LoadPicture() {
  const std::filesystem::path picture = Win::ModuleDirectory() / "TARN" / "Norvane_dialog_512x512.png";
  wxImage image;
  std::string bytes;
  std::string reason;
  if (Win::ReadLimitedFile(picture, kMaxPictureBytes, bytes, reason) != Win::LimitedRead::kRead) {
    wxLogWarning("Cannot read the picture %s: %s", picture.string(), reason);
    return image;
  }
  if (!WithinPictureBound(bytes)) {
    wxLogWarning("The picture %s is larger than %d x %d pixels", picture.string(), kMaxPictureSide, kMaxPictureSide);
    return image;
  }
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  image.LoadFile(stream, wxBITMAP_TYPE_PNG);
  return image;
}

}  // namespace

// --- ProgressTimer ---------------------------------------------------------------

bool ProgressTimer::StartWithGauge(wxGauge* gauge, int milliseconds, bool oneShot) {
  gauge_ = gauge;
  return Start(milliseconds, oneShot);
}

void ProgressTimer::Notify() {
  if (gauge_ == nullptr) return;
  const int value = gauge_->GetValue();
  gauge_->SetValue(value >= kGaugeRange ? kGaugeStep : value + kGaugeStep);
}

// --- BootstrapFrame --------------------------------------------------------------

wxBEGIN_EVENT_TABLE(BootstrapFrame, wxFrame)
  EVT_CLOSE(BootstrapFrame::OnWindowClose)
  EVT_COMMAND(wxID_ANY, BootstrapCompletedEvent, BootstrapFrame::OnBootstrapCompleted)
wxEND_EVENT_TABLE()

BootstrapFrame::BootstrapFrame(Stopwatch* stopwatch, wxWindow* parent, wxWindowID id, const wxString& title,
                               const wxPoint& position, const wxSize& size, long style)
    : wxFrame(parent, id, title, position, size, style), stopwatch_(stopwatch) {
  BuildLayout();
}

void BootstrapFrame::BuildLayout() {
  wxInitAllImageHandlers();
  // A missing picture leaves the window without icon and picture; the rest is built as usual.
  const wxImage picture = LoadPicture();
  if (picture.IsOk()) {
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(picture));
    SetIcon(icon);
  }
  SetBackgroundColour(wxColour("#ededed"));

  auto* outer = new wxBoxSizer(wxHORIZONTAL);
  auto* inner = new wxBoxSizer(wxVERTICAL);
  gauge_ = new wxGauge(this, 1000, kGaugeRange, wxDefaultPosition, wxSize(250, 20), wxGA_HORIZONTAL);
  statusText_ = new wxStaticText(this, 1001, "Preparing for installation...");
  panel_ = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);
  panel_->Bind(wxEVT_KEY_DOWN, &BootstrapFrame::OnAltF4Key, this);
  panel_->Bind(wxEVT_KEY_UP, &BootstrapFrame::OnAltF4Key, this);

  inner->Add(statusText_, 0, wxALL, 5);
  inner->Add(gauge_, 0, wxALL, 6);
  outer->AddStretchSpacer(1);
  if (picture.IsOk()) {
    const wxImage scaled = picture.Scale(kPictureSide, kPictureSide, wxIMAGE_QUALITY_HIGH);
    outer->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(scaled)), 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
  }
  // The spacers centre the columns across; the flags centre them down.
  outer->Add(inner, 0, wxALIGN_CENTER_VERTICAL);
  outer->AddStretchSpacer(1);
  SetSizer(outer);
  Layout();
}

void BootstrapFrame::SetStatusLine(const wxString& text) {
  statusText_->SetLabelText(text);
  // A longer text than the first one gets its room in the column.
  Layout();
}

bool BootstrapFrame::StartProgress(int milliseconds) { return timer_.StartWithGauge(gauge_, milliseconds, false); }

void BootstrapFrame::OnWindowClose(wxCloseEvent&) {
  WriteLogLine(kFlagFatal, kOnWindowClose, "User clicked X button to close installation");
  statusText_->SetLabel(setup_ != nullptr ? setup_->strings().get("CancelingInstallation") : wxString());
  if (setup_ != nullptr) {
    setup_->cancelSetup();
    Hide();
  }
  stopwatch_->Stop();
}

void BootstrapFrame::OnBootstrapCompleted(wxCommandEvent&) {
  Hide();
  Destroy();
}

void BootstrapFrame::OnAltF4Key(wxKeyEvent& event) {
  // The release of the same press must not cancel (and record the cancel) a second time.
  if (event.GetEventType() != wxEVT_KEY_DOWN || !event.AltDown() || event.GetKeyCode() != WXK_F4) return;
  wxCloseEvent close(wxEVT_NULL, 0);
  OnWindowClose(close);
}

// --- BootstrapThread -------------------------------------------------------------

BootstrapThread::BootstrapThread(wxEvtHandler* receiver, Setup* setup)
    : wxThread(wxTHREAD_JOINABLE), receiver_(receiver), setup_(setup) {}

wxThread::ExitCode BootstrapThread::Entry() {
  RunWorkerStep(*setup_, kEntry);
  finished_ = true;
  wxQueueEvent(receiver_, new wxCommandEvent(BootstrapCompletedEvent, static_cast<int>(GetId())));
  return 0;
}

// --- SetupGuiApp -----------------------------------------------------------------

SetupGuiApp::SetupGuiApp(std::vector<std::wstring> arguments) : forwardedArguments_(std::move(arguments)) {}

bool SetupGuiApp::OnInit() {
  WriteLogLine(kFlagDebug, kOnInit, kOnInit);
  // The toolkit dropped the log target of its start-up; a new one keeps its
  // messages out of message boxes for the rest of the run.
  LogToolkitMessagesToStandardError();
  return SetupApp::Init();
}

bool SetupGuiApp::PreInit() {
  WriteLogLine(kFlagDebug, kPreInit, kPreInit);
  if (!wxApp::OnInit()) {
    WriteLogLine(kFlagError, kPreInit, "wxApp init failed");
    return false;
  }
  frame_ = new BootstrapFrame(&stopwatch_, nullptr, wxID_ANY, "Norvane Install", wxDefaultPosition, wxSize(460, 210),
                              kFrameStyle);
  frame_->SetSetup(setup_.get());
  return true;
}

bool SetupGuiApp::PostInit() {
  WriteLogLine(kFlagDebug, kPostInit, kPostInit);
  const InstallSource source = setup_->getInstallSource();
  if (source != InstallSource::Media && source != InstallSource::Online) {
    frame_->Destroy();
    frame_ = nullptr;
    return true;
  }
  Bind(BootstrapCompletedEvent, &SetupGuiApp::OnWorkerCompleted, this);
  auto worker = std::make_unique<BootstrapThread>(this, setup_.get());
  frame_->SetStatusLine(setup_->strings().get("PreparingForInstallation"));
  if (!setup_->isSilent()) frame_->Show();
  if (worker->Create() != wxTHREAD_NO_ERROR) {
    CompleteWithoutWorker("Couldn't create thread!");
    return false;
  }
  if (worker->Run() != wxTHREAD_NO_ERROR) {
    CompleteWithoutWorker("Couldn't run thread!");
    return false;
  }
  worker_ = std::move(worker);
  frame_->StartProgress(kTickMilliseconds);
  return true;
}

void SetupGuiApp::OnWorkerCompleted(wxCommandEvent& event) {
  if (frame_ == nullptr) return;
  BootstrapFrame* const frame = std::exchange(frame_, nullptr);
  frame->GetEventHandler()->ProcessEvent(event);
}

void SetupGuiApp::JoinWorker() {
  if (!worker_) return;
  if (!worker_->finished()) setup_->cancelSetup();
  // Until it has finished, the worker may still ask this thread for a dialog.
  while (!worker_->finished()) {
    ProcessPendingEvents();
    wxMilliSleep(kTickMilliseconds);
  }
  worker_->Wait();
  worker_.reset();
}

void SetupGuiApp::CompleteWithoutWorker(const char* reason) {
  WriteLogLine(kFlagFatal, kPostInit, reason);
  AnalyticsManager::GetInstance().TrackError(BS_ERROR_102,
                                             std::string(BS_ERROR_102_EXCEPTION_DURING_UI) + " (" + reason + ")");
  setup_->cancelSetup();
  wxQueueEvent(this, new wxCommandEvent(BootstrapCompletedEvent));
}

int SetupGuiApp::OnRun() {
  WriteLogLine(kFlagDebug, kOnRun, kOnRun);
  wxApp::OnRun();
  JoinWorker();
  return StartEngine(kOnRun);
}

int SetupGuiApp::OnExit() {
  WriteLogLine(kFlagDebug, kOnExit, kOnExit);
  SetupApp::Exit();
  return wxApp::OnExit();
}

void SetupGuiApp::OnInitCmdLine(wxCmdLineParser& parser) {
  // Only "+" starts a switch, so every argument of the engine ("-q", "/x", "--silent=1") is a parameter.
  parser.AddParam("", wxCMD_LINE_VAL_STRING, wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE);
  parser.SetSwitchChars("+");
}

bool SetupGuiApp::OnCmdLineParsed(wxCmdLineParser&) {
  // The toolkit's own argument vector has lost the toolkit's options; the
  // engine receives every argument the user gave.
  SetArguments(forwardedArguments_);
  return true;
}

void SetupGuiApp::OnUnhandledException() { WriteLogLine(kFlagError, kOnUnhandledException, kOnUnhandledException); }

bool SetupGuiApp::OnExceptionInMainLoop() {
  WriteLogLine(kFlagError, kOnExceptionInMainLoop, kOnExceptionInMainLoop);
  return true;
}

int RunSetupGuiApp(int argc, char** argv, const std::vector<std::wstring>& arguments) {
  wxSetAssertHandler(nullptr);
  wxLog::SetLogLevel(wxLOG_Info);
  // The start-up's own failures (no display, say) cannot be shown in a window.
  LogToolkitMessagesToStandardError();
  // The toolkit owns the application object and deletes it when its entry ends.
  wxApp::SetInstance(new SetupGuiApp(arguments));
  return wxEntry(argc, argv);
}

}  // namespace Norvane::Bootstrap
