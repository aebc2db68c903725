// The frame's own keys pressed on the real keyboard of a display under a
// window manager: each runs its command through the toolkit's accelerators,
// and what the command does shows on disk or on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "desktop_session.h"

namespace costra::desktop {
namespace {
namespace fs = std::filesystem;

class CostraKeys : public DesktopSession {};

struct KeyCase {
  const char* name;
  const char* keys;  // as xdotool names them
  int command;
  bool opens_window;  // a dialog or message the test then dismisses
};

const KeyCase kKeyCases[] = {
    {"ControlSSavesTheJob", "ctrl+s", 805, false},
    {"F10BacksTheJobUp", "F10", 815, false},
    {"ControlF12PrintsTheActiveWindowQuickly", "ctrl+F12", 1802, true},
    {"F1OpensHelpOrSaysItIsMissing", "F1", 824, true},
};

TEST_F(CostraKeys, EveryKeyOfTheFrameRunsItsCommand) {
  ASSERT_NE(StartProgram({ConfigArgument(), job_.string()}), "");
  ASSERT_TRUE(AwaitTitle("Plant room"));
  const fs::path backup_folder = job_.parent_path().parent_path() / "BACKUP";
  const fs::path old_version = job_.string() + ".bak";
  fs::remove(old_version);
  for (const KeyCase& row : kKeyCases) {
    SCOPED_TRACE(row.name);
    const std::set<std::string> before = ShownWindows();
    Activate(frame_);
    Keys(row.keys);
    // A key the menu shows beside its item is the toolkit's accelerator of
    // that item, so the command is recorded as the menu's; either way the
    // key press ran it.
    EXPECT_TRUE(WaitFor([&] {
      for (const char* via : {"key", "menu"}) {
        const std::vector<int> ran = records_.commands(via);
        if (std::find(ran.begin(), ran.end(), row.command) != ran.end()) return true;
      }
      return false;
    })) << records_.uiText();
    if (row.opens_window) {
      const std::string shown = AwaitNewWindow(before);
      EXPECT_NE(shown, "") << "nothing came up: " << records_.dialogText();
      if (!shown.empty()) {
        Activate(shown);
        Keys("Escape");
        EXPECT_TRUE(AwaitGone(shown));
      }
    }
  }
  EXPECT_TRUE(fs::exists(old_version)) << "the save kept the previous version beside the job";
  EXPECT_TRUE(WaitFor([&] {
    std::error_code error;
    return fs::is_directory(backup_folder, error) && !fs::is_empty(backup_folder, error);
  })) << "no backup in " << backup_folder;
}

}  // namespace
}  // namespace costra::desktop
