// The real program's jobs as a user handles them under a window manager, with
// the mouse and keys only: a new job made on the welcome page's wizard, saved
// through the real file chooser, closed and opened again; the welcome page in
// front of the frame and the frame usable once it is closed; a corrupt job
// file refused with a message while the open job stays; the numeric pad and
// the frame where they were left, or the frame of a useful size on a first
// run. Each dialog seen is
// photographed into the build tree for people to look at.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop_session.h"
#include "estimating/registry_key.h"
#include "testkit/temp_dir.h"

namespace costra::desktop {
namespace {
namespace fs = std::filesystem;
namespace est = Norvane::Estimating;

class CostraJobs : public DesktopSession {
 protected:
  // Opens the frame's menu by its mnemonic, chooses the item by its
  // mnemonic, and answers the window that the item opened (empty when none
  // did).
  std::string ChooseFromMenu(const std::string& menu, const std::string& item) {
    Activate(frame_);
    std::set<std::string> before = ShownWindows();
    Keys("alt+" + menu);
    const std::string popup = AwaitNewWindow(before);
    if (popup.empty()) {
      ADD_FAILURE() << "the menu " << menu << " did not open";
      return {};
    }
    before.insert(popup);
    Keys(item);
    const std::string opened = AwaitNewWindow(before);
    if (!opened.empty()) Activate(opened);
    return opened;
  }

  // The program's one window beside the frame, once there is exactly one.
  std::string OtherWindow() {
    std::string other;
    WaitFor([&] {
      std::set<std::string> shown = ShownWindows();
      shown.erase(frame_);
      if (shown.size() != 1) return false;
      other = *shown.begin();
      return true;
    });
    return other;
  }

  // Types `file` into the file chooser `chooser` and presses Enter, until the
  // chooser closes or asks a question in a window of its own (a few times at
  // most: a chooser takes keys only once it has set itself up, which no
  // window property tells). Answers the question's window, empty when the
  // chooser closed, nothing when neither happened. An open chooser takes a
  // path in its location field (Ctrl+L).
  std::optional<std::string> ChooseFile(const std::string& chooser, const fs::path& file, bool saving) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Activate(chooser);
      WaitFor([&] { return Drawn(chooser); });
      const std::set<std::string> before = ShownWindows();
      Keys(saving ? "ctrl+a" : "ctrl+l");
      Type(file.string());
      Keys("Return");
      std::optional<std::string> outcome;
      WaitFor(
          [&] {
            const std::set<std::string> shown = ShownWindows();
            if (!shown.contains(chooser)) return outcome = "", true;
            for (const std::string& window : shown)
              if (!before.contains(window)) return outcome = window, true;
            return false;
          },
          3s);
      if (outcome) return outcome;
    }
    return std::nullopt;
  }

  // The window whose title is `title`, once one is shown.
  std::string AwaitWindowTitled(const std::string& title) {
    std::string found;
    WaitFor([&] {
      for (const std::string& window : ShownWindows())
        if (TitleOf(window) == title) return found = window, true;
      return false;
    });
    return found;
  }

  bool Shown(const std::string& kind, int result) const {
    const std::vector<Records::Dialog> dialogs = records_.dialogs();
    return std::ranges::any_of(dialogs, [&](const Records::Dialog& d) { return d.kind == kind && d.result == result; });
  }
};

constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

TEST_F(CostraJobs, ANewJobIsSavedAsClosedAndOpenedAgainThroughTheRealChoosers) {
  ASSERT_NE(StartProgram({ConfigArgument()}, 2), "") << "the frame and its welcome page";
  const std::string welcome = OtherWindow();
  ASSERT_NE(welcome, "");
  Activate(welcome);
  EXPECT_TRUE(Screenshot(welcome, "costra-welcome-page.png"));

  // The page's first button, "New job (wizard)", has the focus.
  Activate(welcome);
  Keys("space");
  const std::string wizard = AwaitWindowTitled("New job");
  ASSERT_NE(wizard, "") << "the welcome page's new job did not open the wizard: " << records_.dialogText();
  Activate(wizard);
  EXPECT_TRUE(Screenshot(wizard, "costra-new-job-wizard.png"));
  Type("Boiler house");
  Keys("Tab");
  Type("Level 1");
  Keys("Return");
  ASSERT_TRUE(AwaitTitle("Boiler house")) << TitleOf(frame_);

  const std::string save_as = ChooseFromMenu("f", "a");
  ASSERT_NE(save_as, "") << "Save job as did not open a chooser";
  EXPECT_EQ(TitleOf(save_as), "Save job as");
  EXPECT_TRUE(Screenshot(save_as, "costra-save-job-as.png"));
  const fs::path saved = jobs_ / "boiler.zqj";
  EXPECT_EQ(ChooseFile(save_as, saved, true), "") << "the chooser did not take the file";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(saved); })) << records_.dialogText();
  EXPECT_NE(testkit::ReadFile(saved).find("Boiler house"), std::string::npos);

  // Saving as the same file again asks first; declining keeps the file.
  const std::string again = ChooseFromMenu("f", "a");
  ASSERT_NE(again, "") << "Save job as did not open a chooser";
  const std::optional<std::string> question = ChooseFile(again, saved, true);
  ASSERT_TRUE(question.has_value() && !question->empty()) << "replacing a job was not asked about";
  EXPECT_TRUE(Screenshot(*question, "costra-save-job-as-replace.png"));
  Keys("Escape");
  EXPECT_TRUE(AwaitGone(*question));
  Activate(again);
  Keys("Escape");
  EXPECT_TRUE(AwaitGone(again));
  EXPECT_TRUE(Shown("save-job", kIdCancel)) << records_.dialogText();

  // Close job: the last job gone, the configuration is given up and the
  // welcome page comes back; its "Open job..." (the sixth button) opens one.
  ChooseFromMenu("f", "c");
  ASSERT_TRUE(WaitFor([&] { return TitleOf(frame_).find("Boiler house") == std::string::npos; }))
      << "the job did not close: " << TitleOf(frame_);
  const std::string page = OtherWindow();
  ASSERT_NE(page, "") << "the welcome page did not come back";
  Activate(page);
  for (int button = 1; button < 6; ++button) Keys("Tab");
  Keys("space");
  const std::string open = AwaitWindowTitled("Open job");
  ASSERT_NE(open, "") << "Open job did not open a chooser: " << records_.dialogText();
  EXPECT_EQ(TitleOf(open), "Open job");
  EXPECT_TRUE(Screenshot(open, "costra-open-job.png"));
  EXPECT_EQ(ChooseFile(open, saved, false), "") << "the chooser did not take the file";
  EXPECT_TRUE(AwaitTitle("Boiler house")) << "the saved job did not open again: " << records_.dialogText();

  EXPECT_TRUE(Shown("new-job-wizard", kIdOk)) << records_.dialogText();
  EXPECT_TRUE(Shown("save-job", kIdOk)) << records_.dialogText();
  EXPECT_TRUE(Shown("open-job", kIdOk)) << records_.dialogText();
  // /config= named the settings file: nothing asks for it again.
  EXPECT_FALSE(Shown("settings-file", kIdOk) || Shown("settings-file", kIdCancel)) << records_.dialogText();
}

TEST_F(CostraJobs, TheWelcomePageIsInFrontAndOnceClosedTheFrameTakesAClick) {
  ASSERT_NE(StartProgram({ConfigArgument()}, 2), "") << "the frame and its welcome page";
  const std::string welcome = OtherWindow();
  ASSERT_NE(welcome, "");
  const std::vector<std::string> order = StackingOrder();
  const auto frame_at = std::ranges::find(order, frame_);
  const auto welcome_at = std::ranges::find(order, welcome);
  ASSERT_TRUE(frame_at != order.end() && welcome_at != order.end()) << "the window manager does not list them";
  EXPECT_GT(welcome_at, frame_at) << "the welcome page is behind the frame";
  EXPECT_TRUE(Screenshot(kScreen, "costra-welcome-in-front.png"));

  Activate(welcome);
  Keys("alt+F4");  // the window manager's close
  ASSERT_TRUE(AwaitGone(welcome)) << "the welcome page did not close";

  const Geometry frame = GeometryOf(frame_);
  const std::size_t shown_before = records_.menus().size();
  const std::set<std::string> before = ShownWindows();
  Xdotool({"mousemove", "--sync", std::to_string(frame.x + 14), std::to_string(frame.y + 12), "click", "1"});
  const std::string popup = AwaitNewWindow(before);
  EXPECT_NE(popup, "") << "a click on File opened nothing: the frame is still disabled";
  std::vector<ShownMenu> menus;
  EXPECT_TRUE(WaitFor([&] { return (menus = records_.menus()).size() > shown_before; }));
  if (!menus.empty()) {
    EXPECT_EQ(menus.back().title, "&File");
  }
  EXPECT_TRUE(Screenshot(frame_, "costra-frame-after-welcome.png"));
  Keys("Escape");
}

TEST_F(CostraJobs, ACorruptJobFileIsRefusedWithAMessageAndTheOpenJobStays) {
  const fs::path corrupt = jobs_ / "corrupt.zqj";
  std::ofstream(corrupt) << "{\"this is\": \"not a job";
  ASSERT_NE(StartProgram({ConfigArgument(), job_.string()}), "");
  ASSERT_TRUE(AwaitTitle("Plant room"));

  const std::string open = ChooseFromMenu("f", "o");
  ASSERT_NE(open, "") << "Open job did not open a chooser";
  ASSERT_EQ(ChooseFile(open, corrupt, false), "") << "the chooser did not take the file";
  const std::string message = AwaitNewWindow({frame_, open});
  ASSERT_NE(message, "") << "no message said why the file was refused: " << records_.dialogText();
  Activate(message);
  EXPECT_TRUE(Screenshot(message, "costra-corrupt-job-message.png"));
  EXPECT_NE(TitleOf(frame_).find("Plant room"), std::string::npos) << "the open job went: " << TitleOf(frame_);
  Keys("Return");
  EXPECT_TRUE(AwaitGone(message));

  EXPECT_NE(TitleOf(frame_).find("Plant room"), std::string::npos) << "the open job went: " << TitleOf(frame_);
  const std::vector<Records::Dialog> dialogs = records_.dialogs();
  const auto said = std::ranges::find_if(dialogs, [](const Records::Dialog& d) { return d.kind == "message"; });
  ASSERT_NE(said, dialogs.end()) << records_.dialogText();
  EXPECT_NE(said->text.find("could not be opened"), std::string::npos) << said->text;
}

TEST_F(CostraJobs, ANumericPadSwitchedOnInTheSettingsOpensWhereItWasLeft) {
  std::ofstream(settings_) << "[GENERAL]\nNUMPAD=ON\nNUMPAD POSITION=300 200\n";
  ASSERT_NE(StartProgram({ConfigArgument(), job_.string()}, 2), "") << "the frame and the numeric pad";
  std::string pad;
  for (const std::string& window : ShownWindows())
    if (window != frame_) pad = window;
  const Geometry at = GeometryOf(pad);
  EXPECT_EQ(at.x, 300);
  EXPECT_EQ(at.y, 200);
  EXPECT_TRUE(Screenshot(pad, "costra-numeric-pad.png"));
}

TEST_F(CostraJobs, TheFrameOpensWhereItWasLeft) {
  {
    est::RegistryKey key(est::appRegKey(L"Costra"), est::kRegistryWrite);
    key.writeText(L"AppStartPos", L"200,150");
    key.writeText(L"AppStartSize", L"800,600");
  }
  ASSERT_NE(StartProgram({ConfigArgument(), job_.string()}), "");
  // The place is the frame's outer corner; its own area lies inside the
  // window manager's border and title bar.
  Geometry frame;
  EXPECT_TRUE(WaitFor([&] {
    frame = GeometryOf(frame_);
    return frame.x >= 200 && frame.x <= 210 && frame.y >= 150 && frame.y <= 190;
  })) << "the frame is at "
      << frame.x << "," << frame.y << ", not where it was left";
  EXPECT_NEAR(frame.width, 800, 10);
}

TEST_F(CostraJobs, AFirstRunRestoredFromMaximisedTakesThreeQuartersOfTheScreen) {
  ASSERT_NE(StartProgram({ConfigArgument(), job_.string()}), "");
  const Geometry screen = GeometryOf(kScreen);
  ASSERT_TRUE(WaitFor([&] { return GeometryOf(frame_).width == screen.width; })) << "a first run starts maximised";
  const Geometry maximised = GeometryOf(frame_);
  // A double click on the title bar restores, as the window manager has it.
  Xdotool({"mousemove", "--sync", std::to_string(maximised.x + maximised.width / 2),
           std::to_string(std::max(maximised.y - 8, 1)), "click", "--repeat", "2", "1"});
  // The window manager restores first; the frame then takes its own size.
  const auto useful = [&](const Geometry& frame) {
    return std::abs(frame.width - screen.width * 3 / 4) < screen.width / 20;
  };
  Geometry frame;
  EXPECT_TRUE(WaitFor([&] { return useful(frame = GeometryOf(frame_)); }))
      << "restored to " << frame.width << "x" << frame.height;
  EXPECT_NEAR(frame.width, screen.width * 3 / 4, screen.width / 20);
  EXPECT_NEAR(frame.height, screen.height * 3 / 4, screen.height / 10);
  EXPECT_NEAR(frame.x + frame.width / 2, screen.width / 2, screen.width / 20) << "not centred";
  EXPECT_TRUE(Screenshot(kScreen, "costra-first-run-restored.png"));
}

// Started to watch its batch folders, the program shows its processing
// window, takes a job package a sender drops into the folder, and ends as
// when its frame is closed once a service manager asks it to stop.
TEST_F(CostraJobs, WatchingShowsItsWindowTakesADroppedPackageAndStopsOnATerminationSignal) {
  ASSERT_FALSE(StartProgram({"/process", ConfigArgument()}).empty());
  std::string watching;
  ASSERT_TRUE(WaitFor([&] {
    for (const std::string& window : ShownWindows())
      if (TitleOf(window).find("Watching the batch folder") != std::string::npos) return watching = window, true;
    return false;
  })) << errors() << records_.dialogText();
  EXPECT_TRUE(Screenshot(watching, "batch-watching.png"));

  const fs::path pending = config_ / "PROCESS" / "PENDING";
  const fs::path staging = temp_.path() / "pack.zqp";
  std::ofstream(staging, std::ios::binary) << "\r\n" << job_.filename().string() << "\r\n";
  fs::rename(staging, pending / "pack.zqp");
  EXPECT_TRUE(WaitFor([&] { return fs::exists(config_ / "PROCESS" / "COMPLETE" / "pack.zqp"); }))
      << "the dropped package was not taken: " << errors() << records_.dialogText();

  SignalProgram(SIGTERM);
  const std::optional<int> code = ProgramExit(kPatience);
  ASSERT_TRUE(code.has_value()) << "the program did not end on the signal";
  EXPECT_EQ(*code, 0) << errors() << records_.dialogText();
}

}  // namespace
}  // namespace costra::desktop
