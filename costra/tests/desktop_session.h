// The real program on a display with a window manager, used as a person uses
// it: openbox manages the windows, xdotool moves the mouse and types, xwininfo
// and xprop tell where the windows are, and tools/screen_capture photographs
// what is on the screen. The fixture makes a configuration with a job, starts the
// window manager and then the program (the test chooses its arguments), and
// reads what the program recorded: the menus it showed and the commands and
// dialogs that ran. Every wait is bounded, so a fault fails rather than hangs.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/process.h"

namespace costra::desktop {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds kPatience = 15s;

// Polls `done` until it holds or `limit` passes: the display answers in its
// own time, and a fault shows as a limit reached, not a hang. The limit is
// generous because a machine running the whole suite on two cores answers
// late; a wait that holds returns at once.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = kPatience);

// Runs xdotool with `arguments`; what it printed.
std::string Xdotool(const std::vector<std::string>& arguments);

// The program's top-level windows on the screen: its frame, dialogs and
// menu popups.
std::set<std::string> ShownWindows();
// A window's title.
std::string TitleOf(const std::string& window);

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};
// Names the whole screen for GeometryOf.
inline constexpr char kScreen[] = "root";
// Where the window's own area lies on the screen (without the window
// manager's frame).
Geometry GeometryOf(const std::string& window);

// The program's windows as the window manager stacks them, lowest first.
std::vector<std::string> StackingOrder();

// Photographs a part of the screen, whatever lies on top there, as PNG.
bool Photograph(const Geometry& area, const std::filesystem::path& file);
// Whether `window` shows more than a plain background: it has been painted.
bool Drawn(const std::string& window);
// Photographs `window`, once it is painted, into the build tree's screenshot
// folder as `name`; false when it cannot be taken.
bool Screenshot(const std::string& window, const std::string& name);

// The menus the program recorded as they opened, oldest first.
struct ShownMenu {
  std::string title;
  std::vector<std::string> items;
};

// What the program recorded to NORVANE_UI_RECORD and NORVANE_DIALOG_RECORD.
class Records {
 public:
  Records(std::filesystem::path ui, std::filesystem::path dialogs) : ui_(std::move(ui)), dialogs_(std::move(dialogs)) {}
  std::vector<ShownMenu> menus() const;
  // Commands that user input ran by `via` ("menu", "key", "toolbar").
  std::vector<int> commands(const std::string& via) const;
  // The dialogs and message boxes shown, by kind ("message" for a message
  // box), with their recorded fields, oldest first.
  struct Dialog {
    std::string kind;
    std::string title;
    int result = 0;
    std::string text;  // a message box's text
  };
  std::vector<Dialog> dialogs() const;
  std::string uiText() const;
  std::string dialogText() const;

 private:
  std::filesystem::path ui_;
  std::filesystem::path dialogs_;
};

class DesktopSession : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program with `arguments` (after its name) and waits for its
  // frame; the frame's window, or empty with the reason in a failure.
  // `windows` is how many of its windows should be on the screen once it
  // has started (the frame, and the welcome page when one is shown).
  std::string StartProgram(const std::vector<std::string>& arguments, std::size_t windows = 1);
  // The configuration's settings file as an argument.
  std::string ConfigArgument() const { return "/config=" + settings_.string(); }

  // The one window that appears beside those shown now, once it does; empty
  // when none appears in time.
  std::string AwaitNewWindow(const std::set<std::string>& before, std::chrono::milliseconds limit = kPatience);
  bool AwaitGone(const std::string& window, std::chrono::milliseconds limit = kPatience);
  // Waits until the frame's title holds `text`.
  bool AwaitTitle(const std::string& text, std::chrono::milliseconds limit = kPatience);
  bool ProgramEnded(std::chrono::milliseconds limit);
  // The program's exit code once it ends within `limit`; nothing otherwise.
  std::optional<int> ProgramExit(std::chrono::milliseconds limit);
  // Sends `signal` to the program, as a service manager or Ctrl+C does.
  void SignalProgram(int signal);
  // Types `text` as keys and then presses `keys` (xdotool key names).
  void Type(const std::string& text);
  void Keys(const std::string& keys);
  // Activates `window` and waits until it has the focus and the window
  // manager has stopped moving it, so that typed keys reach it and a
  // photograph shows it where it stays.
  void Activate(const std::string& window);

  std::string errors() const;

  testkit::TempDir temp_;
  // The UI script: empty, so every dialog is shown; a test may write answers
  // to it before it starts the program.
  const std::filesystem::path script_file_ = temp_.path() / "script.jsonl";
  const std::filesystem::path config_ = temp_.path() / "Plant";
  const std::filesystem::path settings_ = config_ / "ZQW.INI";
  const std::filesystem::path jobs_ = config_ / "JOBS";
  const std::filesystem::path job_ = jobs_ / "plant.zqj";
  Records records_{temp_.path() / "ui.jsonl", temp_.path() / "dialogs.jsonl"};
  std::string frame_;

 private:
  const std::filesystem::path errors_ = temp_.path() / "costra-errors.txt";
  testkit::ScopedEnv ui_{"NORVANE_UI", std::string("wx")};
  testkit::ScopedEnv registry_{"NORVANE_REGISTRY", (temp_.path() / "registry.sqlite").string()};
  testkit::ScopedEnv script_{"NORVANE_UI_SCRIPT", (temp_.path() / "script.jsonl").string()};
  testkit::ScopedEnv record_env_{"NORVANE_UI_RECORD", (temp_.path() / "ui.jsonl").string()};
  testkit::ScopedEnv dialogs_{"NORVANE_DIALOG_RECORD", (temp_.path() / "dialogs.jsonl").string()};
  testkit::ScopedEnv data_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
  testkit::ScopedEnv config_home_{"XDG_CONFIG_HOME", (temp_.path() / "config-home").string()};
  std::optional<Norvane::Win::ChildProcess> window_manager_;
  std::optional<Norvane::Win::ChildProcess> program_;
};

}  // namespace costra::desktop
