/*
 * Drives the headless back end with scripts of JSON lines and checks exit codes, failures and the
 * two record files. The fixture's Start loads a script, writes a dictionary and opens the single
 * application; go(frame) then takes the script's actions until the frame closes, a quit is pending
 * or a failure ends the run. Dialogs and message boxes draw their answers from the same script and
 * need no running loop. The record paths come from environment variables set before Start, and the
 * application is closed while the temporary folder still exists. The later tests call script
 * parsing, back end choice and application start directly.
 */
#include <gtest/gtest.h>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "estimating/application.h"
#include "estimating/mdi.h"
#include "estimating/ui_backend.h"
#include "estimating/welcome_form.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace E = Norvane::Estimating;
using E::Event;
using E::MDIAppFrame;
using E::ScriptStep;
using E::UiScript;

// Every JSON line of a record file, oldest first.
std::vector<Json::Value> RecordLines(const std::filesystem::path& file) {
  std::vector<Json::Value> lines;
  std::istringstream text(testkit::ReadFile(file));
  for (std::string line; std::getline(text, line);) {
    Json::Value value;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // A line that does not parse marks the test as failed, yet the loop goes on and still appends
    // a value, so the count of values matches the count of lines.
    EXPECT_TRUE(reader->parse(line.data(), line.data() + line.size(), &value, &errors)) << line;
    lines.push_back(value);
  }
  return lines;
}

// The id is enough here, because setHandler binds a window's handlers by event id; the other
// members keep their defaults.
Event Numbered(int id) {
  Event event;
  event.id = id;
  return event;
}

// A headless application over a dictionary in a private folder, with the
// dialog and command records in that folder.
class HeadlessApp : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros can only be used in a function that does. The
  // application allows one instance at a time, so a test that calls this twice has to call
  // closeApp in between.
  void Start(const std::string& script_lines) {
    std::string error;
    const std::optional<UiScript> script = UiScript::load(dir_.WriteFile("script.jsonl", script_lines), error);
    ASSERT_TRUE(script) << error;
    E::AppOptions options;
    options.program_name = L"Costra";
    options.program_folder = dir_.path();
    options.backend = E::makeHeadlessBackend(*script);
    // The dictionary has to be in the program folder before initialiseAppUI, which fails without
    // it. A line is a number, a tab and the text.
    dir_.WriteFile("costra.dic", "1\tCostra\n501\tSave job\n");
    ASSERT_TRUE(E::initialiseAppUI(std::move(options), error)) << error;
  }
  // Runs before the members below are destroyed, so the application is gone before its folder is.
  // Tests that close the application themselves reach this with none open.
  void TearDown() override { E::closeApp(); }

  E::UiBackend& ui() { return E::appVar()->ui(); }
  std::vector<Json::Value> dialogs() const { return RecordLines(dialog_record_); }
  std::vector<Json::Value> commands() const { return RecordLines(ui_record_); }

  // The order of these members matters: both paths are built from dir_ and the environment guards
  // from the paths. Destruction runs the other way, so the guards end before the folder goes.
  testkit::TempDir dir_;
  const std::filesystem::path dialog_record_ = dir_.path() / "dialogs.jsonl";
  const std::filesystem::path ui_record_ = dir_.path() / "commands.jsonl";
  testkit::ScopedEnv dialog_env_{"NORVANE_DIALOG_RECORD", dialog_record_.string()};
  testkit::ScopedEnv ui_env_{"NORVANE_UI_RECORD", ui_record_.string()};
};

// Covers both ways to a command: a key looked up in the frame's bindings and a command id given
// directly. Key 83 is 'S' and modifiers 2 is control, which is bound to 805; key 115 is 's' and
// finds the same binding. The handlers therefore see 805, 806, 805.
TEST_F(HeadlessApp, ScriptedKeysAndCommandsReachTheFramesCommandsAndAreRecorded) {
  Start(R"({"key": 83, "modifiers": 2}
{"command": 806}
{"key": 115, "modifiers": 2}
{"close": true}
)");
  MDIAppFrame frame(L"Costra");
  // go returns this code when the script closes the frame, which tells a normal end apart from the
  // failure code 3.
  frame.setExitCode(4);
  std::vector<int> ran;
  for (const int id : {805, 806}) {
    frame.setCommand(id, [&ran](Event& event) {
      ran.push_back(event.id);
      return 0;
    });
  }
  frame.setKey('S', E::kModControl, 805);

  EXPECT_EQ(E::appVar()->go(frame), 4);

  EXPECT_EQ(ran, (std::vector<int>{805, 806, 805}));
  EXPECT_TRUE(frame.closed());
  EXPECT_TRUE(ui().failures().empty());
  const std::vector<Json::Value> recorded = commands();
  // Three records for four steps: closing the frame is not a command. The "via" member says
  // whether a key or the script itself named the command.
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0]["command"], 805);
  EXPECT_EQ(recorded[0]["via"], "key");
  EXPECT_EQ(recorded[1]["command"], 806);
  EXPECT_EQ(recorded[1]["via"], "script");
}

// A frame that notes the window events the back end raises.
class EventNotingFrame final : public MDIAppFrame {
 public:
  EventNotingFrame() : MDIAppFrame(L"Costra") {}
  void activate(bool active) override { seen.push_back(active ? "active" : "inactive"); }
  void systemColorChange() override { seen.push_back("colours"); }
  // Notes in the order the events arrive, so a test can compare the whole sequence at once.
  std::vector<std::string> seen;
};

TEST_F(HeadlessApp, ScriptedActivationAndColourChangesReachTheFramesWindowEvents) {
  Start(R"({"activate": false}
{"syscolour": true}
{"activate": true}
{"close": true}
)");
  EventNotingFrame frame;
  EXPECT_EQ(E::appVar()->go(frame), 0);
  // The list starts with the script's first step, which shows that entering the loop raises
  // neither of these events on its own.
  EXPECT_EQ(frame.seen, (std::vector<std::string>{"inactive", "colours", "active"}));
  EXPECT_TRUE(ui().failures().empty());
}

// Key 84 has no binding because the frame defines none. The step adds a failure but does not stop
// the script: the close that follows still runs, so go returns 0 and the failure shows up in
// failures() alone. Nothing is written to the command record, since no command was found.
TEST_F(HeadlessApp, AnUnboundKeyIsAFailure) {
  Start(R"({"key": 84, "modifiers": 2}
{"close": true}
)");
  MDIAppFrame frame(L"Costra");
  EXPECT_EQ(E::appVar()->go(frame), 0);
  ASSERT_EQ(ui().failures().size(), 1u);
  EXPECT_NE(ui().failures()[0].find("key 84"), std::string::npos);
  EXPECT_TRUE(commands().empty());
}

TEST_F(HeadlessApp, AScriptThatEndsWithTheFrameOpenFailsWithThree) {
  // No close step follows, so the script runs dry while the frame is still open. The command has
  // no handler here, and that adds no failure of its own: the one failure expected is the early
  // end.
  Start(R"({"command": 805})");
  MDIAppFrame frame(L"Costra");
  EXPECT_EQ(E::appVar()->go(frame), 3);
  ASSERT_EQ(ui().failures(), std::vector<std::string>{"script ended with the frame open"});
  const std::vector<Json::Value> recorded = dialogs();
  // The failure is written to the dialog record as well as kept in failures(), so it can be read
  // from the file after the run.
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["failure"], "script ended with the frame open");
}

TEST_F(HeadlessApp, AQuitBeforeTheLoopEndsItAtOnce) {
  Start(R"({"command": 805})");
  MDIAppFrame frame(L"Costra");
  int ran = 0;
  frame.setCommand(805, [&ran](Event&) { return ++ran; });
  // The quit is remembered until go is entered. The loop looks at it before it takes the first
  // script action, so the handler for 805 never runs and go returns 9.
  ui().quit(9);
  EXPECT_EQ(E::appVar()->go(frame), 9);
  EXPECT_EQ(ran, 0);
}

TEST_F(HeadlessApp, AnUnscriptedDialogIsCancelledAsAFailureAndRecorded) {
  // An empty script is valid and simply has no answers, so whatever is asked counts as unscripted.
  Start("");
  const E::DialogAnswer answer = ui().runDialog(nullptr, {"login", L"Sign in", {{"user", L"ann"}}});
  EXPECT_EQ(answer.result, E::kIdCancel);
  EXPECT_EQ(ui().failures(), std::vector<std::string>{"unscripted dialog login: Sign in"});
  const std::vector<Json::Value> recorded = dialogs();
  // One unscripted dialog makes two records: the failure first, then the dialog with the result it
  // was given. Tests that count records have to allow for both.
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0]["failure"], "unscripted dialog login: Sign in");
  EXPECT_EQ(recorded[1]["dialog"], "login");
  EXPECT_EQ(recorded[1]["title"], "Sign in");
  EXPECT_EQ(recorded[1]["result"], E::kIdCancel);
}

// Two field names are tried, "password" and "Password2", so the filter has to ignore case and
// accept more text after the word. Both are left out of the record, while the caller still
// receives the answer whole.
TEST_F(HeadlessApp, TheDialogRecordNeverHoldsAPassword) {
  Start(R"({"dialog": "login", "result": 1, "fields": {"user": "ann", "password": "s3cret-Pw!", "Password2": "s3cret-Pw!"}})");
  const E::DialogAnswer answer = ui().runDialog(nullptr, {"login", L"Sign in", {}});

  EXPECT_EQ(answer.result, E::kIdOk);
  EXPECT_EQ(answer.fields.at("password"), L"s3cret-Pw!") << "the caller gets what was typed";
  const std::string record = testkit::ReadFile(dialog_record_);
  // Searches the raw text before parsing it, so the secret would be noticed under whatever member
  // it was written.
  EXPECT_EQ(record.find("s3cret"), std::string::npos) << record;
  const std::vector<Json::Value> recorded = dialogs();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["fields"]["user"], "ann");
  // The password fields are left out altogether, not written with a blanked value, so "user" is
  // the single member.
  EXPECT_EQ(recorded[0]["fields"].size(), 1u);
  EXPECT_TRUE(ui().failures().empty());
}

TEST_F(HeadlessApp, TheDialogRecordHoldsWhatTheDialogWasAskedWithButNoPassword) {
  // The values the caller passes in are recorded under "request", apart from the "fields" of the
  // answer. Here the word stands at the end of the name, "old_password", and the field must still
  // be left out.
  Start(R"({"dialog": "change-password", "result": 1})");
  ui().runDialog(nullptr, {"change-password", L"Password", {{"user", L"ann"}, {"old_password", L"s3cret-Pw!"}}});

  const std::vector<Json::Value> recorded = dialogs();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["request"]["user"], "ann");
  EXPECT_EQ(recorded[0]["request"].size(), 1u);
  EXPECT_EQ(testkit::ReadFile(dialog_record_).find("s3cret"), std::string::npos);
}

// Answers are matched by kind, and within one kind by their order in the script. The first
// question is a message box, so it skips the dialog step above it and takes 6, which is Yes. The
// two open-job dialogs then take the first and third lines, and the last box takes 7, which is No.
TEST_F(HeadlessApp, ScriptedAnswersAreTakenInOrderByTheirKind) {
  Start(R"({"dialog": "open-job", "fields": {"file": "/jobs/first.zqj"}}
{"message": 6}
{"dialog": "open-job", "result": 2}
{"message": 7}
)");
  EXPECT_EQ(E::appVar()->message(nullptr, L"Save?", L"Costra", E::kMbYesNo), E::kIdYes);
  const E::DialogAnswer first = ui().runDialog(nullptr, {"open-job", L"Open", {}});
  // The first dialog step gives no "result"; an answer without one counts as OK.
  EXPECT_EQ(first.result, E::kIdOk);
  EXPECT_EQ(first.fields.at("file"), L"/jobs/first.zqj");
  EXPECT_EQ(ui().runDialog(nullptr, {"open-job", L"Open", {}}).result, E::kIdCancel);
  EXPECT_EQ(E::appVar()->message(nullptr, L"Again?", L"Costra", E::kMbYesNo), E::kIdNo);
  EXPECT_TRUE(ui().failures().empty());
  const std::vector<Json::Value> recorded = dialogs();
  ASSERT_EQ(recorded.size(), 4u);
  // Records follow the order of asking, not the order of the script, so the message comes first
  // although its step is on the second line.
  EXPECT_EQ(recorded[0]["dialog"], "message");
  EXPECT_EQ(recorded[0]["fields"]["text"], "Save?");
  EXPECT_EQ(recorded[0]["result"], E::kIdYes);
}

TEST_F(HeadlessApp, UnscriptedMessageBoxesGetTheAnswerThatChangesLeast) {
  Start("");
  // A row pairs the buttons of a box, combined with an icon, with the answer expected when the
  // script has none. Cancel wins where the box has it, No comes next, and a box with OK alone can
  // only return OK.
  struct Row {
    unsigned flags;
    int answer;
  };
  const Row rows[] = {{E::kMbOk | E::kMbIconInformation, E::kIdOk},
                      {E::kMbOkCancel | E::kMbIconWarning, E::kIdCancel},
                      {E::kMbYesNoCancel | E::kMbIconQuestion, E::kIdCancel},
                      {E::kMbYesNo | E::kMbIconQuestion, E::kIdNo}};
  for (const Row& row : rows) EXPECT_EQ(E::appVar()->message(nullptr, L"Text", L"Title", row.flags), row.answer) << row.flags;
  // An answer chosen this way still counts as a failure, one for each box, so the four rows leave
  // four.
  EXPECT_EQ(ui().failures().size(), std::size(rows));
}

TEST_F(HeadlessApp, WhileYesToAllIsLockedMessagesAreAnsweredUnseenAndCollected) {
  Start("");
  E::Application& app = *E::appVar();
  std::wstring collected;
  // The application appends to the string through this pointer, so the string has to stay alive
  // until the pointer is set to null again.
  app.setSuppressedLog(&collected);
  app.lockYesToAll();
  // Locks are counted: after two locks, one unlock leaves the messages suppressed and the second
  // brings them back.
  app.lockYesToAll();
  EXPECT_EQ(app.message(nullptr, L"Replace %s?", L"Title", E::kMbYesNo | E::kMbIconQuestion), E::kIdYes);
  app.unlockYesToAll();  // the outer lock still holds
  EXPECT_EQ(app.message(nullptr, L"Done", L"Title", E::kMbOkCancel), E::kIdOk);
  // log appends its text as given, without adding a line break, whereas a suppressed message gets
  // one put in front. The percent signs show that neither treats the text as a format.
  app.log(L"\n100% of %d");
  app.unlockYesToAll();
  app.setSuppressedLog(nullptr);
  // With no string attached the text is dropped, which is why "lost" is missing from what was
  // collected.
  app.log(L"\nlost");
  EXPECT_EQ(collected, L"\nReplace %s?\nDone\n100% of %d");
  EXPECT_TRUE(ui().failures().empty()) << "nothing was shown, so nothing went unscripted";
  EXPECT_EQ(app.message(nullptr, L"Shown", L"Title", E::kMbYesNo), E::kIdNo) << "unlocked, the box is shown again";
}

// The tasks touch ran and the flag without a lock. That is sound because posting does not run
// them: the worker has been joined before go starts, and the tasks then run on the loop's own
// thread.
TEST_F(HeadlessApp, TasksPostedFromOtherThreadsRunInTheLoopInOrder) {
  Start(R"({"close": true})");
  MDIAppFrame frame(L"Costra");
  std::vector<int> ran;
  const std::thread::id loop_thread = std::this_thread::get_id();
  bool all_on_loop_thread = true;
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      // The index is captured by copy, since the worker's loop variable is long gone when the task
      // runs. The rest is captured by reference and outlives the call to go.
      ui().postTask([&, i] {
        ran.push_back(i);
        all_on_loop_thread = all_on_loop_thread && std::this_thread::get_id() == loop_thread;
      });
    }
  });
  worker.join();
  EXPECT_TRUE(ran.empty()) << "nothing runs before the loop";
  EXPECT_EQ(E::appVar()->go(frame), 0);
  // The close step was in the script from the start, yet the 50 tasks run before it ends the loop:
  // posted work goes ahead of the next script action.
  ASSERT_EQ(ran.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ran[i], i);
  EXPECT_TRUE(all_on_loop_thread);
}

TEST_F(HeadlessApp, EventsPostedToADestroyedWindowAreDropped) {
  Start(R"({"close": true})");
  MDIAppFrame frame(L"Costra");
  std::vector<std::string> delivered;
  auto gone = std::make_unique<E::Window>(&frame, L"gone");
  gone->setHandler(40, [&delivered](Event&) {
    delivered.push_back("gone");
    return 0;
  });
  frame.setHandler(41, [&delivered](Event&) {
    delivered.push_back("frame");
    return 0;
  });
  // This event is queued first and its window is destroyed before the loop starts. The loop has to
  // drop it without touching the dead window and then go on to the frame's event behind it.
  gone->post(Numbered(40));
  frame.post(Numbered(41));
  gone.reset();

  EXPECT_EQ(E::appVar()->go(frame), 0);
  EXPECT_EQ(delivered, std::vector<std::string>{"frame"});
}

// A row's exit code and closed flag belong together: a script that reaches its close step ends
// with 0 and a closed frame, while a run that is broken off ends with 3 and the frame still open.
struct ChainCase {
  const char* name;
  int chain;  // deliveries each command sets off; -1: a handler that never stops
  int exit_code;
  bool closed;
};

// Two chains below the loop's limit of deliveries in a row, together above
// it: the count starts again at each script action.
const ChainCase kChainCases[] = {
    {"chains that end let the script go on", 60000, 0, true},
    {"a handler that posts to itself for ever ends the run", -1, 3, false},
};

TEST_F(HeadlessApp, PostedEventsThatNeverLetTheScriptGoOnEndTheRunAsAFailure) {
  for (const ChainCase& row : kChainCases) {
    Start(R"({"command": 805}
{"command": 805}
{"close": true}
)");
    {
      // The frame lives in an inner block so that it is destroyed before closeApp ends the
      // application it belongs to.
      MDIAppFrame frame(L"Costra");
      int left = 0;
      frame.setHandler(41, [&](Event&) {
        // With left at 60000 the first delivery makes it 59999 and posts again; the 60000th makes
        // it 0 and stops, so a command sets off exactly 60000 deliveries. A negative chain skips
        // the countdown and posts without end.
        if (row.chain < 0 || --left > 0) frame.post(Numbered(41));
        return 0;
      });
      frame.setCommand(805, [&](Event&) {
        // Set afresh by each command, so the second one starts a chain of full length.
        left = row.chain;
        frame.post(Numbered(41));
        return 0;
      });

      EXPECT_EQ(E::appVar()->go(frame), row.exit_code) << row.name;

      EXPECT_EQ(frame.closed(), row.closed) << row.name;
      // A reference into the back end, so it has to be read before closeApp below.
      const std::vector<std::string>& failures = ui().failures();
      EXPECT_EQ(failures.size(), row.closed ? 0u : 1u) << row.name;
      if (!failures.empty()) {
        EXPECT_NE(failures[0].find("posted events kept coming"), std::string::npos) << failures[0];
      }
    }
    // The next row calls Start again, which fails while an application is open.
    E::closeApp();
  }
}

// The event is addressed to the client, so it arrives whether or not the form that raised it still
// exists. What changes is its source: the form while it lives, and null once it is gone, so that
// the handler never gets a dangling pointer.
TEST_F(HeadlessApp, AWelcomeChoiceNamesItsFormOnlyWhileTheFormExists) {
  for (const bool form_stays : {true, false}) {
    Start(R"({"close": true})");
    {
      MDIAppFrame frame(L"Costra");
      E::MDIClient& client = frame.setClient(std::make_unique<E::MDIClient>(frame, 4000));
      std::vector<const E::Window*> sources;
      client.setHandler(E::kWelcomeEvent, [&sources](Event& event) {
        sources.push_back(event.source);
        return 0;
      });
      auto form = std::make_unique<E::AppWelcomeForm>(client, L"Costra", 0, L"ZQW.INI", std::vector<int>{1}, L"*.zqj",
                                                      L"");
      form->choose({L"/d/ZQW.INI", 5, L""});
      // The choice is already posted but not yet delivered, so this destroys the form while its
      // event waits in the queue.
      if (!form_stays) form.reset();

      EXPECT_EQ(E::appVar()->go(frame), 0);
      // After the reset form.get() is null, so the one comparison covers both rows.
      EXPECT_EQ(sources, std::vector<const E::Window*>{form.get()}) << (form_stays ? "form open" : "form gone");
    }
    E::closeApp();
  }
}

TEST_F(HeadlessApp, WelcomeChoicesReachTheClientAsPostedRecords) {
  Start(R"({"welcome": 3, "config": "/c/ZQW.INI", "text": "x"}
{"close": true}
)");
  MDIAppFrame frame(L"Costra");
  E::MDIClient& client = frame.setClient(std::make_unique<E::MDIClient>(frame, 4000));
  std::vector<E::WelcomeRecord> chosen;
  client.setHandler(E::kWelcomeEvent, [&chosen](Event& event) {
    // Takes a copy of the record, as the event is gone after the handler. The cast throws if the
    // event carries a record of another type.
    chosen.push_back(std::any_cast<E::WelcomeRecord>(event.record));
    return 0;
  });
  E::AppWelcomeForm form(client, L"Costra", 0, L"ZQW.INI", {1}, L"*.zqj", L"");
  form.go(0);
  // Posted before the loop runs, so it is delivered ahead of the script's welcome step: first
  // /d/ZQW.INI with 5, then /c/ZQW.INI with 3.
  form.choose({L"/d/ZQW.INI", 5, L""});
  EXPECT_TRUE(chosen.empty()) << "a choice is posted, not sent";

  EXPECT_EQ(E::appVar()->go(frame), 0);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].configuration_file, L"/d/ZQW.INI");
  EXPECT_EQ(chosen[0].action, 5);
  EXPECT_EQ(chosen[1].configuration_file, L"/c/ZQW.INI");
  EXPECT_EQ(chosen[1].action, 3);
  EXPECT_EQ(chosen[1].text, L"x");
}

TEST_F(HeadlessApp, AScreenshotIsATextPictureOfTheFrame) {
  const auto picture = dir_.path() / "shot.txt";
  // The script is put together from pieces because the picture's path is known only at run time.
  Start(R"({"maximise": true}
{"screenshot": ")" + picture.string() + R"("}
{"close": true}
)");
  MDIAppFrame frame(L"Costra \u2013 House");
  E::MenuItem save;
  save.id = 805;
  save.text = L"&Save";
  E::MenuItem file;
  file.text = L"&File";
  file.items = {save};
  frame.setMDIMenu(E::Menu({file}));
  E::ToolButton button;
  button.command = 805;
  button.text = L"Save job";
  frame.addToolBar(std::make_unique<E::ToolBar>(1, L"Main")).addButton(button);
  E::MDIClient& client = frame.setClient(std::make_unique<E::MDIClient>(frame, 4000));
  // The child just created becomes the active one, and its kind number, 7, appears in the picture
  // beside its title.
  client.create<E::MDIChildFrame>(L"Take-off", 7);

  EXPECT_EQ(E::appVar()->go(frame), 0);
  EXPECT_EQ(frame.placement().show_state, E::kSwShowMaximized);
  const std::string text = testkit::ReadFile(picture);
  // The picture is UTF-8, so the dash U+2013 in the caption appears as the bytes E2 80 93. A menu
  // item keeps its ampersand and shows its command in brackets, while a tool button shows the
  // command before its text.
  for (const char* part : {"caption: Costra \xE2\x80\x93 House", "&Save (805)", "805 Save job", "Take-off (kind 7) [active]"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
}

TEST_F(HeadlessApp, AScriptCanRefuseThreeDimensionalDrawing) {
  // This step is a setting, looked up when it is needed and not run by the loop, so go is not
  // called. Without the setting, drawing is allowed, as the second half shows.
  Start(R"({"opengl": false})");
  EXPECT_FALSE(ui().initialiseOpenGl());
  E::closeApp();
  Start("");
  EXPECT_TRUE(ui().initialiseOpenGl());
}

TEST_F(HeadlessApp, PrintedLinesReachStandardOutput) {
  Start("");
  ::testing::internal::CaptureStdout();
  E::appVar()->print(L"Job saved \u2713");
  // Ends the capture as well as returning its text, so it has to come before the checks, whose own
  // output would otherwise be caught.
  const std::string out = ::testing::internal::GetCapturedStdout();
  // print adds the line break and converts to UTF-8, so U+2713 becomes E2 9C 93; consoleLines
  // keeps the wide text without the break.
  EXPECT_EQ(out, "Job saved \xE2\x9C\x93\n");
  EXPECT_EQ(E::appVar()->consoleLines(), std::vector<std::wstring>{L"Job saved \u2713"});
}

// One list serves two readers. takeAnswer passes over actions and looks for a kind, which for a
// dialog is its dialog_kind and not the word "dialog"; takeAction passes over answers. A step is
// handed out once, so a second request for a message finds nothing.
TEST(UiScriptFile, StepsAreAnswersOrActionsTakenInOrder) {
  std::vector<ScriptStep> steps(4);
  steps[0].type = "command";
  steps[0].number = 805;
  steps[1].type = "dialog";
  steps[1].dialog_kind = "login";
  steps[2].type = "close";
  steps[3].type = "message";
  steps[3].result = 6;
  UiScript script(steps);
  EXPECT_TRUE(script.hasActions());
  EXPECT_EQ(script.takeAnswer("message")->result, 6);
  EXPECT_FALSE(script.takeAnswer("message"));
  EXPECT_EQ(script.takeAnswer("login")->type, "dialog");
  EXPECT_EQ(script.takeAction()->number, 805);
  EXPECT_EQ(script.takeAction()->type, "close");
  EXPECT_FALSE(script.hasActions());
  EXPECT_FALSE(script.takeAction());
}

struct BadScript {
  const char* name;
  // A std::string because some rows build their text by repeating a character.
  std::string text;
  const char* error_part;
};

const BadScript kBadScripts[] = {
    {"not JSON", "{\"command\": 805}\n{command}\n", "line 2"},
    {"not an object", "[1, 2]\n", "line 1: not a JSON object"},
    {"no type", "{\"result\": 1}\n", "line 1: no step type"},
    {"two types", "{\"command\": 1, \"close\": true}\n", "line 1: both"},
    {"a text for a number", "{\"command\": \"805\"}\n", "line 1: bad value of \"command\""},
    {"close that is false", "{\"close\": false}\n", "bad value of \"close\""},
    {"a member of another step", "{\"command\": 805, \"fields\": {}}\n", "unexpected or bad member \"fields\""},
    {"a field that is not text", "{\"dialog\": \"login\", \"fields\": {\"user\": 5}}\n", "member \"fields\""},
    {"too deep", "{\"dialog\": \"login\", \"fields\": {\"a\": {\"b\": {\"c\": {\"d\": 1}}}}}\n", "line 1"},
    {"a repeated member", "{\"command\": 1, \"command\": 2}\n", "line 1"},
    {"an empty dialog kind", "{\"dialog\": \"\"}\n", "bad value of \"dialog\""},
    {"bytes that are not UTF-8", "{\"screenshot\": \"\xC3\x28\"}\n", "line 1"},
    {"too large", std::string(1024 * 1024 + 1, ' '), "larger than"},
    {"too many lines", std::string(10001, '\n'), "more than 10000 lines"},
};

TEST(UiScriptFile, AMalformedScriptIsAnErrorNamingItsLine) {
  testkit::TempDir dir;
  for (const BadScript& row : kBadScripts) {
    std::string error;
    const auto file = dir.WriteFile("script.jsonl", row.text);
    EXPECT_FALSE(UiScript::load(file, error)) << row.name;
    EXPECT_NE(error.find(row.error_part), std::string::npos) << row.name << ": " << error;
    // The message has to carry the file's path too, so that it can be understood on its own in a
    // log.
    EXPECT_NE(error.find(file.string()), std::string::npos) << row.name << ": " << error;
  }
}

TEST(UiScriptFile, EveryStepKindIsRead) {
  testkit::TempDir dir;
  std::string error;
  // The empty second line is skipped. Different members land in shared fields of ScriptStep:
  // "config" and the screenshot path both go to file, while the key and the wait go to number.
  std::optional<UiScript> script = UiScript::load(dir.WriteFile("script.jsonl", R"({"key": 83, "modifiers": 2}

{"welcome": 3, "config": "/c/ZQW.INI", "text": "t"}
{"screenshot": "/tmp/f.txt"}
{"wait": 200}
{"minimise": true}
{"opengl": false}
)"), error);
  ASSERT_TRUE(script) << error;
  const ScriptStep key = *script->takeAction();
  EXPECT_EQ(key.number, 83);
  EXPECT_EQ(key.modifiers, 2);
  const ScriptStep welcome = *script->takeAction();
  EXPECT_EQ(welcome.file, L"/c/ZQW.INI");
  EXPECT_EQ(welcome.text, L"t");
  EXPECT_EQ(script->takeAction()->file, L"/tmp/f.txt");
  EXPECT_EQ(script->takeAction()->number, 200);
  EXPECT_EQ(script->takeAction()->type, "minimise");
  EXPECT_FALSE(script->hasActions()) << "a setting is not an action";
  // A setting written as false reads as result 0; it is found by name, whatever its place in the
  // script.
  EXPECT_EQ(script->setting("opengl")->result, 0);
}

// Each case has its own block, so its environment guards end before the next case sets others.
TEST(BackendChoice, FollowsTheEnvironmentAndReportsWhatItCannotUse) {
  testkit::TempDir dir;
  std::string error;
  {
    testkit::ScopedEnv ui("NORVANE_UI", "headless");
    testkit::ScopedEnv script("NORVANE_UI_SCRIPT", std::nullopt);
    const std::unique_ptr<E::UiBackend> backend = E::makeBackendFromEnvironment(error);
    ASSERT_TRUE(backend) << error;
    EXPECT_STREQ(backend->name(), "headless");
  }
  {
    testkit::ScopedEnv ui("NORVANE_UI", std::nullopt);
    // With neither a back end named nor a display set, the headless one is chosen. Both variables
    // are cleared so that the environment of the test run does not decide the result.
    testkit::ScopedEnv display("DISPLAY", std::nullopt);
    testkit::ScopedEnv script("NORVANE_UI_SCRIPT", dir.WriteFile("s.jsonl", "{\"close\": true}\n").string());
    const std::unique_ptr<E::UiBackend> backend = E::makeBackendFromEnvironment(error);
    ASSERT_TRUE(backend) << error;
    EXPECT_STREQ(backend->name(), "headless");
    EXPECT_TRUE(backend->script().hasActions());
  }
  {
    testkit::ScopedEnv ui("NORVANE_UI", "headless");
    testkit::ScopedEnv script("NORVANE_UI_SCRIPT", dir.WriteFile("bad.jsonl", "{\"nothing\": 1}\n").string());
    EXPECT_FALSE(E::makeBackendFromEnvironment(error));
    // A script that cannot be read yields no back end at all, and the error keeps the script's
    // file and line.
    EXPECT_NE(error.find("bad.jsonl line 1"), std::string::npos) << error;
  }
  {
    testkit::ScopedEnv ui("NORVANE_UI", "curses");
    testkit::ScopedEnv script("NORVANE_UI_SCRIPT", std::nullopt);
    EXPECT_FALSE(E::makeBackendFromEnvironment(error));
    EXPECT_NE(error.find("curses"), std::string::npos) << error;
  }
}

TEST(ApplicationStart, NeedsAReadableDictionaryInTheProgramFolder) {
  testkit::TempDir dir;
  struct Row {
    const char* name;
    const char* dictionary;  // null: none
    const char* error_part;
  };
  const Row rows[] = {{"missing", nullptr, "costra.dic"}, {"malformed", "1\tone\nbroken\n", "costra.dic line 2"}};
  for (const Row& row : rows) {
    if (row.dictionary) dir.WriteFile("costra.dic", row.dictionary);
    E::AppOptions options;
    options.program_folder = dir.path();
    options.backend = E::makeHeadlessBackend({});
    std::string error;
    EXPECT_FALSE(E::initialiseAppUI(std::move(options), error)) << row.name;
    EXPECT_NE(error.find(row.error_part), std::string::npos) << row.name << ": " << error;
    // A failed start must leave no application behind, which also lets the next row try again.
    EXPECT_EQ(E::appVar(), nullptr) << row.name;
  }
}

TEST(ApplicationStart, GivesTextsFoldersAndOneInstance) {
  testkit::TempDir dir;
  dir.WriteFile("costra.dic", "501\tSave job\n");
  // An empty file will do, because matchImageExt goes by the name: intro.bmp does not exist, so
  // intro.png is returned. With no such neighbour the path comes back unchanged.
  dir.WriteFile("intro.png", "");
  // Keeps the settings folder inside the temporary one, away from the configuration of whoever
  // runs the test.
  testkit::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
  E::AppOptions options;
  options.program_name = L"Costra";
  options.program_folder = dir.path();
  options.backend = E::makeHeadlessBackend({});
  std::string error;
  ASSERT_TRUE(E::initialiseAppUI(std::move(options), error)) << error;
  E::Application& app = *E::appVar();
  EXPECT_EQ(app.text(501), L"Save job");
  // An unknown number reads as "#" and the number, so a missing text is visible without being an
  // error.
  EXPECT_EQ(app.text(502), L"#502");
  EXPECT_EQ(app.matchImageExt(dir.path() / "intro.bmp"), dir.path() / "intro.png");
  EXPECT_EQ(app.matchImageExt(dir.path() / "none.bmp"), dir.path() / "none.bmp");

  const std::filesystem::path settings = app.settingsFolder();
  EXPECT_EQ(settings, dir.path() / "config" / "Norvane" / "Costra");
  EXPECT_EQ(testkit::ModeBits(settings), 0700u);
  // As a folder name ".." would lead out of the Norvane folder, so the answer is an empty path
  // instead.
  app.setProgramName(L"..");
  EXPECT_TRUE(app.settingsFolder().empty()) << "a program name names one folder";

  E::AppOptions again;
  again.program_folder = dir.path();
  again.backend = E::makeHeadlessBackend({});
  // Refused while the first application is open; error is reused and the first instance stays in
  // place.
  EXPECT_FALSE(E::initialiseAppUI(std::move(again), error));
  // No fixture closes the application in this test, and one left open would make the next start
  // fail.
  E::closeApp();
  EXPECT_EQ(E::appVar(), nullptr);
}

}  // namespace
