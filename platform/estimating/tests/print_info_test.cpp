// The print settings' tasks and layouts as the file holds them, the reports a
// batch print writes, the job view a selection prints, and the printer
// margins page.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "estimating/batch_print.h"
#include "estimating/core_dialogs.h"
#include "estimating/job.h"
#include "estimating/job_view.h"
#include "estimating/print_dialogs.h"
#include "estimating/print_info.h"
#include "estimating/ui_backend.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/file_faults.h"

namespace Norvane::Estimating {
namespace {
namespace fs = std::filesystem;

// Opened as binary so that comparisons with the written text hold byte for byte.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Several tests lean on the oddities here: the count of 3 hides TASK 4, TASK 3 has an unknown type
// and no name, the layout names a column that does not exist, and the comment line and the OTHER
// section must survive a rewrite. Changing a line changes what those tests prove.
constexpr char kSettings[] =
    "; kept as the user wrote it\n"
    "[JOBTYPE 9]\nPRINTER=Laser\nCOPIES=2\n"
    "[TASKS]\nCOUNT=3\n"
    "[TASK 1]\nTYPE=2\nNAME=Costs\nMARKED=1\nACTIVE=0\nPREVIEW=1\nHEADINGS=0\nOUTPUT=out/costs.txt\nPRINTER=Office\n"
    "[TASK 2]\nTYPE=9\nNAME=Sheet\n"
    "[TASK 3]\nTYPE=77\n"
    "[TASK 4]\nTYPE=1\nNAME=Beyond the count\n"
    "[LAYOUT 9]\nCOLUMNS=code,bogus,quantity\n"
    "[OTHER]\nKEY=kept\n";

TEST(PrintTasks, AreReadWithTheirFieldsUpToTheCount) {
  testkit::TempDir folder;
  const PrintInfo info(folder.WriteFile("PRINT96.INI", kSettings), {9, 0}, 0);
  EXPECT_EQ(info.jobTypes().at(9).printer, L"Laser");
  // The count decides, not the sections present: TASK 4 exists but lies beyond COUNT=3.
  ASSERT_EQ(info.tasks().size(), 3u);
  const PrintTask& costs = info.tasks()[0];
  EXPECT_EQ(costs.type, kCostReportTask);
  EXPECT_EQ(costs.name, L"Costs");
  EXPECT_TRUE(costs.marked);
  EXPECT_FALSE(costs.active);
  EXPECT_TRUE(costs.preview);
  EXPECT_FALSE(costs.headings);
  EXPECT_EQ(costs.output, L"out/costs.txt");
  EXPECT_EQ(costs.printer, L"Office");
  // This section gives only a type and a name, so the flags show their defaults: active and with
  // headings, but neither marked nor previewed.
  const PrintTask& sheet = info.tasks()[1];
  EXPECT_EQ(sheet.type, kWorksheetTask);
  EXPECT_FALSE(sheet.marked);
  EXPECT_TRUE(sheet.active);
  EXPECT_FALSE(sheet.preview);
  EXPECT_TRUE(sheet.headings);
  // The unknown column "bogus" is dropped and the order of the others is kept.
  EXPECT_EQ(info.layout(kWorksheetTask), (std::vector<std::wstring>{L"code", L"quantity"}));
  // A type without a layout section of its own gets every report column.
  EXPECT_EQ(info.layout(kCostReportTask).size(), std::size(kReportColumns));
}

TEST(PrintTasks, AnOlderFileWithoutTasksStillReadsAndKeepsItsLinesWhenWritten) {
  testkit::TempDir folder;
  const fs::path file = folder.WriteFile("PRINT96.INI", "[JOBTYPE 2]\nPRINTER=Plotter\nCOPIES=3\n[MINE]\nX=1\n");
  PrintInfo info(file, {2, 0}, 0);
  EXPECT_TRUE(info.tasks().empty());
  EXPECT_EQ(info.jobTypes().at(2).copies, 3);
  info.addCopy(PrintTask{.type = kWorksheetTask, .name = L"Added"});
  ASSERT_TRUE(info.Write()) << info.errorText();
  const std::string text = ReadAll(file);
  // Adding a task must not cost the user a section that the program does not know.
  EXPECT_NE(text.find("[MINE]"), std::string::npos) << text;
  EXPECT_NE(text.find("PRINTER=Plotter"), std::string::npos) << text;
  // Read afresh from disk, so the checks see what was written and not what the first object still
  // holds.
  const PrintInfo again(file, {2, 0}, 0);
  ASSERT_EQ(again.tasks().size(), 1u);
  EXPECT_EQ(again.tasks()[0].name, L"Added");
  EXPECT_EQ(again.tasks()[0].type, kWorksheetTask);
}

TEST(PrintTasks, WriteAndReadBackGiveTheSameTasksAndLayouts) {
  testkit::TempDir folder;
  const fs::path file = folder.WriteFile("PRINT96.INI", kSettings);
  PrintInfo info(file, {9, 0}, 0);
  // One change to a task and one to a layout, so that a write which merely left the old file in
  // place would fail the comparison.
  info.tasks()[1].marked = true;
  info.setLayoutText(kLinearNestReportTask, L"description,cost");
  ASSERT_TRUE(info.Write()) << info.errorText();
  const PrintInfo again(file, {9, 0}, 0);
  ASSERT_EQ(again.tasks().size(), info.tasks().size());
  for (std::size_t i = 0; i < info.tasks().size(); ++i) {
    EXPECT_EQ(again.tasks()[i].name, info.tasks()[i].name) << i;
    EXPECT_EQ(again.tasks()[i].marked, info.tasks()[i].marked) << i;
    EXPECT_EQ(again.tasks()[i].active, info.tasks()[i].active) << i;
    EXPECT_EQ(again.tasks()[i].output, info.tasks()[i].output) << i;
  }
  EXPECT_EQ(again.layoutText(kLinearNestReportTask), L"description,cost");
  EXPECT_EQ(again.layoutText(kWorksheetTask), L"code,quantity");
  EXPECT_NE(ReadAll(file).find("; kept as the user wrote it"), std::string::npos);
}

TEST(PrintTasks, AFailedWriteLeavesTheFileAsItWas) {
  testkit::TempDir folder;
  const fs::path file = folder.WriteFile("PRINT96.INI", kSettings);
  PrintInfo info(file, {9, 0}, 0);
  // Without this change a write that went through could leave the same text, and the comparison
  // with kSettings below would prove nothing.
  info.tasks().clear();
  // The fault strikes at the rename, when the new text has already been written beside the
  // settings; that is the moment at which a leftover file or a damaged original could appear.
  Win::ArmFileFault(Win::FileOperation::kRename, Win::ERROR_ACCESS_DENIED, file);
  EXPECT_FALSE(info.Write());
  // Disarmed before the checks, so that the fault cannot reach a later test.
  Win::ClearFileFaults();
  // The error text has to name the settings file, so the user can tell which one could not be
  // written.
  EXPECT_NE(info.errorText().find(file.string()), std::string::npos) << info.errorText();
  EXPECT_EQ(ReadAll(file), kSettings);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
      << "a temporary file was left beside the settings";
}

TEST(PrintTasks, ReadingIsBoundedInCountAndTextLength) {
  testkit::TempDir folder;
  // The count asks for 100000 tasks while a single section exists. Tasks without a section are
  // still made, but only up to kMaxPrintTasks, and the name of 5000 characters is cut to
  // kMaxPrintText.
  std::string text = "[TASKS]\nCOUNT=100000\n[TASK 1]\nNAME=" + std::string(5000, 'n') + "\n";
  const PrintInfo info(folder.WriteFile("PRINT96.INI", text), {0}, 0);
  EXPECT_EQ(info.tasks().size(), kMaxPrintTasks);
  EXPECT_EQ(info.tasks()[0].name.size(), kMaxPrintText);
  // This constructor starts with no tasks, so the loop can add exactly the maximum before the next
  // copy is refused.
  PrintInfo full(info, 0);
  for (std::size_t i = 0; i < kMaxPrintTasks; ++i) ASSERT_TRUE(full.addCopy(info.tasks()[i]));
  EXPECT_FALSE(full.addCopy(info.tasks()[0]));
}

TEST(PrintTasks, ABuiltCopyStartsEmptyWithTheSourcesFileAndLayouts) {
  testkit::TempDir folder;
  const PrintInfo source(folder.WriteFile("PRINT96.INI", kSettings), {9, 0}, 0);
  // Despite its form this is no plain copy: the file, layouts and job types come across, but the
  // three tasks do not.
  const PrintInfo built(source, 0);
  EXPECT_TRUE(built.tasks().empty());
  EXPECT_EQ(built.file(), source.file());
  EXPECT_EQ(built.layoutText(kWorksheetTask), L"code,quantity");
  EXPECT_EQ(built.jobTypes().at(9).printer, L"Laser");
}

TEST(PrintTasks, UpdateNamesUnnamedTasksAndSetsUnknownTypesInactive) {
  testkit::TempDir folder;
  PrintInfo info(folder.WriteFile("PRINT96.INI", kSettings), {0}, 0);
  info.UpdateTasks(1);
  // TASK 3 has no NAME line, so its name is made from its type number.
  EXPECT_EQ(info.tasks()[2].name, L"Report type 77");
  EXPECT_FALSE(info.tasks()[2].active);
  // A task of a known type keeps its active flag through the same update.
  EXPECT_TRUE(info.tasks()[1].active);
}

TEST(PrintTasks, OutputsStayInsideTheSettingsFolder) {
  testkit::TempDir folder;
  PrintInfo info(folder.WriteFile("PRINT96.INI", ""), {0}, 0);
  struct Case {
    const wchar_t* output;
    const char* expected;  // relative to the folder; "" refused
  };
  // The path is resolved before it is judged: "a/../b.txt" stays inside and becomes "b.txt", while
  // "a/../../escape.txt" climbs one level too far. An absolute path is refused, as is "out/",
  // which names no file. An empty output falls back to a name made from the task's number, counted
  // from one.
  const Case cases[] = {
      {L"", "TASK1.TXT"},           {L"out/list.txt", "out/list.txt"}, {L"a/../b.txt", "b.txt"},
      {L"../escape.txt", ""},       {L"a/../../escape.txt", ""},       {L"/etc/passwd", ""},
      {L"out/", ""},
  };
  for (const Case& c : cases) {
    // The list is replaced for each case, so the task is always at index 0 and the default name is
    // always TASK1.TXT.
    info.tasks() = {PrintTask{.output = c.output}};
    const fs::path expected = *c.expected == '\0' ? fs::path() : folder.path() / c.expected;
    EXPECT_EQ(info.outputFile(0), expected) << fs::path(c.output);
  }
}

TEST(PrintTasks, PrinterFilesOfKindsOneAndThreeLieBesideTheSettings) {
  testkit::TempDir folder;
  // The settings file itself is never created here; the printer files' places follow from its path
  // alone.
  const PrintInfo info(folder.path() / "PRINT96.INI", {0}, 0);
  EXPECT_EQ(info.GetPrinterFile(1), folder.path() / "PRINTER1.INI");
  EXPECT_EQ(info.GetPrinterFile(3), folder.path() / "PRINTER3.INI");
  // Kind 2 has no file of its own and gives an empty path, which callers must check for.
  EXPECT_EQ(info.GetPrinterFile(2), fs::path());
}

// --- the job a print sees ------------------------------------------------------

class PrintedJob : public ::testing::Test {
 protected:
  void SetUp() override {
    job_.createNew(JobInfo{.description1 = L"Plant room", .description2 = L"Level 2"});
    // The tab inside the description is deliberate: reports separate their columns with tabs. The
    // costs 3, 10 and 8 add up to the total of 21 expected below.
    job_.addItem(ItemStruct{.code = L"D1", .description = L"Duct\tbend", .quantity = 2, .unit_rate = 1.5, .cost = 3});
    job_.addItem(ItemStruct{.code = L"D2", .description = L"Damper", .quantity = 1, .unit_rate = 10, .cost = 10});
    job_.addItem(ItemStruct{.code = L"D3", .description = L"Grille", .quantity = 4, .unit_rate = 2, .cost = 8});
  }
  MerrowJob job_;
};

TEST_F(PrintedJob, ASelectionBorrowsTheChosenItemsAndSkipsPositionsOutside) {
  // Valid positions are 0 to 2, so -1 and 7 are passed over without an error. The rest keep the
  // order asked for, with item 2 before item 0.
  JobView view = JobView::selection(job_, {2, -1, 7, 0});
  ASSERT_EQ(view.items.size(), 2u);
  // Comparing addresses shows that the view points at the job's own items and does not copy them.
  EXPECT_EQ(view.items[0], job_.items()[2].get());
  EXPECT_EQ(view.items[1], job_.items()[0].get());
  EXPECT_EQ(view.info.description1, L"Plant room");
  // Giving back empties the view but must not delete anything, as the job still owns all three
  // items.
  view.giveBack();
  EXPECT_TRUE(view.items.empty());
  EXPECT_EQ(job_.items().size(), 3u);
}

TEST_F(PrintedJob, TheReportShowsTheLayoutsColumnsForEveryItem) {
  const JobView view = JobView::of(job_);
  const PrintTask task{.type = kCostReportTask, .name = L"Costs"};
  // The tab in "Duct\tbend" comes out as a space; left as it was, it would push the cost into a
  // column of its own.
  EXPECT_EQ(printReport(task, {L"code", L"description", L"cost"}, view, L"Costra"),
            "Cost report: Costs\nCostra\nJob: Plant room\n     Level 2\n\n"
            "Code\tDescription\tCost\nD1\tDuct bend\t3\nD2\tDamper\t10\nD3\tGrille\t8\n\n"
            "Items: 3\nTotal cost: 21\n");
  const PrintTask bare{.type = kWorksheetTask, .name = L"Sheet", .headings = false};
  // Without headings the program name and the job lines go, but the title and the column names
  // stay. This report, which has no cost column, ends without a total.
  EXPECT_EQ(printReport(bare, {L"quantity"}, view, L"Costra"),
            "Worksheet: Sheet\n\nQuantity\n2\n1\n4\n\nItems: 3\n");
}

TEST_F(PrintedJob, ARunWritesEachActiveTaskAndSendsOnlyPrintedOnesToThePrinter) {
  testkit::TempDir folder;
  const fs::path argv_file = folder.path() / "argv.txt";
  const fs::path fake = folder.WriteFile("fake-lp", "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" >> '" +
                                                       argv_file.string() + "'\n");
  // The script has to be executable, or the run could not start it.
  fs::permissions(fake, fs::perms::owner_all);
  testkit::ScopedEnv command("NORVANE_PRINT_COMMAND", fake.string());
  PrintInfo settings(folder.path() / "PRINT96.INI", {0}, 0);
  settings.tasks() = {
      PrintTask{.type = kItemReportTask, .name = L"Sent", .output = L"sent.txt", .printer = L"Office"},
      PrintTask{.type = kCostReportTask, .name = L"Off", .active = false, .output = L"off.txt"},
      PrintTask{.type = kWorksheetTask, .name = L"Preview", .preview = true, .output = L"pre.txt",
                .printer = L"Office"},
      PrintTask{.type = kWorksheetTask, .name = L"Outside", .output = L"../outside.txt"},
  };
  const JobView view = JobView::of(job_);
  BatchPrintJob run(nullptr, settings, view, false, 1, L"Costra", 0, 0);
  ASSERT_EQ(run.runModal(), kIdOk);
  // Four tasks give three results because the inactive one leaves none. Results therefore do not
  // share the tasks' indexes: result 1 belongs to the third task and result 2 to the fourth.
  ASSERT_EQ(run.results().size(), 3u);
  EXPECT_TRUE(run.results()[0].written);
  EXPECT_TRUE(run.results()[0].sent) << run.results()[0].error;
  EXPECT_TRUE(run.results()[1].written);
  // A preview is written to its file but not sent, even though the task names a printer.
  EXPECT_FALSE(run.results()[1].sent);
  EXPECT_FALSE(run.results()[2].written);
  // A refused output fails its own task only; the run still ends with kIdOk and the earlier tasks
  // are done.
  EXPECT_NE(run.results()[2].error.find("outside"), std::string::npos);
  EXPECT_NE(ReadAll(folder.path() / "sent.txt").find("D2\tDamper"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder.path() / "pre.txt"));
  EXPECT_FALSE(fs::exists(folder.path() / "off.txt"));
  EXPECT_FALSE(fs::exists(folder.path().parent_path() / "outside.txt"));
  // The script appends, so a second call would show as extra lines. The "--" before the file name
  // ends the options.
  EXPECT_EQ(ReadAll(argv_file), fake.string() + "\n-d\nOffice\n--\n" + (folder.path() / "sent.txt").string() + "\n");
}

// --- printer margins ----------------------------------------------------------

TEST(PrinterMarginsPage, ShowsTheFilesMarginsAndKeepsOnlyValidAnswers) {
  testkit::TempDir folder;
  const fs::path file = folder.WriteFile("PRINTER1.INI", "[PAPER]\nSIZE=A4\n[MARGINS]\nLEFT=15\n");
  PrinterMargins page(file, 1);
  std::map<std::string, std::wstring> fields;
  page.describe(fields);
  EXPECT_EQ(fields[CoreDialog::kMarginLeft], L"15");
  // The file has no TOP line, so the page shows the default of 10.
  EXPECT_EQ(fields[CoreDialog::kMarginTop], L"10");
  std::string error;
  // Each answer is refused with an error that names the margin: below zero, too large, not a
  // number, and empty.
  for (const wchar_t* bad : {L"-1", L"501", L"ten", L""}) {
    EXPECT_FALSE(page.apply({{CoreDialog::kMarginTop, bad}}, error)) << fs::path(bad);
    EXPECT_NE(error.find("top"), std::string::npos) << error;
  }
  // None of the refused answers may have touched the file.
  EXPECT_EQ(ReadAll(file), "[PAPER]\nSIZE=A4\n[MARGINS]\nLEFT=15\n");
  // Zero is a valid margin. LEFT is not among the answers, so its stored 15 has to stay.
  ASSERT_TRUE(page.apply({{CoreDialog::kMarginTop, L"20"}, {CoreDialog::kMarginBottom, L"0"}}, error)) << error;
  // Emptied first, so that values from the earlier page cannot satisfy the checks; the new page
  // then reads them from the file.
  fields.clear();
  PrinterMargins(file, 1).describe(fields);
  EXPECT_EQ(fields[CoreDialog::kMarginLeft], L"15");
  EXPECT_EQ(fields[CoreDialog::kMarginTop], L"20");
  EXPECT_EQ(fields[CoreDialog::kMarginBottom], L"0");
  EXPECT_NE(ReadAll(file).find("SIZE=A4"), std::string::npos);
}

}  // namespace
}  // namespace Norvane::Estimating
