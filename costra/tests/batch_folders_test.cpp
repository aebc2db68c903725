// Batch processing against real folders and files: the watched folders with
// the monitor running, job packages and batch descriptions, and a run of the
// program on one file.
#include "costra/batch_folders.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "costra/frame.h"
#include "costra/job_actions.h"
#include "estimating/application.h"
#include "estimating/job.h"
#include "estimating/job_files.h"
#include "estimating/zqw_database.h"
#include "shell_fixture.h"
#include "testkit/program_run.h"
#include "testkit/temp_dir.h"

namespace costra::testing {
namespace {

namespace fs = std::filesystem;

// The milliseconds travel in the step's number. runLoop queues this step ahead of the closing one,
// so the loop keeps turning while the monitor reports.
est::ScriptStep waitAction(int milliseconds) {
  est::ScriptStep step;
  step.type = "wait";
  step.number = milliseconds;
  return step;
}

// A missing file and an empty one both read as "", so an expected "" covers a log that was never
// written. Where the difference matters, the tests ask fs::exists as well.
std::string textOf(const fs::path& file) { return fs::exists(file) ? testkit::ReadFile(file) : ""; }

class BatchFoldersTest : public ShellFixture {
 protected:
  fs::path process() const { return config_ / "PROCESS"; }
  void drop(const std::string& name, const std::string& bytes) {
    // Written beside the folder and moved in, as a careful sender does.
    const fs::path staging = temp_.path() / name;
    std::ofstream(staging, std::ios::binary) << bytes;
    // The temporary stream above is destroyed at the end of its statement, so the bytes are
    // written out before the move. PENDING has to exist by now, or the rename throws; callers
    // therefore start the monitor, or wait for the folder, first.
    fs::rename(staging, process() / "PENDING" / name);
  }
  // The loop runs for `milliseconds` with the monitor's reports, then the
  // frame closes.
  void runLoop(KqtDuctFrame& frame, int milliseconds) {
    // The steps run in the order they are added: the wait gives the monitor its time, then the
    // close lets go() return. Both have to be queued before go(), which blocks until then.
    est::appVar()->ui().script().add(waitAction(milliseconds));
    est::appVar()->ui().script().add(closeAction());
    est::appVar()->go(frame);
  }
  // Gives 0 for a job that cannot be loaded as well as for one without items, so an expected 0
  // also stands for a file that is not there.
  static std::size_t itemsOf(const fs::path& file) {
    est::MerrowJob job;
    if (job.load(file) != est::JobStatus::kOk) return 0;
    return job.items().size();
  }
};

TEST_F(BatchFoldersTest, APackageDroppedWhileWatchingEndsInCompleteWithItsLog) {
  KqtDuctFrame& frame = loaded();
  makeJob("plant.zqj", L"Plant", L"plant");
  // The 40 ms given here are short against the 1500 ms the loop runs later, which leaves ample
  // time for the file to be found, moved and processed.
  ASSERT_EQ(StartBatchMonitor(frame, std::chrono::milliseconds(40)), 1);
  ASSERT_NE(frame.processingMsg, nullptr);
  EXPECT_TRUE(frame.processingMsg->visible());
  for (const char* folder : {"PENDING", "WORK", "COMPLETE"}) EXPECT_TRUE(fs::is_directory(process() / folder));
  // Older results of that name are replaced.
  std::ofstream(process() / "COMPLETE" / "pack.zqp") << "old";
  // The exact comparisons below depend on this: a log that was appended to would still begin with
  // "old log".
  std::ofstream(process() / "COMPLETE" / "pack.log") << "old log";
  // A package has two lines: the name of an export process, then the job file relative to the job
  // folder. An empty first line asks for no export process.
  drop("pack.zqp", "Export\r\nplant.zqj\r\n");
  runLoop(frame, 1500);

  EXPECT_FALSE(fs::exists(process() / "PENDING" / "pack.zqp"));
  EXPECT_FALSE(fs::exists(process() / "WORK" / "pack.zqp"));
  EXPECT_EQ(textOf(process() / "COMPLETE" / "pack.zqp"), "Export\r\nplant.zqj\r\n");
  // No export process of that name: said in the log, and the job is saved.
  EXPECT_EQ(textOf(process() / "COMPLETE" / "pack.log"), "\nT9056 \"Export\"");
  EXPECT_EQ(itemsOf(jobs_ / "plant.zqj"), 1u);
  EXPECT_EQ(frame.batchMonitor, nullptr);  // gone with the configuration
  EXPECT_TRUE(backendFailures().empty());
}

TEST_F(BatchFoldersTest, AFileThatCannotBeMovedToWorkStaysInPending) {
  KqtDuctFrame& frame = loaded();
  ASSERT_EQ(StartBatchMonitor(frame, std::chrono::milliseconds(40)), 1);
  // A directory already has the file's name in WORK. A file cannot be renamed onto a directory, so
  // the move fails whatever the user's permissions are.
  fs::create_directories(process() / "WORK" / "stuck.zqp");
  drop("stuck.zqp", "Export\r\n\r\n");
  runLoop(frame, 600);
  // After the failed move the file must be found unchanged where it was dropped and must not turn
  // up in COMPLETE, or a sender would take it for processed.
  EXPECT_EQ(textOf(process() / "PENDING" / "stuck.zqp"), "Export\r\n\r\n");
  EXPECT_FALSE(fs::exists(process() / "COMPLETE" / "stuck.zqp"));
  EXPECT_TRUE(fs::is_directory(process() / "WORK" / "stuck.zqp"));
}

TEST_F(BatchFoldersTest, AMonitorIsStartedOnceAndAJobActionOutsideABatchRunRemovesIt) {
  KqtDuctFrame& frame = loaded();
  ASSERT_EQ(JobAction(frame, kActionStartBatchMonitor), 1);
  ASSERT_NE(frame.batchMonitor, nullptr);
  EXPECT_TRUE(frame.batchMonitor->running());
  // A second start answers 0 rather than 1 and leaves the running monitor in place.
  EXPECT_EQ(StartBatchMonitor(frame), 0);
  // No batch run is in progress here, so this action counts as the user taking over: the monitor,
  // its message window and the hold on the user interface must go together.
  JobAction(frame, kActionNewBlankJob);
  EXPECT_EQ(frame.batchMonitor, nullptr);
  EXPECT_EQ(frame.processingMsg, nullptr);
  EXPECT_FALSE(est::appVar()->ui().heldOpen());
}

TEST_F(BatchFoldersTest, APackageWithAnEmptySecondLineProcessesNothingAndLeavesNoLog) {
  KqtDuctFrame& frame = loaded();
  const fs::path package = temp_.path() / "empty.ZQP";
  std::ofstream(package, std::ios::binary) << "Export\r\n\r\n";
  EXPECT_EQ(ProcessBatchFile(frame, package, temp_.path() / "empty.log"), 0);
  EXPECT_FALSE(fs::exists(temp_.path() / "empty.log"));
  EXPECT_FALSE(frame.job.isOpen());
  // Leaving early must still put the shared run state back. A flag left set would make
  // OnBatchFileFound hold back later files, as the next test shows.
  EXPECT_FALSE(frame.batchRunInProgress);
  EXPECT_FALSE(est::appVar()->yesToAllLocked());
  EXPECT_EQ(est::appVar()->suppressedLog(), nullptr);
}

// The handler is called directly and the loop never runs, so the test decides the order of the
// reports.
TEST_F(BatchFoldersTest, AFileFoundDuringARunWaitsItsTurnAndIsTakenAfterIt) {
  KqtDuctFrame& frame = loaded();
  makeJob("plant.zqj", L"Plant", L"plant");
  ASSERT_EQ(StartBatchMonitor(frame, std::chrono::milliseconds(40)), 1);
  drop("first.zqp", "\r\nplant.zqj\r\n");
  drop("second.zqp", "\r\nplant.zqj\r\n");
  // As if a dialog of a run let the monitor's report through mid-run.
  frame.batchRunInProgress = true;
  est::SpoolMonitorEvt early(process() / "PENDING" / "second.zqp");
  // The return value is 0 whether the file is held back or processed, so the folders are what
  // tells the two apart.
  EXPECT_EQ(OnBatchFileFound(frame, early), 0);
  EXPECT_TRUE(fs::exists(process() / "PENDING" / "second.zqp")) << "nothing is taken in the middle of a run";
  frame.batchRunInProgress = false;

  // One report for first.zqp has to bring both files to COMPLETE: the handler finishes its own
  // file, then takes second.zqp from pendingBatchFiles.
  est::SpoolMonitorEvt found(process() / "PENDING" / "first.zqp");
  EXPECT_EQ(OnBatchFileFound(frame, found), 0);
  EXPECT_TRUE(fs::exists(process() / "COMPLETE" / "first.zqp"));
  EXPECT_TRUE(fs::exists(process() / "COMPLETE" / "second.zqp")) << "the waiting file is taken after the first";
  EXPECT_TRUE(frame.pendingBatchFiles.empty());
  // The loop is not run here, so no closing of the frame takes the monitor away; it is removed by
  // hand.
  DeleteBatchMonitor(frame);
}

TEST_F(BatchFoldersTest, ABatchFileNamedLikeItsLogIsNeitherEmptiedNorDeleted) {
  KqtDuctFrame& frame = loaded();
  const fs::path batch = temp_.path() / "odd.log";
  std::ofstream(batch, std::ios::binary) << "Export\r\nplant.zqj\r\n";
  // Replacing the extension of odd.log by .log gives odd.log again, so the batch file and its log
  // are the same path. Clearing or deleting the log would destroy the input.
  ProcessBatchFile(frame, batch, est::replaceFileExt(batch, L".log"));
  EXPECT_EQ(textOf(batch), "Export\r\nplant.zqj\r\n");
}

TEST_F(BatchFoldersTest, APackagesJobOutsideTheJobFolderIsRefusedWithItsOwnLine) {
  KqtDuctFrame& frame = loaded();
  makeJob("plant.zqj", L"Plant", L"plant");
  // The copy is a job that can be loaded, so the refusal comes from where it lies and not from a
  // missing or damaged file.
  fs::copy_file(jobs_ / "plant.zqj", temp_.path() / "elsewhere.zqj");
  const fs::path package = temp_.path() / "out.zqp";
  const fs::path log = temp_.path() / "out.log";
  std::ofstream(package, std::ios::binary) << "\r\n" << (temp_.path() / "elsewhere.zqj").string() << "\r\n";
  EXPECT_EQ(ProcessBatchFile(frame, package, log), 0);
  // A log entry starts with a line break, followed by the message and the quoted name. These tests
  // see the message's number, such as T7246, where the program run on its own writes the
  // dictionary's text.
  EXPECT_EQ(textOf(log), "\nT7246 \"" + (temp_.path() / "elsewhere.zqj").string() + "\"");
  // Saving over a job keeps the old one as .bak, so a .bak beside the copy would show that it had
  // been written to.
  EXPECT_FALSE(fs::exists(temp_.path() / "elsewhere.zqj.bak")) << "nothing outside the job folder is written";
}

// One batch description with the outcome expected from it;
// BatchDescriptionsMergeTheirJobsAsTheySay runs the rows in turn.
struct CombineCase {
  const char* name;
  std::string description;
  // What ProcessBatchFile returns: 1 when the merge was carried out, 0 when it was refused or
  // failed.
  int processed;
  std::string log;                // what the log holds afterwards
  // Null skips the look at the output, for the rows whose output path is itself refused.
  const char* output;             // the output job, relative to the job folder
  std::size_t output_items;       // 0: no output written
};

// This has to stay above kCombineCases: objects in one file are initialised in the order of their
// definition, and the table builds its strings from this one. The Other element checks that
// unknown elements between the jobs are passed over.
const std::string kTwoJobs = "<Jobs><Job><Filename>a.zqj</Filename></Job><Other/>"
                             "<Job><Filename>b.zqj</Filename></Job></Jobs>";

// The jobs a.zqj and b.zqj hold one equal item apiece. With items="on" they merge into 1 item;
// "yes" is not recognised as "on", so the configured setting stands and 2 items remain. The output
// a.zqj/out.zqj cannot be created because a.zqj is a file, not a folder.
const CombineCase kCombineCases[] = {
    {"items \"on\" combines equal items", "<Combine items=\"on\" acrossjobs=\"on\"><Output>out.zqj</Output>" + kTwoJobs + "</Combine>",
     1, "", "out.zqj", 1},
    {"items \"yes\" keeps the configured setting", "<Combine items=\"yes\" acrossjobs=\"on\"><Output>out.zqj</Output>" + kTwoJobs +
     "</Combine>", 1, "", "out.zqj", 2},
    {"an output that cannot be created", "<Combine><Output>a.zqj/out.zqj</Output>" + kTwoJobs + "</Combine>", 0,
     "\nT7243 \"a.zqj/out.zqj\"", nullptr, 0},
    {"a missing job", "<Combine><Output>out.zqj</Output><Jobs><Job><Filename>a.zqj</Filename></Job>"
     "<Job><Filename>none.zqj</Filename></Job></Jobs></Combine>", 0, "\nT7244 \"none.zqj\"", "out.zqj", 0},
    {"a root other than Combine", "<Merge><Output>out.zqj</Output>" + kTwoJobs + "</Merge>", 0, "", "out.zqj", 0},
    {"an output outside the job folder", "<Combine><Output>../escaped.zqj</Output>" + kTwoJobs + "</Combine>", 0,
     "\nT7243 \"../escaped.zqj\"", nullptr, 0},
    // Jobs merged are only read: they may lie outside the job folder.
    {"a job outside the job folder", "<Combine><Output>out.zqj</Output><Jobs><Job><Filename>../outside.zqj"
     "</Filename></Job></Jobs></Combine>", 1, "", "out.zqj", 1},
};

TEST_F(BatchFoldersTest, BatchDescriptionsMergeTheirJobsAsTheySay) {
  for (const CombineCase& c : kCombineCases) {
    SCOPED_TRACE(c.name);
    KqtDuctFrame& frame = loaded();
    makeJob("a.zqj", L"A", L"a");
    makeJob("b.zqj", L"B", L"b");
    // This is where ../outside.zqj leads from the job folder. The copy is not removed between
    // rows, hence the overwriting.
    fs::copy_file(jobs_ / "a.zqj", jobs_.parent_path() / "outside.zqj", fs::copy_options::overwrite_existing);
    const fs::path description = temp_.path() / "combine.xml";
    const fs::path log = temp_.path() / "combine.log";
    std::ofstream(description, std::ios::trunc) << c.description;
    EXPECT_EQ(ProcessBatchFile(frame, description, log), c.processed);
    EXPECT_EQ(textOf(log), c.log);
    if (c.output != nullptr) {
      EXPECT_EQ(itemsOf(jobs_ / c.output), c.output_items);
    }
    // From the job folder, ../escaped.zqj would land here if the output path were followed.
    EXPECT_FALSE(fs::exists(config_ / "escaped.zqj"));
    EXPECT_FALSE(frame.job.isOpen());
    // A row needs a freshly loaded frame, so the fixture is taken down by hand. GoogleTest calls
    // TearDown once more after the last row, so it has to bear a repeated call.
    TearDown();
    fs::remove(temp_.path() / "dialogs.jsonl");
    // A leftover would spoil later rows: the second row writes an output of 2 items, while the
    // missing job's row expects 0 under the same name.
    fs::remove(jobs_ / "out.zqj");
    fs::remove(log);
  }
}

TEST_F(BatchFoldersTest, TheProgramProcessesOneFileAndExits) {
  makeJob("plant.zqj", L"Plant", L"plant");
  const fs::path package = temp_.path() / "run.zqp";
  std::ofstream(package, std::ios::binary) << "Export\r\nplant.zqj\r\n";
  // With no log path given, the program puts the log beside the batch file: run.zqp leads to
  // run.log.
  const testkit::ProgramRun run = testkit::RunProgram(
      COSTRA_PROGRAM, {"Costra", "/process=" + package.string(), "/config=" + settings_.string()});
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.err << dialogRecord();
  // The program's own dictionary speaks here.
  EXPECT_NE(textOf(temp_.path() / "run.log").find("export process named \"Export\""), std::string::npos);
}

// A whole export process as a batch file meets it: a spool file in the job's
// folder, a template's output and the marked print task's report.
class BatchExportTest : public BatchFoldersTest {
 protected:
  void SetUp() override {
    // A failed ASSERT in the base SetUp returns from that function alone; the macro stops this one
    // too.
    ASSERT_NO_FATAL_FAILURE(BatchFoldersTest::SetUp());
    est::ZqwDatabase database;
    std::string error;
    ASSERT_TRUE(database.initialise(config_, error)) << error;
    // The values come back in the file names: 'SPOOL' with pcf_job_folder 1 and pcf_job_name 0
    // gives SPOOL.PCF in the job's folder, and 'Codes' selects EXPORT/Codes.PCF.
    const char* sql =
        "INSERT INTO batch_tasks(name, write_pcf, pcf_job_folder, pcf_job_name, pcf_file, export_data, templates_1, print)"
        " VALUES('Weekly', 1, 1, 0, 'SPOOL', 1, 'Codes', 1)";
    ASSERT_EQ(sqlite3_exec(database.connection(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
    fs::create_directories(config_ / "EXPORT");
    // {JOB} becomes the job's name without its extension, so plant.zqj gives out/plant-codes.csv.
    // With HEADER=NO the file holds data lines alone, which allows an exact comparison.
    std::ofstream(config_ / "EXPORT" / "Codes.PCF") << "[TEMPLATE]\nOUTPUT=out/{JOB}-codes.csv\nHEADER=NO\n"
                                                       "COLUMNS=code,quantity\n";
    // The second task differs in having no MARKED line; it is there to show that unmarked tasks
    // are left out.
    std::ofstream(config_ / "PRINT96.INI") << "[TASKS]\nCOUNT=2\n"
                                              "[TASK 1]\nTYPE=2\nNAME=Marked\nMARKED=1\nOUTPUT=marked.txt\n"
                                              "[TASK 2]\nTYPE=2\nNAME=Unmarked\nOUTPUT=unmarked.txt\n";
  }
};

TEST_F(BatchExportTest, TheProgramRunsAPackagesExportProcessAndSavesTheJob) {
  makeJob("plant.zqj", L"Plant", L"plant");
  const fs::path package = temp_.path() / "run.zqp";
  std::ofstream(package, std::ios::binary) << "Weekly\r\nplant.zqj\r\n";
  const testkit::ProgramRun run = testkit::RunProgram(
      COSTRA_PROGRAM, {"Costra", "/process=" + package.string(), "/config=" + settings_.string()});
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 0) << run.err << dialogRecord();

  const std::string spool = textOf(jobs_ / "SPOOL.PCF");
  EXPECT_NE(spool.find("D100"), std::string::npos) << "the spool file holds the job's item: " << spool;
  EXPECT_EQ(textOf(jobs_ / "out" / "plant-codes.csv"), "D100,12.5\n");
  EXPECT_NE(textOf(config_ / "marked.txt").find("D100"), std::string::npos);
  EXPECT_FALSE(fs::exists(config_ / "unmarked.txt")) << "a batch file prints the marked tasks only";
  EXPECT_EQ(textOf(temp_.path() / "run.log"), "") << "nothing went wrong, so no log is left";
  EXPECT_EQ(itemsOf(jobs_ / "plant.zqj"), 1u);
  EXPECT_TRUE(fs::exists(jobs_ / "plant.zqj.bak")) << "the job is saved after its process ran, keeping the old one";
  EXPECT_EQ(dialogRecord().find("failure"), std::string::npos) << dialogRecord();
}

TEST_F(BatchExportTest, ADescriptionDroppedWhileWatchingMergesRunsItsProcessAndEndsInComplete) {
  KqtDuctFrame& frame = loaded();
  makeJob("a.zqj", L"A", L"a");
  makeJob("b.zqj", L"B", L"b");
  ASSERT_EQ(StartBatchMonitor(frame, std::chrono::milliseconds(40)), 1);
  // In a description the Process element names the export process, as the first line does in a
  // package. It runs on the merged output, so {JOB} becomes "both".
  drop("both.xml", "<Combine><Output>both.zqj</Output><Process>Weekly</Process>"
                   "<Jobs><Job><Filename>a.zqj</Filename></Job><Job><Filename>b.zqj</Filename></Job></Jobs>"
                   "</Combine>\r\n");
  runLoop(frame, 1500);

  EXPECT_TRUE(fs::exists(process() / "COMPLETE" / "both.xml"));
  EXPECT_FALSE(fs::exists(process() / "COMPLETE" / "both.log")) << textOf(process() / "COMPLETE" / "both.log");
  EXPECT_EQ(itemsOf(jobs_ / "both.zqj"), 2u);
  // No items attribute is given, so the two equal items stay apart and the template writes one
  // line for each.
  EXPECT_EQ(textOf(jobs_ / "out" / "both-codes.csv"), "D100,12.5\nD100,12.5\n");
  EXPECT_NE(textOf(config_ / "marked.txt").find("both"), std::string::npos);
}

// Waits up to 30 s for `ready`; false when it never came.
bool waitFor(const std::function<bool()>& ready) {
  // 600 rounds of 50 ms make the 30 s. The call after the loop catches a condition that came true
  // during the last sleep.
  for (int i = 0; i < 600; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ready();
}

TEST_F(BatchFoldersTest, AWatchingProgramTakesDroppedFilesAndEndsCleanlyOnATerminationSignal) {
  makeJob("plant.zqj", L"Plant", L"plant");
  // Built before the fork, so that the child has nothing to do but replace itself.
  const std::string config = "/config=" + settings_.string();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // execl returns only on failure. The child then leaves through _exit, which skips the exit
  // handlers and stream buffers copied from the test process.
  if (pid == 0) {
    ::execl(COSTRA_PROGRAM, "Costra", "/process", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // The call that returns pid also reaps the child and fills status. A further call would no
  // longer find the child, so this must not be asked again once it was true.
  auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
  const bool watching = waitFor([&] { return fs::is_directory(process() / "PENDING"); });
  // Failures up to the kill are merely noted: an ASSERT would return here and leave the child
  // running.
  if (watching) {
    drop("pack.zqp", "\r\nplant.zqj\r\n");
    EXPECT_TRUE(waitFor([&] { return fs::exists(process() / "COMPLETE" / "pack.zqp"); }))
        << "the dropped file was not taken" << dialogRecord();
  }
  ::kill(pid, SIGTERM);
  const bool stopped = waitFor(ended);
  // SIGKILL cannot be caught, so the blocking waitpid after it comes back and no child outlives
  // the test.
  if (!stopped) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(watching) << "the program never started watching" << dialogRecord();
  ASSERT_TRUE(stopped) << "the program did not end on the signal";
  // Without a handler SIGTERM would end the process by signal and WIFEXITED would be false.
  // WEXITSTATUS has a meaning only once this holds.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal, not by closing: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << dialogRecord();
  EXPECT_EQ(dialogRecord().find("failure"), std::string::npos) << dialogRecord();
}

TEST_F(BatchFoldersTest, AnOverlongBatchPathEndsTheRunWithAMessage) {
  // At 5005 characters the path is longer than Linux accepts, so asking for the file's status
  // gives an error rather than the answer that it does not exist.
  const std::string overlong = "/" + std::string(5000, 'p') + ".zqp";
  const testkit::ProgramRun run =
      testkit::RunProgram(COSTRA_PROGRAM, {"Costra", "/process=" + overlong, "/config=" + settings_.string()});
  ASSERT_TRUE(run.exited) << run.err;
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(dialogRecord().find("The batch file could not be examined"), std::string::npos);
}

}  // namespace
}  // namespace costra::testing
