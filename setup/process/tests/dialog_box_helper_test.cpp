/*
 * Exercises the dialog functions without a display. The fixture points NORVANE_DIALOG_RECORD at a
 * file in a temporary folder, so a call adds one JSON line there instead of opening a window, and
 * the tests read the lines back and compare their fields. Other tests make the record unwritable,
 * or drop both record and display, and expect the failure handler. The last test feeds made-up
 * notifications to the callbacks to see which stored handler answers.
 */
#include "process/dialog_box_helper.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace KU = Norvane::KWZUtils;

// A line that does not parse stays in the result as a text value, so the number of lines still
// matches the file and the damaged text can be seen.
std::vector<Json::Value> RecordedLines(const std::filesystem::path& file) {
  std::vector<Json::Value> lines;
  std::istringstream text(testkit::ReadFile(file));
  for (std::string line; std::getline(text, line);) {
    Json::Value value;
    std::istringstream in(line);
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &value, nullptr)) value = "unparsable: " + line;
    lines.push_back(value);
  }
  return lines;
}

class DialogRecordTest : public ::testing::Test {
 protected:
  // Members are built in this order: the folder must exist before the file path is formed, and the
  // path before the environment variable takes its value.
  testkit::TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "dialogs.jsonl";
  testkit::ScopedEnv record_{"NORVANE_DIALOG_RECORD", file_.string()};
  // With both display variables unset, a call that passed over the record could not open a real
  // window.
  testkit::ScopedEnv display_{"DISPLAY", std::nullopt};
  testkit::ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(DialogRecordTest, RecordsTheDialogInsteadOfShowingIt) {
  const struct {
    const wchar_t* type;
    // The type is matched with its exact case: "info" gives "information", while "Info" and an
    // empty type both fall back to "error".
    const char* icon;
  } rows[] = {{L"info", "information"}, {L"warning", "warning"}, {L"Info", "error"}, {L"", "error"}};
  // Both handlers raise the same counter, so zero shows that neither ran.
  int calls = 0;
  for (const auto& row : rows)
    KU::ShowDialogBoxWithLink("Norvane Install", "Install failed", "See <a href=\"https://help\">help</a>.", "Close",
                              [&] { ++calls; }, [&] { ++calls; }, row.type);
  EXPECT_EQ(calls, 0) << "no handler runs for a recorded dialog";
  const std::vector<Json::Value> lines = RecordedLines(file_);
  // Stops here on a mismatch, because the loop below uses the line index to read rows.
  ASSERT_EQ(lines.size(), std::size(rows));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Json::Value& line = lines[i];
    EXPECT_EQ(line["title"], "Norvane Install");
    EXPECT_EQ(line["header"], "Install failed");
    EXPECT_EQ(line["content"], "See <a href=\"https://help\">help</a>.");
    EXPECT_EQ(line["button"], "Close");
    EXPECT_EQ(line["icon"], rows[i].icon) << line["type"].asString();
  }
  // The type is recorded as it was passed, even where the icon fell back.
  EXPECT_EQ(lines[2]["type"], "Info");
}

TEST_F(DialogRecordTest, ButtonsKeepTheirOrder) {
  KU::ShowDialogBoxWithButtons("T", "H", "C", {"Retry", "Skip", "Cancel"}, [](std::int32_t) {}, [] {}, L"warning");
  const std::vector<Json::Value> lines = RecordedLines(file_);
  ASSERT_EQ(lines.size(), 1u);
  Json::Value expected(Json::arrayValue);
  for (const char* text : {"Retry", "Skip", "Cancel"}) expected.append(text);
  EXPECT_EQ(lines[0]["buttons"], expected);
  // The single "button" field holds the first of the buttons.
  EXPECT_EQ(lines[0]["button"], "Retry");
}

TEST_F(DialogRecordTest, DialogsFromManyThreadsAreRecordedWhole) {
  constexpr int kThreads = 8;
  constexpr int kEach = 25;
  // Long content makes each record large, so writes that mixed between threads would show as
  // broken lines, wrong content or a count other than 8 * 25 = 200.
  const std::string content(3000, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        KU::ShowDialogBoxWithLink("thread " + std::to_string(t), "h", content, "b", [] {}, [] {}, L"info");
    });
  for (std::thread& thread : threads) thread.join();
  const std::vector<Json::Value> lines = RecordedLines(file_);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const Json::Value& line : lines) EXPECT_EQ(line["content"], content);
}

TEST_F(DialogRecordTest, UnwritableRecordCallsTheFailureHandler) {
  // Replaces the fixture's record path for this test; the parent folder does not exist, so the
  // file cannot be opened.
  testkit::ScopedEnv record("NORVANE_DIALOG_RECORD", (dir_.path() / "no-such-folder" / "d.jsonl").string());
  int failures = 0;
  KU::ShowDialogBoxWithLink("T", "H", "C", "B", [] {}, [&] { ++failures; }, L"");
  EXPECT_EQ(failures, 1);
}

TEST(DialogWithoutDisplay, CallsTheFailureHandlerInstead) {
  testkit::ScopedEnv record("NORVANE_DIALOG_RECORD", std::nullopt);
  testkit::ScopedEnv display("DISPLAY", std::nullopt);
  // An empty WAYLAND_DISPLAY counts as no display, just like an unset one.
  testkit::ScopedEnv wayland("WAYLAND_DISPLAY", "");
  int failures = 0;
  KU::ShowDialogBoxWithLink("T", "H", "C", "B", [] {}, [&] { ++failures; }, L"info");
  EXPECT_EQ(failures, 1);
  // An empty failure handler is still called, and an empty std::function then throws.
  EXPECT_THROW(KU::ShowDialogBoxWithLink("T", "H", "C", "B", [] {}, {}, L"info"), std::bad_function_call);
}

TEST_F(DialogRecordTest, CallbacksReachTheLatestHandlers) {
  std::vector<std::string> calls;
  // Recording shows nothing, yet each call still stores its handlers; the second link handler
  // replaces the first.
  KU::ShowDialogBoxWithLink("T", "H", "C", "B", [&] { calls.push_back("first link"); }, [] {}, L"");
  KU::ShowDialogBoxWithLink("T", "H", "C", "B", [&] { calls.push_back("second link"); }, [] {}, L"");
  KU::ShowDialogBoxWithButtons("T", "H", "C", {"a", "b", "c"},
                               [&](std::int32_t id) { calls.push_back("button " + std::to_string(id)); }, [] {}, L"");
  const struct {
    int (*callback)(void*, unsigned, std::uintptr_t, std::intptr_t, std::intptr_t);
    unsigned notification;
    std::uintptr_t first;
  } notifications[] = {{KU::TaskDialogLinkCallback, KU::kDialogHyperlinkClicked, 0},
                       {KU::TaskDialogLinkCallback, KU::kDialogButtonClicked, 1},
                       {KU::TaskDialogLinkCallback, KU::kDialogCreated, 0},
                       {KU::TaskDialogButtonCallback, KU::kDialogButtonClicked, 3},
                       {KU::TaskDialogButtonCallback, KU::kDialogHyperlinkClicked, 0}};
  // Each callback answers one kind of notification: the link callback ignores the button and
  // creation rows, the button callback ignores the link row, and 3 arrives as the button id.
  for (const auto& n : notifications) EXPECT_EQ(n.callback(nullptr, n.notification, n.first, 0, 0), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"second link", "button 3"}));
}

}  // namespace
