// The main frame's menu commands as a user chooses them from the menu: what
// may be chosen when, the dialogs each opens with what, and what their
// answers change.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/menu_commands.h"
#include "costra/startup.h"
#include "estimating/analytics_client.h"
#include "estimating/application.h"
#include "estimating/profiles.h"
#include "estimating/user_database.h"
#include "estimating/zqw_database.h"
#include "shell_fixture.h"
#include "testkit/scoped_settings.h"

namespace costra::testing {
namespace {
namespace fs = std::filesystem;

// Each test scripts the dialogs' answers up front through loaded(), then drives the frame and
// reads back what was recorded: recorded() filters those lines by dialog kind and messages() takes
// the text of the message boxes. An answer therefore has to be queued before the command that asks
// for it is chosen.
class MenuCommandsTest : public ShellFixture {
 protected:
  // Chooses the command as a user does: the menu is set up as it opens, and
  // only an item it shows enabled can be chosen.
  ::testing::AssertionResult chooseFromMenu(KqtDuctFrame& frame, int command) {
    // The enabled flags are worked out here from the current state, so a job opened or a right
    // taken since the last call counts.
    frame.setupMenu(0);
    const est::MenuItem* item = frame.menu().find(command);
    if (item == nullptr) return ::testing::AssertionFailure() << command << " is not in the menu";
    if (!item->enabled) return ::testing::AssertionFailure() << command << " is disabled";
    // Reached only when both checks pass; a missing or disabled item returns a failure and no
    // command has run.
    frame.choose(command);
    return ::testing::AssertionSuccess();
  }
  // The recorded dialogs of `kind`, oldest first.
  std::vector<Json::Value> recorded(const std::string& kind) const {
    // Whole lines are kept, so callers can look into "request" for what a dialog was opened with,
    // or "fields" for what a message box showed.
    std::vector<Json::Value> found;
    for (const Json::Value& line : dialogs())
      if (line["dialog"] == kind) found.push_back(line);
    return found;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const Json::Value& line : recorded("message")) texts.push_back(line["fields"]["text"].asString());
    return texts;
  }
  // A failed ASSERT leaves only this helper, and the calling test runs on. The job it opens holds
  // one item, which the database manager test relies on when it empties the job.
  void openJob(KqtDuctFrame& frame) {
    ASSERT_EQ(JobAction(frame, kActionOpenFile, makeJob("plant.zqj", L"Plant room", L"Level 2").wstring()), 1);
  }
};

// --- what may be chosen ------------------------------------------------------------

enum class Situation { kUnloaded, kNoJob, kEmptyJob, kJobWithItems };

// One situation with the commands expected on or off in it. Commands left out of the map are not
// checked, so a row lists just those its situation is about.
struct EnablingCase {
  const char* name;
  Situation situation;
  bool report_right = true;
  std::map<int, bool> commands;
  bool profiles_enabled;
};

// Neighbouring rows show which condition decides. 804 turns on with any open job, 805 only once
// the job has items. The profile entries are on with a configuration and a job without items, or
// no job, and off again when there are items. In the last row 842 is off while 805 stays on, so
// the missing right decides there and not the job.
const EnablingCase kEnablingCases[] = {
    {.name = "NothingWithoutAConfiguration",
     .situation = Situation::kUnloaded,
     .commands = {{804, false}, {805, false}, {812, false}, {818, false}, {838, false}, {842, false}},
     .profiles_enabled = false},
    {.name = "NoJob",
     .situation = Situation::kNoJob,
     .commands = {{804, false},
                  {805, false},
                  {806, false},
                  {807, false},
                  {814, false},
                  {850, false},
                  {865, false},
                  {812, true},
                  {813, false},
                  {815, false},
                  {818, true},
                  {824, true},
                  {831, true},
                  {838, true},
                  {842, true}},
     .profiles_enabled = true},
    {.name = "EmptyJob",
     .situation = Situation::kEmptyJob,
     .commands = {{804, true}, {805, false}, {806, true}, {807, true}, {813, true}, {814, true}, {815, true},
                  {850, true}, {865, true}, {838, true}},
     .profiles_enabled = true},
    {.name = "JobWithItems",
     .situation = Situation::kJobWithItems,
     .commands = {{804, true}, {805, true}, {806, true}, {814, true}, {851, true}, {842, true}},
     .profiles_enabled = false},
    {.name = "UserWithoutTheReportRight",
     .situation = Situation::kJobWithItems,
     .report_right = false,
     .commands = {{842, false}, {843, false}, {805, true}, {838, true}},
     .profiles_enabled = false},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EnablingCase; without it a failing row would be printed as raw bytes.
void PrintTo(const EnablingCase& row, std::ostream* out) { *out << row.name; }

// The fixture already has a GoogleTest base, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class EnablingTest : public MenuCommandsTest, public ::testing::WithParamInterface<EnablingCase> {};

TEST_P(EnablingTest, CommandsAreEnabledByTheirCondition) {
  const EnablingCase& row = GetParam();
  KqtDuctFrame& frame = loaded();
  // Report designers come with printing; a stand-in handler lets the right
  // decide here.
  frame.setCommand(842, [](est::Event&) { return 1; });
  frame.setCommand(843, [](est::Event&) { return 1; });
  // The right is taken from the signed-in user after loading and before setupMenu(), which has to
  // see it gone.
  if (!row.report_right) est::signedInUser().access &= ~est::kRightDesignReports;
  if (row.situation == Situation::kUnloaded) UnloadConfiguration(frame);
  if (row.situation == Situation::kEmptyJob || row.situation == Situation::kJobWithItems) {
    // A job with items also starts as an empty one: kJobWithItems goes through this block and the
    // item is added afterwards through the job window.
    frame.job.createNew({});
    RefreshAfterJobChange(frame, false);
  }
  if (row.situation == Situation::kJobWithItems) frame.takeoff->userAddsItem(est::ItemStruct{0, L"D1", L"Duct", 1});

  frame.setupMenu(0);

  // A command missing from the menu ends the test with its number, before the next line would
  // dereference a null item.
  for (const auto& [command, enabled] : row.commands) {
    ASSERT_NE(frame.menu().find(command), nullptr) << command;
    EXPECT_EQ(frame.menu().find(command)->enabled, enabled) << command;
  }
  // Toolbar buttons must agree with the menu. A button whose command the row does not list is
  // passed over, and a listed command needs no button.
  for (const est::ToolButton& button : frame.mainToolBar->buttons()) {
    if (const auto found = row.commands.find(button.command); found != row.commands.end()) {
      EXPECT_EQ(button.enabled, found->second) << "toolbar button " << button.command;
    }
  }
  // The profile submenu is found through the first profile command it holds; its first item speaks
  // for the state of the profile entries.
  const est::MenuItem* profiles = frame.menu().locateDropDown(kProfileFirstCommand);
  ASSERT_NE(profiles, nullptr);
  EXPECT_EQ(profiles->items.front().enabled, row.profiles_enabled);
}

// The row's name becomes part of the test name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Situations, EnablingTest, ::testing::ValuesIn(kEnablingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuCommandsTest, TheNumericPadCarriesACheckMarkWhileItIsOn) {
  KqtDuctFrame& frame = loaded();
  frame.setupMenu(0);
  EXPECT_FALSE(frame.menu().find(829)->checked);

  ASSERT_TRUE(chooseFromMenu(frame, 829));
  // The menu is set up once more because the check mark is looked at as the user would see it on
  // the next opening.
  frame.setupMenu(0);

  EXPECT_TRUE(frame.menu().find(829)->checked);
  EXPECT_TRUE(frame.menu().find(829)->checkable);
}

// --- every command from its menu item ------------------------------------------------

struct MenuCommandCase {
  const char* name;
  int command;
  // It serves twice: as the key of the scripted answer and as the filter for the recorded dialogs.
  const char* kind;             // the dialog it opens ("message" for a message box)
  const char* field = nullptr;  // a field of its request, with its value
  // Compared as a JSON string, so numbers and flags are written as text: "0", not 0.
  const char* value = nullptr;
};

// Where several commands open the same dialog, the field tells them apart. 812 and 830 differ in
// the start page, and the five export wizard commands in their mode, which does not follow the
// command numbers: 850, 851, 852, 862 and 865 give 0, 4, 1, 5 and 6.
const MenuCommandCase kMenuCommandCases[] = {
    {.name = "About", .command = 826, .kind = "about", .field = "version", .value = "1.0.0"},
    {.name = "SupportRequest",
     .command = 828,
     .kind = "support-mail",
     .field = "address",
     .value = "support@example.test"},
    {.name = "DatabaseEditorOnItsFirstPage",
     .command = 812,
     .kind = "database-editor",
     .field = "start_page",
     .value = ""},
    {.name = "DatabaseEditorOnItsUtilityBarPage",
     .command = 830,
     .kind = "database-editor",
     .field = "start_page",
     .value = "72"},
    {.name = "DatabaseManager", .command = 831, .kind = "database-manager", .field = "exclusive", .value = "0"},
    {.name = "ChangePasswordWithoutUsers", .command = 833, .kind = "message", .field = nullptr},
    {.name = "ScriptEditor", .command = 834, .kind = "script-file", .field = "filter", .value = "T5314|*.COD;*.cod"},
    {.name = "ProfileSetUp", .command = 835, .kind = "profile-setup", .field = "read_only", .value = "0"},
    {.name = "ImportProfiles", .command = 836, .kind = "import-profiles"},
    {.name = "ExportProfiles", .command = 837, .kind = "export-profiles"},
    {.name = "Workshop", .command = 838, .kind = "workshop"},
    {.name = "FrameLayoutEditor", .command = 839, .kind = "frame-layout-editor"},
    {.name = "AddressBook", .command = 840, .kind = "address-book"},
    {.name = "SurveyComparison", .command = 814, .kind = "survey-file"},
    {.name = "ImportData", .command = 847, .kind = "import-data"},
    {.name = "ExportData", .command = 856, .kind = "export-data"},
    {.name = "ExportWizardMode0", .command = 850, .kind = "export-data-wizard", .field = "mode", .value = "0"},
    {.name = "ExportWizardMode4", .command = 851, .kind = "export-data-wizard", .field = "mode", .value = "4"},
    {.name = "ExportWizardMode1", .command = 852, .kind = "export-data-wizard", .field = "mode", .value = "1"},
    {.name = "ExportWizardMode5", .command = 862, .kind = "export-data-wizard", .field = "mode", .value = "5"},
    {.name = "ExportWizardMode6", .command = 865, .kind = "export-data-wizard", .field = "mode", .value = "6"},
    {.name = "ProcessSetUp", .command = 860, .kind = "process-setup", .field = "job_open", .value = "1"},
    {.name = "ContentDownload", .command = 861, .kind = "content-download", .field = "user", .value = "ann"},
    {.name = "QuickPrint", .command = 1802, .kind = "quick-print", .field = "window", .value = "T1350"},
};

void PrintTo(const MenuCommandCase& row, std::ostream* out) { *out << row.name; }

class MenuCommandTest : public MenuCommandsTest, public ::testing::WithParamInterface<MenuCommandCase> {};

// Covers the way from menu item to dialog request only. What a dialog's OK leads to is tested
// further down, command by command.
TEST_P(MenuCommandTest, OpensItsDialog) {
  const MenuCommandCase& row = GetParam();
  const bool message = std::string(row.kind) == "message";
  // Dialogs are cancelled so that nothing follows from their answer; a message box takes another
  // kind of step and is answered with OK.
  KqtDuctFrame& frame = loaded({message ? messageAnswer(est::kIdOk) : dialogAnswer(row.kind, est::kIdCancel)}, true);
  // Some of the commands, such as 814 and 850, are disabled without a job and could not be chosen;
  // the process set-up row also expects job_open to be "1".
  openJob(frame);

  ASSERT_TRUE(chooseFromMenu(frame, row.command));

  const std::vector<Json::Value> opened = recorded(row.kind);
  // Exactly one, so a dialog opened twice fails as well as one not opened; the assertion also
  // guards the index below.
  ASSERT_EQ(opened.size(), 1u) << dialogRecord();
  // Rows without a field only prove that the dialog opens.
  if (row.field != nullptr) {
    EXPECT_EQ(opened[0]["request"][row.field], row.value) << dialogRecord();
  }
  EXPECT_TRUE(backendFailures().empty()) << dialogRecord();
}

INSTANTIATE_TEST_SUITE_P(Commands, MenuCommandTest, ::testing::ValuesIn(kMenuCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- window arrangement, help and analytics -------------------------------------------

struct ArrangementCase {
  const char* name;
  int command;
  bool minimise_second = false;
  // Rectangles are left, top, width and height inside the frame's client area, which is why they
  // start at 0 and not at the frame's own position of 50.
  est::Rect first;
  est::Rect second;
  // Stays empty for a window that is not minimised, and the test checks that too.
  est::Rect second_icon{};
};

// The numbers follow from an area of 800 by 600 and two windows. 818 halves the height (600 / 2 =
// 300) and 819 the width (800 / 2 = 400). Cascading shifts the second window by 24 both ways and
// makes both smaller by as much: 800 - 24 = 776, 600 - 24 = 576. An icon 28 high sits on the
// bottom edge at 600 - 28 = 572, and the normal rectangles stay as they were.
const ArrangementCase kArrangementCases[] = {
    {.name = "TileOneWay", .command = 818, .first = {0, 0, 800, 300}, .second = {0, 300, 800, 300}},
    {.name = "TileTheOtherWay", .command = 819, .first = {0, 0, 400, 600}, .second = {400, 0, 400, 600}},
    {.name = "Cascade", .command = 820, .first = {0, 0, 776, 576}, .second = {24, 24, 776, 576}},
    {.name = "ArrangeIcons",
     .command = 821,
     .minimise_second = true,
     .first = {7, 7, 70, 70},
     .second = {7, 7, 70, 70},
     .second_icon = {0, 572, 160, 28}},
};

TEST_F(MenuCommandsTest, TheWindowCommandsArrangeTheJobWindows) {
  for (const ArrangementCase& row : kArrangementCases) {
    SCOPED_TRACE(row.name);
    KqtDuctFrame& frame = loaded();
    // The expected rectangles are derived from this size; changing it means working out the table
    // again.
    frame.move(est::Rect{50, 50, 800, 600});
    frame.job.createNew({});
    RefreshAfterJobChange(frame, false);
    est::MDIChildFrame& second = frame.client()->create<est::MDIChildFrame>(L"Second", est::kTakeoffWindowKind);
    // Minimised before the command runs, since arranging icons concerns only minimised windows.
    // The normal rectangle is still kept beside the icon's.
    second.show(row.minimise_second ? est::kSwShowMinimized : est::kSwShow);
    // Both windows start from a rectangle that tiling and cascading do not produce, so a command
    // doing nothing fails those rows. The cast gives the braced list a single element type, which
    // the loop needs to deduce it.
    for (est::MDIChildFrame* child : {static_cast<est::MDIChildFrame*>(frame.takeoff), &second})
      child->move(est::Rect{7, 7, 70, 70});

    ASSERT_TRUE(chooseFromMenu(frame, row.command));

    EXPECT_EQ(frame.takeoff->placement().normal, row.first);
    EXPECT_EQ(second.placement().normal, row.second);
    EXPECT_EQ(second.iconRect(), row.second_icon);

    // The frame goes before the application it runs in, and both go before the next row calls
    // loaded() again. The references to the frame and its windows are dead from here on.
    frame_.reset();
    est::closeApp();
  }
}

TEST_F(MenuCommandsTest, HelpOpensTheHelpFileOrSaysItIsMissing) {
  KqtDuctFrame& frame = loaded({messageAnswer(est::kIdOk)});
  const fs::path help = program_ / "help" / "Costra.html";

  ASSERT_TRUE(chooseFromMenu(frame, 824));
  EXPECT_TRUE(openedByDesktop().empty());
  // The box names the path it looked for on a second line, after the text's code.
  EXPECT_EQ(messages(), std::vector<std::string>{"T9812\n" + help.string()});

  fs::create_directories(help.parent_path());
  std::ofstream(help) << "<html></html>";
  ASSERT_TRUE(chooseFromMenu(frame, 824));
  EXPECT_EQ(openedByDesktop(), std::vector<std::string>{help.string()});
  // Records add up over the test, so a count still at one means the second choice showed no
  // message.
  EXPECT_EQ(messages().size(), 1u);
}

TEST_F(MenuCommandsTest, F1AndControlF12ReachTheirCommands) {
  // The steps are queued in one script: answers for the two boxes the keys bring up, then F1
  // (112), Control+F12 (123) and the close that ends the message loop. Without the last step go()
  // would have nothing to make it return.
  KqtDuctFrame& frame = loaded({messageAnswer(est::kIdOk), dialogAnswer("quick-print", est::kIdOk), keyAction(112, 0),
                                keyAction(123, est::kModControl), closeAction()});
  // Quick print opens its dialog only when there is a job window.
  openJob(frame);

  est::appVar()->go(frame);

  // The help file does not exist here, so F1 shows itself by the message that it is missing.
  // rfind() from position 0 tests for a prefix, leaving the path aside.
  EXPECT_EQ(messages().front().rfind("T9812\n", 0), 0u);
  EXPECT_EQ(recorded("quick-print").size(), 1u);
}

TEST_F(MenuCommandsTest, AnalyticsOptionsGoToTheAnalyticsClient) {
  const fs::path record = temp_.path() / "analytics.jsonl";
  // Set before the client is made and started, and put back when the test ends.
  testkit::ScopedEnv analytics_record("NORVANE_ANALYTICS_RECORD", record.string());
  KqtDuctFrame& frame = loaded();
  const std::unique_ptr<est::GenericQMP> client = est::makeQmpWrapper();
  ASSERT_TRUE(client->start("Costra", "COSTRA", L"1.0.0", 10, true, 0));
  // Only a plain pointer is handed over; the test keeps ownership, so it has to be taken back
  // before the client is destroyed.
  est::setQmp(client.get());

  ASSERT_TRUE(chooseFromMenu(frame, 859));

  est::setQmp(nullptr);
  EXPECT_NE(testkit::ReadFile(record).find("ShowOptions"), std::string::npos);
}

// The command can be chosen without a job, as chooseFromMenu() proves; it just opens no dialog
// then.
TEST_F(MenuCommandsTest, QuickPrintWithoutAJobWindowPrintsNothing) {
  KqtDuctFrame& frame = loaded();

  ASSERT_TRUE(chooseFromMenu(frame, 1802));

  EXPECT_TRUE(recorded("quick-print").empty());
}

// --- the support request --------------------------------------------------------------

enum class SupportJob { kSaved, kNeverSaved, kEmpty };

struct SupportCase {
  const char* name;
  SupportJob job;
  // No value also means that the chooser must not appear at all.
  std::optional<int> save_answer;  // the save-as chooser's answer, when it is asked
  bool attached;
  bool said_not_attached = false;
};

// Whether the job has content comes first: an empty one is left out with no question and no
// message. A job with content but no file is saved before it is attached, and only a cancelled
// save tells the user that the job was left behind.
const SupportCase kSupportCases[] = {
    {.name = "ASavedJobIsAttached", .job = SupportJob::kSaved, .save_answer = std::nullopt, .attached = true},
    {.name = "ANeverSavedJobIsSavedFirstAndAttached",
     .job = SupportJob::kNeverSaved,
     .save_answer = est::kIdOk,
     .attached = true},
    {.name = "ACancelledSaveSendsWithoutTheJob",
     .job = SupportJob::kNeverSaved,
     .save_answer = est::kIdCancel,
     .attached = false,
     .said_not_attached = true},
    {.name = "AJobWithoutContentIsNotAttached",
     .job = SupportJob::kEmpty,
     .save_answer = std::nullopt,
     .attached = false},
};

TEST_F(MenuCommandsTest, TheSupportRequestAttachesTheJobWhenItCan) {
  for (const SupportCase& row : kSupportCases) {
    SCOPED_TRACE(row.name);
    const fs::path saved_as = jobs_ / "support.zqj";
    // The rows share one temporary folder, and the counts below would include the dialogs of
    // earlier rows.
    fs::remove(temp_.path() / "dialogs.jsonl");
    // The message answer is queued for every row, though only the cancelled save uses it.
    std::vector<est::ScriptStep> steps = {dialogAnswer("support-mail", est::kIdOk), messageAnswer(est::kIdOk)};
    if (row.save_answer) steps.push_back(dialogAnswer("save-job", *row.save_answer, {{"file", saved_as.wstring()}}));
    KqtDuctFrame& frame = loaded(std::move(steps));
    if (row.job == SupportJob::kSaved) openJob(frame);
    if (row.job != SupportJob::kSaved) {
      frame.job.createNew({});
      RefreshAfterJobChange(frame, false);
    }
    // The item is what makes this job worth saving; the kEmpty row goes without and is not asked.
    if (row.job == SupportJob::kNeverSaved) frame.takeoff->userAddsItem(est::ItemStruct{0, L"D1", L"Duct", 1});

    ASSERT_TRUE(chooseFromMenu(frame, 828));

    EXPECT_EQ(recorded("save-job").size(), row.save_answer ? 1u : 0u);
    EXPECT_EQ(messages(), row.said_not_attached ? std::vector<std::string>{"T4825"} : std::vector<std::string>{});
    const std::vector<Json::Value> sent = recorded("support-mail");
    ASSERT_EQ(sent.size(), 1u);
    const std::string attached = sent[0]["request"]["job"].asString();
    // The job's file is read after the command, so for a job saved on the way it is already the
    // new path.
    EXPECT_EQ(attached, row.attached ? frame.job.file().string() : "");
    // An empty optional equals no number, so only the row with the accepted save gets here. It
    // ties the attachment to the path chosen, where the check above only ties it to the job.
    if (row.save_answer == est::kIdOk) {
      EXPECT_EQ(attached, saved_as.string());
    }
    // Only the start of the request line is fixed; what follows the colon is left open.
    EXPECT_EQ(sent[0]["request"]["request"].asString().rfind(" T717 36 (1.0.0)(U) : ", 0), 0u)
        << sent[0]["request"]["request"];

    frame_.reset();
    est::closeApp();
  }
}

// --- the database editor and manager ---------------------------------------------------

TEST_F(MenuCommandsTest, AChangedUtilityBarIsShownAndKeptForTheUser) {
  // The answer names three entries, of which "bad" is no number and is dropped. The other two, 17
  // and 25, end up as the toolbar's buttons 827 and 839 and are written to the user's settings.
  KqtDuctFrame& frame = loaded(
      {dialogAnswer("database-editor", est::kIdOk, {{"toolbar_changed", L"1"}, {"toolbar_shown", L"17,bad,25"}})});
  openJob(frame);
  frame.takeoff->setCurrentService(3);

  ASSERT_TRUE(chooseFromMenu(frame, 830));

  const std::vector<Json::Value> opened = recorded("database-editor");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["request"]["service"], "3");
  // The dialog is given the entries shown before the change, in their order on the bar.
  EXPECT_EQ(opened[0]["request"]["toolbar_shown"], "17,8,23,10,7,9,16,11");
  std::vector<int> buttons;
  for (const est::ToolButton& button : frame.mainToolBar->buttons()) buttons.push_back(button.command);
  EXPECT_EQ(buttons, (std::vector<int>{827, 839}));
  const std::string kept = testkit::ReadFile(est::appVar()->settingsFolder() / "kqttools.map");
  // Entries taken off the bar are written too: 8 was among those shown before and is not in the
  // answer, so it is kept as 0 rather than left out.
  EXPECT_NE(kept.find("17=1\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("25=1\n"), std::string::npos) << kept;
  EXPECT_NE(kept.find("8=0\n"), std::string::npos) << kept;
  // One accepted dialog updates the job window's services once.
  EXPECT_EQ(frame.takeoff->serviceUpdates(), 1);
}

struct ManagerCase {
  const char* name;
  // A mask of rights to clear; 0 leaves the user's rights alone.
  std::uint32_t rights_taken = 0;
  bool shared = false;
  bool empty_job = false;  // else a job with items
  bool runs;
  // Compared only in rows where the manager runs.
  const char* exclusive = "0";
};

// Each right is taken away alone, which shows that having just one of them is not enough.
const ManagerCase kManagerCases[] = {
    {.name = "WithoutTheManageRightNothingHappens", .rights_taken = est::kRightManageDatabase, .runs = false},
    {.name = "WithoutTheSetUpRightNothingHappens", .rights_taken = est::kRightEditSetup, .runs = false},
    {.name = "AJobWithItemsStaysOpen", .runs = true},
    {.name = "AnEmptyJobIsClosedFirstAndANewOneStartedAfter", .empty_job = true, .runs = true},
    {.name = "ASharedDatabaseIsWarnedOfAndWorkedOnAloneWithoutAJob",
     .shared = true,
     .empty_job = true,
     .runs = true,
     .exclusive = "1"},
};

TEST_F(MenuCommandsTest, TheDatabaseManagerNeedsBothRightsAndMindsTheJob) {
  for (const ManagerCase& row : kManagerCases) {
    SCOPED_TRACE(row.name);
    fs::remove(temp_.path() / "dialogs.jsonl");
    KqtDuctFrame& frame = loaded({dialogAnswer("database-manager", est::kIdOk), messageAnswer(est::kIdOk)});
    openJob(frame);
    // Remembered before the command, since a job started anew is recognised by its different file.
    const fs::path job_file = frame.job.file();
    // Removes the only item, leaving a job that is open but empty.
    if (row.empty_job) frame.job.deleteItem(frame.job.items().front().get());
    est::signedInUser().access &= ~row.rights_taken;
    if (row.shared) {
      ASSERT_TRUE(est::database().setOption(L"SHARED", L"1"));
    }

    // The command is sent directly: chooseFromMenu() would fail on a disabled item, and the rows
    // without a right must show that even then nothing happens.
    frame.setupMenu(0);
    frame.choose(831);

    const std::vector<Json::Value> opened = recorded("database-manager");
    ASSERT_EQ(opened.size(), row.runs ? 1u : 0u);
    EXPECT_EQ(messages(), row.shared ? std::vector<std::string>{"T4681"} : std::vector<std::string>{});
    EXPECT_TRUE(frame.job.isOpen());
    // Both sides are true or false together: the file changes exactly when the job was empty and
    // the manager ran. For the job with items it is false on both sides.
    EXPECT_EQ(frame.job.file() != job_file, row.empty_job && row.runs) << "a new job replaced the empty one";
    if (!row.runs) {
      EXPECT_EQ(frame.job.file(), job_file);
      EXPECT_EQ(frame.job.items().size(), 1u);
    } else {
      EXPECT_EQ(opened[0]["request"]["exclusive"], row.exclusive);
    }

    frame_.reset();
    est::closeApp();
  }
}

// --- profiles, processes, survey and password -----------------------------------------

TEST_F(MenuCommandsTest, ProfileSetUpSwitchesToTheProfileItNames) {
  // Answers of the same kind are used in the order given: the first choice switches to -1, the
  // second gets a text that is no number.
  KqtDuctFrame& frame = loaded({dialogAnswer("profile-setup", est::kIdOk, {{"switch_to", L"-1"}}),
                                dialogAnswer("profile-setup", est::kIdOk, {{"switch_to", L"not a number"}})});
  // Without the set-up right the dialog still opens, but read-only; with it the command table
  // expects "0".
  est::signedInUser().access &= ~est::kRightEditSetup;

  ASSERT_TRUE(chooseFromMenu(frame, 835));
  EXPECT_EQ(est::profiles().activeProfile(), est::ProfileManager::kDefaultProfile);
  EXPECT_EQ(recorded("profile-setup")[0]["request"]["read_only"], "1");

  // Another profile is made active between the two choices, and the unreadable answer must leave
  // it active.
  ASSERT_TRUE(est::profiles().setCurrentProfile(est::database(), est::signedInUser().name, 0));
  ASSERT_TRUE(chooseFromMenu(frame, 835));
  EXPECT_EQ(est::profiles().activeProfile(), 0);
}

TEST_F(MenuCommandsTest, ProcessSetUpFillsTheProcessToolbarAgain) {
  KqtDuctFrame& frame = loaded({dialogAnswer("process-setup", est::kIdOk)});
  // The rows go straight into the database, past the frame, so the toolbar is still empty until
  // the dialog is accepted.
  ASSERT_EQ(sqlite3_exec(est::database().connection(),
                         "INSERT INTO batch_tasks(name, process) VALUES('Weekly', 'w'), ('Daily', 'd')", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_TRUE(frame.processToolBar->buttons().empty());

  ASSERT_TRUE(chooseFromMenu(frame, 860));

  std::vector<std::wstring> names;
  for (const est::ToolButton& button : frame.processToolBar->buttons()) names.push_back(button.text);
  // Buttons come by name and not in the order inserted, where 'Weekly' was first.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Daily", L"Weekly"}));
}

TEST_F(MenuCommandsTest, TheSurveyFileChosenIsComparedAndRemembered) {
  const fs::path survey = jobs_ / "survey.zqj";
  // Its content does not matter here; the comparison dialog opens because the file exists.
  std::ofstream(survey) << "{}";
  KqtDuctFrame& frame =
      loaded({dialogAnswer("survey-file", est::kIdOk, {{"file", (jobs_ / "gone.zqj").wstring()}}),
              dialogAnswer("survey-file", est::kIdOk, {{"file", survey.wstring()}}),
              dialogAnswer("survey-comparison", est::kIdOk, {{"survey_job", L"/jobs/compared.zqj"}})});
  openJob(frame);

  // A file that is not there is remembered, but there is nothing to compare.
  ASSERT_TRUE(chooseFromMenu(frame, 814));
  EXPECT_EQ(frame.settings.last_survey_file, (jobs_ / "gone.zqj").wstring());
  EXPECT_TRUE(recorded("survey-comparison").empty());
  // With no survey file remembered yet, the chooser starts from the open job's own file. After the
  // first answer it starts from the remembered one, even though that file does not exist.
  EXPECT_EQ(recorded("survey-file")[0]["request"]["file"], (jobs_ / "plant.zqj").string());

  ASSERT_TRUE(chooseFromMenu(frame, 814));
  const std::vector<Json::Value> compared = recorded("survey-comparison");
  ASSERT_EQ(compared.size(), 1u);
  EXPECT_EQ(compared[0]["request"]["survey_file"], survey.string());
  EXPECT_EQ(recorded("survey-file")[1]["request"]["file"], (jobs_ / "gone.zqj").string());
  // The survey job is taken from the comparison dialog's answer and remembered apart from the
  // file.
  EXPECT_EQ(frame.settings.last_survey_job, L"/jobs/compared.zqj");
}

TEST_F(MenuCommandsTest, TheScriptEditorOpensTheChosenScript) {
  const fs::path script = config_ / "PROFILES" / "takeoff.cod";
  fs::create_directories(script.parent_path());
  std::ofstream(script) << "run";
  KqtDuctFrame& frame = loaded({dialogAnswer("script-file", est::kIdOk, {{"file", script.wstring()}})});

  ASSERT_TRUE(chooseFromMenu(frame, 834));

  // Joining an empty part to a path adds a trailing separator, so the folder is expected to end
  // with one.
  EXPECT_EQ(recorded("script-file")[0]["request"]["folder"], (config_ / "PROFILES" / "").string());
  const std::vector<Json::Value> edited = recorded("script-editor");
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0]["request"]["file"], script.string());
}

TEST_F(MenuCommandsTest, ChangePasswordStoresTheNewPasswordWithoutRecordingAny) {
  // The user must exist before the login is answered; with no users the command shows only a
  // message, as the command table has it.
  addUser(L"ann", L"correct horse");
  KqtDuctFrame& frame = loaded({dialogAnswer("login", est::kIdOk, {{"user", L"ann"}, {"password", L"correct horse"}}),
                                dialogAnswer("change-password", est::kIdOk,
                                             {{"old_password", L"correct horse"},
                                              {"new_password", L"battery staple"},
                                              {"confirm_password", L"battery staple"}}),
                                messageAnswer(est::kIdOk)});

  ASSERT_TRUE(chooseFromMenu(frame, 833));

  EXPECT_EQ(messages(), std::vector<std::string>{"T1873"});
  // Checked against the database rather than the dialogs: the new password is accepted and the old
  // one is refused.
  est::UserInfoDatabase users(est::database());
  est::ZqwUser checked;
  EXPECT_TRUE(users.verify(L"ann", L"battery staple", checked));
  EXPECT_FALSE(users.verify(L"ann", L"correct horse", checked));
  // The scripted answers hold the new password in plain text, so this catches it being copied into
  // a file the fixture reads.
  EXPECT_EQ(everyFileText().find("battery staple"), std::string::npos);
}

TEST_F(MenuCommandsTest, InstalledContentRefreshesTheJobWindowsServiceFolders) {
  KqtDuctFrame& frame = loaded({dialogAnswer("content-download", est::kIdOk)}, true);
  openJob(frame);

  ASSERT_TRUE(chooseFromMenu(frame, 861));

  // Accepting the download refreshes the folders once; a second refresh would fail too.
  EXPECT_EQ(frame.takeoff->serviceFolderRefreshes(), 1);
  EXPECT_EQ(dialogRecord().find("password"), std::string::npos) << "no password field was handed over";
}

}  // namespace
}  // namespace costra::testing
