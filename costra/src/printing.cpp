// Printing from the shell: the runs of print tasks, the print, printer
// set-up and report designer commands.
#include "costra/printing.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "costra/frame.h"
#include "estimating/application.h"
#include "estimating/batch_print.h"
#include "estimating/job_view.h"
#include "estimating/print_dialogs.h"
#include "win/utf8.h"

namespace costra {
namespace {

// Runs print tasks against the frame's job and opens the dialogs that change printers, report
// layouts and worksheets. PrintCommand hands over to BatchPrint, which prints either the frame's
// own tasks or a temporary set of copies made by builtRun; printJob then shows the run and gathers
// its errors. All of it works on frame.printSettings, which UnloadConfiguration resets, so without
// it nothing is printed or opened. The settings are written back after a run of the frame's own
// tasks and after a designer closes, and failures reach the user through reportFailure.
constexpr int kPrintCommand = 808;
constexpr int kSetupAndPrintCommand = 809;
constexpr int kDeletePrinterFileCommand = 811;
constexpr int kReportPrinterCommand = 841;
constexpr int kDesignItemReportCommand = 842;
constexpr int kDesignAncillaryReportCommand = 843;
constexpr int kDesignLinearNestReportCommand = 866;
constexpr int kEditWorksheetsCommand = 867;

constexpr int kPrinterKind = 1;
constexpr int kReportPrinterKind = 3;
constexpr int kWorksheetJobType = 9;

constexpr int kPrinterFileIsText = 676;
constexpr int kDeletingRestoresText = 677;
constexpr int kDeleteQuestionText = 678;
constexpr int kDeleteTitleText = 679;
constexpr int kPrinterSettingsTitleText = 680;
constexpr int kNoPrinterFileText = 681;
constexpr int kNoPrinterFileTitleText = 682;
constexpr int kPrinterSetupTitleText = 1752;
constexpr int kReportPrinterSetupTitleText = 7080;
constexpr int kPrintFailedText = 9850;
constexpr int kSettingsNotKeptText = 9851;

constexpr char kPrinterSetupDialog[] = "Printer Setup";
constexpr int kPrinterSetupStyle = 129;

est::Application& app() { return *est::appVar(); }

// The mask holds one bit for each task type: type 5 tests the bit of value 32. The range check has
// to come first, because shifting a 32-bit value by a negative count or by 32 and more is
// undefined.
bool printedType(int type) { return type >= 0 && type < 32 && (kPrintedTaskTypes & (1u << type)) != 0; }

void reportFailure(KqtDuctFrame& frame, int text, const std::string& reason) {
  app().message(&frame, app().text(text) + L"\n" + Norvane::Text::Utf8ToWideLossy(reason), frame.captionText,
                est::kMbOk | est::kMbIconError);
}

// A run's own tasks: copies of the printed types, set to print now.
std::unique_ptr<est::PrintInfo> builtRun(const est::PrintInfo& settings, bool marked_only) {
  auto run = std::make_unique<est::PrintInfo>(settings, 0);
  for (const est::PrintTask& task : settings.tasks()) {
    // With marked_only an unmarked task is left out as well. If no task passes, the run stays
    // empty and BatchPrint prints nothing.
    if (!printedType(task.type) || (marked_only && !task.marked)) continue;
    est::PrintTask copy = task;
    // Only the copy is changed, so the frame's own tasks keep their active, preview and headings
    // values.
    copy.active = true;
    copy.preview = false;
    copy.headings = true;
    run->addCopy(copy);
  }
  return run;
}

void printJob(KqtDuctFrame& frame, est::PrintInfo& used, const est::JobView& job, bool setup) {
  est::BatchPrintJob print(&frame, used, job, setup, 1, frame.captionText, kApplicationCode, 0);
  print.runModal();
  // The errors become one message with a line for each: results of "a", no error and "b" give "a",
  // a line break and "b".
  std::string failures;
  for (const est::PrintTaskResult& result : print.results())
    if (!result.error.empty()) failures += (failures.empty() ? "" : "\n") + result.error;
  if (!failures.empty()) reportFailure(frame, kPrintFailedText, failures);
}

int deletePrinterFile(KqtDuctFrame& frame) {
  const std::filesystem::path file = frame.printSettings->GetPrinterFile(kPrinterKind);
  if (!app().fileExists(file)) {
    app().message(&frame, app().text(kNoPrinterFileText), app().text(kNoPrinterFileTitleText),
                  est::kMbOk | est::kMbIconInformation);
    return 1;
  }
  const std::wstring question = app().text(kPrinterFileIsText) + L"\n" + file.wstring() + L"\n" +
                                app().text(kDeletingRestoresText) + L"\n" + app().text(kDeleteQuestionText);
  const std::wstring title = app().text(kDeleteTitleText) + L" " + app().text(kPrinterSettingsTitleText);
  if (app().message(&frame, question, title, est::kMbYesNo | est::kMbIconQuestion) != est::kIdYes) return 1;
  // With an error code remove does not throw. It returns false without an error when the file has
  // gone since the check above, and that needs no message.
  std::error_code error;
  if (!std::filesystem::remove(file, error) && error)
    reportFailure(frame, kSettingsNotKeptText, file.string() + ": " + error.message());
  return 1;
}

}  // namespace

int BatchPrint(KqtDuctFrame& frame, int task_source, bool setup, bool marked_only, const std::vector<int>* positions) {
  if (!frame.printSettings) return 0;
  est::PrintInfo& own = *frame.printSettings;
  own.UpdateTasks(1);
  std::unique_ptr<est::PrintInfo> built;
  // The copies live in built until this function returns, which keeps the reference used valid
  // through the print.
  if (task_source != kFrameTaskSource) built = builtRun(own, marked_only);
  est::PrintInfo& used = built ? *built : own;
  // Positions count only for a built run; the frame's own tasks ignore them.
  est::JobView job = built && positions != nullptr ? est::JobView::selection(frame.job, *positions)
                                                   : est::JobView::of(frame.job);
  // Without a task there is nothing to set up either.
  const bool ready = !used.tasks().empty() &&
                     (marked_only || !setup || used.SetupTasks(&frame, 0, built ? 1 : 0, kApplicationCode));
  // The test above goes from left to right: marked_only skips SetupTasks even when setup is true,
  // and when SetupTasks returns false nothing is printed or written.
  if (ready) {
    printJob(frame, used, job, setup);
    // Only the frame's own tasks are written back; the copies of a built run are dropped.
    if (!built && !own.Write()) reportFailure(frame, kSettingsNotKeptText, own.errorText());
  }
  // Reached whether or not anything was printed, so the view is given back on both paths.
  job.giveBack();
  return 0;
}

int PrintCommand(KqtDuctFrame& frame, est::Event& event) {
  // Command 809 asks for the set-up first; any other id prints straight away.
  return BatchPrint(frame, kFrameTaskSource, event.id == kSetupAndPrintCommand, false, nullptr);
}

int SetupPrinter(KqtDuctFrame& frame, est::Event& event) {
  if (!frame.printSettings) return 0;
  if (event.id == kDeletePrinterFileCommand) return deletePrinterFile(frame);
  const bool report_printer = event.id == kReportPrinterCommand;
  // Command 841 edits the printer file of kind 3; any other id that gets here edits kind 1, the
  // file deletePrinterFile removes.
  const int kind = report_printer ? kReportPrinterKind : kPrinterKind;
  const int title = report_printer ? kReportPrinterSetupTitleText : kPrinterSetupTitleText;
  est::StandardPropertyDialog dialog(&frame, app().text(title), kPrinterSetupStyle, 0, 1, kPrinterSetupDialog);
  dialog.addPage(std::make_unique<est::PrinterMargins>(frame.printSettings->GetPrinterFile(kind), 1));
  // Closing without OK is reported only when the dialog has an error text; otherwise it stays
  // silent.
  if (dialog.runModal() != est::kIdOk && !dialog.errorText().empty())
    reportFailure(frame, kSettingsNotKeptText, dialog.errorText());
  return 1;
}

int DesignReports(KqtDuctFrame& frame, est::Event& event) {
  if (!frame.printSettings) return 1;
  est::PrintInfo& settings = *frame.printSettings;
  std::unique_ptr<est::ReportDesigner> designer;
  switch (event.id) {
    case kDesignItemReportCommand:
      designer = std::make_unique<est::DesignReportItem>(&frame, settings, kApplicationCode, frame.job);
      break;
    case kDesignAncillaryReportCommand:
      designer = std::make_unique<est::DesignReportAncillary>(&frame, settings, kApplicationCode, frame.job);
      break;
    case kDesignLinearNestReportCommand:
      designer = std::make_unique<est::DesignReportLinearNest>(&frame, settings, kApplicationCode, frame.job);
      break;
    case kEditWorksheetsCommand:
    // An id without a case of its own opens the worksheet editor too.
    default:
      designer = std::make_unique<est::EditWorksheets>(&frame, settings, kWorksheetJobType, frame.job, 0);
      break;
  }
  designer->runModal();
  // Written however the designer was closed, since the result of runModal is not looked at.
  if (!settings.Write()) reportFailure(frame, kSettingsNotKeptText, settings.errorText());
  return 1;
}

}  // namespace costra
