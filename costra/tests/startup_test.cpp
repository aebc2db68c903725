// Start-up, the first screen, shutdown and the window placement.
#include <fstream>
#include <limits>
#include <new>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/startup.h"
#include "estimating/application.h"
#include "estimating/registry_key.h"
#include "estimating/zqw_database.h"
#include "shell_fixture.h"
#include "testkit/program_run.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace costra::testing {
namespace {
namespace fs = std::filesystem;

// What the first screen decided.
struct FirstScreen {
  bool configuration_loaded;
  bool job_open;
  // Compared only for rows that stay open, since a closed frame has no first screen to judge.
  bool welcome_shown;
  bool closed;
  // Compared only for rows that close.
  int exit_code;
};

// kMissingJob names a path in the job folder where no file is created.
enum class FileArg { kNone, kJob, kMissingJob };
// kMissing names a settings file that does not exist, so loading it must be refused.
enum class ConfigArg { kNone, kGiven, kMissing };

struct FirstScreenCase {
  const char* name;
  bool hide_welcome;
  FileArg file;
  bool batch_mode;
  // When false, the batch path is empty; together with batch_mode that means watching folders
  // instead of processing one description.
  bool batch_path_is_file;
  ConfigArg configuration;
  // Zero leaves the database option unset; 2 makes a start with a hidden welcome page go through
  // the job browser.
  int default_job_opening;
  FirstScreen expected;
};

// GoogleTest finds this overload by argument type and prints the row's name in a failure instead
// of its raw bytes.
void PrintTo(const FirstScreenCase& c, std::ostream* out) { *out << c.name; }

// After the name, a row gives hide_welcome, file, batch_mode, batch_path_is_file, configuration
// and default_job_opening, then the outcome. Comparing neighbours shows what each input decides:
// with the page hidden and a configuration given, 0 starts a blank job and 2 opens the one picked
// in the browser. A job named without a configuration still loads one, because its JOBS folder
// lies inside the configuration folder.
const FirstScreenCase kFirstScreenCases[] = {
    {"WelcomePageWhenNothingIsNamed", false, FileArg::kNone, false, false, ConfigArg::kNone, 0,
     {false, false, true, false, 0}},
    {"JobNamedOnTheCommandLineOpensBesideTheWelcomePage", false, FileArg::kJob, false, false, ConfigArg::kGiven, 0,
     {true, true, false, false, 0}},
    {"JobNamedFindsItsConfigurationFromItsFolder", true, FileArg::kJob, false, false, ConfigArg::kNone, 0,
     {true, true, false, false, 0}},
    {"MissingJobClosesAsAFailure", true, FileArg::kMissingJob, false, false, ConfigArg::kGiven, 0,
     {false, false, false, true, 1}},
    {"HiddenWelcomeStartsANewBlankJob", true, FileArg::kNone, false, false, ConfigArg::kGiven, 0,
     {true, true, false, false, 0}},
    {"HiddenWelcomeWithBrowserDefaultOpensTheChosenJob", true, FileArg::kNone, false, false, ConfigArg::kGiven, 2,
     {true, true, false, false, 0}},
    {"RefusedSettingsFileClosesAsAFailure", true, FileArg::kNone, false, false, ConfigArg::kMissing, 0,
     {false, false, false, true, 1}},
    {"BatchModeWithoutAFileWatchesTheBatchFolders", false, FileArg::kNone, true, false, ConfigArg::kGiven, 0,
     {true, false, false, false, 0}},
    // A description without jobs processes nothing: the run is a failure.
    {"BatchFileThatProcessesNothingClosesAsAFailure", false, FileArg::kNone, true, true, ConfigArg::kGiven, 0,
     {false, false, false, true, 1}},
};

class FirstScreenTest : public ShellFixture, public ::testing::WithParamInterface<FirstScreenCase> {};

TEST_P(FirstScreenTest, DecidesWhatTheUserSeesFirst) {
  const FirstScreenCase& c = GetParam();
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  // The option is saved to disk and the database object goes out of scope before the application
  // starts, so the start reads it as it would a real setting.
  if (c.default_job_opening != 0) {
    est::ZqwDatabase database;
    std::string error;
    ASSERT_TRUE(database.initialise(config_, error)) << error;
    database.setOption(L"DEFAULT JOB OPENING", std::to_wstring(c.default_job_opening));
    ASSERT_TRUE(database.save(16));
  }
  const fs::path batch_file = temp_.WriteFile("package.xml", "<Combine/>");
  // One script serves the whole table, so it carries a browser answer even for rows that do not
  // expect the browser.
  startApp({dialogAnswer("job-browser", est::kIdOk, {{"file", job.wstring()}}), messageAnswer(est::kIdOk),
            messageAnswer(est::kIdOk)});
  // Needs the private registry from SetUp and must precede FirstJobOrWelcome, which makes the
  // decision this value affects.
  setRegistryNumber(L"HideWelcomeScreen", c.hide_welcome ? 1 : 0);
  KqtDuctFrame& frame = buildFrame(c.batch_mode);

  std::wstring file;
  if (c.file == FileArg::kJob) file = job.wstring();
  if (c.file == FileArg::kMissingJob) file = (jobs_ / "gone.zqj").wstring();
  std::wstring configuration;
  if (c.configuration == ConfigArg::kGiven) configuration = settings_.wstring();
  if (c.configuration == ConfigArg::kMissing) configuration = (config_ / "NONE.INI").wstring();
  const std::wstring batch_path = c.batch_path_is_file ? batch_file.wstring() : std::wstring();

  FirstJobOrWelcome(frame, file, c.batch_mode, batch_path, configuration);

  // A page that was never created and one that is hidden both count as not shown.
  const bool welcome_shown = frame.welcomeForm != nullptr && !frame.welcomeForm->hidden();
  EXPECT_TRUE(frame.startupFinished);
  EXPECT_EQ(frame.configurationLoaded, c.expected.configuration_loaded);
  EXPECT_EQ(frame.job.isOpen(), c.expected.job_open);
  EXPECT_EQ(frame.closed(), c.expected.closed);
  if (!c.expected.closed) {
    EXPECT_EQ(welcome_shown, c.expected.welcome_shown);
  }
  if (c.expected.closed) {
    EXPECT_TRUE(frame.forcedClose);
    EXPECT_EQ(frame.exitCode(), c.expected.exit_code);
    // A start that could not complete keeps no placement.
    EXPECT_FALSE(registryText(L"AppStartPos").has_value());
  }
  // SetUp makes no PROCESS folder, so finding PENDING proves that the start created it.
  if (c.batch_mode && !c.batch_path_is_file) {
    EXPECT_NE(frame.batchMonitor, nullptr);
    EXPECT_TRUE(fs::is_directory(config_ / "PROCESS" / "PENDING"));
  }
  // An open job must also be the view in front, not merely exist behind another window.
  if (c.expected.job_open) {
    EXPECT_NE(frame.takeoff, nullptr);
    EXPECT_EQ(frame.client()->active(), frame.takeoff);
  }
  if (c.expected.welcome_shown) {
    // Nothing can be chosen before a configuration is loaded.
    EXPECT_FALSE(frame.menu().find(805)->enabled);
  }
  // Opening a file must not mark it as changed, and it must lead the recent list even when the
  // list already held it.
  if (c.file == FileArg::kJob) {
    EXPECT_TRUE(frame.jobSaved);
    ASSERT_FALSE(frame.recentFiles().empty());
    EXPECT_EQ(fs::path(frame.recentFiles().front()), job);
  }
  if (c.batch_path_is_file) {
    // Nothing was logged, so no log is left behind.
    EXPECT_FALSE(fs::exists(temp_.path() / "package.log"));
    EXPECT_EQ(frame.placement().show_state, est::kSwShowMinimized);
  }
}

// The name becomes the last part of the test's name, as in
// Decisions/FirstScreenTest.DecidesWhatTheUserSeesFirst/MissingJobClosesAsAFailure. GoogleTest
// therefore needs names that are unique within the table and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Decisions, FirstScreenTest, ::testing::ValuesIn(kFirstScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A choice on the welcome page, posted as the page posts it and run by the loop.
struct WelcomeCase {
  const char* name;
  // The action number carried by the page's record: 3 starts a blank job, 4 opens the named file,
  // 7 runs the database editor, and 42 stands for a number that has no action.
  int action;
  bool job_file;           // the text argument names the job file
  bool good_settings;
  bool expect_loaded;
  bool expect_job;
};

void PrintTo(const WelcomeCase& c, std::ostream* out) { *out << c.name; }

// The two expectations agree in each row: a configuration stays loaded only if the action leaves a
// job open. Actions 7 and 42 therefore end unloaded even though their settings file is good.
const WelcomeCase kWelcomeCases[] = {
    {"NewBlankJob", 3, false, true, true, true},
    {"OpenTheNamedFile", 4, true, true, true, true},
    {"OpenAMissingFileUnloads", 4, false, true, false, false},
    {"DatabaseEditorUnloadsAfterwards", 7, false, true, false, false},
    {"UnknownActionLeavesNothingLoaded", 42, false, true, false, false},
    {"RefusedSettingsFileLoadsNothing", 3, false, false, false, false},
};

// The TEST_F tests below share this class but have no parameter, so they must not call GetParam.
class WelcomeTest : public ShellFixture, public ::testing::WithParamInterface<WelcomeCase> {};

TEST_P(WelcomeTest, TheWelcomePageChoiceRunsThroughTheEventPath) {
  const WelcomeCase& c = GetParam();
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  startApp({messageAnswer(est::kIdOk)});
  KqtDuctFrame& frame = buildFrame();
  // With no file, no configuration and no batch mode, the welcome page is what appears, which the
  // test needs before it can choose.
  FirstJobOrWelcome(frame, {}, false, {}, {});
  ASSERT_NE(frame.welcomeForm, nullptr);
  ASSERT_FALSE(frame.welcomeForm->hidden());

  const fs::path settings = c.good_settings ? settings_ : config_ / "NONE.INI";
  // Rows without a job file pass a path that does not exist. Action 4 fails on it, while action 3
  // opens its blank job regardless.
  const fs::path text = c.job_file ? job : jobs_ / "gone.zqj";
  frame.welcomeForm->choose(est::WelcomeRecord{settings.wstring(), c.action, text.wstring()});
  // The choice is carried out here, so the results can be checked only after go returns.
  est::appVar()->go(frame);

  EXPECT_EQ(frame.configurationLoaded, c.expect_loaded);
  EXPECT_EQ(frame.job.isOpen(), c.expect_job);
  // The page is hidden exactly while a configuration is loaded.
  EXPECT_EQ(frame.welcomeForm->hidden(), c.expect_loaded);
}

TEST_F(WelcomeTest, ACancelledSignInFromTheWelcomePageLeavesTheSettingsAlone) {
  // With a user in the database, loading the configuration asks for a sign-in, which the script
  // then cancels.
  addUser(L"ann", L"correct horse");
  // Taken before the start, so any rewrite of the file, even a partial one, shows up in the
  // comparison at the end.
  const std::string before = settingsText();
  startApp({dialogAnswer("login", est::kIdCancel)});
  KqtDuctFrame& frame = buildFrame();
  FirstJobOrWelcome(frame, {}, false, {}, {});

  frame.welcomeForm->choose(est::WelcomeRecord{settings_.wstring(), 3, {}});
  est::appVar()->go(frame);

  EXPECT_FALSE(frame.configurationLoaded);
  EXPECT_FALSE(frame.job.isOpen());
  EXPECT_FALSE(frame.welcomeForm->hidden());
  EXPECT_EQ(settingsText(), before);
}

TEST_F(WelcomeTest, ClosingThePageWithoutAChoiceGivesTheFrameBackToTheUser) {
  startApp({closeAction()});
  KqtDuctFrame& frame = buildFrame();
  FirstJobOrWelcome(frame, {}, false, {}, {});
  ASSERT_FALSE(frame.welcomeForm->hidden());
  // The first menu stands for the whole bar before the page is dismissed; afterwards each menu is
  // checked, so one left disabled is reported by its text.
  ASSERT_FALSE(frame.menu().items().front().enabled) << "the page should start with the frame disabled";

  frame.welcomeForm->dismiss();
  est::appVar()->go(frame);

  EXPECT_TRUE(frame.welcomeForm->hidden());
  EXPECT_FALSE(frame.configurationLoaded);
  for (const est::MenuItem& menu : frame.menu().items()) EXPECT_TRUE(menu.enabled) << "menu " << menu.text;
  EXPECT_TRUE(backendFailures().empty());
}

// The page offers the settings file the program was started with, so its
// actions load that one and never ask for one (an unscripted question would
// be a failure of the headless back end).
TEST_F(WelcomeTest, ThePageOffersTheConfigurationTheProgramWasStartedWith) {
  startApp();
  KqtDuctFrame& frame = buildFrame();
  FirstJobOrWelcome(frame, {}, false, {}, settings_.wstring());
  ASSERT_EQ(frame.welcomeForm->configurationFile(), settings_.wstring());

  // Hands the page's own offer back to it, as a user would who accepts the file already filled in.
  frame.welcomeForm->choose(est::WelcomeRecord{frame.welcomeForm->configurationFile(), 3, {}});
  est::appVar()->go(frame);

  EXPECT_TRUE(frame.configurationLoaded);
  EXPECT_TRUE(frame.job.isOpen());
  // Looks for the dialog's kind in the raw record; an empty record, when no dialog came up, passes
  // as well.
  EXPECT_EQ(dialogRecord().find("settings-file"), std::string::npos) << dialogRecord();
}

INSTANTIATE_TEST_SUITE_P(Actions, WelcomeTest, ::testing::ValuesIn(kWelcomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class RunTest : public ShellFixture {};

TEST_F(RunTest, AJobNamedRelativeToTheStartingFolderIsKeptAbsolute) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  startApp();
  KqtDuctFrame& frame = buildFrame();
  // The current folder belongs to the whole process, so it is put back straight after the call and
  // before the first ASSERT, which could otherwise leave the test early and upset later ones.
  const fs::path started_in = fs::current_path();
  fs::current_path(config_);

  FirstJobOrWelcome(frame, L"JOBS/plant.zqj", false, {}, {});
  fs::current_path(started_in);

  ASSERT_TRUE(frame.job.isOpen());
  // The file was on the list already, by its path relative to the job folder.
  ASSERT_EQ(frame.recentFiles().size(), 2u);
  // kFixtureSettings lists plant.zqj and /elsewhere/outside.zqj. A count of three would mean that
  // the job had been added again under its absolute path instead of being recognised as the first
  // entry.
  EXPECT_EQ(fs::path(frame.recentFiles().front()), job);
  // The search below includes the line breaks on both sides, so only a whole line matches and an
  // entry such as JOBS/plant.zqj cannot pass for plant.zqj.
  SaveSettings(frame);
  // Written relative to the job folder, it reads back as the same file.
  EXPECT_NE(settingsText().find("\nplant.zqj\n"), std::string::npos) << settingsText();
  EXPECT_EQ(settingsText().find("JOBS/plant.zqj"), std::string::npos) << settingsText();
}

// RunApplication builds and closes its own frame, so this test calls neither buildFrame nor
// FirstJobOrWelcome. Input reaches it through the command line and the script; the quotes keep
// each path together if it contains spaces.
TEST_F(RunTest, ARunOpensTheNamedJobSavesItByKeyAndClosesWithItsPlacement) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  // Closing a job with items asks to save it again; saved already, the user says no.
  startApp({keyAction('S', est::kModControl), closeAction(), messageAnswer(est::kIdNo)}, false,
           L"/config=\"" + settings_.wstring() + L"\" \"" + job.wstring() + L"\"");

  const int exit_code = RunApplication();

  EXPECT_EQ(exit_code, 0);
  // The run closes the application object itself, so what follows is read from files and the
  // registry.
  EXPECT_EQ(est::appVar(), nullptr);
  // Ctrl+S reached the save command: the job was written, its old version kept.
  EXPECT_TRUE(fs::exists(fs::path(job.string() + ".bak")));
  EXPECT_FALSE(fs::exists(fs::path(job.string() + ".lock")));
  EXPECT_EQ(registryText(L"LastRun"), program_.wstring());
  EXPECT_EQ(registryText(L"AppStartSize"), L"MAXIMIZE");
  // A missing value is turned into an empty one, so the check fails for both.
  EXPECT_FALSE(registryText(L"AppStartPos").value_or(L"").empty());
  // [CUSTOM] is a section from the fixture's own settings file; it must survive the rewriting of
  // the file on close.
  EXPECT_NE(testkit::ReadFile(settings_).find("[CUSTOM]"), std::string::npos);
}

TEST_F(RunTest, ARunWhoseDisplayCannotStartIsNotASuccess) {
  // The scripted result 0 refuses OpenGL. startApp must still succeed, because the failure belongs
  // to the run and has to come out as its exit code.
  est::ScriptStep no_open_gl;
  no_open_gl.type = "opengl";
  no_open_gl.result = 0;
  startApp({no_open_gl});

  EXPECT_EQ(RunApplication(), 1);
}

// Placement: what closing in each window state leaves in the registry.
struct PlacementCase {
  const char* name;
  int show;
  bool forced;
  // nullopt means that nothing was written and an empty string means that the value was written
  // empty, which keeps a forced close apart from a minimised one.
  std::optional<std::wstring> position;
  std::optional<std::wstring> size;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

// The frame is placed at 40,30 with size 800 by 600 in each row. A maximised close still stores
// 40,30, the corner of the normal rectangle, but replaces the size with the word MAXIMIZE.
const PlacementCase kPlacementCases[] = {
    {"NormalKeepsPositionAndSize", est::kSwShowNormal, false, L"40,30", L"800,600"},
    {"MaximisedKeepsPositionAndTheWord", est::kSwShowMaximized, false, L"40,30", L"MAXIMIZE"},
    {"MinimisedKeepsNothing", est::kSwShowMinimized, false, L"", L""},
    {"ForcedCloseWritesNothing", est::kSwShowMaximized, true, std::nullopt, std::nullopt},
};

class PlacementTest : public ShellFixture, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, ClosingTheFrameStoresItsPlacement) {
  const PlacementCase& c = GetParam();
  startApp();
  KqtDuctFrame& frame = buildFrame();
  ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
  // Set before show, so that a maximised or minimised frame has a known normal rectangle behind
  // it.
  frame.move(est::Rect{40, 30, 800, 600}, true);
  frame.show(c.show);
  frame.forcedClose = c.forced;

  // The whole close: the close request saves, then teardown hides the frame
  // and unloads, which must not wipe what was saved.
  ASSERT_TRUE(frame.close());

  EXPECT_EQ(registryText(L"AppStartPos"), c.position);
  EXPECT_EQ(registryText(L"AppStartSize"), c.size);
}

INSTANTIATE_TEST_SUITE_P(States, PlacementTest, ::testing::ValuesIn(kPlacementCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RestoreCase {
  const char* name;
  std::wstring position;
  std::wstring size;
  int show_state;
  // A width of 0 means that the row does not check the rectangle.
  est::Rect normal;
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

// The default size is 542 by 400. A stored position is used even when the size is MAXIMIZE or 0,0,
// giving 40,30 with the default size. Text that does not parse, such as "x,y" or "800;600" with
// its semicolon, changes neither, so the frame keeps 0,0 and the default size.
const RestoreCase kRestoreCases[] = {
    {"StoredSizeStartsRestored", L"40,30", L"800,600", est::kSwShowNormal, {40, 30, 800, 600}},
    {"MaximisedStartsMaximisedAtThePosition", L"40,30", L"MAXIMIZE", est::kSwShowMaximized, {40, 30, 542, 400}},
    {"ZeroSizeStartsMaximised", L"40,30", L"0,0", est::kSwShowMaximized, {40, 30, 542, 400}},
    {"EmptyValuesStartMaximised", L"", L"", est::kSwShowMaximized, {0, 0, 0, 0}},
    {"GarbageKeepsTheDefaults", L"x,y", L"800;600", est::kSwShowMaximized, {0, 0, 542, 400}},
};

class RestoreTest : public ShellFixture, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreTest, TheFrameStartsWhereItWasLeft) {
  const RestoreCase& c = GetParam();
  startApp();
  // Both values must be stored before buildFrame, since the placement is settled while the frame
  // is being built.
  setRegistryText(L"AppStartPos", c.position);
  setRegistryText(L"AppStartSize", c.size);

  KqtDuctFrame& frame = buildFrame();

  EXPECT_EQ(frame.placement().show_state, c.show_state);
  // Skips EmptyValuesStartMaximised, whose row asks only for the maximised state.
  if (c.normal.width != 0) {
    EXPECT_EQ(frame.placement().normal, c.normal);
  }
  EXPECT_TRUE(frame.visible());
}

INSTANTIATE_TEST_SUITE_P(Values, RestoreTest, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestoreTest, BatchModeStartsWithoutActivation) {
  startApp();
  setRegistryText(L"AppStartPos", L"10,10");
  setRegistryText(L"AppStartSize", L"MAXIMIZE");
  // The stored values ask for a maximised start, as in the table's second row; batch mode alone
  // makes the frame start normal.
  KqtDuctFrame& frame = buildFrame(true);
  EXPECT_EQ(frame.placement().show_state, est::kSwShowNormal);
}

// The program itself, when its window system cannot start.
TEST(CostraProgram, AWindowSystemThatCannotStartIsAFailure) {
  // Uses no fixture, because the real program runs as a separate process and takes its setup from
  // the environment set here.
  testkit::TempDir temp;
  testkit::ScopedEnv registry("NORVANE_REGISTRY", (temp.path() / "registry.sqlite").string());
  // nullopt removes the variable, so the wx back end finds no display to connect to.
  testkit::ScopedEnv display("DISPLAY", std::nullopt);
  // Two different causes must end alike: a known back end that cannot start and a name that
  // matches none.
  for (const char* ui : {"wx", "no-such-back-end"}) {
    SCOPED_TRACE(ui);
    testkit::ScopedEnv choice("NORVANE_UI", std::string(ui));
    const testkit::ProgramRun run = testkit::RunProgram(COSTRA_PROGRAM, {"Costra"});
    // Checked first because an exit status means something only if the process ended by itself and
    // not by a signal.
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.err.find("Costra: "), std::string::npos) << run.err;
  }
}

TEST(OutOfMemory, TheHandlerLetsTheAllocationFailInsteadOfRetrying) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers report an impossible allocation before any handler runs";
#else
  // operator new calls the handler and tries again whenever it returns, so a handler that merely
  // showed its message would loop forever on a request that can never succeed.
  std::set_new_handler(&DisplayOutOfMemoryMessage);
  // Read at run time, so the compiler cannot see the size is impossible.
  volatile std::size_t impossible = std::numeric_limits<std::size_t>::max() / 2;
  // Storing the pointer in a volatile static keeps the compiler from removing the allocation as
  // unused.
  static char* volatile allocated = nullptr;
  EXPECT_THROW({ allocated = new char[impossible]; }, std::bad_alloc);
  // After the expected exception the pointer is still null, and deleting null does nothing; it
  // frees memory only if the allocation succeeded after all.
  delete[] allocated;
  // The handler stays, for the next allocation that fails.
  EXPECT_EQ(std::get_new_handler(), &DisplayOutOfMemoryMessage);
  // The handler is global to the process, so it is removed to keep later tests on the default
  // behaviour.
  std::set_new_handler(nullptr);
#endif
}

}  // namespace
}  // namespace costra::testing
