// The windowed path of Setup under a display: the progress window while the
// worker step runs, closing it (its close box, Alt+F4), a failing worker step,
// start-up failures, the installed engine without a window, and dialogs that
// other threads ask the program's own toolkit to show. The program runs in a
// media folder of the test's own; the test looks at its windows and closes
// them through the display as a desktop would.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/image.h>
#include <wx/init.h>

#include "core/setup_gui.h"
#include "process/dialog_box_helper.h"
#include "probe_media.h"
#include "testkit/scoped_settings.h"
#include "win/unique_fd.h"
#include "workflow_media.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern char** environ;

// The toolkit's system libraries keep their caches until the process ends;
// only those are excused from leak checks, here and in the program's runs.
constexpr char kToolkitLeaks[] =
    "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgtk-3.so\nleak:libgdk-3.so\n"
    "leak:wxApp::Initialize\n";
extern "C" const char* __lsan_default_suppressions() { return kToolkitLeaks; }

namespace {

namespace fs = std::filesystem;
using namespace workflow_test;

constexpr char kTitle[] = "Norvane Install";
constexpr char kEntry[] = "wWinMain";
constexpr auto kPatience = std::chrono::seconds(30);

// Waits until `done` holds; false when it still does not after kPatience, so
// a program that never gets there fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool LoggedLine(const ProgramOutcome& outcome, const std::string& line) {
  return std::find(outcome.logLines.begin(), outcome.logLines.end(), line) != outcome.logLines.end();
}

std::size_t CountLogged(const ProgramOutcome& outcome, const std::string& line) {
  return static_cast<std::size_t>(std::count(outcome.logLines.begin(), outcome.logLines.end(), line));
}

std::string Explain(const ProgramOutcome& outcome) {
  std::string all = "status " + std::to_string(outcome.exitStatus) + "\n";
  for (const std::string& line : outcome.logLines) all += line + "\n";
  return all + outcome.err;
}

std::string ExitCodeLine(int code) { return Line("INFO", kEntry, {"Bootstrap exit code:", std::to_string(code)}); }

// The Operation facet of the run's summary event; null when none was sent.
Json::Value Summary(const ProgramOutcome& outcome) {
  Json::Value summary;
  for (const Json::Value& call : outcome.analytics) {
    if (call["operation"].asString() != "TrackEvent") continue;
    const Json::Value& operation = call["arguments"]["core"]["Operation"];
    if (operation["operation_meta"].isMember("bootstrap_execution")) summary = operation;
  }
  return summary;
}

std::vector<std::string> Strings(const Json::Value& list) {
  std::vector<std::string> strings;
  for (const Json::Value& item : list) strings.push_back(item.asString());
  return strings;
}

// A display server of the test's own, so that no other test's windows cover,
// match or take the keys meant for the program's windows. The display is
// this process's and its children's until the object goes.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const Norvane::Win::UniqueFd readEnd(ready[0]);
    Norvane::Win::UniqueFd writeEnd(ready[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The server writes its display number to descriptor 3 once it accepts clients.
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 3);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, "/usr/bin/Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.Reset();
    if (spawned != 0) {
      pid_ = 0;
      return;
    }
    std::string number;
    char c = 0;
    while (::read(readEnd.get(), &c, 1) == 1 && c != '\n') number += c;
    if (!number.empty()) display_.emplace("DISPLAY", ":" + number);
  }
  ~PrivateDisplay() {
    display_.reset();
    if (pid_ == 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  bool ready() const { return display_.has_value(); }

 private:
  pid_t pid_ = 0;
  std::optional<testkit::ScopedEnv> display_;
};

// The display as a desktop sees it: top-level windows by title, their
// pixels, and the close requests and keys a user sends them.
class Desktop {
 public:
  Desktop() : display_(XOpenDisplay(nullptr)) {}
  ~Desktop() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool open() const { return display_ != nullptr; }

  // The shown windows titled `title`.
  std::vector<Window> Shown(const std::string& title) const {
    std::vector<Window> found;
    Collect(DefaultRootWindow(display_), title, found);
    return found;
  }
  Window FirstShown(const std::string& title) const {
    const std::vector<Window> shown = Shown(title);
    return shown.empty() ? 0 : shown.front();
  }

  // The window's pixels as they are on the screen now; empty when it is gone.
  std::string Pixels(Window window) const {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return {};
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::string pixels(image->data, static_cast<std::size_t>(image->bytes_per_line) * image->height);
    XDestroyImage(image);
    return pixels;
  }

  // The window's place on the screen.
  wxRect Bounds(Window window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return wxRect(x, y, attributes.width, attributes.height);
  }

  // What a window manager sends when the user clicks the close box.
  void RequestClose(Window window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

  // Alt+F4 pressed and released with the keyboard focus in the window.
  void PressAltF4(Window window) const {
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
    for (const int type : {KeyPress, KeyRelease}) {
      XKeyEvent key{};
      key.type = type;
      key.display = display_;
      key.window = window;
      key.root = DefaultRootWindow(display_);
      key.time = CurrentTime;
      key.same_screen = True;
      key.state = Mod1Mask;
      key.keycode = XKeysymToKeycode(display_, XK_F4);
      XEvent event{};
      event.xkey = key;
      XSendEvent(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XFlush(display_);
  }

 private:
  void Collect(Window window, const std::string& title, std::vector<Window>& found) const {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) != 0 && name != nullptr) {
      const bool match = title == name;
      XFree(name);
      XWindowAttributes attributes{};
      if (match && XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable) {
        found.push_back(window);
      }
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, window, &root, &parent, &children, &count) == 0) return;
    for (unsigned i = 0; i < count; ++i) Collect(children[i], title, found);
    if (children != nullptr) XFree(children);
  }

  Display* display_;
};

constexpr unsigned char kPictureRed = 201;
constexpr unsigned char kPictureGreen = 31;
constexpr unsigned char kPictureBlue = 47;

// Whether the window's pixels (32 bits each, blue first, as a 24-bit display
// holds them) show the product picture's colour.
bool ShowsPictureColour(const std::string& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    if (static_cast<unsigned char>(pixels[i]) == kPictureBlue &&
        static_cast<unsigned char>(pixels[i + 1]) == kPictureGreen &&
        static_cast<unsigned char>(pixels[i + 2]) == kPictureRed) {
      return true;
    }
  }
  return false;
}

// The toolkit in this test process, for pictures and the dialog host.
class ToolkitHere {
 public:
  ToolkitHere() {
    wxApp::SetInstance(new wxApp);
    static char name[] = "setup_gui_tests";
    char* argv[] = {name, nullptr};
    int argc = 1;
    started_ = wxEntryStart(argc, argv);
    wxImage::AddHandler(new wxPNGHandler);
  }
  ~ToolkitHere() {
    if (started_) wxEntryCleanup();
  }
  ToolkitHere(const ToolkitHere&) = delete;
  ToolkitHere& operator=(const ToolkitHere&) = delete;

  bool started() const { return started_; }

 private:
  bool started_ = false;
};

// --- Runs of the program -----------------------------------------------------------

// The program's leak checks (in a sanitizer build) excuse what the toolkit keeps.
std::string ToolkitLeakOptions(const fs::path& folder) {
  const fs::path file = folder / "toolkit-leaks.supp";
  std::ofstream(file) << kToolkitLeaks;
  return "suppressions=" + file.string();
}

// A local media whose engine package comes from the media; its installer is a
// signed recording child, so the extraction succeeds and leaves no engine.
class WindowedRun : public ::testing::Test {
 protected:
  WindowedRun() {
    media_.LocalMedia("1.0.0.0");
    media_.environment().SignedProgram(media_.folder() / "TARN" / "NvTARN-installer.exe", NVCHILD);
  }

  void SetUp() override {
    ASSERT_TRUE(display_.ready()) << "a display server of the test's own (Xvfb)";
    ASSERT_TRUE(desktop_.open());
  }

  std::future<ProgramOutcome> Start(const std::vector<std::string>& arguments = {}) {
    return std::async(std::launch::async, [this, arguments] { return program_.Run(arguments); });
  }

  WorkflowMedia media_;
  SetupProgram program_{media_.media(), SETUP_PROGRAM};
  fs::path record_ = media_.environment().root() / "child.json";
  testkit::ScopedEnv recordEnv_{"NVCHILD_RECORD", record_.string()};
  testkit::ScopedEnv leaks_{"LSAN_OPTIONS", ToolkitLeakOptions(media_.environment().root())};
  PrivateDisplay display_;
  Desktop desktop_;
};

// The package installer waits for the test before it ends, so the window can
// be looked at and closed while the extraction runs.
class HeldExtraction : public WindowedRun {
 protected:
  HeldExtraction() { ::mkfifo(fifo_.c_str(), 0600); }

  // The installer has started, and the window is shown.
  Window WaitForWindow() {
    EXPECT_TRUE(WaitFor([&] { return fs::exists(record_); })) << "the package installer started";
    Window window = 0;
    EXPECT_TRUE(WaitFor([&] { return (window = desktop_.FirstShown(kTitle)) != 0; })) << "the window is shown";
    return window;
  }
  // Lets the package installer end.
  void Release() {
    Norvane::Win::UniqueFd writer;
    EXPECT_TRUE(WaitFor([&] {
      writer.Reset(::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      return static_cast<bool>(writer);
    })) << "the installer waits on its FIFO";
  }

  // The numbered temporary folders the run left behind.
  std::vector<std::string> LeftTemporaryFolders() {
    std::vector<std::string> left;
    const fs::path downloads = media_.environment().root() / "tmp" / "tarn_download_dest";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(downloads, error)) left.push_back(entry.path().string());
    return left;
  }

  fs::path fifo_ = media_.environment().root() / "hold";
  testkit::ScopedEnv waitEnv_{"NVCHILD_WAIT", fifo_.string()};
};

TEST_F(HeldExtraction, TheWindowShowsThePictureAMovingGaugeAndClosesItselfWhenTheStepEnds) {
  ToolkitHere toolkit;
  ASSERT_TRUE(toolkit.started());
  // The product picture, one colour throughout, so the window shows it in that colour.
  wxImage product(512, 512);
  product.SetRGB(wxRect(0, 0, 512, 512), kPictureRed, kPictureGreen, kPictureBlue);
  ASSERT_TRUE(product.SaveFile(wxString((media_.folder() / "TARN" / "Norvane_dialog_512x512.png").string()),
                               wxBITMAP_TYPE_PNG));

  // The status line shows its text literally, "&" included.
  media_.media().Write("TARN/strings.xml",
                       std::string("<BootstrapStrings><Language id=\"en-US\">") + kEnglish +
                           "<String id=\"PreparingForInstallation\">Preparing the Norvane installation &amp; its "
                           "engine...</String></Language></BootstrapStrings>");

  std::future<ProgramOutcome> run = Start();
  const Window window = WaitForWindow();
  ASSERT_NE(window, 0u);
  EXPECT_TRUE(WaitFor([&] { return ShowsPictureColour(desktop_.Pixels(window)); })) << "the picture is shown";

  // Two changes in a row: the first may be the window's first painting, the
  // second can only be the timer moving the gauge.
  std::string before = desktop_.Pixels(window);
  for (int change = 0; change < 2; ++change) {
    std::string now;
    EXPECT_TRUE(WaitFor([&] { return (now = desktop_.Pixels(window)) != before; })) << "the gauge moves";
    before = now;
  }

  // A picture of the window for people to look at.
  {
    const wxRect bounds = desktop_.Bounds(window);
    wxBitmap picture(bounds.width, bounds.height);
    {
      wxScreenDC screen;
      wxMemoryDC memory(picture);
      memory.Blit(0, 0, bounds.width, bounds.height, &screen, bounds.x, bounds.y);
    }
    const fs::path folder = fs::path(SETUP_PROGRAM).parent_path().parent_path() / "screenshots";
    fs::create_directories(folder);
    const fs::path file = folder / "setup_progress_window.png";
    ASSERT_TRUE(picture.SaveFile(wxString(file.string()), wxBITMAP_TYPE_PNG));
    wxImage saved;
    ASSERT_TRUE(saved.LoadFile(wxString(file.string()), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(saved.GetSize(), bounds.GetSize());
  }

  ASSERT_EQ(LeftTemporaryFolders().size(), 1u) << "the extraction folder, while the installer runs";
  Release();
  EXPECT_TRUE(WaitFor([&] { return desktop_.FirstShown(kTitle) == 0; })) << "the window closed itself";
  const ProgramOutcome outcome = run.get();
  // The extraction left no engine: the run ends with the engine start's 703.
  EXPECT_EQ(outcome.exitStatus, 703 % 256) << Explain(outcome);
  EXPECT_TRUE(LoggedLine(outcome, ExitCodeLine(703))) << Explain(outcome);
  EXPECT_TRUE(outcome.dialogs.empty());
  EXPECT_EQ(LeftTemporaryFolders(), std::vector<std::string>{}) << "no engine ran from the extraction folder";
}

// A FIFO at the picture's name: a reader that opened it as a file would wait
// for a writer for ever, and the window would never appear.
TEST_F(HeldExtraction, APictureThatIsNoFileLeavesTheWindowWithoutItAndTheRunGoesOn) {
  const fs::path picture = media_.folder() / "TARN" / "Norvane_dialog_512x512.png";
  fs::remove(picture);
  ASSERT_EQ(::mkfifo(picture.c_str(), 0600), 0);
  std::future<ProgramOutcome> run = Start();
  ASSERT_NE(WaitForWindow(), 0u);
  Release();
  const ProgramOutcome outcome = run.get();
  EXPECT_EQ(outcome.exitStatus, 703 % 256) << Explain(outcome);
  EXPECT_NE(outcome.err.find("it is a FIFO, not a regular file"), std::string::npos) << outcome.err;
}

TEST_F(HeldExtraction, ClosingTheWindowHidesItAndEndsTheRunAsCancelledAfterTheStep) {
  std::future<ProgramOutcome> run = Start();
  const Window window = WaitForWindow();
  ASSERT_NE(window, 0u);

  ASSERT_EQ(LeftTemporaryFolders().size(), 1u) << "the extraction folder, while the installer runs";
  desktop_.RequestClose(window);
  EXPECT_TRUE(WaitFor([&] { return desktop_.FirstShown(kTitle) == 0; })) << "hidden at once, the step still running";
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "the run waits for the extraction in progress";
  Release();
  const ProgramOutcome outcome = run.get();

  // A crash would end the program by a signal instead.
  EXPECT_EQ(outcome.exitStatus, 27) << Explain(outcome);
  EXPECT_TRUE(LoggedLine(outcome, ExitCodeLine(27)));
  EXPECT_EQ(CountLogged(outcome, Line("FATAL", "BootstrapFrame::OnWindowClose",
                                      {"User clicked X button to close installation"})),
            1u);
  EXPECT_EQ(LeftTemporaryFolders(), std::vector<std::string>{}) << "the cancelled run removes what it extracted";
  const Json::Value summary = Summary(outcome);
  EXPECT_EQ(summary["operation_meta"]["bootstrap_execution"].asString(), "cancel") << summary;
  const std::vector<std::string> errors = Strings(summary["operation_errors"]);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "BS_ERROR_203"), 1) << summary;
}

TEST_F(HeldExtraction, AltF4CancelsLikeTheCloseBox) {
  // Keys sent through the display arrive as core events, which the toolkit
  // reads only when told to.
  testkit::ScopedEnv coreEvents("GDK_CORE_DEVICE_EVENTS", "1");
  std::future<ProgramOutcome> run = Start();
  const Window window = WaitForWindow();
  ASSERT_NE(window, 0u);

  ASSERT_EQ(LeftTemporaryFolders().size(), 1u) << "the extraction folder, while the installer runs";
  desktop_.PressAltF4(window);
  EXPECT_TRUE(WaitFor([&] { return desktop_.FirstShown(kTitle) == 0; })) << "hidden by the key";
  Release();
  const ProgramOutcome outcome = run.get();

  EXPECT_EQ(outcome.exitStatus, 27) << Explain(outcome);
  const std::vector<std::string> errors = Strings(Summary(outcome)["operation_errors"]);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "BS_ERROR_203"), 1);
  EXPECT_EQ(LeftTemporaryFolders(), std::vector<std::string>{});
}

// The engine package is offered by the service, whose package manifest cannot
// be read: the worker step fails with an exception.
class FailingWorker : public WindowedRun {
 protected:
  FailingWorker() {
    const fs::path archive = media_.environment().WriteZip("manifest.zip", {{"setup.xml", "<Package><Identity>"}});
    Json::Value paths;
    paths[ComponentPath("dev")] = ComponentAnswer("2.0.0.0");
    paths[ManifestPath("dev", false)] = WorkflowMedia::ZipAnswer(archive);
    media_.Serve(paths);
  }

  void ExpectCancelledAfterTheFailure(const ProgramOutcome& outcome) {
    EXPECT_EQ(outcome.exitStatus, 27) << Explain(outcome);
    EXPECT_TRUE(LoggedLine(outcome, ExitCodeLine(27)));
    const Json::Value summary = Summary(outcome);
    EXPECT_EQ(summary["operation_meta"]["bootstrap_execution"].asString(), "cancel") << summary;
    const std::vector<std::string> errors = Strings(summary["operation_errors"]);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "BS_ERROR_102"), 1) << summary;
    EXPECT_FALSE(fs::exists(record_)) << "nothing was extracted or started";
  }

  testkit::ScopedEnv allowUpdate_{"TARN_ALLOWUPDATE", "true"};
};

TEST_F(FailingWorker, ShowsOneErrorDialogAndEndsAsCancelled) {
  const ProgramOutcome outcome = Start().get();
  ExpectCancelledAfterTheFailure(outcome);
  ASSERT_EQ(outcome.dialogs.size(), 1u) << Explain(outcome);
  EXPECT_EQ(outcome.dialogs[0]["content"].asString(), "Something failed.");
}

// The same dialog really shown: the worker thread asks the program's own
// toolkit for it, while the progress window stays.
class FailingWorkerOnScreen : public FailingWorker {
 protected:
  testkit::ScopedEnv shown_{"NORVANE_DIALOG_RECORD", std::nullopt};
};

TEST_F(FailingWorkerOnScreen, TheDialogAppearsBesideTheWindowAndClosingItEndsTheRun) {
  std::future<ProgramOutcome> run = Start();
  Window frame = 0;
  ASSERT_TRUE(WaitFor([&] { return (frame = desktop_.FirstShown(kTitle)) != 0; })) << "the progress window";
  std::vector<Window> shown;
  ASSERT_TRUE(WaitFor([&] { return (shown = desktop_.Shown(kTitle)).size() == 2; })) << "and the dialog beside it";
  const Window dialog = shown[0] == frame ? shown[1] : shown[0];
  desktop_.RequestClose(dialog);
  const ProgramOutcome outcome = run.get();

  ExpectCancelledAfterTheFailure(outcome);
  EXPECT_TRUE(desktop_.Shown(kTitle).empty()) << "both windows are gone";
}

// --- Start-up failures and the installed engine --------------------------------------

TEST_F(WindowedRun, AFailedStartEndsWithMinusOneAndItsLine) {
  const struct {
    const char* name;
    std::function<void()> prepare;
    std::vector<std::string> arguments;
    std::string line;
    bool summary;
  } rows[] = {
      {"the preparation fails", [&] { fs::remove(media_.folder() / "TARN" / "strings.xml"); }, {}, "", true},
      // Only "+" starts a toolkit switch; an undeclared one is a command-line error.
      {"the toolkit's command line fails", [] {}, {"+x"}, Line("ERROR", "Norvane::Bootstrap::SetupGuiApp::PreInit",
                                                               {"wxApp init failed"}),
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.prepare();
    const ProgramOutcome outcome = Start(row.arguments).get();
    EXPECT_EQ(outcome.exitStatus, 255) << Explain(outcome);
    EXPECT_TRUE(LoggedLine(outcome, ExitCodeLine(-1))) << Explain(outcome);
    if (!row.line.empty()) {
      EXPECT_TRUE(LoggedLine(outcome, row.line)) << Explain(outcome);
    }
    EXPECT_EQ(Summary(outcome).isNull(), !row.summary);
  }
}

TEST_F(WindowedRun, TheInstalledEngineStartsWithoutWindowAndKeepsTheToolkitsArguments) {
  media_.Install(L"2.0.0.0", media_.InstalledFolder());
  media_.environment().SignedProgram(media_.InstalledFolder() / "Installer.exe", NVCHILD);
  testkit::ScopedEnv exit("NVCHILD_EXIT", "42");

  // "--class" is the toolkit's own option, which it takes out of its arguments.
  const std::vector<std::string> given = {"--class=NorvaneSetup", "--install_dest", "my folder"};
  const ProgramOutcome outcome = Start(given).get();

  EXPECT_EQ(outcome.exitStatus, 42) << Explain(outcome);
  EXPECT_TRUE(LoggedLine(outcome, ExitCodeLine(42)));
  std::vector<std::string> argv = Strings(ParseJson(testkit::ReadFile(record_))["argv"]);
  ASSERT_GT(argv.size(), given.size());
  EXPECT_TRUE(std::equal(given.begin(), given.end(), argv.begin() + 1))
      << "the engine gets every argument the user gave: " << ::testing::PrintToString(argv);
}

// --- The gauge ------------------------------------------------------------------------

TEST(ProgressTimer, MovesTheGaugeAStepATickAndStartsAgainAtTheEnd) {
  const PrivateDisplay display;
  ASSERT_TRUE(display.ready());
  ToolkitHere toolkit;
  ASSERT_TRUE(toolkit.started());
  auto* frame = new wxFrame(nullptr, wxID_ANY, "gauge");
  auto* gauge = new wxGauge(frame, wxID_ANY, 60000);
  Norvane::Bootstrap::ProgressTimer timer;
  // A tick a day: the test makes the ticks itself.
  ASSERT_TRUE(timer.StartWithGauge(gauge, 24 * 60 * 60 * 1000, false));
  const struct {
    int before;
    int after;
  } rows[] = {{0, 100}, {59800, 59900}, {59900, 60000}, {60000, 100}};
  for (const auto& row : rows) {
    gauge->SetValue(row.before);
    timer.Notify();
    EXPECT_EQ(gauge->GetValue(), row.after) << row.before;
  }
  timer.Stop();
  frame->Destroy();
}

// --- Dialogs asked for by other threads ----------------------------------------------

int CloseOnCreation(void* window, unsigned notification, std::uintptr_t, std::intptr_t, std::intptr_t);

struct DialogSeen {
  std::thread::id thread;
  wxAppConsole* app = nullptr;
  bool created = false;
};
DialogSeen seen;

int CloseOnCreation(void* window, unsigned notification, std::uintptr_t, std::intptr_t, std::intptr_t) {
  if (notification != Norvane::KWZUtils::kDialogCreated) return 0;
  seen = {std::this_thread::get_id(), wxApp::GetInstance(), true};
  static_cast<wxDialog*>(window)->EndModal(1);
  return 0;
}

TEST(ProgramToolkit, ShowsTheDialogsOfOtherThreadsOnItsOwnThread) {
  testkit::ScopedEnv noRecord("NORVANE_DIALOG_RECORD", std::nullopt);
  const PrivateDisplay display;
  ASSERT_TRUE(display.ready());
  ToolkitHere toolkit;
  ASSERT_TRUE(toolkit.started());
  wxAppConsole* const app = wxApp::GetInstance();
  bool failed = false;
  std::thread worker([&] {
    Norvane::KWZUtils::DialogBoxHelper(L"Norvane Install", L"Header", L"Content", {L"OK"}, [&] { failed = true; },
                                       &CloseOnCreation, L"");
    wxTheApp->CallAfter([] { wxTheApp->ExitMainLoop(); });
  });
  wxTheApp->OnRun();
  worker.join();

  EXPECT_FALSE(failed);
  EXPECT_TRUE(seen.created);
  EXPECT_EQ(seen.thread, std::this_thread::get_id()) << "shown on the toolkit's own thread";
  EXPECT_EQ(seen.app, app) << "the program's application object stays the toolkit's";
}

}  // namespace
