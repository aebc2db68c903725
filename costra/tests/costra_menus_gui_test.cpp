// The real program's menu bar under a window manager, used as a user uses it:
// the mouse clicks along the bar and keys open each menu (Alt+mnemonic, then
// the arrows). Each time a menu's popup window must appear, the program's
// UI record must name the menu with its items, and Escape must close it; an
// item chosen from the keyboard runs its command. A screenshot of the frame
// with its File menu open is left in the build tree for people to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "desktop_session.h"

namespace costra::desktop {
namespace {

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
    {.key = "r", .title = "&Reports", .item = "&Item report designer..."},
    {.key = "a", .title = "&Add-ins", .item = "(empty)"},
    {.key = "w", .title = "&Web links", .item = "(empty)"},
    {.key = "i", .title = "W&indow", .item = "&Cascade"},
    {.key = "h", .title = "&Help", .item = "&Help\tF1"},
};

class CostraMenus : public DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Answers a question about saving on the way out; the script has no
    // actions, so the program runs until the test closes it.
    std::ofstream(script_file_) << "{\"message\": " << kNoAnswer << "}\n";
    ASSERT_NE(StartProgram({ConfigArgument(), job_.string()}), "");
    Activate(frame_);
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
    EXPECT_TRUE(WaitFor([&] { return (shown = records_.menus()).size() > shown_before; }))
        << menu.title << " was not recorded as opened";
    if (shown.size() <= shown_before) return;
    EXPECT_EQ(shown.back().title, menu.title);
    EXPECT_NE(std::ranges::find(shown.back().items, menu.item), shown.back().items.end())
        << menu.title << " did not show " << menu.item;
  }
};

TEST_F(CostraMenus, EveryMenuOpensByItsMnemonic) {
  for (const TopMenu& menu : kTopMenus) {
    SCOPED_TRACE(menu.title);
    const std::size_t shown_before = records_.menus().size();
    Xdotool({"key", "--clearmodifiers", std::string("alt+") + menu.key});
    EXPECT_NE(AwaitPopup(), "") << "no popup appeared";
    ExpectLastShown(menu, shown_before);
    Xdotool({"key", "Escape"});
    EXPECT_TRUE(AwaitNoPopup()) << "Escape left the menu open";
  }
  EXPECT_EQ(errors().find("invalid cast"), std::string::npos) << errors();
}

// F10 is one of the program's own keys (Backup now, disabled until backups
// exist) and not the menu bar's, so the walk starts at the first menu's
// mnemonic.
TEST_F(CostraMenus, TheArrowsWalkFromTheFirstMenuThroughEveryMenu) {
  std::string popup;
  for (std::size_t i = 0; i < std::size(kTopMenus); ++i) {
    const TopMenu& menu = kTopMenus[i];
    SCOPED_TRACE(menu.title);
    const std::size_t shown_before = records_.menus().size();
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
    const std::size_t shown_before = records_.menus().size();
    Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(bar_middle), "click", "1"});
    const std::vector<ShownMenu> shown = [&] {
      std::vector<ShownMenu> now;
      WaitFor([&] { return (now = records_.menus()).size() > shown_before; }, 2s);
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
  EXPECT_TRUE(Screenshot(frame_, "costra-file-menu-open.png"));
  Xdotool({"key", "x"});
  EXPECT_TRUE(WaitFor([this] { return ProgramEnded(0ms); })) << "E&xit did not end the program";
  const std::vector<int> commands = records_.commands("menu");
  EXPECT_NE(std::ranges::find(commands, kExitCommand), commands.end()) << records_.uiText();
  EXPECT_EQ(errors().find("invalid cast"), std::string::npos) << errors();
}

}  // namespace
}  // namespace costra::desktop
