// Running the configuration's export processes on the frame's job, and item
// scripts on their own.
#include "costra/export_process.h"

#include <chrono>

#include "configuration_parts.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "costra/printing.h"
#include "estimating/analytics_client.h"
#include "estimating/application.h"
#include "estimating/core_dialogs.h"
#include "estimating/export_template.h"
#include "estimating/pcf_text_file.h"
#include "estimating/script_interface.h"
#include "estimating/unit_type.h"
#include "estimating/zqw_database.h"
#include "job_dialogs.h"
#include "win/utf8.h"

namespace costra {
namespace {

namespace fs = std::filesystem;
namespace dialog = est::CoreDialog;

constexpr int kItemText = 239;
constexpr int kDoneText = 2579;
constexpr int kCloseButtonText = 3426;
constexpr int kRunningProcessText = 3471;
constexpr int kProcessTimeText = 3472;
constexpr int kProcessReportTitleText = 3473;
constexpr int kTemplateMissingText = 3985;
constexpr int kTemplateWrittenText = 3986;
constexpr int kOutputFailedText = 3987;
constexpr int kScriptReportTitleText = 5309;
constexpr int kScriptNoMessagesText = 5310;
constexpr int kScriptFailedText = 5311;

constexpr int kScriptFolderKind = 37;
constexpr int kExportFolderKind = 39;
constexpr wchar_t kSpoolExt[] = L".PCF";
constexpr char kSelectionName[] = "ITEM";
constexpr char kJobVariable[] = "JOB";
constexpr int kPrintTaskSource = 1;

// Dereferences the application pointer unchecked, so nothing here may run before the application
// exists.
est::Application& app() { return *est::appVar(); }

void logFailure(const fs::path& output, const std::string& reason) {
  logQuotedLine(kOutputFailedText, output.wstring());
  app().log(L" " + Norvane::Text::Utf8ToWideLossy(reason));
}

// DetailMessage: a long text to read. While questions are answered unseen
// it joins the collected log instead, so an unattended run never waits.
void showDetail(KqtDuctFrame& frame, int title, const std::wstring& text, int button) {
  if (app().yesToAllLocked()) {
    app().log(L"\n" + text);
    return;
  }
  app().ui().runDialog(&frame, est::DialogRequest{dialog::kDetailMessage, app().text(title),
                                                  {{dialog::kDetailText, text}, {dialog::kDetailButton, app().text(button)}}});
}

// A kind without a directory of its own falls back to the program folder, so callers get a folder
// in either case.
fs::path configurationFolder(int kind) {
  return programPaths().directory(kind).value_or(programPaths().folder());
}

// The pointers are borrowed from the job and last only as long as it keeps the items.
std::vector<const est::ItemStruct*> allItems(const est::MerrowJob& job) {
  std::vector<const est::ItemStruct*> items;
  for (const auto& item : job.items()) items.push_back(item.get());
  return items;
}

// The spool file's place: beside the job or in the task's folder, in a
// subfolder named by the job when asked; the job's second description
// names folder or file only when it is a plain name, so a job cannot steer
// the file elsewhere.
bool writeSpoolFile(const KqtDuctFrame& frame, const est::BatchConfig& task, bool quiet) {
  const est::MerrowJob& job = frame.job;
  const std::wstring& job_name = job.info().description2;
  // The whole path is put together before the checks so that a refusal can be logged with it; the
  // disk is not touched until they have passed. With the job file in C:\Jobs, a second description
  // of Duct1 and all three switches set, the result is C:\Jobs\Duct1\Duct1.PCF.
  fs::path folder = task.pcf_job_folder ? job.file().parent_path() : task.pcfFolderPath();
  if (task.pcf_job_subfolder) folder /= job_name;
  const std::wstring name = task.pcf_job_name ? job_name : task.pcf_file;
  const fs::path file = folder / (name + kSpoolExt);
  const auto fail = [&](const std::string& reason) {
    if (!quiet) logFailure(file, reason);
    return false;
  };
  // An empty job path has an empty parent folder, which would place the spool file relative to the
  // current directory.
  if (task.pcf_job_folder && job.file().empty()) return fail("the job has no file yet");
  if ((task.pcf_job_subfolder || task.pcf_job_name) && !est::isPlainFileName(job_name))
    return fail("the job's second description is not a plain file name");
  // For a name that comes from the task this is the first check; for the job's own name it repeats
  // the one above.
  if (!est::isPlainFileName(name)) return fail("the task names no spool file");
  std::error_code error;
  // A folder that already exists is no error here, so repeated exports into the same place work.
  fs::create_directories(folder, error);
  if (error) return fail(error.message());
  est::PCFTextFile spool(file);
  if (!spool.writeSpools(job, allItems(job))) return fail(spool.errorText());
  return true;
}

// The lists in the task run parallel to the table of kinds: list n holds templates of kind n in
// that table. A template that cannot be loaded or written is logged, unless quiet, and skipped, so
// the remaining ones still run.
void produceExports(const KqtDuctFrame& frame, const est::BatchConfig& task, const std::vector<int>* positions,
                    bool quiet) {
  const fs::path folder = configurationFolder(kExportFolderKind);
  for (std::size_t n = 0; n < est::kTaskTemplateKinds.size(); ++n) {
    const int kind = est::kTaskTemplateKinds[n];
    // Kind 1 templates describe the whole job.
    const std::vector<int>* chosen = kind == 1 ? nullptr : positions;
    for (const std::wstring& name : task.templates[n]) {
      est::ExportTemplate export_template(kind, name);
      if (!export_template.load(folder)) {
        if (!quiet) logQuotedLine(kTemplateMissingText, name);
        continue;
      }
      // The output name is asked for before the data is produced, so that a failure can name the
      // file; when it is empty the template's name stands in.
      const fs::path output = export_template.getOutputFilename(frame.job);
      if (!export_template.produceData(frame.job, chosen)) {
        if (!quiet) logFailure(output.empty() ? fs::path(name) : output, export_template.errorText());
        continue;
      }
      if (!quiet) logQuotedLine(kTemplateWrittenText, output.wstring());
    }
  }
}

void runTaskScript(KqtDuctFrame& frame, bool set, const fs::path& script,
                   const std::vector<const est::ItemStruct*>& items, bool quiet) {
  if (set && !script.empty()) RunScriptOnItems(frame, script, items, quiet);
}

}  // namespace

// Milliseconds from a steady clock, which a change of the system time does not disturb. The value
// has no meaning by itself; only the difference of two readings does.
std::uint64_t TickCount() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The first task of that name wins. The index holds for the present order only, as filling the
// process toolbar sorts the list. The -1 for an unknown name may be passed on to RunProcessTask,
// which answers it with 0.
int FindBatchTask(const KqtDuctFrame& frame, const std::wstring& name) {
  const auto& tasks = frame.batchTasks.tasks();
  for (std::size_t index = 0; index < tasks.size(); ++index)
    if (tasks[index].name == name) return static_cast<int>(index);
  return -1;
}

int RunExportProcess(KqtDuctFrame& frame, int task_index, bool quiet, const std::vector<const est::ItemStruct*>* selection) {
  // The backup comes first, before the task's scripts can change the job.
  BackupJob(frame, false);
  std::wstring collected;
  // A run that is not quiet answers questions unseen and gathers the log in the local string.
  // ReportProcessTime undoes both, so it has to be reached before this function returns; otherwise
  // the application would keep a pointer to a dead string.
  if (!quiet) {
    app().lockYesToAll();
    app().setSuppressedLog(&collected);
  }
  const std::uint64_t start = TickCount();
  const int result = RunProcessTask(frame, task_index, selection, quiet);
  ReportProcessTime(frame, start, quiet ? nullptr : &collected);
  return result;
}

// Returns 0 only for an index outside the task list. Once the task has started the result is 1,
// even when single steps fail, because those failures go to the log or a message and do not stop
// the steps after them.
int RunProcessTask(KqtDuctFrame& frame, int task_index, const std::vector<const est::ItemStruct*>* selection, bool quiet) {
  const auto& tasks = frame.batchTasks.tasks();
  if (task_index < 0 || static_cast<std::size_t>(task_index) >= tasks.size()) return 0;
  // A copy: a script may reach the menus, which sort the task list.
  est::BatchConfig task = tasks[task_index];
  if (est::GenericQMP* analytics = est::qmpWrapper()) analytics->trackEvent("EXEC_PROCESS", 0);
  if (!quiet) logQuotedLine(kRunningProcessText, task.name);
  task.use(est::database(), configurationFolder(kScriptFolderKind));
  task.begin();

  // The selection is needed in two forms: positions for exports and printing, item pointers for
  // the scripts. A null selection stands for the whole job, while an empty one stays an empty list
  // and makes RunScriptOnItems return at once.
  std::vector<int> positions;
  if (selection != nullptr) positions = frame.job.positionsOf(*selection);
  const std::vector<int>* chosen = selection != nullptr ? &positions : nullptr;
  const std::vector<const est::ItemStruct*> items = selection != nullptr ? *selection : allItems(frame.job);

  // This script runs quietly whatever the caller asked for, so the notice that it had no messages
  // does not appear before the exports. Its messages and its failure are still shown.
  runTaskScript(frame, task.run_before, task.beforeScriptPath(), items, true);
  if (task.write_pcf) writeSpoolFile(frame, task, quiet);
  if (task.export_data) produceExports(frame, task, chosen, quiet);
  if (task.print) BatchPrint(frame, kPrintTaskSource, true, true, chosen);
  // Gets the pointers gathered before the first script ran; RunScriptOnItems leaves out those the
  // job no longer holds.
  runTaskScript(frame, task.run_after, task.afterScriptPath(), items, quiet);

  task.end();
  if (!quiet) app().log(L"\n" + app().text(kDoneText));
  return 1;
}

void ReportProcessTime(KqtDuctFrame& frame, std::uint64_t start_ticks, std::wstring* collected) {
  if (collected == nullptr) return;
  struct Part {
    std::uint64_t divisor;
    std::uint64_t modulo;  // 0: none
    int unit;
  };
  // Each part is the elapsed time divided by its unit, less what the larger unit covers. For
  // 3725000 ms that gives 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds. Parts that are
  // zero are left out, so a run of less than a second lists none.
  constexpr Part kParts[] = {{3600000, 0, est::kUnitHours}, {60000, 60, est::kUnitMinutes}, {1000, 60, est::kUnitSeconds}};
  std::wstring parts;
  // Ticks are taken apart modulo their range, as a tick counter that wrapped
  // between the two readings still measures the time between them.
  const std::uint64_t elapsed = TickCount() - start_ticks;
  for (const Part& part : kParts) {
    std::uint64_t value = elapsed / part.divisor;
    if (part.modulo != 0) value %= part.modulo;
    if (value != 0)
      parts += L" " + std::to_wstring(value) + L" " + est::unitDescription(part.unit, est::kUnitStyleName);
  }
  // The order matters: the time is logged while the log still goes to the collected text, and the
  // lock is released before showDetail, which would otherwise log the text again and open no
  // dialog.
  app().log(L"\n" + app().text(kProcessTimeText) + L" " + parts);
  app().setSuppressedLog(nullptr);
  app().unlockYesToAll();
  showDetail(frame, kProcessReportTitleText, *collected, kCloseButtonText);
}

void RunScriptOnItems(KqtDuctFrame& frame, const fs::path& script, const std::vector<const est::ItemStruct*>& items,
                      bool quiet) {
  if (items.empty()) return;
  // The script may change the items, so it gets the job's own, found by
  // identity; an item the job no longer holds is left out.
  std::vector<est::ItemStruct*> held;
  for (const est::ItemStruct* item : items)
    if (frame.job.contains(item)) held.push_back(frame.job.find(item->id));

  // The selection and the job variable are set before the script is handed over; the messages are
  // read only after it succeeded.
  est::ScriptInterface interface(&frame, 0);
  interface.setSelection(kSelectionName, held);
  interface.addVar(kJobVariable, frame.job);
  // A failing script is reported in a message box even on a quiet run.
  if (!interface.check(script, quiet, 0)) {
    app().message(&frame, app().text(kScriptFailedText) + L"\n\n" + Norvane::Text::Utf8ToWideLossy(interface.errorText()),
                  app().text(kDoneText), est::kMbOk | est::kMbIconInformation);
    return;
  }
  // No item list is passed, as the script had the whole job at hand and may have changed more than
  // its selection.
  UpdateTakeoffItems(frame, nullptr, true, true, false);
  std::wstring report;
  for (const est::ScriptMessage& message : interface.messages())
    report += app().text(kItemText) + L" " + message.item->description + L" - " + message.text + L"\n";
  // Messages are shown on quiet runs too. The notice that there were none appears only when the
  // script told the user nothing itself and the run is not quiet.
  if (!report.empty()) {
    showDetail(frame, kScriptReportTitleText, report, kDoneText);
  } else if (!interface.toldUser() && !quiet) {
    app().message(&frame, app().text(kScriptNoMessagesText), app().text(kDoneText), est::kMbOk | est::kMbIconInformation);
  }
}

}  // namespace costra
