/*
 * Renders a job's items as tab-separated text, one report file for each active print task, and
 * passes the file to a print program when the task names a printer. runModal asks for confirmation
 * where there is someone to ask, then prints the active tasks in index order and collects their
 * results. Each report is written before printing is considered, so a failed print still leaves
 * the file. Failures of writing or printing become text in the task's result, and the next task
 * still runs.
 */
#include "estimating/batch_print.h"

#include <sys/stat.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "estimating/application.h"
#include "estimating/core_dialogs.h"
#include "win/process.h"
#include "win/replace_file.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kReportMode = 0644;
constexpr char kPrintCommandVariable[] = "NORVANE_PRINT_COMMAND";
constexpr char kSystemPrintCommand[] = "/usr/bin/lp";
// A print program that hangs must not hold the user's window: after this it
// is left to finish on its own and the task counts as not sent.
constexpr std::chrono::seconds kPrintCommandWait{30};

struct ColumnLabel {
  const wchar_t* column;
  const char* label;
};

constexpr ColumnLabel kColumnLabels[] = {
    {L"id", "Item"},       {L"code", "Code"},           {L"description", "Description"},
    {L"quantity", "Quantity"}, {L"unit_rate", "Unit rate"}, {L"cost", "Cost"},
};

std::string utf8(const std::wstring& text) { return Text::WideToUtf8Lossy(text); }

// A number as the shortest text that reads back the same, locale-free.
std::string numberText(double value) {
  // The shortest form of a double needs at most 24 characters, as in -1.7976931348623157e+308, so
  // the buffer has room to spare. A value of 3.0 prints as "3".
  char digits[32];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  return error == std::errc() ? std::string(digits, end) : std::string("?");
}

// Tabs and line breaks inside a field would break the row apart.
std::string cellText(const std::wstring& text) {
  std::string cell = utf8(text);
  for (char& c : cell)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return cell;
}

std::string cell(const ItemStruct& item, const std::wstring& column) {
  if (column == L"id") return std::to_string(item.id);
  if (column == L"code") return cellText(item.code);
  if (column == L"description") return cellText(item.description);
  if (column == L"quantity") return numberText(item.quantity);
  if (column == L"unit_rate") return numberText(item.unit_rate);
  if (column == L"cost") return numberText(item.cost);
  // An unknown column yields an empty cell, while label shows its own name as the heading, so the
  // columns after it stay aligned.
  return {};
}

std::string label(const std::wstring& column) {
  for (const ColumnLabel& known : kColumnLabels)
    if (column == known.column) return known.label;
  return utf8(column);
}

// The print program, when there is one to use.
std::optional<fs::path> printCommand() {
  // An empty variable counts as unset and falls through to the system program. A relative path
  // does not fall through: it leaves no print program at all, so the choice never depends on the
  // working directory.
  if (const char* set = std::getenv(kPrintCommandVariable); set != nullptr && *set != '\0') {
    const fs::path program(set);
    if (program.is_absolute()) return program;
    return std::nullopt;
  }
  std::error_code error;
  if (fs::is_regular_file(kSystemPrintCommand, error)) return fs::path(kSystemPrintCommand);
  return std::nullopt;
}

// The file goes last, after "--", so no name can be taken for an option.
std::string sendToPrinter(const fs::path& program, const std::wstring& printer, const fs::path& file) {
  try {
    // The first element is the program's own name, as argv expects. For a printer called Office
    // the child sees: lp -d Office -- /jobs/report.txt.
    Win::ChildProcess child = Win::SpawnProgram(program, {program.filename().string(), "-d", utf8(printer), "--",
                                                          file.string()});
    const std::optional<int> code = child.WaitFor(kPrintCommandWait);
    if (!code) {
      child.Detach();
      return "the print program " + program.string() + " did not finish";
    }
    if (*code != 0) return "the print program " + program.string() + " failed with exit code " + std::to_string(*code);
    // Empty text is the success value, from which printTask derives sent.
    return {};
  } catch (const std::system_error& failure) {
    return "cannot start the print program " + program.string() + ": " + failure.what();
  }
}

std::wstring flag(bool on) { return on ? L"1" : L"0"; }

}  // namespace

// The order of columns governs both the heading row and the cells. With columns id and cost, a
// single item 7 costing 12.5 gives the row "7", tab, "12.5", followed by "Items: 1" and "Total
// cost: 12.5".
std::string printReport(const PrintTask& task, const std::vector<std::wstring>& columns, const JobView& job,
                        const std::wstring& caption) {
  std::string text = utf8(printTaskTypeName(task.type)) + ": " + cellText(task.name) + "\n";
  if (task.headings) {
    if (!caption.empty()) text += cellText(caption) + "\n";
    text += "Job: " + cellText(job.info.description1) + "\n";
    if (!job.info.description2.empty()) text += "     " + cellText(job.info.description2) + "\n";
    if (!job.info.file.empty()) text += "File: " + cellText(job.info.file.wstring()) + "\n";
  }
  text += "\n";
  for (std::size_t i = 0; i < columns.size(); ++i) text += (i == 0 ? "" : "\t") + label(columns[i]);
  text += "\n";
  double total = 0;
  // The items are pointers that are followed unchecked, so none may be null.
  for (const ItemStruct* item : job.items) {
    for (std::size_t i = 0; i < columns.size(); ++i) text += (i == 0 ? "" : "\t") + cell(*item, columns[i]);
    text += "\n";
    total += item->cost;
  }
  text += "\nItems: " + std::to_string(job.items.size()) + "\n";
  // The total is summed in any case but printed only when the layout shows the cost column.
  for (const std::wstring& column : columns)
    if (column == L"cost") text += "Total cost: " + numberText(total) + "\n";
  return text;
}

BatchPrintJob::BatchPrintJob(Window* owner, PrintInfo& settings, const JobView& job, bool setup, int /*flag*/,
                             std::wstring caption, unsigned /*code*/, int /*flags*/)
    : owner_(owner), settings_(settings), job_(job), setup_(setup), caption_(std::move(caption)) {}

// Returns kIdCancel, with no results, when the dialog is not confirmed. kIdOk means only that the
// active tasks were attempted; whether each was written or sent has to be read from its result.
// Without an application there is no dialog to show, and printing goes ahead.
int BatchPrintJob::runModal() {
  results_.clear();
  Application* app = appVar();
  // An unattended run (every question answered with yes) has nobody to
  // confirm the print, so it prints as if confirmed.
  if (app != nullptr && !app->ignorePrintPrompts() && !app->yesToAllLocked()) {
    std::wstring tasks;
    for (const PrintTask& task : settings_.tasks()) {
      // The print loop below applies the same test, so inactive tasks are neither listed nor
      // printed.
      if (!task.active) continue;
      tasks += (tasks.empty() ? L"" : L"\n") + printTaskTypeName(task.type) + L": " + task.name;
    }
    const DialogRequest request{CoreDialog::kBatchPrint,
                                caption_,
                                {{CoreDialog::kTaskList, tasks},
                                 {CoreDialog::kItemCount, std::to_wstring(job_.items.size())},
                                 {CoreDialog::kSetupFlag, flag(setup_)},
                                 {CoreDialog::kJob, job_.info.file.wstring()}}};
    if (app->ui().runDialog(owner_, request).result != kIdOk) return kIdCancel;
  }
  for (std::size_t i = 0; i < settings_.tasks().size(); ++i) {
    if (settings_.tasks()[i].active) results_.push_back(printTask(i));
  }
  return kIdOk;
}

PrintTaskResult BatchPrintJob::printTask(std::size_t index) const {
  const PrintTask& task = settings_.tasks()[index];
  PrintTaskResult result;
  // Results skip inactive tasks, so their positions differ from task positions: with tasks 0 and 2
  // active, the second result carries index 2.
  result.task = index;
  result.output = settings_.outputFile(index);
  // An empty output path is treated as a refusal, and nothing is created or written for the task.
  if (result.output.empty()) {
    result.error = "the output of print task \"" + utf8(task.name) + "\" lies outside " +
                   settings_.file().parent_path().string();
    return result;
  }
  std::error_code error;
  // This error is not examined: if the folder could not be made, the write that follows fails and
  // its error is the one reported.
  fs::create_directories(result.output.parent_path(), error);
  error = Win::ReplaceFileContents(result.output, printReport(task, settings_.layout(task.type), job_, caption_),
                                   kReportMode);
  if (error) {
    result.error = "cannot write " + result.output.string() + ": " + error.message();
    return result;
  }
  result.written = true;
  // A written report that was not sent is not an error here: the task has no printer or is a
  // preview. The same holds below when no print program is found, so sent and error must be read
  // together.
  if (task.printer.empty() || task.preview) return result;
  const std::optional<fs::path> program = printCommand();
  if (!program) return result;
  result.error = sendToPrinter(*program, task.printer, result.output);
  result.sent = result.error.empty();
  return result;
}

}  // namespace Norvane::Estimating
