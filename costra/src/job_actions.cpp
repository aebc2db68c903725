// Opening, creating, saving and closing the frame's one job.
#include "costra/job_actions.h"

#include <cstdio>
#include <fstream>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/startup.h"
#include "estimating/application.h"
#include "estimating/configuration_paths.h"
#include "estimating/zqw_database.h"
#include "configuration_parts.h"
#include "wait_cursor.h"
#include "win/utf8.h"

namespace costra {
namespace {

constexpr int kJobBrowserStyle = 2;
constexpr int kOpenFailedText = 2101;
constexpr int kSaveFailedText = 2102;
constexpr int kSaveQuestionText = 2103;
constexpr int kBatchUnavailableText = 2104;
constexpr int kOpenJobTitleText = 2105;
constexpr int kSaveJobTitleText = 2106;
constexpr int kBrowserTitleText = 2107;
constexpr int kWizardTitleText = 2108;

est::Application& app() { return *est::appVar(); }

void showError(KqtDuctFrame& frame, int text, const std::string& detail) {
  std::wstring message = app().text(text);
  if (!detail.empty()) message += L"\n" + Norvane::Text::Utf8ToWideLossy(detail);
  app().message(&frame, message, frame.captionText, est::kMbOk | est::kMbIconError);
}

// Asks a dialog for a file; empty when cancelled.
std::wstring askFile(KqtDuctFrame& frame, const char* kind, int title) {
  est::DialogRequest request{kind, app().text(title), {{"folder", frame.projectFolder}}};
  const est::DialogAnswer answer = app().ui().runDialog(&frame, request);
  if (answer.result != est::kIdOk) return {};
  const auto file = answer.fields.find("file");
  return file == answer.fields.end() ? std::wstring() : file->second;
}

// Closes the job that an action replaces; false when it stays open.
bool closePrevious(KqtDuctFrame& frame) {
  if (!frame.job.isOpen()) return true;
  frame.jobActionRunning = true;
  const bool closed = CloseCurrentJob(frame, true) != 0;
  frame.jobActionRunning = false;
  return closed;
}

int newJob(KqtDuctFrame& frame, est::JobInfo info) {
  if (!closePrevious(frame)) return 0;
  frame.job.createNew(std::move(info));
  frame.jobSaved = false;
  RefreshAfterJobChange(frame, false);
  return 1;
}

int openFile(KqtDuctFrame& frame, const std::wstring& file) {
  if (file.empty()) return 0;
  // A file that cannot be read is refused before the open job is closed,
  // so the user keeps the job they had.
  std::string unreadable;
  if (est::MerrowJob::examine(file, unreadable) != est::JobStatus::kOk) {
    showError(frame, kOpenFailedText, unreadable);
    return 0;
  }
  if (!closePrevious(frame)) return 0;
  const est::JobStatus status = frame.job.load(file);
  if (status != est::JobStatus::kOk) {
    RefreshAfterJobChange(frame, false);
    showError(frame, kOpenFailedText, frame.job.errorText());
    return 0;
  }
  frame.jobSaved = true;
  AddRecentFile(frame, frame.job.file().wstring());
  RefreshAfterJobChange(frame, false);
  return 1;
}

int browseOrWizard(KqtDuctFrame& frame, int style) {
  if (style == kJobBrowserStyle) return openFile(frame, askFile(frame, "job-browser", kBrowserTitleText));
  const est::DialogAnswer answer =
      app().ui().runDialog(&frame, est::DialogRequest{"new-job-wizard", app().text(kWizardTitleText), {}});
  if (answer.result != est::kIdOk) return 0;
  est::JobInfo info;
  if (const auto it = answer.fields.find("description1"); it != answer.fields.end()) info.description1 = it->second;
  if (const auto it = answer.fields.find("description2"); it != answer.fields.end()) info.description2 = it->second;
  return newJob(frame, std::move(info));
}

// The job is gone: what comes next is the welcome page when there is one.
int afterJobClosed(KqtDuctFrame& frame) {
  frame.jobSaved = false;
  RefreshAfterJobChange(frame, false);
  if (!frame.job.isOpen() && frame.welcomeForm) frame.welcomeForm->unHide();
  return 1;
}

}  // namespace

int JobAction(KqtDuctFrame& frame, int action, const std::wstring& file, int style) {
  UpdateTitle(frame);
  if (style < 0) style = est::database().defaultJobOpening();
  switch (action) {
    case kActionBrowseOrWizard:
      return browseOrWizard(frame, style);
    case 1:
    case kActionNewBlankJob:
      return newJob(frame, {});
    case kActionOpenStartupFile:
    case kActionOpenFile:
      return openFile(frame, file);
    case kActionAfterChildClosed:
      return afterJobClosed(frame);
    case kActionStartBatchMonitor:
      afterJobClosed(frame);
      // Watching the batch folders comes with batch processing; until then
      // a run that asks for it says so, on the error stream because nobody
      // may be there to answer a dialog, and does not pretend to watch.
      std::fprintf(stderr, "Costra: %s\n", Norvane::Text::WideToUtf8Lossy(app().text(kBatchUnavailableText)).c_str());
      return 0;
    default:
      return 0;
  }
}

int OpenJobDialog(KqtDuctFrame& frame) {
  const std::wstring file = askFile(frame, "open-job", kOpenJobTitleText);
  return file.empty() ? 0 : JobAction(frame, kActionOpenFile, file);
}

int OfferBackupJobs(KqtDuctFrame&) {
  // Backup jobs are written by the backup command; no part of the program
  // writes them yet, so there is never one to offer.
  return 0;
}

int RestoreBackupJob(KqtDuctFrame& frame, const std::wstring& backup_file) {
  return JobAction(frame, kActionOpenFile, backup_file);
}

int ProcessBatchFile(KqtDuctFrame&, const std::filesystem::path& batch_file,
                     const std::filesystem::path& log_file) {
  // Processing batch files comes with batch processing; the log says so, so
  // the caller of a batch run sees why nothing was produced.
  std::ofstream log(log_file, std::ios::trunc);
  log << Norvane::Text::WideToUtf8Lossy(app().text(kBatchUnavailableText)) << ": "
      << Norvane::Text::WideToUtf8Lossy(batch_file.wstring()) << "\n";
  return 0;
}

int SaveJobPrompt(KqtDuctFrame& frame, bool quiet, bool save_as) {
  if (frame.forcedClose || !frame.job.isOpen()) return 0;
  RefreshChildren(frame);
  if (!quiet) {
    if (!frame.job.modified()) return 0;
    const int answer =
        app().message(&frame, app().text(kSaveQuestionText), frame.captionText, est::kMbYesNoCancel | est::kMbIconQuestion);
    if (answer == est::kIdNo) return 0;
    if (answer != est::kIdYes) return 2;
  }
  std::filesystem::path target;
  if (save_as || !frame.jobSaved || frame.job.file().empty()) {
    target = askFile(frame, "save-job", kSaveJobTitleText);
    if (target.empty()) return 2;
  }
  if (frame.job.save(target) != est::JobStatus::kOk) {
    showError(frame, kSaveFailedText, frame.job.errorText());
    return 2;
  }
  frame.jobSaved = true;
  frame.projectFolder = est::terminatePath(frame.job.file().parent_path().wstring());
  AddRecentFile(frame, frame.job.file().wstring());
  UpdateTitle(frame);
  SaveSettings(frame);
  frame.setupCommands();
  return 1;
}

int CloseCurrentJob(KqtDuctFrame& frame, bool ask) {
  if (!frame.job.isOpen()) return 1;
  RefreshChildren(frame);
  // Without asking, changes are given up: the caller decided.
  if (ask && frame.job.modified() && SaveJobPrompt(frame, false) == 2) {
    OpenTakeoffWindow(frame);
    return 0;
  }
  // The take-off window is the job's one closable window.
  if (CloseAllChildren(frame) != 0) {
    OpenTakeoffWindow(frame);
    return 0;
  }
  const WaitCursor wait;
  frame.job.closeJob();
  frame.jobSaved = false;
  return 1;
}

}  // namespace costra
