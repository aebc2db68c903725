// Printing as the shell drives it: which print tasks a run takes and over
// which items, what reaches the batch print and which reports are written,
// the printer set-up commands and the report designers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/printing.h"
#include "estimating/core_dialogs.h"
#include "estimating/job_events.h"
#include "shell_fixture.h"

namespace costra::testing {
namespace {
namespace fs = std::filesystem;

// Tasks of every kind a run may meet: the printed types 2, 9, 14 and 16,
// marked and not, and types a built run leaves out. "T9" is switched off
// and "T5" has no name and a type this core cannot lay out, so it never
// prints; each writes "<name>.txt" (T5: "t5.txt").
constexpr char kPrintSettings[] =
    "[JOBTYPE 8]\nPRINTER=Plotter\nCOPIES=2\n"
    "[TASKS]\nCOUNT=7\n"
    "[TASK 1]\nTYPE=1\nNAME=T1\nMARKED=1\nOUTPUT=T1.txt\n"
    "[TASK 2]\nTYPE=2\nNAME=T2\nMARKED=1\nOUTPUT=T2.txt\n"
    "[TASK 3]\nTYPE=2\nNAME=T2u\nOUTPUT=T2u.txt\n"
    "[TASK 4]\nTYPE=9\nNAME=T9\nACTIVE=0\nPREVIEW=1\nOUTPUT=T9.txt\n"
    "[TASK 5]\nTYPE=14\nNAME=T14\nMARKED=1\nOUTPUT=T14.txt\n"
    "[TASK 6]\nTYPE=16\nNAME=T16\nOUTPUT=T16.txt\n"
    "[TASK 7]\nTYPE=5\nMARKED=1\nOUTPUT=t5.txt\n";

// The only names outputs() looks for. A task added to the settings needs its file here too, or its
// report goes unnoticed.
const std::set<std::string> kAllOutputs = {"T1.txt", "T2.txt", "T2u.txt", "T9.txt", "T14.txt", "T16.txt", "t5.txt"};

// Binary mode keeps line ends as they are, so the settings file can be compared byte for byte. A
// file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PrintingTest : public ShellFixture {
 protected:
  // The fixture's configuration with kPrintSettings, loaded, and the job
  // "plant.zqj" open with its item D100 and the items D1, D2 and D3 added.
  KqtDuctFrame& withJob(std::vector<est::ScriptStep> steps, const char* settings = kPrintSettings) {
    // The settings must be on disk before loaded() reads the configuration. The unnamed stream is
    // closed at the end of this statement, so the file is complete by then.
    std::ofstream(config_ / "PRINT96.INI", std::ios::trunc) << settings;
    KqtDuctFrame& frame = loaded(std::move(steps));
    EXPECT_EQ(JobAction(frame, kActionOpenFile, makeJob("plant.zqj", L"Plant room", L"Level 2").wstring()), 1);
    // The opened job already has D100 at index 0, so D1, D2 and D3 take indexes 1 to 3 and a run
    // over the whole job counts four items.
    for (const wchar_t* code : {L"D1", L"D2", L"D3"})
      frame.job.addItem(est::ItemStruct{.code = code, .description = L"Duct", .quantity = 1});
    return frame;
  }
  // The reports written into the configuration's folder.
  std::set<std::string> outputs() const {
    // Looks only directly in the configuration's folder; a report that lands elsewhere has to be
    // checked for separately.
    std::set<std::string> found;
    for (const std::string& name : kAllOutputs)
      if (fs::exists(config_ / name)) found.insert(name);
    return found;
  }
  std::string settingsFile() const { return ReadAll(config_ / "PRINT96.INI"); }
  int choose(KqtDuctFrame& frame, int command) {
    return frame.runCommand(command);
  }
};

// --- which tasks run --------------------------------------------------------------

struct RunCase {
  const char* name;
  // Either the frame's own print settings or a set of tasks built for this one run.
  int task_source;
  bool setup;
  bool marked_only;
  // Kept apart from the request for a set-up, because a run of the marked tasks shows none even
  // when asked.
  bool setup_shown;
  std::set<std::string> written;
  // Whether the run saves the settings file again, which the frame's run does and a built run does
  // not.
  bool settings_written;
};

// GoogleTest finds this overload by argument type and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const RunCase& row, std::ostream* out) { *out << row.name; }

// The frame's run goes by the switches in the file, so T9 with ACTIVE=0 is left out and the marks
// do not matter. A built run goes by type: it drops T1, whose type is 1, and takes T9 in spite of
// its switch. Narrowed to marked tasks it keeps T2 and T14; T1 and the nameless task are marked
// too, but their types are not among those printed.
const RunCase kRunCases[] = {
    {.name = "TheFrameSettingsAsTheyAre",
     .task_source = kFrameTaskSource,
     .setup = false,
     .marked_only = false,
     .setup_shown = false,
     .written = {"T1.txt", "T2.txt", "T2u.txt", "T14.txt", "T16.txt"},
     .settings_written = true},
    {.name = "TheFrameSettingsSetUpFirst",
     .task_source = kFrameTaskSource,
     .setup = true,
     .marked_only = false,
     .setup_shown = true,
     .written = {"T1.txt", "T2.txt", "T2u.txt", "T14.txt", "T16.txt"},
     .settings_written = true},
    {.name = "ABuiltRunTakesThePrintedTypesSwitchedOn",
     .task_source = 1,
     .setup = false,
     .marked_only = false,
     .setup_shown = false,
     .written = {"T2.txt", "T2u.txt", "T9.txt", "T14.txt", "T16.txt"},
     .settings_written = false},
    {.name = "ABuiltRunSetUpFirst",
     .task_source = 1,
     .setup = true,
     .marked_only = false,
     .setup_shown = true,
     .written = {"T2.txt", "T2u.txt", "T9.txt", "T14.txt", "T16.txt"},
     .settings_written = false},
    {.name = "ABuiltRunOfTheMarkedTasksAsksNoSetUp",
     .task_source = 1,
     .setup = true,
     .marked_only = true,
     .setup_shown = false,
     .written = {"T2.txt", "T14.txt"},
     .settings_written = false},
};

// The fixture is already a test class, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class PrintRunTest : public PrintingTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(PrintRunTest, PrintsExactlyTheTasksItTakes) {
  const RunCase& row = GetParam();
  std::vector<est::ScriptStep> steps;
  // Answers are used in order, so the one for the set-up may be scripted only when that dialog is
  // due; it has to come before the batch print.
  if (row.setup_shown) steps.push_back(dialogAnswer(est::CoreDialog::kPrintTaskSetup, est::kIdOk));
  steps.push_back(dialogAnswer(est::CoreDialog::kBatchPrint, est::kIdOk));
  KqtDuctFrame& frame = withJob(steps);

  EXPECT_EQ(BatchPrint(frame, row.task_source, row.setup, row.marked_only, nullptr), 0);

  EXPECT_EQ(dialogs(est::CoreDialog::kPrintTaskSetup).size(), row.setup_shown ? 1u : 0u);
  const auto printed = dialogs(est::CoreDialog::kBatchPrint);
  // The run must reach the batch print exactly once, and the checks below read its first entry.
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0]["request"][est::CoreDialog::kItemCount].asString(), "4");
  // The flag repeats what the caller asked for, not what was shown: in the marked run it is 1
  // although no set-up appeared.
  EXPECT_EQ(printed[0]["request"][est::CoreDialog::kSetupFlag].asString(), row.setup ? "1" : "0");
  EXPECT_EQ(outputs(), row.written);
  // The job's title and the item added last must be in every report, which shows that each task
  // was laid out from the open job with its later additions.
  for (const std::string& name : row.written) {
    const std::string report = ReadAll(config_ / name);
    EXPECT_NE(report.find("Job: Plant room"), std::string::npos) << name << ":\n" << report;
    EXPECT_NE(report.find("D3\tDuct"), std::string::npos) << name << ":\n" << report;
  }
  // Writing back gives the nameless task its type's name.
  EXPECT_EQ(settingsFile().find("NAME=Report type 5") != std::string::npos, row.settings_written) << settingsFile();
  // A built run works beside the frame's settings, so the file must still match the original text
  // byte for byte.
  if (!row.settings_written) {
    EXPECT_EQ(settingsFile(), kPrintSettings);
  }
  EXPECT_TRUE(backendFailures().empty());
}

// The row names become part of the test names, so they must be unique and consist of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Runs, PrintRunTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintingTest, ACancelledSetUpPrintsAndWritesNothing) {
  // No batch print answer is scripted, since the cancelled set-up must end the command before that
  // dialog.
  KqtDuctFrame& frame = withJob({dialogAnswer(est::CoreDialog::kPrintTaskSetup, est::kIdCancel)});

  choose(frame, 809);

  EXPECT_EQ(dialogs(est::CoreDialog::kPrintTaskSetup).size(), 1u);
  EXPECT_TRUE(dialogs(est::CoreDialog::kBatchPrint).empty());
  EXPECT_TRUE(outputs().empty());
  EXPECT_EQ(settingsFile(), kPrintSettings);
  EXPECT_TRUE(backendFailures().empty());
}

TEST_F(PrintingTest, TheSetUpMarksTheTasksTheUserChose) {
  // The answer replaces the marks and does not add to them. Tasks are numbered from 1, and 99 is
  // ignored because there are only seven.
  KqtDuctFrame& frame = withJob({dialogAnswer(est::CoreDialog::kPrintTaskSetup, est::kIdOk,
                                              {{est::CoreDialog::kMarked, L"3,6,99"}}),
                                 dialogAnswer(est::CoreDialog::kBatchPrint, est::kIdOk)});

  choose(frame, 809);

  const auto setup = dialogs(est::CoreDialog::kPrintTaskSetup);
  ASSERT_EQ(setup.size(), 1u);
  // The dialog is first offered the marks from the file, tasks 1, 2, 5 and 7. Having answered 3
  // and 6, the user leaves those four unmarked.
  EXPECT_EQ(setup[0]["request"][est::CoreDialog::kMarked].asString(), "1,2,5,7");
  EXPECT_EQ(setup[0]["request"][est::CoreDialog::kBuiltCopy].asString(), "0");
  ASSERT_EQ(frame.printSettings->tasks().size(), 7u);
  std::vector<bool> marked;
  for (const est::PrintTask& task : frame.printSettings->tasks()) marked.push_back(task.marked);
  EXPECT_EQ(marked, (std::vector<bool>{false, false, true, false, false, true, false}));
  // Reads the file again into a separate object, which proves that the marks were saved and not
  // just changed in memory. Index 2 is task 3, now marked, and index 1 is task 2, no longer
  // marked.
  const est::PrintInfo written(config_ / "PRINT96.INI", {0}, 0);
  ASSERT_EQ(written.tasks().size(), 7u);
  EXPECT_TRUE(written.tasks()[2].marked);
  EXPECT_FALSE(written.tasks()[1].marked);
}

TEST_F(PrintingTest, PrintingIsCancelledInTheBatchPrintAndNothingIsWritten) {
  // Command 808 goes straight to the batch print, unlike 809, which asks for the set-up first; one
  // answer is therefore enough.
  KqtDuctFrame& frame = withJob({dialogAnswer(est::CoreDialog::kBatchPrint, est::kIdCancel)});

  choose(frame, 808);

  EXPECT_TRUE(outputs().empty());
  EXPECT_TRUE(backendFailures().empty());
}

TEST_F(PrintingTest, ARunWithoutTasksShowsNothingAndWritesNothing) {
  // The only task has type 1, which a built run leaves out, so nothing remains to print. With no
  // answers scripted, neither dialog is expected, although a set-up is asked for.
  KqtDuctFrame& frame = withJob({}, "[TASKS]\nCOUNT=1\n[TASK 1]\nTYPE=1\nNAME=T1\nOUTPUT=T1.txt\n");

  // An empty run returns 0, the same as a completed one, so callers cannot tell the two apart by
  // the result.
  EXPECT_EQ(BatchPrint(frame, 1, true, false, nullptr), 0);

  EXPECT_TRUE(dialogs(est::CoreDialog::kPrintTaskSetup).empty());
  EXPECT_TRUE(dialogs(est::CoreDialog::kBatchPrint).empty());
  EXPECT_TRUE(outputs().empty());
  EXPECT_TRUE(backendFailures().empty());
}

TEST_F(PrintingTest, AReportThatCannotBeWrittenIsReported) {
  // The first output path climbs out of the configuration's folder and is refused. The second task
  // is valid and must still be written, so one failed report does not end the run.
  KqtDuctFrame& frame =
      withJob({dialogAnswer(est::CoreDialog::kBatchPrint, est::kIdOk), messageAnswer(est::kIdOk)},
              "[TASKS]\nCOUNT=2\n[TASK 1]\nTYPE=2\nNAME=Out\nOUTPUT=../T2.txt\n[TASK 2]\nTYPE=2\nOUTPUT=T2.txt\n");

  choose(frame, 808);

  const auto messages = dialogs("message");
  ASSERT_EQ(messages.size(), 1u);
  const std::string text = messages[0]["fields"]["text"].asString();
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with its text number.
  EXPECT_EQ(text.rfind("T9850\n", 0), 0u) << text;
  EXPECT_NE(text.find("\"Out\""), std::string::npos) << text;
  // The refused path would have ended up here, one folder up, where outputs() does not look.
  EXPECT_FALSE(fs::exists(config_.parent_path() / "T2.txt"));
  EXPECT_EQ(outputs(), std::set<std::string>{"T2.txt"});
}

// --- a selection ------------------------------------------------------------------

TEST_F(PrintingTest, ASelectionPrintsATemporaryJobAndLeavesTheOpenJobsItems) {
  KqtDuctFrame& frame = withJob({dialogAnswer(est::CoreDialog::kBatchPrint, est::kIdOk)});
  std::vector<const est::ItemStruct*> before;
  // The addresses are kept so that the end of the test can tell the same item objects from equal
  // copies.
  for (const auto& item : frame.job.items()) before.push_back(item.get());
  // Belongs to no job. Its address matches none of the open job's items, so it must be dropped
  // from the selection.
  const est::ItemStruct stranger{.code = L"X9"};
  auto record = std::make_shared<est::PrintRecord>();
  // The arguments travel as text: a built run, narrowed to the marked tasks, which leaves T2 and
  // T14.
  record->arguments = {{est::kPrintTaskSource, L"1"}, {est::kPrintRecordFlag, L"1"}, {est::kPrintMarkedOnly, L"1"}};
  // Deliberately not in job order: D3, the stranger, then D1. Two items remain, and the report
  // must list D3 before D1.
  record->selection = {before[3], &stranger, before[1]};
  est::Event event;
  event.id = est::kJobEvent;
  event.record = std::shared_ptr<est::JobEventInfo>(record);

  // The print request goes through the frame's client as a job event, the way other parts ask for
  // it, instead of calling BatchPrint directly.
  EXPECT_EQ(frame.client()->send(std::move(event)), 1);

  EXPECT_TRUE(dialogs(est::CoreDialog::kPrintTaskSetup).empty());
  const auto printed = dialogs(est::CoreDialog::kBatchPrint);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0]["request"][est::CoreDialog::kItemCount].asString(), "2");
  EXPECT_EQ(outputs(), (std::set<std::string>{"T2.txt", "T14.txt"}));
  const std::string report = ReadAll(config_ / "T2.txt");
  EXPECT_LT(report.find("D3\t"), report.find("D1\t")) << report;
  EXPECT_EQ(report.find("D2\t"), std::string::npos) << report;
  EXPECT_EQ(report.find("X9"), std::string::npos) << report;
  // The open job must hold the same objects in the same order afterwards. Reading a code through
  // the job then shows that the item still has its contents.
  ASSERT_EQ(frame.job.items().size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(frame.job.items()[i].get(), before[i]) << i;
  EXPECT_EQ(frame.job.items()[1]->code, L"D1");
}

TEST_F(PrintingTest, TheFrameSettingsPrintTheWholeJobWhateverTheSelection) {
  KqtDuctFrame& frame = withJob({dialogAnswer(est::CoreDialog::kBatchPrint, est::kIdOk)});
  // A selection of D1 alone. The frame's settings disregard it, so the batch print is still given
  // all four items.
  const std::vector<int> positions = {1};

  BatchPrint(frame, kFrameTaskSource, false, false, &positions);

  EXPECT_EQ(dialogs(est::CoreDialog::kBatchPrint).at(0)["request"][est::CoreDialog::kItemCount].asString(), "4");
}

// --- printer set-up ---------------------------------------------------------------

struct DeleteCase {
  const char* name;
  bool file_exists;
  int answer;
  // Also false where there was no file to begin with.
  bool file_remains;
};

void PrintTo(const DeleteCase& row, std::ostream* out) { *out << row.name; }

// Only an existing file leads to a question, and only Yes deletes it. Without one, the message
// merely informs, and OK is the answer.
const DeleteCase kDeleteCases[] = {
    {.name = "WithoutAFileOnlyInforms", .file_exists = false, .answer = est::kIdOk, .file_remains = false},
    {.name = "NoKeepsTheFile", .file_exists = true, .answer = est::kIdNo, .file_remains = true},
    {.name = "YesDeletesTheFile", .file_exists = true, .answer = est::kIdYes, .file_remains = false},
};

class DeletePrinterFileTest : public PrintingTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeletePrinterFileTest, AsksBeforeDeletingThePrinterSettings) {
  const DeleteCase& row = GetParam();
  const fs::path file = config_ / "PRINTER1.INI";
  if (row.file_exists) std::ofstream(file) << "[MARGINS]\nLEFT=5\n";
  // The file of another printer, which command 811 must leave alone whatever the answer.
  std::ofstream(config_ / "PRINTER3.INI") << "[MARGINS]\nLEFT=5\n";
  KqtDuctFrame& frame = withJob({messageAnswer(row.answer)});

  // The command returns 1 for all three answers, so the result does not say whether a file was
  // deleted.
  EXPECT_EQ(choose(frame, 811), 1);

  const auto messages = dialogs("message");
  ASSERT_EQ(messages.size(), 1u);
  if (row.file_exists) {
    EXPECT_EQ(messages[0]["fields"]["text"].asString(), "T676\n" + file.string() + "\nT677\nT678");
    EXPECT_EQ(messages[0]["title"].asString(), "T679 T680");
    EXPECT_EQ(messages[0]["flags"].asUInt(), 36u);
  } else {
    EXPECT_EQ(messages[0]["fields"]["text"].asString(), "T681");
    EXPECT_EQ(messages[0]["title"].asString(), "T682");
    EXPECT_EQ(messages[0]["flags"].asUInt(), 64u);
  }
  EXPECT_EQ(fs::exists(file), row.file_remains);
  EXPECT_TRUE(fs::exists(config_ / "PRINTER3.INI"));
}

INSTANTIATE_TEST_SUITE_P(Answers, DeletePrinterFileTest, ::testing::ValuesIn(kDeleteCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct PrinterCase {
  int command;
  const char* file;
  const char* title;
};

TEST_F(PrintingTest, PrinterSetUpKeepsTheMarginsInItsPrintersFile) {
  // The two commands differ in the file they edit and in the dialog's title. Different margins, 12
  // and 34, would reveal one written to the other's file.
  const PrinterCase cases[] = {{810, "PRINTER1.INI", "T1752"}, {841, "PRINTER3.INI", "T7080"}};
  std::vector<est::ScriptStep> steps;
  for (const wchar_t* left : {L"12", L"34"})
    steps.push_back(dialogAnswer("printer-setup", est::kIdOk, {{est::CoreDialog::kMarginLeft, left}}));
  // Used by the second run of command 810 at the end. The refusal opens a message, which needs the
  // answer that follows.
  steps.push_back(dialogAnswer("printer-setup", est::kIdOk, {{est::CoreDialog::kMarginLeft, L"wide"}}));
  steps.push_back(messageAnswer(est::kIdOk));
  KqtDuctFrame& frame = withJob(steps);

  for (const PrinterCase& c : cases) EXPECT_EQ(choose(frame, c.command), 1) << c.command;

  const auto asked = dialogs("printer-setup");
  // Counted before the third set-up is opened, so two is the full number at this point.
  ASSERT_EQ(asked.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(asked[i]["title"].asString(), cases[i].title);
    EXPECT_EQ(asked[i]["request"][est::CoreDialog::kPrinterFile].asString(), (config_ / cases[i].file).string());
  }
  EXPECT_NE(ReadAll(config_ / "PRINTER1.INI").find("LEFT=12"), std::string::npos);
  EXPECT_NE(ReadAll(config_ / "PRINTER3.INI").find("LEFT=34"), std::string::npos);

  // An answer that is no margin is refused with the reason; the file stays.
  choose(frame, 810);
  const auto messages = dialogs("message");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["fields"]["text"].asString().rfind("T9851\n", 0), 0u);
  // The 12 from the first run must still be there after the refused answer.
  EXPECT_NE(ReadAll(config_ / "PRINTER1.INI").find("LEFT=12"), std::string::npos);
}

// --- report designers -------------------------------------------------------------

struct DesignerCase {
  int command;
  const char* kind;
  const char* layout_section;
};

TEST_F(PrintingTest, DesignersKeepTheirReportsLayoutInThePrintSettings) {
  // Each designer owns one layout section, and the number in the heading differs from designer to
  // designer. The answers are scripted in this same order.
  const DesignerCase cases[] = {
      {842, est::CoreDialog::kDesignReportItem, "[LAYOUT 1]"},
      {843, est::CoreDialog::kDesignReportAncillary, "[LAYOUT 14]"},
      {866, est::CoreDialog::kDesignReportLinearNest, "[LAYOUT 16]"},
      {867, est::CoreDialog::kEditWorksheets, "[LAYOUT 9]"},
  };
  std::vector<est::ScriptStep> steps;
  for (const DesignerCase& c : cases)
    steps.push_back(dialogAnswer(c.kind, est::kIdOk, {{est::CoreDialog::kColumns, L"code,quantity"}}));
  KqtDuctFrame& frame = withJob(steps);

  for (const DesignerCase& c : cases) {
    EXPECT_EQ(choose(frame, c.command), 1) << c.command;
    ASSERT_EQ(dialogs(c.kind).size(), 1u) << c.kind;
    // The print settings start without any layout section, so each designer is offered the full
    // default set of columns.
    EXPECT_EQ(dialogs(c.kind)[0]["request"][est::CoreDialog::kColumns].asString(),
              "id,code,description,quantity,unit_rate,cost");
    // The file is read after every command, so each designer has to save its own layout and cannot
    // rely on a later one.
    const std::string text = settingsFile();
    EXPECT_NE(text.find(std::string(c.layout_section) + "\nCOLUMNS=code,quantity"), std::string::npos) << text;
  }
  EXPECT_TRUE(backendFailures().empty());
}

TEST_F(PrintingTest, ACancelledDesignerChangesNoLayoutButTheSettingsAreWritten) {
  // The answer carries columns along with Cancel, so the test fails if they are taken over without
  // regard to the button.
  KqtDuctFrame& frame = withJob({dialogAnswer(est::CoreDialog::kDesignReportItem, est::kIdCancel,
                                              {{est::CoreDialog::kColumns, L"code"}})});

  EXPECT_EQ(choose(frame, 842), 1);

  EXPECT_EQ(frame.printSettings->layoutText(1), L"id,code,description,quantity,unit_rate,cost");
  // The original settings have no such section, so finding it proves that the file was written
  // again, with the default columns.
  EXPECT_NE(settingsFile().find("[LAYOUT 1]"), std::string::npos) << settingsFile();
}

}  // namespace
}  // namespace costra::testing
