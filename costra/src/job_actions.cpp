// JobAction: every change of the frame's one job goes through here. It asks
// the user for a job (job browser or new-job wizard), creates, opens or
// merges it, closes the previous one, and decides what comes once no job is
// left.
#include "costra/job_actions.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "configuration_parts.h"
#include "costra/batch_folders.h"
#include "costra/export_process.h"
#include "costra/frame.h"
#include "costra/startup.h"
#include "estimating/application.h"
#include "estimating/job_files.h"
#include "estimating/profiles.h"
#include "estimating/zqw_database.h"
#include "job_dialogs.h"
#include "job_steps.h"
#include "win/utf8.h"

namespace costra {
namespace {

constexpr int kBrowserTitleText = 2107;
constexpr int kWizardTitleText = 2108;
constexpr int kMergeLogText = 3918;
constexpr int kLowByte = 0xFF;

est::Application& app() { return *est::appVar(); }

// What JobAction has gathered by the time it acts.
struct Request {
  int action = 0;
  std::vector<std::wstring> files;
  bool cancelled = false;
  bool wizard_database = false;
  int process = -1;
};

// The project folder, when it lies in the configuration's job folder and
// exists: new jobs start there; elsewhere they start in the job folder.
std::filesystem::path newJobStartFolder(const KqtDuctFrame& frame) {
  const std::filesystem::path project = frame.projectFolder;
  std::error_code error;
  if (project.empty() || !LiesWithin(project, JobFolder()) || !std::filesystem::is_directory(project, error)) return {};
  return project;
}

// The database's default job-opening option follows the dialog's "open
// this by default" flag: set makes it `mine`, clear turns `mine` into 0.
void followDefaultFlag(const est::DialogAnswer& answer, int mine) {
  const std::optional<int> flag = numberField(answer, "default");
  if (!flag) return;
  est::ZqwDatabase& database = est::database();
  const int before = database.defaultJobOpening();
  const int after = *flag != 0 ? mine : (before == mine ? 0 : before);
  if (after == before) return;
  database.setOption(L"DEFAULT JOB OPENING", std::to_wstring(after));
  database.save(est::ZqwDatabase::kSaveOptions);
}

int openAction() { return est::database().jobOpenOption() == 1 ? kActionOpenFile : kActionOpenStartupFile; }

void askJobBrowser(KqtDuctFrame& frame, Request& request) {
  const bool by_default = est::database().defaultJobOpening() == kStyleJobBrowser;
  const est::DialogAnswer answer =
      runDialog(frame, dialog::kJobBrowser, app().text(kBrowserTitleText),
                {{"folder", frame.projectFolder},
                 {"default", by_default ? L"1" : L"0"},
                 {"recent", joinLines(frame.recentFiles())},
                 {"application", std::to_wstring(kApplicationCode)}});
  followDefaultFlag(answer, kStyleJobBrowser);
  const std::wstring file = fieldOf(answer, "file");
  if (answer.result != est::kIdOk || file.empty()) {
    request.cancelled = true;
    return;
  }
  request.files = {file};
  request.action = openAction();
}

int newJobTypeCode(const std::wstring& name) {
  for (const NewJobType& type : kNewJobTypes)
    if (name == type.name) return type.code;
  return kNewJobTypes[0].code;
}

void askNewJobWizard(KqtDuctFrame& frame, est::MerrowJob& scratch, Request& request) {
  // The number comes from the counter of the folder the job will live in,
  // as the numbers given to jobs opened there do.
  const std::filesystem::path folder = scratch.info().file.empty() ? JobFolder() : scratch.info().file.parent_path();
  const int estimate = scratch.lockNewEstimateNo(folder);
  std::vector<std::wstring> processes;
  for (const auto& task : frame.batchTasks.tasks()) processes.push_back(task.name);
  const int type = newJobTypeCode(frame.settings.new_job_type);
  const bool by_default = est::database().defaultJobOpening() == kStyleWizard;
  const est::DialogAnswer answer =
      runDialog(frame, dialog::kNewJobWizard, app().text(kWizardTitleText),
                {{"type", std::to_wstring(type)},
                 {"default", by_default ? L"1" : L"0"},
                 {"open_job_style", std::to_wstring(frame.settings.open_job_style)},
                 {"estimate_number", std::to_wstring(estimate)},
                 {"processes", joinLines(processes)},
                 {"combine", std::to_wstring(frame.batchCombine.combine)},
                 {"across_jobs", std::to_wstring(frame.batchCombine.across_jobs)},
                 {"test_item_numbers", std::to_wstring(frame.batchCombine.test_item_numbers)},
                 {"application", std::to_wstring(kApplicationCode)}});
  if (answer.result != est::kIdOk) {
    request.cancelled = true;
  } else {
    const int code = numberField(answer, "result").value_or(type);
    request.action = code & kLowByte;
    request.files = splitLines(fieldOf(answer, "files"));
    request.wizard_database = numberField(answer, "database").value_or(0) != 0;
    request.process = numberField(answer, "process").value_or(-1);
    for (const NewJobType& known : kNewJobTypes)
      if (known.code == code) frame.settings.new_job_type = known.name;
    if (const auto style = numberField(answer, "open_job_style")) frame.settings.open_job_style = *style;
    est::JobInfo& info = scratch.info();
    info.description1 = fieldOf(answer, "description1");
    info.description2 = fieldOf(answer, "description2");
    info.job_type = est::isKnownJobType(code) ? code : type;
    info.estimating = (info.job_type & 0x100) != 0;
    // The name was prepared for the type asked for; the wizard may have
    // chosen an estimating job, whose file is a ".tkj".
    if (!info.file.empty())
      info.file = est::replaceFileExt(info.file, info.estimating ? est::kEstimatingJobExt : est::kFamilyJobExt);
  }
  followDefaultFlag(answer, kStyleWizard);
  const bool used = !request.cancelled && (request.action == kActionNewJob || request.action == kActionNewBlankJob ||
                                           request.action == kActionNewAndMerge);
  if (used) scratch.info().estimate_number = estimate;
  scratch.unlockNewEstimateNo(used && estimate != 0);
}

// A batch task named by the wizard's process index.
bool namesBatchTask(const KqtDuctFrame& frame, int process) {
  return process >= 0 && static_cast<std::size_t>(process) < frame.batchTasks.tasks().size();
}

// The name prepared for a new job was free when the wizard opened; closing
// the previous job, or another program meanwhile, may have taken it since.
est::JobInfo withFreeName(est::JobInfo info) {
  if (info.file.empty()) return info;
  std::error_code error;
  const std::filesystem::path lock = info.file.native() + ".lock";
  if (!std::filesystem::exists(info.file, error) && !std::filesystem::exists(lock, error)) return info;
  info.file = FreeJobFile(info.file.parent_path(), info.file.extension().wstring());
  return info;
}

int startNewJob(KqtDuctFrame& frame, const est::JobInfo& prepared, bool archive) {
  const est::JobInfo info = withFreeName(prepared);
  if (!OpenNewJob(frame, info)) return 0;
  if (archive && frame.job.info().estimating) est::database().setArchive(true);
  RefreshChildren(frame);
  RefreshAfterJobChange(frame, false);
  return 1;
}

// An unattended run over job files: every question is answered with yes
// and what would be shown is collected, with the start time, until
// ReportProcessTime shows the collection and ends it.
class UnattendedRun {
 public:
  UnattendedRun() : start_(TickCount()) {
    app().lockYesToAll();
    app().setSuppressedLog(&log_);
  }
  void noteFile(const std::wstring& file) { app().log(L"\n" + app().text(kMergeLogText) + L" \"" + file + L"\"..."); }
  void report(KqtDuctFrame& frame) {
    ReportProcessTime(frame, start_, &log_);
    reported_ = true;
  }
  ~UnattendedRun() {
    if (reported_) return;
    app().setSuppressedLog(nullptr);
    app().unlockYesToAll();
  }
  UnattendedRun(const UnattendedRun&) = delete;
  UnattendedRun& operator=(const UnattendedRun&) = delete;

 private:
  std::wstring log_;
  std::uint64_t start_;
  bool reported_ = false;
};

int mergeFiles(KqtDuctFrame& frame, const est::JobInfo& info, const Request& request) {
  if (startNewJob(frame, info, false) == 0) return 0;
  const est::MergeOptions options{frame.batchCombine.combine != 0, frame.batchCombine.across_jobs != 0,
                                  frame.batchCombine.test_item_numbers != 0};
  std::optional<UnattendedRun> run;
  if (namesBatchTask(frame, request.process)) run.emplace();
  int merged = 0;
  for (const std::wstring& file : request.files) {
    if (run) run->noteFile(file);
    std::string error;
    if (frame.job.mergeIn(options, file, error) == 0) {
      ShowJobError(frame, kMergeFailedText, error);
    } else {
      ++merged;
    }
  }
  if (run) {
    if (merged > 0) RunProcessTask(frame, request.process, nullptr, false);
    run->report(frame);
  }
  RefreshChildren(frame);
  RefreshAfterJobChange(frame, false);
  return 1;
}

// Opens each file, runs the export process on it and closes it again.
int processFiles(KqtDuctFrame& frame, const Request& request) {
  if (!namesBatchTask(frame, request.process)) {
    RefreshChildren(frame);
    RefreshAfterJobChange(frame, false);
    return 0;
  }
  UnattendedRun run;
  for (const std::wstring& file : request.files) {
    run.noteFile(file);
    if (LoadJobFile(frame, file) == 0) continue;
    frame.jobSaved = HasFileOfItsOwn(frame);
    UpdateTitle(frame);
    RunProcessTask(frame, request.process, nullptr, false);
    CloseCurrentJob(frame, true);
  }
  run.report(frame);
  if (!est::database().isShared()) ReloadDatabases(frame);
  return 1;
}

int act(KqtDuctFrame& frame, Request& request, const est::JobInfo& info) {
  switch (request.action) {
    case kActionNewJob:
    case kActionNewBlankJob:
      return startNewJob(frame, info, true);
    case kActionOpenStartupFile:
    case kActionOpenFile:
      return request.files.empty() ? 0 : LoadJobFile(frame, request.files.front());
    case kActionNewAndMerge:
      return mergeFiles(frame, info, request);
    case kActionAfterChildClosed:
    case kActionStartBatchMonitor:
      RefreshAfterJobChange(frame, false);
      frame.jobSaved = false;
      frame.itemsSinceBackup = 0;
      return 1;
    case kActionProcessFiles:
      return processFiles(frame, request);
    default:
      return 0;
  }
}

// Steps 1 to 10: everything up to what comes next. Answers the result, and
// whether the action was cancelled and what the action finally was.
int runAction(KqtDuctFrame& frame, Request& request, int style) {
  UpdateTitle(frame);
  if (style < 0) style = est::database().defaultJobOpening();
  if (!frame.batchRunInProgress) {
    DeleteBatchMonitor(frame);
    RefreshAfterJobChange(frame, false);
  }

  est::MerrowJob scratch;
  scratch.prepareNewJob(newJobStartFolder(frame), JobFolder(), BackupFolder());
  if (request.action == kActionBrowseOrWizard) {
    if (style == kStyleJobBrowser) {
      askJobBrowser(frame, request);
    } else {
      askNewJobWizard(frame, scratch, request);
    }
    if (request.action == kActionBrowseOrWizard) return 0;
  }
  const est::JobInfo info = scratch.info();

  // A job file that cannot be read costs the user nothing: the job that is
  // open stays open, as if the choice had been cancelled.
  const bool opening = request.action == kActionOpenStartupFile || request.action == kActionOpenFile;
  if (opening && frame.job.isOpen() && !request.files.empty() && !CanLoadJobFile(frame, request.files.front())) {
    request.cancelled = true;
    return 0;
  }
  if (frame.job.isOpen()) {
    const bool was_running = frame.jobActionRunning;
    frame.jobActionRunning = true;
    const int closed = CloseCurrentJob(frame, !frame.batchRunInProgress);
    frame.jobActionRunning = was_running;
    if (closed == 0) {
      request.cancelled = true;
      request.action = -1;
      return 0;
    }
  }
  const bool estimating_job = info.estimating;
  if (!est::database().isShared() && !(request.wizard_database && estimating_job)) ReloadDatabases(frame);
  return act(frame, request, info);
}

// The refusal of a nested call must not end the outer one's work.
class ActionGuard {
 public:
  explicit ActionGuard(KqtDuctFrame& frame) : frame_(frame), entered_(!frame.jobActionBusy) {
    frame_.jobActionBusy = true;
  }
  ~ActionGuard() {
    if (entered_) frame_.jobActionBusy = false;
  }
  bool entered() const { return entered_; }

 private:
  KqtDuctFrame& frame_;
  bool entered_;
};

}  // namespace

int JobAction(KqtDuctFrame& frame, int action, const std::wstring& file, int style) {
  Request request;
  request.action = action;
  if (action != kActionBrowseOrWizard && !file.empty()) request.files = {file};
  int result = 0;
  {
    const ActionGuard guard(frame);
    if (!guard.entered()) return 0;
    result = runAction(frame, request, style);
  }
  // A close the user refused changes nothing, not even the menus.
  if (request.action == -1) return 0;

  if (request.action == kActionStartBatchMonitor && !frame.batchRunInProgress) {
    result = StartBatchMonitor(frame);
  } else if ((result == 0 || request.action == kActionAfterChildClosed) && !request.cancelled &&
             !frame.closingChildren && !frame.batchRunInProgress) {
    if (!WelcomeScreenHidden()) {
      if (!frame.job.isOpen()) UnloadConfiguration(frame);
    } else if (request.action == kActionAfterChildClosed) {
      result = JobAction(frame, kActionBrowseOrWizard, {}, kStyleDefault);
    }
  }
  est::Event setup;
  OnSetupMenu(frame, setup);
  return result;
}

}  // namespace costra
