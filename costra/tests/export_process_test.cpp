// Export processes run on the frame's job as the menus, the job events and
// the job actions start them: the files they leave, the lines they log, the
// timing report; and item scripts with their report.
#include <json/json.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "costra/export_process.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/job_events.h"
#include "estimating/application.h"
#include "estimating/job_events.h"
#include "estimating/zqw_database.h"
#include "shell_fixture.h"
#include "testkit/temp_dir.h"
#include "win/utf8.h"

namespace costra::testing {
namespace {

namespace fs = std::filesystem;

// Templates the tests name: the chosen items' codes, and the whole job.
constexpr char kChosenTemplate[] = "[TEMPLATE]\nOUTPUT=out/{JOB}-chosen.csv\nHEADER=NO\nCOLUMNS=code,quantity\n";
// Both templates write to a relative path, which ends up beside the job file, with {JOB} replaced
// by the job's file stem: plant.zqj gives out/plant-whole.csv. The template text says nothing
// about which items are taken. That depends on whether the task lists it in templates_0 (the
// chosen items) or templates_1 (the whole job).
constexpr char kWholeTemplate[] = "[TEMPLATE]\nOUTPUT=out/{JOB}-whole.csv\nHEADER=NO\nCOLUMNS=code\n";

// Tests call configure() before openJob() or loaded(), so that the task row and the templates are
// already on disk when the configuration is read. The members taken from the shell fixture
// (config_, jobs_, frame_, temp_) are shared by the helpers below.
class ExportProcessTest : public ShellFixture {
 protected:
  // The task row (columns and values of batch_tasks) and the export templates.
  void configure(const std::string& columns, const std::string& values) {
    est::ZqwDatabase database;
    std::string error;
    ASSERT_TRUE(database.initialise(config_, error)) << error;
    // The values go into the statement as they stand, so callers quote their own texts and may use
    // SQL expressions, such as 'Chosen' || char(10) || 'Missing' for a list of two lines.
    const std::string sql = "INSERT INTO batch_tasks(" + columns + ") VALUES(" + values + ")";
    // A failed assertion here leaves only this helper: the calling test goes on, but without
    // templates.
    ASSERT_EQ(sqlite3_exec(database.connection(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    writeConfigFile("EXPORT/Chosen.PCF", kChosenTemplate);
    writeConfigFile("EXPORT/Whole.PCF", kWholeTemplate);
  }

  // The name may contain folders, which are created as needed. A file of the same name is
  // overwritten.
  fs::path writeConfigFile(const std::string& name, const std::string& text) {
    const fs::path file = config_ / name;
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    // Binary mode keeps the line ends as written.
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }

  // The configuration loaded and "plant.zqj" open with three items: D100
  // (from the file), B7 and G1.
  KqtDuctFrame& openJob(std::vector<est::ScriptStep> steps = {}) {
    // The description "Level2" matters beyond display: tasks that use the job's name for the spool
    // file or its subfolder take it from there.
    job_file_ = makeJob("plant.zqj", L"Plant room", L"Level2");
    KqtDuctFrame& frame = loaded(std::move(steps));
    // This has to be an EXPECT, because an ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(JobAction(frame, kActionOpenFile, job_file_.wstring()), 1);
    frame.job.addItem(est::ItemStruct{.code = L"B7", .description = L"Bend", .quantity = 1});
    frame.job.addItem(est::ItemStruct{.code = L"G1", .description = L"Grille", .quantity = 3});
    return frame;
  }

  // The script has the same name in each test, which the syntax error case relies on when it
  // expects "run.cod:1:". A second call in one test replaces the first script.
  fs::path writeScript(const std::string& source) {
    return writeConfigFile("PROFILES/run.cod", source);
  }

  // Returns the job's own object, not a copy, because selections are matched by address. The index
  // counts from 0, whereas ITEM in a script counts from 1. A wrong index throws.
  const est::ItemStruct* item(std::size_t index) const { return frame_->job.items().at(index).get(); }

  // What the last detail message showed; empty when none was shown.
  std::string detailText() const {
    // An empty result can also mean a message with no text, so tests that need to know whether one
    // was shown count the dialogs instead.
    const auto shown = dialogs("detail-message");
    return shown.empty() ? std::string() : shown.back()["request"]["_text"].asString();
  }

  std::string output(const std::string& name) const { return testkit::ReadFile(jobs_ / "out" / name); }

  // Sends the record the way the job events arrive in the program, and returns the client's
  // answer, which is 1 for an event that was handled.
  int send(std::shared_ptr<est::JobEventInfo> record) {
    est::Event event;
    event.id = est::kJobEvent;
    event.record = std::move(record);
    return frame_->client()->send(std::move(event));
  }

  // The task "Weekly" writing the whole job, two job files, and the wizard
  // answering `result` with the task and both files.
  KqtDuctFrame& wizardOverTwoFiles(const wchar_t* result) {
    // The result picks what the wizard does with the files: the tests below use 5 to merge them
    // and 9 to process each in turn. The process is given by its index, so "0" is "Weekly", and
    // the files are separated by line breaks.
    configure("name, export_data, templates_1", "'Weekly', 1, 'Whole'");
    first_ = makeJob("first.zqj", L"First", L"");
    second_ = makeJob("second.zqj", L"Second", L"");
    return loaded({dialogAnswer("new-job-wizard", est::kIdOk,
                                {{"result", result}, {"process", L"0"}, {"files", first_.wstring() + L"\n" + second_.wstring()}}),
                   dialogAnswer("detail-message", est::kIdOk)});
  }

  fs::path job_file_;
  fs::path first_;
  fs::path second_;
};

// --- a task's run --------------------------------------------------------------------

TEST_F(ExportProcessTest, ARunWritesTheSpoolFileAndTheTemplatesOutputsAndLogsEachStep) {
  // The templates_0 field holds one template name per line. "Missing" has no file behind it, to
  // show that such a name is logged and the run carries on with the rest.
  configure("name, write_pcf, pcf_job_folder, pcf_job_name, export_data, templates_0, templates_1",
            "'Weekly', 1, 1, 1, 1, 'Chosen' || char(10) || 'Missing', 'Whole'");
  KqtDuctFrame& frame = openJob({dialogAnswer("detail-message", est::kIdOk)});
  // The spool file is named after this description and not after the job file, so the run must
  // leave Level2.PCF rather than plant.PCF.
  frame.job.info().description2 = L"Level2";

  EXPECT_EQ(RunExportProcess(frame, 0, false, nullptr), 1);

  const std::string spool = testkit::ReadFile(jobs_ / "Level2.PCF");
  EXPECT_NE(spool.find("ITEM\t1\tD100\tDuct 100\t12.5\t"), std::string::npos) << spool;
  // The closing line carries the number of items written: D100, B7 and G1 make 3.
  EXPECT_NE(spool.find("\nEND\t3\n"), std::string::npos) << spool;
  EXPECT_EQ(output("plant-chosen.csv"), "D100,12.5\nB7,1\nG1,3\n");
  EXPECT_EQ(output("plant-whole.csv"), "D100\nB7\nG1\n");
  // The log keeps the order of the work: the task's name, the chosen kind's templates, the whole
  // job's templates, then the end of the run. Only the start of the text is compared, since the
  // elapsed time after T3472 differs from run to run.
  const std::string expected = "\nT3471 \"Weekly\"\nT3986 \"" + (jobs_ / "out" / "plant-chosen.csv").string() +
                               "\"\nT3985 \"Missing\"\nT3986 \"" + (jobs_ / "out" / "plant-whole.csv").string() +
                               "\"\nT2579\nT3472 ";
  EXPECT_EQ(detailText().rfind(expected, 0), 0u) << detailText();
  const auto shown = dialogs("detail-message");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["title"].asString(), "T3473");
  EXPECT_EQ(shown[0]["request"]["_button"].asString(), "T3426");
  // The lock and the log target belong to the application, not to the run, so anything left set
  // would carry over into whatever the user does next.
  EXPECT_FALSE(est::appVar()->yesToAllLocked());
  EXPECT_EQ(est::appVar()->suppressedLog(), nullptr);
  EXPECT_TRUE(backendFailures().empty());
}

// The selection is given as G1, stranger, D100. Output in the order D100, G1 shows that the job's
// order wins, and the absence of B7 shows that the stranger was not matched by its id of 2. A
// template in templates_1 still gets all three items.
TEST_F(ExportProcessTest, ASelectionLimitsTheChosenKindsInTheJobsOrderButNotTheWholeJobKind) {
  configure("name, export_data, templates_0, templates_1", "'Weekly', 1, 'Chosen', 'Whole'");
  KqtDuctFrame& frame = openJob();
  const est::ItemStruct stranger{.id = 2, .code = L"B7"};  // an item of no job, with a job item's id
  const std::vector<const est::ItemStruct*> selection = {item(2), &stranger, item(0)};

  EXPECT_EQ(RunExportProcess(frame, 0, true, &selection), 1);

  EXPECT_EQ(output("plant-chosen.csv"), "D100,12.5\nG1,3\n");
  EXPECT_EQ(output("plant-whole.csv"), "D100\nB7\nG1\n");
  EXPECT_TRUE(dialogs().empty()) << "a quiet run shows nothing";
}

// With one task the only valid index is 0, so 1 and -1 test both ends. Note the two meanings of 0:
// RunProcessTask returns it when nothing ran, while FindBatchTask returns it for the first task
// and uses -1 for none. Names are compared with their case.
TEST_F(ExportProcessTest, NoTaskOfThatIndexRunsNothing) {
  configure("name, export_data, templates_1", "'Weekly', 1, 'Whole'");
  KqtDuctFrame& frame = openJob();
  EXPECT_EQ(RunProcessTask(frame, 1, nullptr, true), 0);
  EXPECT_EQ(RunProcessTask(frame, -1, nullptr, true), 0);
  EXPECT_FALSE(fs::exists(jobs_ / "out"));
  EXPECT_EQ(FindBatchTask(frame, L"Weekly"), 0);
  EXPECT_EQ(FindBatchTask(frame, L"weekly"), -1);
}

// One row of the spool file table. The columns and values are appended to a task that already has
// its name and write_pcf set, so a row states only where the file should go.
struct SpoolPlace {
  const char* name;
  std::string columns;
  std::string values;
  std::wstring description2;
  std::string expected;  // below the configuration folder; empty: refused
};

// Without this, a failing case would be printed as the raw bytes of the struct.
void PrintTo(const SpoolPlace& c, std::ostream* out) { *out << c.name; }

class SpoolPlaceTest : public ExportProcessTest, public ::testing::WithParamInterface<SpoolPlace> {};

TEST_P(SpoolPlaceTest, TheSpoolFileGoesWhereTheTaskSays) {
  const SpoolPlace& c = GetParam();
  configure("name, write_pcf, " + c.columns, "'Weekly', 1, " + c.values);
  KqtDuctFrame& frame = openJob({dialogAnswer("detail-message", est::kIdOk)});
  // Set on the open job instead of in the file, so that a row can use texts such as ".." that
  // stand for no ordinary folder name.
  frame.job.info().description2 = c.description2;

  // The run counts as done even when the spool file is refused; the refusal appears only in the
  // log, as T3987.
  EXPECT_EQ(RunExportProcess(frame, 0, false, nullptr), 1);

  // The two paths are where the climbing rows would land if they were followed. From JOBS, the
  // subfolder ".." with the name "escaped" gives escaped.PCF in the configuration folder, and
  // "../../escaped" gives it one folder higher.
  if (c.expected.empty()) {
    EXPECT_NE(detailText().find("\nT3987 \""), std::string::npos) << detailText();
    EXPECT_FALSE(fs::exists(temp_.path() / "escaped.PCF"));
    EXPECT_FALSE(fs::exists(config_ / "escaped.PCF"));
    return;
  }
  EXPECT_EQ(detailText().find("T3987"), std::string::npos) << detailText();
  EXPECT_EQ(testkit::ReadFile(config_ / c.expected).rfind("PCF\t1\n", 0), 0u) << c.expected;
}

// A fixed pcf_folder is taken from the configuration folder, while pcf_job_folder means the folder
// of the job file. OUT\PCF must become two nested folders on any platform. The last row sets
// neither pcf_file nor pcf_job_name, which leaves the file without a name.
const SpoolPlace kSpoolPlaces[] = {
    {"BesideTheJobInItsSubfolderNamedAfterIt", "pcf_job_folder, pcf_job_subfolder, pcf_job_name", "1, 1, 1",
     L"Level2", "JOBS/Level2/Level2.PCF"},
    {"FixedFolderWithWindowsSeparatorsAndFixedName", "pcf_folder, pcf_file", "'OUT\\PCF', 'spool'", L"Level2",
     "OUT/PCF/spool.PCF"},
    {"FixedFolderWithTheJobsSubfolder", "pcf_folder, pcf_job_subfolder, pcf_file", "'OUT', 1, 'spool'", L"Level2",
     "OUT/Level2/spool.PCF"},
    {"ADescriptionThatClimbsIsRefused", "pcf_job_folder, pcf_job_subfolder, pcf_file", "1, 1, 'escaped'", L"..", ""},
    {"ADescriptionWithAFolderIsRefused", "pcf_job_folder, pcf_job_name", "1, 1", L"../../escaped", ""},
    {"NoFileNameIsRefused", "pcf_folder", "'OUT'", L"Level2", ""},
};

// The row's name becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tasks, SpoolPlaceTest, ::testing::ValuesIn(kSpoolPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// --- processing times ------------------------------------------------------------------

struct ProcessingTime {
  const char* name;
  // How long ago the run is said to have started; the test takes it off the current tick count.
  std::uint64_t elapsed_ms;
  std::string parts;
};

void PrintTo(const ProcessingTime& c, std::ostream* out) { *out << c.name; }

class ProcessingTimeTest : public ExportProcessTest, public ::testing::WithParamInterface<ProcessingTime> {};

// Puts the application into the state of a run in progress, locked and collecting into a string,
// and then checks that the report ends that state.
TEST_P(ProcessingTimeTest, TheReportNamesTheNonZeroParts) {
  KqtDuctFrame& frame = loaded({dialogAnswer("detail-message", est::kIdOk)});
  std::wstring collected = L"merged";
  est::appVar()->lockYesToAll();
  est::appVar()->setSuppressedLog(&collected);

  // The start is moved into the past, so no test has to wait. The few milliseconds until the
  // report reads the clock do not show, because it drops anything below a full second.
  ReportProcessTime(frame, TickCount() - GetParam().elapsed_ms, &collected);

  // The report is added to the text collected so far, and the same text is both left in the string
  // and shown.
  EXPECT_EQ(Norvane::Text::WideToUtf8Lossy(collected), "merged\nT3472 " + GetParam().parts);
  EXPECT_EQ(detailText(), "merged\nT3472 " + GetParam().parts);
  EXPECT_FALSE(est::appVar()->yesToAllLocked());
  EXPECT_EQ(est::appVar()->suppressedLog(), nullptr);
}

// 125000 ms is 2 minutes and 5 seconds. 3601000 ms has no full minute left after the hour, so the
// minutes are omitted instead of being shown as 0. With no elapsed time only "T3472 " remains,
// including its trailing space.
const ProcessingTime kProcessingTimes[] = {
    {"MinutesAndSeconds", 2 * 60000 + 5000, " 2 minutes 5 seconds"},
    {"HoursAndSecondsWithoutMinutes", 3600000 + 1000, " 1 hours 1 seconds"},
    {"UnderASecond", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Runs, ProcessingTimeTest, ::testing::ValuesIn(kProcessingTimes),
                         [](const auto& info) { return std::string(info.param.name); });

// A null text means that nobody collects a log, so even five seconds of work are not reported.
TEST_F(ExportProcessTest, NoCollectedTextReportsNothing) {
  KqtDuctFrame& frame = loaded();
  ReportProcessTime(frame, TickCount() - 5000, nullptr);
  EXPECT_TRUE(dialogs().empty());
}

// --- item scripts ------------------------------------------------------------------------

struct ScriptRun {
  const char* name;
  std::string source;
  std::string kind;   // what is shown: "detail-message" or "message"
  std::string title;
  std::string text;   // how what is shown starts
};

void PrintTo(const ScriptRun& c, std::ostream* out) { *out << c.name; }

class ScriptRunTest : public ExportProcessTest, public ::testing::WithParamInterface<ScriptRun> {};

TEST_P(ScriptRunTest, ReportsWhatTheScriptDid) {
  const ScriptRun& c = GetParam();
  // Both kinds of answer are prepared because the row decides which dialog appears; the other one
  // stays unused.
  KqtDuctFrame& frame = openJob({dialogAnswer("detail-message", est::kIdOk), messageAnswer(est::kIdOk)});
  const fs::path marker = temp_.path() / "escaped";
  std::string source = c.source;
  // The path is known only at run time, so rows that try to reach outside the script name it by
  // this placeholder.
  if (const auto at = source.find("MARKER"); at != std::string::npos) source.replace(at, 6, marker.string());

  // The script sees only the items passed here, renumbered from 1: ITEM[1] is the job's first
  // item, Duct 100, and ITEM[2] is its third, Grille.
  RunScriptOnItems(frame, writeScript(source), {item(0), item(2)}, false);

  const auto shown = dialogs();
  ASSERT_EQ(shown.size(), 1u) << dialogRecord();
  EXPECT_EQ(shown[0]["dialog"].asString(), c.kind) << dialogRecord();
  EXPECT_EQ(shown[0]["title"].asString(), c.title) << dialogRecord();
  // The two dialogs keep their text in different places of the record: a plain message among its
  // fields, a detail message in its request.
  const std::string text =
      c.kind == "message" ? shown[0]["fields"]["text"].asString() : shown[0]["request"]["_text"].asString();
  EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
  // Checked for every row, so a script that was reported as failed must not have created the file
  // before it stopped.
  EXPECT_FALSE(fs::exists(marker));
}

// Messages are listed in the order the script leaves them, so Grille comes before Duct 100 in the
// first row. A script that tells the user something itself gets no closing T5310 after it. An
// endless loop is stopped by the program and reported like any other error.
const ScriptRun kScriptRuns[] = {
    {"MessagesLeftOnItems", "message(ITEM[2], 'no rate') message(ITEM[1], 'check')", "detail-message", "T5309",
     "T239 Grille - no rate\nT239 Duct 100 - check\n"},
    {"NoMessages", "local total = ITEM[1].quantity + ITEM[2].quantity", "message", "T2579", "T5310"},
    {"SyntaxError", "for i = 1 do", "message", "T2579", "T5311\n\nrun.cod:1:"},
    {"OpensAFile", "io.open('MARKER', 'w')", "message", "T2579", "T5311\n\n"},
    {"RunsAProgram", "os.execute('touch MARKER')", "message", "T2579", "T5311\n\n"},
    {"LoopsForever", "while true do end", "message", "T2579", "T5311\n\nthe script ran too long"},
    {"TellsTheUserItself", "tell('all priced')", "message", "Costra", "all priced"},
};

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptRunTest, ::testing::ValuesIn(kScriptRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// The stranger has an id that could be a job item's, but is another object. The script sets every
// quantity it can reach to 7, so D100 keeping 12.5 shows that the stranger was not resolved to it
// by id, and the stranger itself stays at 0.
TEST_F(ExportProcessTest, AScriptChangesOnlyItemsTheJobHolds) {
  KqtDuctFrame& frame = openJob();
  const est::ItemStruct stranger{.id = 1, .code = L"X"};
  RunScriptOnItems(frame, writeScript("for i = 1, #ITEM do ITEM[i].quantity = 7 end"), {&stranger, item(1)}, true);
  EXPECT_DOUBLE_EQ(item(0)->quantity, 12.5);
  EXPECT_DOUBLE_EQ(item(1)->quantity, 7);
  EXPECT_DOUBLE_EQ(stranger.quantity, 0);
  EXPECT_TRUE(dialogs().empty()) << "a quiet run without messages shows nothing";
}

// --- how runs are started ---------------------------------------------------------------

TEST_F(ExportProcessTest, JobEvent29RunsTheProcessOnItsItemsQuietlyByItsFlag) {
  configure("name, export_data, templates_0", "'Weekly', 1, 'Chosen'");
  openJob();
  auto record = std::make_shared<est::RunProcessRecord>();
  record->process = 0;
  // A set flag makes the run quiet, which is why no dialog is scripted and none may appear.
  record->flag = 1;
  // The record's items act as the selection, so the chosen kind writes B7 alone.
  record->items = {item(1)};

  EXPECT_EQ(send(record), 1);

  EXPECT_EQ(output("plant-chosen.csv"), "B7,1\n");
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(ExportProcessTest, JobEvent30RunsTheScriptOnItsItemsUnlessItIsForTheEditor) {
  openJob({messageAnswer(est::kIdOk)});
  auto record = std::make_shared<est::ScriptRecord>();
  record->script = writeScript("ITEM[1].quantity = 9");
  // This is the job's third item but the only one in the record, so the script reaches it as
  // ITEM[1].
  record->items = {item(2)};

  EXPECT_EQ(send(record), 1);

  EXPECT_DOUBLE_EQ(item(2)->quantity, 9);
  const auto shown = dialogs("message");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["fields"]["text"].asString(), "T5310");
}

TEST_F(ExportProcessTest, TheProcessMenuRunsTheTaskOnlyWhileAJobIsOpen) {
  configure("name, export_data, templates_1", "'Weekly', 1, 'Whole'");
  KqtDuctFrame& frame = loaded({dialogAnswer("detail-message", est::kIdOk)});
  // With no job open the command must do nothing. The one prepared answer is still there for the
  // second choice, and the count at the end proves it was not used here.
  frame.choose(kProcessFirstCommand);
  EXPECT_FALSE(fs::exists(jobs_ / "out"));

  job_file_ = makeJob("plant.zqj", L"Plant room", L"Level2");
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job_file_.wstring()), 1);
  // Brings the menu up to date with the job just opened; the list then holds one entry for each
  // task, here a single one.
  frame.setupCommands();
  const est::MenuItem* list = frame.menu().locateDropDown(kProcessFirstCommand);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items.size(), 1u);
  EXPECT_TRUE(list->items[0].enabled);

  frame.choose(kProcessFirstCommand);

  // Only D100 is written, since this job comes straight from its file, without the items openJob
  // adds.
  EXPECT_EQ(output("plant-whole.csv"), "D100\n");
  EXPECT_EQ(dialogs("detail-message").size(), 1u);
}

TEST_F(ExportProcessTest, TheProcessSetUpRunsTheProcessItAsksFor) {
  configure("name, export_data, templates_1", "'Weekly', 1, 'Whole'");
  openJob({dialogAnswer("process-setup", est::kIdOk, {{"run_process", L"0"}}),
           dialogAnswer("detail-message", est::kIdOk)});

  // The command opens the set-up dialog. Its answer names a process by index, and that process
  // runs on the open job once the dialog has closed.
  frame_->choose(860);

  EXPECT_EQ(output("plant-whole.csv"), "D100\nB7\nG1\n");
  EXPECT_NE(detailText().find("T3471 \"Weekly\""), std::string::npos) << detailText();
}

TEST_F(ExportProcessTest, TheWizardsMergeRunsTheProcessOnTheMergedJob) {
  KqtDuctFrame& frame = wizardOverTwoFiles(L"5");

  EXPECT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard), 1);

  EXPECT_EQ(frame.job.items().size(), 2u) << dialogRecord();
  // The merged job has a file of its own, so the output path is worked out from what the frame
  // reports and not from either source file.
  const fs::path written = frame.job.file().parent_path() / "out" / (frame.job.file().stem().string() + "-whole.csv");
  EXPECT_EQ(testkit::ReadFile(written), "D100\nD100\n") << detailText();
  const std::string log = detailText();
  // The merge and the process share one log: both files are listed first, and the process follows
  // in the same text, shown in a single message.
  EXPECT_EQ(log.rfind("\nT3918 \"" + first_.string() + "\"...\nT3918 \"" + second_.string() + "\"...\nT3471 \"Weekly\"", 0),
            0u)
      << log;
  EXPECT_FALSE(est::appVar()->yesToAllLocked());
}

// Unlike the merge, each file is opened as a job of its own, so each gets its own output with one
// item, and no job is left open at the end.
TEST_F(ExportProcessTest, TheWizardsProcessingRunsTheProcessOnEachFileAndClosesIt) {
  KqtDuctFrame& frame = wizardOverTwoFiles(L"9");

  EXPECT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard), 1);

  EXPECT_EQ(output("first-whole.csv"), "D100\n");
  EXPECT_EQ(output("second-whole.csv"), "D100\n");
  EXPECT_FALSE(frame.job.isOpen());
  const std::string log = detailText();
  // The task's heading directly after the second file's line shows that the process ran per file,
  // and not once after both had been opened.
  EXPECT_NE(log.find("T3918 \"" + second_.string() + "\"...\nT3471 \"Weekly\""), std::string::npos) << log;
  EXPECT_FALSE(est::appVar()->yesToAllLocked());
}

}  // namespace
}  // namespace costra::testing
