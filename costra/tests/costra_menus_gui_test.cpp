// The real program's menu bar under a window manager, used as a user uses it:
// the mouse clicks along the bar and keys open each menu (Alt+mnemonic, then
// the arrows). Each time a menu's popup window must appear, the program's
// UI record must name the menu with its items, and Escape must close it; an
// item chosen from the keyboard runs its command. A screenshot of the frame
// with its File menu open is left in the build tree for people to look at.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/init.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "estimating/job.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/process.h"
#include "win/unique_fd.h"

namespace {
namespace fs = std::filesystem;
namespace est = Norvane::Estimating;
namespace win = Norvane::Win;
using namespace std::chrono_literals;

constexpr int kExitCommand = 816;
constexpr int kNoAnswer = 7;

// The program's top-level menus, left to right, with one item each shows.
struct TopMenu {
  const char* key;  // its mnemonic
  const char* title;
  const char* item;
};
constexpr TopMenu kTopMenus[] = {
    {.key = "f", .title = "&File", .item = "&New job..."},
    {.key = "t", .title = "&Tools", .item = "&Database editor"},
    {.key = "d", .title = "&Data", .item = "&Import data..."},
    {.key = "r", .title = "&Reports", .item = "&Report designer"},
    {.key = "a", .title = "&Add-ins", .item = "(empty)"},
    {.key = "w", .title = "&Web links", .item = "(empty)"},
    {.key = "i", .title = "W&indow", .item = "&Cascade"},
    {.key = "h", .title = "&Help", .item = "&Help\tF1"},
};

// Polls `done` until it holds or a generous limit passes: the display answers
// in its own time, and a fault shows as a limit reached, not a hang.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
}

std::string Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return testkit::RunProgram("/usr/bin/xdotool", argv).out;
}

// The program's shown top-level windows: its frame and any menu popups.
std::set<std::string> ShownWindows() {
  std::istringstream lines(Xdotool({"search", "--onlyvisible", "--class", "costra"}));
  std::set<std::string> windows;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) windows.insert(line);
  return windows;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the window's own area lies on the screen. (xdotool's geometry counts
// the window manager's frame in its position.)
Geometry GeometryOf(const std::string& window) {
  std::istringstream lines(testkit::RunProgram("/usr/bin/xwininfo", {"xwininfo", "-id", window}).out);
  std::map<std::string, int> values;
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '));
    values[name] = std::atoi(line.c_str() + colon + 1);
  }
  return {values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"]};
}

// The menus the program recorded as they opened, oldest first.
struct ShownMenu {
  std::string title;
  std::vector<std::string> items;
};

class UiRecord {
 public:
  explicit UiRecord(fs::path file) : file_(std::move(file)) {}
  std::vector<ShownMenu> menus() const {
    std::vector<ShownMenu> menus;
    for (const Json::Value& line : lines("menu")) {
      menus.push_back({line["menu"].asString(), {}});
      for (const Json::Value& item : line["items"]) menus.back().items.push_back(item.asString());
    }
    return menus;
  }
  std::vector<int> menuCommands() const {
    std::vector<int> commands;
    for (const Json::Value& line : lines("command"))
      if (line["via"].asString() == "menu") commands.push_back(line["command"].asInt());
    return commands;
  }

 private:
  std::vector<Json::Value> lines(const char* member) const {
    std::vector<Json::Value> found;
    if (!fs::exists(file_)) return found;
    std::istringstream text(testkit::ReadFile(file_));
    Json::CharReaderBuilder builder;
    for (std::string line; std::getline(text, line);) {
      Json::Value value;
      std::istringstream one(line);
      if (Json::parseFromStream(builder, one, &value, nullptr) && value.isMember(member)) found.push_back(value);
    }
    return found;
  }
  fs::path file_;
};

// A started program that is stopped, if still running, when the object goes.
win::ChildProcess Start(const std::string& program, const std::vector<std::string>& argv, const fs::path& output) {
  const win::UniqueFd out(::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  win::SpawnOptions options;
  options.standardOutput = out.get();
  options.standardError = out.get();
  return win::SpawnProgram(program, argv, options);
}

// Photographs a part of the screen, whatever lies on top there, as PNG.
bool Photograph(const Geometry& area, const fs::path& file) {
  wxApp::SetInstance(new wxApp);
  static char name[] = "costra_menus_gui_tests";
  char* argv[] = {name, nullptr};
  int argc = 1;
  if (!wxEntryStart(argc, argv)) return false;
  wxImage::AddHandler(new wxPNGHandler);
  wxBitmap picture(area.width, area.height);
  {
    wxScreenDC screen;
    wxMemoryDC memory(picture);
    memory.Blit(0, 0, area.width, area.height, &screen, area.x, area.y);
  }
  const bool saved = picture.SaveFile(wxString(file.string()), wxBITMAP_TYPE_PNG);
  wxEntryCleanup();
  return saved;
}

class CostraMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const fs::path config = temp_.path() / "Plant";
    fs::create_directories(config / "JOBS");
    std::ofstream(config / "ZQW.INI") << "[GENERAL]\nSUPPORT=support@example.test\n";
    const fs::path job = config / "JOBS" / "plant.zqj";
    {
      est::MerrowJob made;  // holds the job's lock while it lives
      made.createNew(est::JobInfo{L"Plant room", L"Level 2"});
      made.addItem(est::ItemStruct{0, L"D100", L"Duct 100", 12.5});
      ASSERT_EQ(made.save(job), est::JobStatus::kOk);
    }
    // Answers a question about saving on the way out; the script has no
    // actions, so the program runs until the test closes it.
    std::ofstream(temp_.path() / "script.jsonl") << "{\"message\": " << kNoAnswer << "}\n";

    window_manager_.emplace(Start("/usr/bin/openbox", {"openbox", "--sm-disable"}, temp_.path() / "wm.txt"));
    ASSERT_TRUE(WaitFor([] {
      const testkit::ProgramRun root = testkit::RunProgram("/usr/bin/xprop", {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
      return root.out.find("window id") != std::string::npos;
    })) << "the window manager did not start";

    program_.emplace(Start(COSTRA_PROGRAM, {"Costra", "/config=" + (config / "ZQW.INI").string(), job.string()},
                           errors_));
    ASSERT_TRUE(WaitFor([this] {
      const std::set<std::string> shown = ShownWindows();
      if (shown.size() != 1) return false;
      frame_ = *shown.begin();
      return GeometryOf(frame_).width > 0;
    })) << "the frame did not appear alone (" << ShownWindows().size() << " windows, program ended with "
         << program_->WaitFor(0ms).value_or(-1) << "): " << errors() << dialogs();
    Xdotool({"windowactivate", "--sync", frame_});
  }

  void TearDown() override {
    program_.reset();
    window_manager_.reset();
  }

  // The one popup shown beside the frame, once exactly one is; empty when
  // none appears.
  std::string AwaitPopup(const std::string& not_this = {}) {
    std::string popup;
    WaitFor([&] {
      std::set<std::string> shown = ShownWindows();
      shown.erase(frame_);
      if (shown.size() != 1 || *shown.begin() == not_this) return false;
      popup = *shown.begin();
      return true;
    });
    return popup;
  }

  bool AwaitNoPopup() {
    return WaitFor([this] { return ShownWindows() == std::set<std::string>{frame_}; });
  }

  // Checks that the last menu recorded is `menu` showing its item.
  void ExpectLastShown(const TopMenu& menu, std::size_t shown_before) {
    std::vector<ShownMenu> shown;
    EXPECT_TRUE(WaitFor([&] { return (shown = record_.menus()).size() > shown_before; }))
        << menu.title << " was not recorded as opened";
    if (shown.size() <= shown_before) return;
    EXPECT_EQ(shown.back().title, menu.title);
    EXPECT_NE(std::ranges::find(shown.back().items, menu.item), shown.back().items.end())
        << menu.title << " did not show " << menu.item;
  }

  std::string errors() const { return testkit::ReadFile(errors_); }
  // What the program asked and answered, for a start that went wrong.
  std::string dialogs() const {
    const fs::path file = temp_.path() / "dialogs.jsonl";
    return fs::exists(file) ? testkit::ReadFile(file) : std::string();
  }

  testkit::TempDir temp_;
  const fs::path errors_ = temp_.path() / "costra-errors.txt";
  const fs::path record_file_ = temp_.path() / "ui.jsonl";
  UiRecord record_{record_file_};
  testkit::ScopedEnv ui_{"NORVANE_UI", std::string("wx")};
  testkit::ScopedEnv registry_{"NORVANE_REGISTRY", (temp_.path() / "registry.sqlite").string()};
  testkit::ScopedEnv script_{"NORVANE_UI_SCRIPT", (temp_.path() / "script.jsonl").string()};
  testkit::ScopedEnv record_env_{"NORVANE_UI_RECORD", record_file_.string()};
  testkit::ScopedEnv dialogs_{"NORVANE_DIALOG_RECORD", (temp_.path() / "dialogs.jsonl").string()};
  testkit::ScopedEnv data_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
  testkit::ScopedEnv config_home_{"XDG_CONFIG_HOME", (temp_.path() / "config-home").string()};
  std::optional<win::ChildProcess> window_manager_;
  std::optional<win::ChildProcess> program_;
  std::string frame_;
};

TEST_F(CostraMenus, EveryMenuOpensByItsMnemonic) {
  for (const TopMenu& menu : kTopMenus) {
    SCOPED_TRACE(menu.title);
    const std::size_t shown_before = record_.menus().size();
    Xdotool({"key", "--clearmodifiers", std::string("alt+") + menu.key});
    EXPECT_NE(AwaitPopup(), "") << "no popup appeared";
    ExpectLastShown(menu, shown_before);
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(AwaitNoPopup()) << "Escape left the menu open";
  }
  EXPECT_EQ(errors().find("invalid cast"), std::string::npos) << errors();
}

// F10 is one of the program's own keys (a command), so the walk starts at the
// first menu's mnemonic.
TEST_F(CostraMenus, TheArrowsWalkFromTheFirstMenuThroughEveryMenu) {
  std::string popup;
  for (std::size_t i = 0; i < std::size(kTopMenus); ++i) {
    const TopMenu& menu = kTopMenus[i];
    SCOPED_TRACE(menu.title);
    const std::size_t shown_before = record_.menus().size();
    Xdotool({"key", "--clearmodifiers", i == 0 ? std::string("alt+") + menu.key : std::string("Right")});
    popup = AwaitPopup(popup);
    EXPECT_NE(popup, "") << "no popup appeared";
    ExpectLastShown(menu, shown_before);
  }
  Xdotool({"key", "Escape"});
  EXPECT_TRUE(AwaitNoPopup()) << "Escape left the menu open";
  EXPECT_EQ(errors().find("invalid cast"), std::string::npos) << errors();
}

// The titles' places are found as a user finds them: clicking along the bar,
// left to right, until a click opens nothing after the last title.
TEST_F(CostraMenus, EveryMenuOpensByAClickOnItsTitle) {
  constexpr int kStep = 12;
  const Geometry frame = GeometryOf(frame_);
  const int bar_middle = frame.y + 12;
  std::vector<std::string> opened;
  constexpr int kBarLength = 600;  // well past the last title
  for (int x = frame.x + kStep / 2; x < frame.x + std::min(frame.width, kBarLength); x += kStep) {
    const std::size_t shown_before = record_.menus().size();
    Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(bar_middle), "click", "1"});
    const std::vector<ShownMenu> shown = [&] {
      std::vector<ShownMenu> now;
      WaitFor([&] { return (now = record_.menus()).size() > shown_before; }, 700ms);
      return now;
    }();
    if (shown.size() <= shown_before) {
      if (!opened.empty()) break;
      continue;
    }
    EXPECT_NE(AwaitPopup(), "") << "a click at " << x << " recorded " << shown.back().title << " but showed nothing";
    if (opened.empty() || opened.back() != shown.back().title) opened.push_back(shown.back().title);
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(AwaitNoPopup()) << "Escape left " << shown.back().title << " open";
  }
  std::vector<std::string> titles;
  for (const TopMenu& menu : kTopMenus) titles.push_back(menu.title);
  EXPECT_EQ(opened, titles);
  EXPECT_EQ(errors().find("invalid cast"), std::string::npos) << errors();
}

// An item of an open menu runs its command: the menu a user sees is the one
// the program acts on. The photograph shows the File menu open on the frame.
TEST_F(CostraMenus, AnItemChosenFromAnOpenMenuRunsItsCommand) {
  Xdotool({"key", "--clearmodifiers", "alt+f"});
  ASSERT_NE(AwaitPopup(), "") << "the File menu did not open";
  fs::create_directories(COSTRA_SCREENSHOT_DIR);
  const fs::path screenshot = fs::path(COSTRA_SCREENSHOT_DIR) / "costra-file-menu-open.png";
  fs::remove(screenshot);
  EXPECT_TRUE(Photograph(GeometryOf(frame_), screenshot));
  EXPECT_GT(fs::exists(screenshot) ? fs::file_size(screenshot) : 0, 1000u);
  Xdotool({"key", "x"});
  EXPECT_TRUE(WaitFor([this] { return program_->WaitFor(0ms).has_value(); })) << "E&xit did not end the program";
  const std::vector<int> commands = record_.menuCommands();
  EXPECT_NE(std::ranges::find(commands, kExitCommand), commands.end()) << testkit::ReadFile(record_file_);
  EXPECT_EQ(errors().find("invalid cast"), std::string::npos) << errors();
}

}  // namespace
