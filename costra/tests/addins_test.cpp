// The shell's add-ins: what a configuration load makes of the installation
// (lists, icons, the menu, the message without one), and the interface
// add-ins reach the main window through, from their own threads too.
#include "costra/addins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "costra/frame.h"
#include "estimating/application.h"
#include "estimating/mdi.h"
#include "shell_fixture.h"
#include "testkit/addin_installation.h"
#include "testkit/scoped_settings.h"

namespace costra::testing {
namespace {

namespace fs = std::filesystem;
using testkit::AddinSigning;

// Checks the add-in code from both ends. The first tests load a configuration over an installation
// built on disk, then compare the frame's lists, icons and menu with what was installed; menuTexts
// reads the add-in menu for them and gives an empty list when there is no such drop-down. The
// later tests call AddinThreadHelperKQTInterface on a RecordingFrame, which shows the thread each
// enabling ran on. Add-ins that run leave lines in the record file, and these are read once the
// add-ins are unloaded.
std::vector<std::wstring> menuTexts(KqtDuctFrame& frame) {
  std::vector<std::wstring> texts;
  if (const est::MenuItem* menu = frame.menu().locateDropDown(kAddinDropDown)) {
    for (const est::MenuItem& item : menu->items) texts.push_back(item.text);
  }
  return texts;
}

// Gives each test its own add-in installation, with the environment variables that point to its
// deployment file and to the record file. They are members so that they last for the whole test.
class AddinsTest : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    installation_ = std::make_unique<testkit::AddinInstallation>(program_);
    // The temporary stream is destroyed at the end of this statement, so the file is complete
    // before the variable below names it.
    std::ofstream(temp_.path() / "deployment.json") << installation_->deployment();
    deployment_ = std::make_unique<testkit::ScopedEnv>("NORVANE_DEPLOYMENT", (temp_.path() / "deployment.json").string());
    record_ = std::make_unique<testkit::ScopedEnv>("NORVANE_TEST_ADDIN_RECORD", record().string());
  }
  fs::path record() const { return temp_.path() / "record.txt"; }

  std::unique_ptr<testkit::AddinInstallation> installation_;
  std::unique_ptr<testkit::ScopedEnv> deployment_;
  std::unique_ptr<testkit::ScopedEnv> record_;
};

TEST_F(AddinsTest, LoadingAConfigurationListsTheSignedAddinsWithTheirIconsInTheMenu) {
  // Two signed add-ins with an unsigned one between them: the refused one must leave no gap, so
  // "Export" becomes entry 1 and not 2.
  const fs::path with_icon = installation_->add("Pricing", TEST_ADDIN_ICON, AddinSigning::kTrusted, TEST_ADDIN_PICTURE);
  installation_->add("Unsigned", TEST_ADDIN_PLAIN, AddinSigning::kUnsigned);
  const fs::path without_icon = installation_->add("Export", TEST_ADDIN_PLAIN, AddinSigning::kTrusted);

  // Entries count from 0, so this command is meant for the second one. The actions are played when
  // go runs the loop further down.
  KqtDuctFrame& frame = loaded({commandAction(kAddinDropDown + 1), closeAction()});

  EXPECT_EQ(frame.addinNames, (std::vector<std::wstring>{L"Pricing", L"Export"}));
  EXPECT_EQ(frame.addinAssemblyPaths, (std::vector<std::wstring>{with_icon.wstring(), without_icon.wstring()}));
  // An icon is an index into addinImages, and -1 means none: "Pricing" has image 0, "Export" has
  // no picture.
  EXPECT_EQ(frame.addinIcons, (std::vector<int>{0, -1}));
  ASSERT_EQ(frame.addinImages.count(), 1);
  EXPECT_EQ(frame.addinImages.image(0)->png.size(), fs::file_size(TEST_ADDIN_PICTURE));
  const est::MenuItem* menu = frame.menu().locateDropDown(kAddinDropDown);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), 2u);
  EXPECT_EQ(menu->items[0].text, L"Pricing");
  EXPECT_EQ(menu->items[0].icon, 0);
  EXPECT_EQ(menu->items[1].icon, -1);
  // The refusal is named, with its reason, where the user reads the console.
  const std::vector<std::wstring>& console = est::appVar()->consoleLines();
  ASSERT_FALSE(console.empty());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix of
  // the line.
  EXPECT_EQ(console.back().rfind(L"T10396 Unsigned: ", 0), 0u);
  EXPECT_NE(console.back().find(L"is not signed"), std::wstring::npos);
  // Exactly one refusal line, so neither signed add-in was reported.
  EXPECT_EQ(std::count_if(console.begin(), console.end(),
                          [](const std::wstring& line) { return line.find(L"T10396") != std::wstring::npos; }),
            1);
  EXPECT_TRUE(dialogs("message").empty());

  // The second entry is the add-in "Export", built from the plain library;
  // closing the frame unloads both.
  est::appVar()->go(frame);
  EXPECT_EQ(testkit::RecordedLines(record()),
            (std::vector<std::string>{"plain executed, enabled=1", "icon unloaded", "plain unloaded"}));
}

TEST_F(AddinsTest, WithoutAnInstallationOneErrorMessageAndTheListsStay) {
  // Removes what SetUp installed before the configuration is loaded. The scripted answer closes
  // the message that the load then shows.
  fs::remove_all(program_ / "AddIns");
  KqtDuctFrame& frame = loaded({messageAnswer(est::kIdOk)});

  const std::vector<Json::Value> messages = dialogs("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["fields"]["text"].asString(), "T10395");
  EXPECT_EQ(messages[0]["title"].asString(), "T251");
  EXPECT_EQ(messages[0]["flags"].asUInt(), est::kMbIconError);
  EXPECT_TRUE(frame.addinNames.empty());
  // An empty list still has one entry, the placeholder text 38.
  EXPECT_EQ(menuTexts(frame), std::vector<std::wstring>{L"T38"});
}

TEST_F(AddinsTest, ListsAreReplacedOnlyByAsManyNamesAsPathsAndAtLeastOne) {
  KqtDuctFrame& frame = loaded();
  // Stores a known state first; without it the refusals below could not show that the lists are
  // kept.
  ASSERT_TRUE(ReplaceAddinLists(frame, {L"Kept"}, {L"/nowhere/libkept.so"}));
  struct Row {
    const char* name;
    std::vector<std::wstring> names;
    std::vector<std::wstring> paths;
  };
  // The last row has equal counts, 0 and 0, and shows that equality alone is not enough.
  const Row rows[] = {
      {"more names", {L"A", L"B"}, {L"/a.so"}},
      {"more paths", {L"A"}, {L"/a.so", L"/b.so"}},
      {"none", {}, {}},
  };
  // The rows share one frame, so each also checks that the refusals before it changed nothing.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(ReplaceAddinLists(frame, row.names, row.paths));
    EXPECT_EQ(frame.addinNames, std::vector<std::wstring>{L"Kept"});
    EXPECT_EQ(frame.addinAssemblyPaths, std::vector<std::wstring>{L"/nowhere/libkept.so"});
    EXPECT_EQ(frame.addinIcons, std::vector<int>{-1});
    EXPECT_EQ(menuTexts(frame), std::vector<std::wstring>{L"Kept"});
  }
}

// A frame whose enabling records the thread it happens on.
class RecordingFrame final : public est::MDIAppFrame {
 public:
  RecordingFrame() : est::MDIAppFrame(L"Recording") {}
  void enable(bool on) override {
    threads.push_back(std::this_thread::get_id());
    // Passed on to the base class, so that enabled() follows the calls.
    est::MDIAppFrame::enable(on);
  }
  std::vector<std::thread::id> threads;
};

TEST_F(AddinsTest, AnAddinThreadReachesTheWindowOnTheUiThread) {
  installation_->add("Worker", TEST_ADDIN_THREAD, AddinSigning::kTrusted);
  startApp({closeAction()});
  RecordingFrame frame;
  AddinThreadHelperKQTInterface helper(&frame);
  est::Plugdock::setAppInterface(&helper);
  ASSERT_TRUE(est::Plugdock::load(program_).ok);
  // The path is that of the record with ".done" added: "record.txt.done".
  const fs::path done = record().string() + ".done";
  // The loop goes on to the script's close only once the add-in's thread is done.
  constexpr int kPoll = 9990;
  const auto PollEvent = [] {
    est::Event event;
    event.id = kPoll;
    return event;
  };
  // The handler posts its own event again until the file exists, which keeps the loop turning to
  // serve the add-in's calls. The short sleep keeps it from spinning.
  frame.setHandler(kPoll, [&frame, &done, PollEvent](est::Event&) {
    if (!fs::exists(done)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      frame.post(PollEvent());
    }
    return 1;
  });
  // Only one add-in is installed, so its index is 0.
  ASSERT_TRUE(est::Plugdock::execute(0));
  frame.post(PollEvent());

  est::appVar()->go(frame);
  // helper is a local object, so it is withdrawn before it goes out of scope. Unloading comes
  // before the checks because it writes the last record line.
  est::Plugdock::setAppInterface(nullptr);
  est::Plugdock::unloadAllAddins();

  EXPECT_EQ(testkit::RecordedLines(record()), (std::vector<std::string>{"thread thread: 1 0 1 1", "thread unloaded"}));
  // Two enablings were recorded, both on the thread that runs this test, although the add-in
  // called from its own.
  EXPECT_EQ(frame.threads, (std::vector<std::thread::id>{std::this_thread::get_id(), std::this_thread::get_id()}));
  EXPECT_TRUE(frame.enabled());
}

TEST_F(AddinsTest, OnceWithdrawnCallsAnswerZeroAndAWaitingCallIsReleased) {
  startApp();
  RecordingFrame frame;
  AddinThreadHelperKQTInterface helper(&frame);
  est::Plugdock::setAppInterface(&helper);
  // Nobody runs the loop, so this call waits until the interface is withdrawn.
  std::atomic<int> answer{-1};
  // The answer starts at -1, so a 0 can come only from the call.
  std::thread waiting([&helper, &answer] { answer = helper.EnableApp(0); });
  // Gives the thread time to start waiting. Should it be late, its call comes after the withdrawal
  // and must answer 0 just the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  est::Plugdock::setAppInterface(nullptr);
  // Returns only if the withdrawal released the call; otherwise the test would hang here.
  waiting.join();

  EXPECT_EQ(answer, 0);
  int after = -1;
  // Joined in the same statement, so the value is complete before it is read.
  std::thread([&helper, &after] { after = helper.IsAppEnabled(); }).join();
  EXPECT_EQ(after, 0);
  // The frame is still enabled, so this 0 comes from the withdrawal and not from the window's
  // state.
  EXPECT_EQ(helper.IsAppEnabled(), 0);
  EXPECT_TRUE(frame.threads.empty());
  EXPECT_TRUE(frame.enabled());
}

TEST_F(AddinsTest, OnTheUiThreadCallsRunAtOnce) {
  startApp();
  RecordingFrame frame;
  AddinThreadHelperKQTInterface helper(&frame);

  // No loop runs in this test: a call that was queued instead of run directly would never return.
  EXPECT_EQ(helper.EnableApp(0), 1);
  EXPECT_EQ(helper.IsAppEnabled(), 0);
  EXPECT_EQ(helper.EnableApp(1), 1);
  EXPECT_EQ(helper.IsAppEnabled(), 1);
  // An existing file without a signature answers 0, the signed library below 1.
  EXPECT_EQ(helper.CheckSignature((temp_.path() / "deployment.json").wstring()), 0);
  const fs::path signed_library = installation_->add("Signed", TEST_ADDIN_PLAIN, AddinSigning::kTrusted);
  EXPECT_EQ(helper.CheckSignature(signed_library.wstring()), 1);
  // Without a window both calls answer 0, even the one that asks to enable.
  AddinThreadHelperKQTInterface without_window(nullptr);
  EXPECT_EQ(without_window.IsAppEnabled(), 0);
  EXPECT_EQ(without_window.EnableApp(1), 0);
}

}  // namespace
}  // namespace costra::testing
