// The job dispatcher, job commands, the save question, closing, backups and
// the renaming of jobs just opened, checked against the files on disk.
#include <fstream>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/startup.h"
#include "estimating/application.h"
#include "estimating/job_events.h"
#include "estimating/local_settings.h"
#include "estimating/zqw_database.h"
#include "shell_fixture.h"
#include "testkit/temp_dir.h"
#include "win/utf8.h"

namespace costra::testing {
namespace {
namespace fs = std::filesystem;

// Tests queue their dialog answers through loaded(), act on the frame it returns, and then read
// back what was asked through dialogs(). Answers of one kind are used up in the order they were
// queued.
class JobActionsTest : public ShellFixture {
 protected:
  // Delivers what menus and toolbars posted, as the message loop does.
  void deliverPosted(KqtDuctFrame& frame) {
    // A script that is only a close ends the loop once the queue is empty.
    est::appVar()->ui().script().add(closeAction());
    // Has to be set before go(), which runs the loop: nothing after that call happens until the
    // close has been handled.
    frame.forcedClose = true;
    est::appVar()->go(frame);
  }

  // A missing file reads as empty text, so a search for written work fails as an ordinary
  // expectation. A check that text is absent passes for a missing file too, so it needs a positive
  // check beside it.
  static std::string fileText(const fs::path& file) { return fs::exists(file) ? testkit::ReadFile(file) : ""; }

  // Ends one row of a table: the application goes, and so does its record.
  void endRow() {
    // The test framework runs TearDown() once more when the test body ends, so it has to bear a
    // second call. References to the frame end here, and the next row takes a new one from
    // loaded().
    TearDown();
    // Rows expect exactly one dialog of a kind, so entries left over from an earlier row would
    // break the counts.
    fs::remove(temp_.path() / "dialogs.jsonl");
  }
};

// --- the dispatcher ----------------------------------------------------------

struct WizardCase {
  const char* name;
  // The fields the wizard hands back; an empty map is a wizard confirmed without a result.
  std::map<std::string, std::wstring> answer;
  int expected_result;
  bool job_open;
  std::wstring type_setting;  // the new-job type afterwards
  // With the leading dot, as path::extension() gives it. This field and the next are read only for
  // rows that open a job.
  std::wstring extension;
  bool estimating;
};

// 258 is 0x102, with a low byte of 2; 256 is 0x100, with a low byte of 0, and starts nothing
// although the number itself is not 0. The row without a result ends like the row with 1, because
// type 1 is what the wizard was asked to start with.
const WizardCase kWizardCases[] = {
    {"a wizard result of 258 starts a blank estimating job of that type", {{"result", L"258"}}, 1, true,
     L"TAKEOFF.TKJ", L".tkj", true},
    {"a wizard result of 1 starts a family job", {{"result", L"1"}}, 1, true, L"BLANK.ZQJ", L".zqj", false},
    {"without a result the type asked for is taken", {}, 1, true, L"BLANK.ZQJ", L".zqj", false},
    {"a result whose low byte is 0 does nothing", {{"result", L"256"}}, 0, false, L"", L"", false},
};

// Each row runs the wizard in a fresh application and compares the return value, the open job, the
// stored new-job type and the request the wizard received.
TEST_F(JobActionsTest, TheWizardsResultDecidesTheActionAndTheNewJobType) {
  for (const WizardCase& row : kWizardCases) {
    SCOPED_TRACE(row.name);
    KqtDuctFrame& frame = loaded({dialogAnswer("new-job-wizard", est::kIdOk, row.answer)});

    EXPECT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard), row.expected_result);

    EXPECT_EQ(frame.job.isOpen(), row.job_open);
    // Checked for the refused row too: a result that starts nothing must leave the setting empty.
    EXPECT_EQ(frame.settings.new_job_type, row.type_setting);
    const auto asked = dialogs("new-job-wizard");
    // Fatal on purpose, since the next line indexes the list.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["request"]["type"].asString(), "1") << "an unknown type name starts as type 1";
    if (row.job_open) {
      EXPECT_EQ(frame.job.file().extension().wstring(), row.extension);
      EXPECT_EQ(frame.job.file().parent_path(), jobs_ / "projects") << "new jobs start in the project folder";
      EXPECT_EQ(frame.job.info().estimating, row.estimating);
      EXPECT_TRUE(frame.jobSaved) << "a new job has a file of its own";
      EXPECT_NE(frame.takeoff, nullptr);
    } else {
      // Nothing was produced and nothing cancelled: without a job the
      // configuration is given up so the welcome page can come back.
      EXPECT_FALSE(frame.configurationLoaded);
    }
    endRow();
  }
}

// Covers both reasons to fall back to the job folder: a folder that exists but lies outside it,
// and one that would lie inside it but does not exist.
TEST_F(JobActionsTest, AProjectFolderOutsideTheJobFolderIsNotWhereNewJobsStart) {
  const fs::path elsewhere = temp_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  for (const fs::path& project : {elsewhere, jobs_ / "gone"}) {
    SCOPED_TRACE(project.string());
    KqtDuctFrame& frame = loaded({dialogAnswer("new-job-wizard", est::kIdOk, {{"result", L"1"}})});
    // Project folders are kept with a trailing separator, so the test sets one in the same form.
    frame.projectFolder = project.wstring() + L"/";
    ASSERT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard), 1);
    EXPECT_EQ(frame.job.file().parent_path(), jobs_);
    endRow();
  }
}

// The name prepared for a new job is checked again once the previous job is
// closed: saving that job may just have taken it.
TEST_F(JobActionsTest, ASecondNewJobIsNeverBoundToTheFileTheFirstWasSavedTo) {
  // Both wizards get the same answer, so both new jobs would be given the same free name if it
  // were settled before the first job is written.
  const std::map<std::string, std::wstring> blank{{"result", L"1"}};
  KqtDuctFrame& frame = loaded({dialogAnswer("new-job-wizard", est::kIdOk, blank),
                                dialogAnswer("new-job-wizard", est::kIdOk, blank), messageAnswer(est::kIdYes)});
  ASSERT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard), 1);
  const fs::path first = frame.job.file();
  // Gives the first job content, so that closing it raises the save question which the queued Yes
  // answers. An empty job would close without being written, and its name would stay free.
  frame.job.addItem(est::ItemStruct{0, L"FIRST", L"the first job's work", 1});

  ASSERT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard), 1);
  // Fatal, because without the first job on disk there is no name to collide with and the checks
  // below would prove nothing.
  ASSERT_NE(fileText(first).find("FIRST"), std::string::npos) << "the first job was saved on closing";
  frame.job.addItem(est::ItemStruct{0, L"SECOND", L"the second job's work", 1});
  // With true as the second argument the job is saved without the save question, so no further
  // message answer is queued.
  ASSERT_EQ(SaveJobPrompt(frame, true), 1);

  EXPECT_NE(frame.job.file(), first);
  EXPECT_NE(fileText(first).find("FIRST"), std::string::npos);
  EXPECT_EQ(fileText(first).find("SECOND"), std::string::npos);
}

// Runs the wizard three times, confirmed, cancelled and confirmed, and compares the number shown
// in each request with the number the job received.
TEST_F(JobActionsTest, TheEstimateNumberTheWizardShowsIsTheNewJobsAndIsNotGivenTwice) {
  const std::map<std::string, std::wstring> blank{{"result", L"1"}};
  KqtDuctFrame& frame = loaded({dialogAnswer("new-job-wizard", est::kIdOk, blank),
                                dialogAnswer("new-job-wizard", est::kIdCancel),
                                dialogAnswer("new-job-wizard", est::kIdOk, blank)});
  ASSERT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard), 1);
  // Copied now, because the third wizard replaces the job that holds it.
  const int first = frame.job.info().estimate_number;
  JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard);
  // The first job has no items, so it closes without a save question and no message answer has to
  // be queued.
  ASSERT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard), 1);

  const auto asked = dialogs("new-job-wizard");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_GT(first, 0);
  EXPECT_EQ(std::to_string(first), asked[0]["request"]["estimate_number"].asString());
  // The job must carry the very number its wizard displayed, not one drawn again when the job is
  // created.
  EXPECT_EQ(frame.job.info().estimate_number, std::stoi(asked[2]["request"]["estimate_number"].asString()));
  EXPECT_NE(frame.job.info().estimate_number, first);
  EXPECT_EQ(asked[1]["request"]["estimate_number"], asked[2]["request"]["estimate_number"])
      << "the number a cancelled wizard showed is handed out again";
}

// A job that cannot take its file's lock back is never closed with its work
// unasked: closing offers to save it under another name.
TEST_F(JobActionsTest, AJobWhoseLockAnotherProgramTookIsOfferedForSavingAsOnClosing) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  const fs::path copy = jobs_ / "rescued.zqj";
  // The answers in the order of the dialogs: the notice that the lock is lost, the save question,
  // then the chooser that names the rescue copy.
  KqtDuctFrame& frame = loaded({messageAnswer(est::kIdOk), messageAnswer(est::kIdYes),
                                dialogAnswer("save-job", est::kIdOk, {{"file", copy.wstring()}})});
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  frame.job.addItem(est::ItemStruct{0, L"WORK", L"an hour's work", 3});
  // Gives up the frame's lock so that the second job object can take it. That object lives to the
  // end of the test, so the lock cannot be had back while the frame closes its job.
  frame.job.unlock();
  est::MerrowJob other;
  ASSERT_EQ(other.load(job), est::JobStatus::kOk);

  EXPECT_EQ(CloseCurrentJob(frame, true), 1);

  // The item must reach the rescue copy and stay out of the original; the first check also proves
  // that the save really took place.
  EXPECT_NE(fileText(copy).find("WORK"), std::string::npos);
  EXPECT_EQ(fileText(job).find("WORK"), std::string::npos) << "the other program's file is not written";
  const auto messages = dialogs("message");
  ASSERT_EQ(messages.size(), 2u);
  // rfind() with position 0 matches only at the start of the text, so this tests a prefix.
  EXPECT_EQ(messages[0]["fields"]["text"].asString().rfind("T2112", 0), 0u);
}

TEST_F(JobActionsTest, CancellingTheWizardOrTheBrowserChangesNothing) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  KqtDuctFrame& frame = loaded({dialogAnswer("new-job-wizard", est::kIdCancel), dialogAnswer("job-browser", est::kIdCancel)});
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);

  // A cancelled dialog answers 0, the same as an action that did nothing. With a job open the
  // configuration stays loaded, unlike the case where no job was open.
  EXPECT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard), 0);
  EXPECT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleJobBrowser), 0);

  EXPECT_EQ(frame.job.file(), job);
  EXPECT_TRUE(frame.configurationLoaded);
  EXPECT_TRUE(backendFailures().empty());
}

TEST_F(JobActionsTest, TheBrowsersChoiceOpensAndItsDefaultFlagBecomesTheDatabasesOption) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  KqtDuctFrame& frame = loaded({dialogAnswer("job-browser", est::kIdOk, {{"file", job.wstring()}, {"default", L"1"}})});

  EXPECT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleJobBrowser), 1);

  EXPECT_EQ(frame.job.file(), job);
  // The flag stores the style that was used, here the job browser, as the way jobs are opened by
  // default.
  EXPECT_EQ(est::database().defaultJobOpening(), kStyleJobBrowser);
  const auto asked = dialogs("job-browser");
  ASSERT_EQ(asked.size(), 1u);
  // The request carries the option as it stood before the answer, so it is still 0 here.
  EXPECT_EQ(asked[0]["request"]["default"].asString(), "0");
  EXPECT_NE(asked[0]["request"]["recent"].asString().find("plant.zqj"), std::string::npos);
  EXPECT_EQ(frame.recentFiles().front(), job.wstring());
  // Compared element by element as paths: a doubled separator does not count, but the trailing one
  // does, since it leaves an empty last element.
  EXPECT_EQ(fs::path(frame.projectFolder), fs::path(jobs_.wstring() + L"/"));
}

// The broken file stands between two good ones, so the test also shows that merging goes on after
// a file that cannot be read.
TEST_F(JobActionsTest, TheWizardMergesTheJobFilesItNamesIntoANewJob) {
  const fs::path first = makeJob("first.zqj", L"First", L"");
  const fs::path second = makeJob("second.zqj", L"Second", L"");
  fs::path broken = jobs_ / "broken.zqj";
  std::ofstream(broken) << "{ not a job";
  KqtDuctFrame& frame = loaded({dialogAnswer(
                                    "new-job-wizard", est::kIdOk,
                                    {{"result", L"5"},
                                     {"files", first.wstring() + L"\n" + broken.wstring() + L"\n" + second.wstring()}}),
                                messageAnswer(est::kIdOk)});

  EXPECT_EQ(JobAction(frame, kActionBrowseOrWizard, {}, kStyleWizard), 1);

  // Each job made by makeJob() holds one item, so two readable files give two items in the new
  // job.
  EXPECT_EQ(frame.job.items().size(), 2u) << "one item from each readable file";
  const auto messages = dialogs("message");
  ASSERT_EQ(messages.size(), 1u) << dialogRecord();
  EXPECT_NE(messages[0]["fields"]["text"].asString().find("T2109"), std::string::npos) << dialogRecord();
}

// A file that cannot be read costs the user nothing: the job that is open
// stays open, and the file leaves the recent files.
TEST_F(JobActionsTest, ACorruptJobFileLeavesTheOpenJobOpenAndLeavesTheRecentFiles) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  const fs::path corrupt = jobs_ / "corrupt.zqj";
  // The object is never closed, so this is not even complete JSON.
  std::ofstream(corrupt) << "{\"format\": \"not a job\"";
  KqtDuctFrame& frame = loaded({messageAnswer(est::kIdOk)});
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  // Listed by hand, since otherwise the file would not be among the recent files at all and
  // finding it absent would show nothing.
  frame.addRecentFile(corrupt.wstring());

  EXPECT_EQ(JobAction(frame, kActionOpenFile, corrupt.wstring()), 0);

  EXPECT_EQ(frame.job.file(), job);
  EXPECT_NE(frame.takeoff, nullptr);
  EXPECT_TRUE(frame.configurationLoaded);
  EXPECT_EQ(std::count(frame.recentFiles().begin(), frame.recentFiles().end(), corrupt.wstring()), 0);
  const auto messages = dialogs("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["fields"]["text"].asString().rfind("T2101", 0), 0u) << messages[0]["fields"]["text"].asString();
}

TEST_F(JobActionsTest, ANestedJobActionIsRefusedAndTheOuterOneGoesOn) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  KqtDuctFrame& frame = loaded();
  // Raised by hand to stand for an outer action still at work.
  frame.jobActionBusy = true;
  EXPECT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 0);
  EXPECT_FALSE(frame.job.isOpen());
  frame.jobActionBusy = false;
  EXPECT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  // The action lowers the flag when it ends; if it stayed up, every later job action would be
  // refused.
  EXPECT_FALSE(frame.jobActionBusy);
}

TEST_F(JobActionsTest, WithTheWelcomePageHiddenClosingAJobAsksForTheNext) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  setRegistryNumber(L"HideWelcomeScreen", 1);
  // No goes to the save question for the open job; the wizard that follows is cancelled, so no job
  // is open at the end.
  KqtDuctFrame& frame = loaded({messageAnswer(est::kIdNo), dialogAnswer("new-job-wizard", est::kIdCancel)});
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);

  JobAction(frame, kActionAfterChildClosed);

  EXPECT_FALSE(frame.job.isOpen());
  EXPECT_EQ(dialogs("new-job-wizard").size(), 1u) << "the next job was asked for at once";
  // Here a cancelled wizard leaves the configuration loaded, although no job is open. With the
  // welcome page in use, having no job gives the configuration up.
  EXPECT_TRUE(frame.configurationLoaded);
}

// --- saving ------------------------------------------------------------------

struct SaveCase {
  const char* name;
  int answer;          // to the save question
  // 1 is saved, 0 is declined and 2 is cancelled. Callers need the last two apart: after No a job
  // may be closed, after Cancel it must stay.
  int expected;        // SaveJobPrompt's result
  bool written;        // the file on disk has the new item
};

const SaveCase kSaveCases[] = {
    {"yes saves", est::kIdYes, 1, true},
    {"no saves nothing", est::kIdNo, 0, false},
    {"cancel saves nothing and says so", est::kIdCancel, 2, false},
};

TEST_F(JobActionsTest, TheSaveQuestionDecidesWhatReachesTheDisk) {
  for (const SaveCase& row : kSaveCases) {
    SCOPED_TRACE(row.name);
    // Written anew for every row: the Yes row leaves P200 in this file, and the No row after it
    // would otherwise find it there.
    const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
    KqtDuctFrame& frame = loaded({messageAnswer(row.answer)});
    ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
    frame.job.addItem(est::ItemStruct{0, L"P200", L"Pipe 200", 4});

    // With false the user is asked first, which is what the rows vary.
    EXPECT_EQ(SaveJobPrompt(frame, false), row.expected);

    EXPECT_EQ(fileText(job).find("P200") != std::string::npos, row.written);
    const auto asked = dialogs("message");
    ASSERT_EQ(asked.size(), 1u);
    // In these tests a text appears as T and its number, so the wording can be compared without a
    // language.
    EXPECT_EQ(asked[0]["fields"]["text"].asString(), "T777 plant.zqj ?");
    endRow();
  }
}

TEST_F(JobActionsTest, AJobWithoutAFileOfItsOwnIsSavedAsWithTheChosenTypesExtension) {
  // The name has no extension and no folder: the first filter supplies .zqj, and the job folder
  // supplies the place.
  KqtDuctFrame& frame = loaded({dialogAnswer("save-job", est::kIdOk, {{"file", L"renamed"}, {"filter_index", L"1"}})});
  frame.job.createNew({L"Plant room", L"Level 2"});
  frame.job.addItem(est::ItemStruct{0, L"D100", L"Duct 100", 1});
  // Marks the job as having no file of its own, which sends a plain save through the chooser even
  // though the save-as argument is not given.
  frame.jobSaved = false;

  EXPECT_EQ(SaveJobPrompt(frame, true), 1);

  const fs::path written = jobs_ / "renamed.zqj";
  EXPECT_NE(fileText(written).find("D100"), std::string::npos);
  EXPECT_EQ(frame.job.file(), written);
  EXPECT_TRUE(frame.jobSaved);
  EXPECT_EQ(frame.recentFiles().front(), written.wstring());
  const auto asked = dialogs("save-job");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0]["request"]["filter_index"].asString(), "1") << "a family job starts on family files";
  EXPECT_NE(asked[0]["request"]["filters"].asString().find("*.tkj"), std::string::npos);
}

// The chooser asks about the name as typed; the extension the chosen type
// adds may name a job that exists, and that is asked about before it goes.
TEST_F(JobActionsTest, ABareNameWhoseJobExistsIsAskedAboutBeforeItIsReplaced) {
  const fs::path other = makeJob("tender.zqj", L"Tender", L"");
  const std::string before = testkit::ReadFile(other);
  // No comes first because its file must stay as it was; Yes replaces the file, and the original
  // bytes were read only once, before the loop.
  for (const int answer : {est::kIdNo, est::kIdYes}) {
    SCOPED_TRACE(answer == est::kIdYes ? "replaced" : "kept");
    KqtDuctFrame& frame = loaded({dialogAnswer("save-job", est::kIdOk, {{"file", L"tender"}, {"filter_index", L"1"}}),
                                  messageAnswer(answer)});
    frame.job.createNew({L"Plant room", L""});
    frame.job.addItem(est::ItemStruct{0, L"NEW", L"new work", 1});

    // Declining the replacement counts as a cancelled save, 2, and not as the 0 of a declined save
    // question.
    EXPECT_EQ(SaveJobPrompt(frame, true, true), answer == est::kIdYes ? 1 : 2);

    // One comparison covers both rounds: the bytes are unchanged exactly when the answer was No.
    EXPECT_EQ(testkit::ReadFile(other) == before, answer == est::kIdNo);
    const auto asked = dialogs("message");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0]["fields"]["text"].asString().find("T2114"), std::string::npos);
    endRow();
  }
}

TEST_F(JobActionsTest, SavingAsATemplateWritesTheCopyButKeepsTheJobOnItsFile) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  const fs::path copy = jobs_ / "standard.zqt";
  KqtDuctFrame& frame =
      loaded({dialogAnswer("save-job", est::kIdOk, {{"file", copy.wstring()}}), messageAnswer(est::kIdOk)});
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);

  EXPECT_EQ(SaveJobPrompt(frame, true, true), 1);

  EXPECT_TRUE(fs::exists(copy));
  // A template is a copy on the side: the job stays bound to plant.zqj and keeps its lock, and no
  // lock file is left next to the copy.
  EXPECT_EQ(frame.job.file(), job);
  EXPECT_TRUE(frame.job.isLocked());
  EXPECT_FALSE(fs::exists(fs::path(copy.string() + ".lock")));
  const auto messages = dialogs("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["fields"]["text"].asString(), "T6958\n\nT6959");
}

TEST_F(JobActionsTest, ACancelledSaveAsKeepsTheJobAndItsFileAsTheyWere) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  // The whole file is compared afterwards, so a partial write would show as well.
  const std::string before = testkit::ReadFile(job);
  KqtDuctFrame& frame = loaded({dialogAnswer("save-job", est::kIdCancel)});
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  frame.job.addItem(est::ItemStruct{0, L"P200", L"Pipe 200", 4});

  EXPECT_EQ(SaveJobPrompt(frame, true, true), 2);

  EXPECT_EQ(testkit::ReadFile(job), before);
  // The opened item and the added one: cancelling the chooser must not drop unsaved work from
  // memory.
  EXPECT_EQ(frame.job.items().size(), 2u);
}

// --- closing -----------------------------------------------------------------

TEST_F(JobActionsTest, ClosingAsksToSaveOnlyAJobWithDrawableContent) {
  // The single answer is meant for the second close. If the empty job asked as well, it would take
  // this Cancel and stay open.
  KqtDuctFrame& frame = loaded({messageAnswer(est::kIdCancel)});
  frame.job.createNew({L"Empty", L""});
  EXPECT_EQ(CloseCurrentJob(frame, true), 1);
  EXPECT_TRUE(dialogs("message").empty()) << "an empty job closes without a question";

  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  // Closing answers 0 when the job stays open and 1 when it has gone.
  EXPECT_EQ(CloseCurrentJob(frame, true), 0) << "cancelled";
  EXPECT_TRUE(frame.job.isOpen());
  EXPECT_NE(frame.takeoff, nullptr) << "the take-off window is back";
  EXPECT_EQ(dialogs("message").size(), 1u);
}

// --- job commands ------------------------------------------------------------

TEST_F(JobActionsTest, JobCommandsArePostedAndRunLaterAndWaitForABusyTakeOffWindow) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  KqtDuctFrame& frame = loaded({messageAnswer(est::kIdOk), messageAnswer(est::kIdNo)});
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);

  frame.choose(804);
  EXPECT_TRUE(frame.job.isOpen()) << "posted, not run while the menu's message is handled";
  ASSERT_NE(frame.takeoff, nullptr);
  // The window hears that a command was posted before the command runs, so this entry is there
  // while the job is still untouched.
  EXPECT_EQ(frame.takeoff->calls().back(), "command-posted");

  // Set after the command was posted but before it is delivered: what counts is the window's state
  // when the command runs.
  frame.takeoff->setBusy(true);
  deliverPosted(frame);
  EXPECT_TRUE(frame.job.isOpen()) << "refused while the take-off window is busy";
  auto messages = dialogs("message");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0]["fields"]["text"].asString(), "T5858");
  EXPECT_EQ(messages[0]["title"].asString(), "T290");
}

TEST_F(JobActionsTest, ARecentFileIndexBeyondTheListDoesNothingAndAValidOneOpens) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  KqtDuctFrame& frame = loaded();
  // Replaces the list with a single entry, so index 4 lies past the end and index 0 is the first
  // file.
  frame.recentFiles() = {job.wstring()};

  EXPECT_EQ(RunJobCommand(frame, kJobOpenRecent, 4), 0);
  EXPECT_FALSE(frame.job.isOpen());
  RunJobCommand(frame, kJobOpenRecent, 0);
  EXPECT_EQ(frame.job.file(), job);
}

// --- backups and renaming ----------------------------------------------------

TEST_F(JobActionsTest, ABackupIsOfferedAfterwardsAndRestoredAsAJobThatMustBeSavedAs) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  {
    // This frame belongs to the first run of the program; TearDown() ends it, and the block keeps
    // its reference from being used afterwards.
    KqtDuctFrame& frame = loaded();
    ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
    frame.job.addItem(est::ItemStruct{0, L"P200", L"Pipe 200", 4});
    ASSERT_EQ(BackupNow(frame), 1);
    // The program ends without saving: the backup stays.
    frame.forcedClose = true;
    frame.job.closeJob();
    TearDown();
  }
  // The answer confirms the dialog but names no file, which must restore nothing.
  KqtDuctFrame& frame = loaded({dialogAnswer("view-backup-jobs", est::kIdOk, {})});
  // Taken before the call and compared by size, because dialogs shown earlier may already be in
  // the record.
  const auto offered_first = dialogs("view-backup-jobs");
  ASSERT_EQ(OfferBackupJobs(frame), 0) << "nothing chosen, nothing restored";
  const auto offered = dialogs("view-backup-jobs");
  ASSERT_EQ(offered.size(), offered_first.size() + 1);
  const std::string line = offered.back()["request"]["backups"].asString();
  // The backup's own path comes first, up to a tab, and the job it was made from follows. Without
  // a tab the whole text would be taken.
  const std::string backup = line.substr(0, line.find('\t'));
  EXPECT_NE(line.find(job.string()), std::string::npos) << line;

  // Queued only now, since the name of the backup is known only from the list just shown.
  est::appVar()->ui().script().add(dialogAnswer("view-backup-jobs", est::kIdOk, {{"file", Norvane::Text::Utf8ToWideLossy(backup)}}));
  EXPECT_EQ(OfferBackupJobs(frame), 1);
  // Two items prove that the backup was read: the job file on disk still holds one, as P200 was
  // never saved to it.
  EXPECT_EQ(frame.job.items().size(), 2u);
  EXPECT_EQ(frame.job.file(), job);
  EXPECT_FALSE(frame.jobSaved) << "a restored backup is saved under a name the user chooses";
}

TEST_F(JobActionsTest, AnAnswerNamingAFileTheBackupListDidNotOfferIsNotOpened) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  KqtDuctFrame& frame = loaded();
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);
  // Makes sure that there is a backup to offer, so the refusal is about the answer and not about
  // an empty list.
  ASSERT_EQ(BackupNow(frame), 1);
  frame.job.closeJob();
  // Names a real, readable job that differs from a valid answer only in not being on the list.
  est::appVar()->ui().script().add(dialogAnswer("view-backup-jobs", est::kIdOk, {{"file", job.wstring()}}));

  EXPECT_EQ(OfferBackupJobs(frame), 0);
  EXPECT_FALSE(frame.job.isOpen());
}

TEST_F(JobActionsTest, ATemplateOpensUnderANewNameWithAnEstimateNumber) {
  est::MerrowJob made;
  made.createNew({L"Standard", L""});
  made.addItem(est::ItemStruct{0, L"D100", L"Duct 100", 1});
  const fs::path template_file = jobs_ / "standard.zqt";
  ASSERT_EQ(made.save(template_file), est::JobStatus::kOk);
  made.closeJob();
  const std::string before = testkit::ReadFile(template_file);
  KqtDuctFrame& frame = loaded();

  ASSERT_EQ(JobAction(frame, kActionOpenFile, template_file.wstring()), 1);

  // The job is bound to a new .zqj name and not to the template, so the save below goes to that
  // name.
  EXPECT_EQ(frame.job.file(), jobs_ / "JOB0001.zqj");
  EXPECT_GT(frame.job.info().estimate_number, 0);
  ASSERT_EQ(SaveJobPrompt(frame, true), 1);
  EXPECT_TRUE(fs::exists(jobs_ / "JOB0001.zqj"));
  EXPECT_EQ(testkit::ReadFile(template_file), before) << "the template is never written over";
}

TEST_F(JobActionsTest, JobPropertiesChangeTheDescriptionsAndTheCaption) {
  const fs::path job = makeJob("plant.zqj", L"Plant room", L"Level 2");
  // The answer holds one description only; the other must keep its old text, which shows that
  // absent fields are left alone.
  KqtDuctFrame& frame =
      loaded({dialogAnswer("job-properties", est::kIdOk, {{"description1", L"Boiler house"}})});
  ASSERT_EQ(JobAction(frame, kActionOpenFile, job.wstring()), 1);

  EXPECT_EQ(frame.runCommand(807), 1);

  EXPECT_EQ(frame.job.info().description1, L"Boiler house");
  EXPECT_EQ(frame.job.info().description2, L"Level 2");
  EXPECT_NE(frame.caption().find(L"Boiler house"), std::wstring::npos);
  EXPECT_TRUE(frame.job.modified());
}

}  // namespace
}  // namespace costra::testing
