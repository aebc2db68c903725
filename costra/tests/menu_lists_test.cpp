// The lists the main frame keeps in its menu: web links, recent files,
// profiles, export processes and add-ins, and what their entries do.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/menu_commands.h"
#include "estimating/addins.h"
#include "estimating/application.h"
#include "estimating/profiles.h"
#include "estimating/zqw_database.h"
#include "shell_fixture.h"

namespace costra::testing {
namespace {
namespace fs = std::filesystem;

// Each test names a drop-down by the command of its first entry. The entries take consecutive
// commands from there, so a list position and a command differ only by that base.
class MenuListsTest : public ShellFixture {
 protected:
  // Add-ins are registered through Plugdock itself, not through the frame, and their callbacks
  // here capture a test's local vector by reference. Unloading them first keeps a callback from
  // outliving the vector it writes to and reaching the next test.
  void TearDown() override {
    est::Plugdock::unloadAllAddins();
    ShellFixture::TearDown();
  }
  // The scripted answers go in before the frame is built, since they answer dialogs in the order
  // these appear. The check is EXPECT because a function that returns a reference cannot use
  // ASSERT.
  KqtDuctFrame& loaded(std::vector<est::ScriptStep> steps = {}) {
    startApp(std::move(steps));
    KqtDuctFrame& frame = buildFrame();
    EXPECT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
    return frame;
  }
  // Rows added to the configuration's database before it is loaded.
  void addRows(const char* sql) {
    // Call this before loaded(), which reads the database. ASSERT leaves only this helper, so
    // after a failure the calling test still runs on, with the failure recorded.
    est::ZqwDatabase database;
    std::string error;
    ASSERT_TRUE(database.initialise(config_, error)) << error;
    ASSERT_EQ(sqlite3_exec(database.connection(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  }
  // Looks the drop-down up afresh on each call, so a list rebuilt in between is seen. When nothing
  // is found, the static empty item gives the returned reference something that outlives the call.
  const est::MenuItem& list(KqtDuctFrame& frame, int first_command) {
    const est::MenuItem* found = frame.menu().locateDropDown(first_command);
    EXPECT_NE(found, nullptr);
    static const est::MenuItem kNone;
    return found != nullptr ? *found : kNone;
  }
  std::vector<std::wstring> texts(KqtDuctFrame& frame, int first_command) {
    std::vector<std::wstring> result;
    for (const est::MenuItem& entry : list(frame, first_command).items) result.push_back(entry.text);
    return result;
  }
  std::vector<bool> enabled(KqtDuctFrame& frame, int first_command) {
    std::vector<bool> result;
    for (const est::MenuItem& entry : list(frame, first_command).items) result.push_back(entry.enabled);
    return result;
  }
  // Returns command ids, not positions, so a single expected value proves both which entry is
  // checked and that no other one is.
  std::vector<int> checked(KqtDuctFrame& frame, int first_command) {
    std::vector<int> result;
    for (const est::MenuItem& entry : list(frame, first_command).items)
      if (entry.checked) result.push_back(entry.id);
    return result;
  }
  // Clears the record of opened addresses, so that the next check sees one choice alone. Removing
  // a file that does not exist is no error, which matters for entries that open nothing.
  void forgetOpened() { fs::remove(temp_.path() / "opened.json"); }
};

// --- web links ------------------------------------------------------------------

TEST_F(MenuListsTest, WebLinkEntryNOpensWebLinkNAndOnlyNineAreListed) {
  KqtDuctFrame& frame = loaded();
  frame.webLinks = {L"Supplier=https://supplier.example.test/",
                    L"Notes without an address",
                    L"Empty = ",
                    L" Manual = https://manual.example.test/a?b=c ",
                    L"=https://nameless.example.test/",
                    L"Mail=mailto:support@example.test",
                    L"Seventh=https://7.example.test/",
                    L"Eighth=https://8.example.test/",
                    L"Ninth=https://9.example.test/",
                    L"Tenth=https://10.example.test/"};

  // The builder returns how many links it listed, and the frame has to be given that count. Ten
  // links go in and nine are counted, the two disabled ones included.
  frame.webLinkCount = BuildWebLinkMenu(frame);

  EXPECT_EQ(frame.webLinkCount, 9);
  EXPECT_EQ(texts(frame, kWebLinkFirstCommand),
            (std::vector<std::wstring>{L"Supplier", L"Notes without an address", L"Empty", L"Manual",
                                       L"https://nameless.example.test/", L"Mail", L"Seventh", L"Eighth", L"Ninth"}));
  EXPECT_EQ(enabled(frame, kWebLinkFirstCommand),
            (std::vector<bool>{true, false, false, true, true, true, true, true, true}));
  // Indexed by link, not by usable link: the disabled entries 1 and 2 keep their commands, so
  // entry 3 still opens the manual. The tenth row is one command past the list, and it must open
  // nothing although the frame holds a tenth link.
  const std::vector<std::vector<std::string>> opens = {{"https://supplier.example.test/"},
                                                       {},
                                                       {},
                                                       {"https://manual.example.test/a?b=c"},
                                                       {"https://nameless.example.test/"},
                                                       {"mailto:support@example.test"},
                                                       {"https://7.example.test/"},
                                                       {"https://8.example.test/"},
                                                       {"https://9.example.test/"},
                                                       {}};
  for (std::size_t n = 0; n < opens.size(); ++n) {
    SCOPED_TRACE("web link " + std::to_string(n));
    forgetOpened();
    frame.choose(kWebLinkFirstCommand + static_cast<int>(n));
    EXPECT_EQ(openedByDesktop(), opens[n]);
  }
  EXPECT_TRUE(backendFailures().empty());
}

TEST_F(MenuListsTest, AWebLinkThatIsNoWebOrMailAddressIsRefusedWithAMessage) {
  // One message answer for each refused link, used in the order of the choices below.
  KqtDuctFrame& frame = loaded({messageAnswer(est::kIdOk), messageAnswer(est::kIdOk)});
  frame.webLinks = {L"Local=file:///etc/passwd", L"Option=--help"};
  frame.webLinkCount = BuildWebLinkMenu(frame);

  // Both links were accepted into the menu; the refusal comes when the entry is chosen, because
  // neither address has a web or mail scheme.
  frame.choose(kWebLinkFirstCommand);
  frame.choose(kWebLinkFirstCommand + 1);

  EXPECT_TRUE(openedByDesktop().empty()) << "the opener ran";
  std::vector<std::string> messages;
  // All dialogs are read and filtered by kind. The message holds the text number, a line break and
  // the refused address unchanged.
  for (const Json::Value& line : dialogs())
    if (line["dialog"] == "message") messages.push_back(line["fields"]["text"].asString());
  EXPECT_EQ(messages, (std::vector<std::string>{"T9810\nfile:///etc/passwd", "T9810\n--help"}));
}

// --- recent files -----------------------------------------------------------------

struct RecentCase {
  // Used only to tell which row failed.
  const char* name;
  bool in_job_folder;  // the file lies below the job folder
  const char* file;
  // The expected text without its leading number, which the test adds from the row's position.
  const wchar_t* shown;
};

// Below the job folder only the relative path is shown. Some extensions are replaced by a
// description, whatever their case: "sub/estimate.TKJ" as the second file reads "2 sub/estimate
// (T2961)". A file elsewhere keeps its full path but has its extension treated in the same way.
const RecentCase kRecentCases[] = {
    {.name = "JobFileKeepsItsExtension", .in_job_folder = true, .file = "plant.zqj", .shown = L"plant.zqj"},
    {.name = "EstimatingJobSaysWhatItIs",
     .in_job_folder = true,
     .file = "sub/estimate.TKJ",
     .shown = L"sub/estimate (T2961)"},
    {.name = "TemplateSaysWhatItIs", .in_job_folder = true, .file = "standard.zqt", .shown = L"standard (T4389)"},
    {.name = "RejectedJobLosesItsExtension", .in_job_folder = true, .file = "returned.rej", .shown = L"returned"},
    {.name = "FileElsewhereIsShownWhole",
     .in_job_folder = false,
     .file = "/elsewhere/site/other.tkj",
     .shown = L"/elsewhere/site/other (T2961)"},
};

TEST_F(MenuListsTest, RecentFilesAreNumberedAndDescribedFromTheJobFolder) {
  KqtDuctFrame& frame = loaded();
  // Starts from an empty list, so that the numbering and the count of five come from the table
  // alone.
  frame.recentFiles().clear();
  std::vector<std::wstring> expected;
  for (const RecentCase& row : kRecentCases) {
    const fs::path file = row.in_job_folder ? jobs_ / row.file : fs::path(row.file);
    frame.recentFiles().push_back(file.wstring());
    // The size is read before the new text is added, so the first row gets 1.
    expected.push_back(std::to_wstring(expected.size() + 1) + L" " + row.shown);
  }

  EXPECT_EQ(BuildRecentMenu(frame), 5);

  const std::vector<std::wstring> shown = texts(frame, kRecentFirstCommand);
  // Stops here on a wrong count, because the loop below indexes both vectors and the table
  // together.
  ASSERT_EQ(shown.size(), expected.size());
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], expected[i]) << kRecentCases[i].name;
  EXPECT_EQ(list(frame, kRecentFirstCommand).items.back().id, kRecentFirstCommand + 4);
  EXPECT_EQ(enabled(frame, kRecentFirstCommand), std::vector<bool>(5, true));

  // With no files the count is 0, yet the drop-down still has one entry: a disabled placeholder
  // that cannot be chosen.
  frame.recentFiles().clear();
  EXPECT_EQ(BuildRecentMenu(frame), 0);
  EXPECT_EQ(texts(frame, kRecentFirstCommand), std::vector<std::wstring>{L"T38"});
  EXPECT_EQ(enabled(frame, kRecentFirstCommand), std::vector<bool>{false});
}

// --- profiles ---------------------------------------------------------------------

TEST_F(MenuListsTest, TheProfileListChecksTheActiveProfileOrTheDefaultSettings) {
  addRows("INSERT INTO profiles VALUES('Office', 0), ('Site', 1)");
  KqtDuctFrame& frame = loaded();
  frame.setupCommands();

  // The default settings take the first command, which moves every named profile up by one: Office
  // is at +1 and Site at +2.
  EXPECT_EQ(texts(frame, kProfileFirstCommand), (std::vector<std::wstring>{L"T4810", L"Office", L"Site"}));
  EXPECT_EQ(checked(frame, kProfileFirstCommand), std::vector<int>{kProfileFirstCommand + 1});
  EXPECT_EQ(enabled(frame, kProfileFirstCommand), std::vector<bool>(3, true));

  // Choosing Site makes it the active profile, and the one check mark moves from +1 to +2.
  frame.choose(kProfileFirstCommand + 2);
  frame.setupCommands();
  EXPECT_EQ(est::profiles().activeProfileName(), L"Site");
  EXPECT_EQ(checked(frame, kProfileFirstCommand), std::vector<int>{kProfileFirstCommand + 2});
}

TEST_F(MenuListsTest, TheDefaultEntrySwitchesToTheDefaultSettingsOnlyWhileTheJobIsEmpty) {
  addRows("INSERT INTO profiles VALUES('Office', 0), ('Site', 1)");
  KqtDuctFrame& frame = loaded();
  // A new job without items still allows a switch. The refresh gives the frame its window for the
  // job, whose return after the switch is checked below.
  frame.job.createNew({});
  RefreshAfterJobChange(frame, false);

  frame.choose(kProfileFirstCommand);

  EXPECT_EQ(est::profiles().activeProfile(), est::ProfileManager::kDefaultProfile);
  EXPECT_NE(frame.caption().find(L"T158 \"T4810\""), std::wstring::npos) << frame.caption();
  EXPECT_EQ(checked(frame, kProfileFirstCommand), std::vector<int>{kProfileFirstCommand});
  EXPECT_NE(frame.takeoff, nullptr) << "the job's window is back after the switch";
  // Exactly one page update is expected, so a switch that refreshes the window twice, or not at
  // all, fails here.
  EXPECT_EQ(frame.takeoff->pageUpdates(), 1);

  // With an item in the job, the list is disabled and a choice changes nothing.
  frame.takeoff->userAddsItem(est::ItemStruct{0, L"D100", L"Duct", 1});
  frame.setupCommands();
  EXPECT_EQ(enabled(frame, kProfileFirstCommand), std::vector<bool>(3, false));
  // The command is sent although its entry is disabled. Both the default profile and the job's
  // item must survive it.
  frame.choose(kProfileFirstCommand + 2);
  EXPECT_EQ(est::profiles().activeProfile(), est::ProfileManager::kDefaultProfile);
  EXPECT_EQ(frame.job.items().size(), 1u);
}

// --- export processes and add-ins ------------------------------------------------------

TEST_F(MenuListsTest, ExportProcessesAreListedSortedAndOfferedWhileAJobIsOpen) {
  // Inserted out of order and in mixed case. The expected order ignores case; comparing character
  // codes would put "alpha" last, after "Beta" and "Zeta".
  addRows("INSERT INTO batch_tasks(name, process) VALUES('Zeta', 'z'), ('alpha', 'a'), ('Beta', 'b')");
  KqtDuctFrame& frame = loaded();
  frame.job.createNew({});
  frame.setupCommands();

  EXPECT_EQ(texts(frame, kProcessFirstCommand), (std::vector<std::wstring>{L"alpha", L"Beta", L"Zeta"}));
  EXPECT_EQ(enabled(frame, kProcessFirstCommand), std::vector<bool>(3, true));

  // Closing the job disables the processes but leaves all three in the list.
  frame.job.closeJob();
  frame.setupCommands();
  EXPECT_EQ(enabled(frame, kProcessFirstCommand), std::vector<bool>(3, false));
}

TEST_F(MenuListsTest, AddinEntriesRunTheirAddinAndNoneBeyondTheList) {
  // Loading the configuration loads the installation afresh, so these come after it.
  KqtDuctFrame& frame = loaded();
  std::vector<std::string> ran;
  // Registering an add-in does not list it: until the frame has names, the menu shows only the
  // disabled placeholder.
  est::Plugdock::registerLoadedAddin(L"Pricing", [&ran] { ran.push_back("pricing"); });
  est::Plugdock::registerLoadedAddin(L"Export", [&ran] { ran.push_back("export"); });
  est::Plugdock::registerLoadedAddin(L"Not listed", [&ran] { ran.push_back("not listed"); });
  frame.setupCommands();
  EXPECT_EQ(texts(frame, kAddinDropDown), std::vector<std::wstring>{L"T38"});
  EXPECT_EQ(enabled(frame, kAddinDropDown), std::vector<bool>{false});

  // Names and icons are parallel lists, matched by position. The icon -1 is passed on to the entry
  // as it is.
  frame.addinNames = {L"Pricing", L"Export"};
  frame.addinIcons = {3, -1};
  frame.setupCommands();

  EXPECT_EQ(texts(frame, kAddinDropDown), (std::vector<std::wstring>{L"Pricing", L"Export"}));
  EXPECT_EQ(enabled(frame, kAddinDropDown), (std::vector<bool>{true, true}));
  EXPECT_EQ(list(frame, kAddinDropDown).items[0].icon, 3);
  EXPECT_EQ(list(frame, kAddinDropDown).items[1].icon, -1);
  // The first choice runs the second listed add-in. The next is one past the list, where "Not
  // listed" stands in order of registration, and it must run nothing.
  frame.choose(kAddinDropDown + 1);
  frame.choose(kAddinDropDown + 2);
  EXPECT_EQ(ran, std::vector<std::string>{"export"});
}

}  // namespace
}  // namespace costra::testing
