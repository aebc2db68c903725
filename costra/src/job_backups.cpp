// Backups of the open job: written now and then while items are added and
// on the user's request, offered back after the program ended without
// saving, and restored from the welcome page.
#include <algorithm>

#include "configuration_parts.h"
#include "costra/frame.h"
#include "costra/job_actions.h"
#include "estimating/application.h"
#include "estimating/job_backups.h"
#include "estimating/local_settings.h"
#include "estimating/profiles.h"
#include "job_dialogs.h"
#include "job_steps.h"
#include "wait_cursor.h"

namespace costra {
namespace {

constexpr int kBackupJobsTitle = 4412;
constexpr int kBackupFailedText = 6472;
constexpr int kWarningTitle = 274;
constexpr int kEstimateCostsTitle = 2823;

est::Application& app() { return *est::appVar(); }

std::wstring backupLine(const est::BackupJobEntry& entry) {
  std::wstring descriptions = entry.description1;
  if (!entry.description2.empty()) descriptions += (descriptions.empty() ? L"" : L" - ") + entry.description2;
  return entry.backup_file.wstring() + L"\t" + entry.job_file.wstring() + L"\t" + descriptions;
}

// Opens the backup as the job, as the restore of the backup list and of
// the welcome page do once the user chose it; 1 when restored.
int restore(KqtDuctFrame& frame, const std::wstring& backup_file) {
  const std::wstring profile = est::profiles().activeProfileName();
  frame.job.setBackupFolder(BackupFolder());
  int result = 1;
  if (frame.job.loadBackup(backup_file, app().text(kBackupMarkText)) != est::JobStatus::kOk) {
    ShowJobError(frame, kOpenFailedText, frame.job.errorText());
    result = 0;
  }
  frame.jobSaved = HasFileOfItsOwn(frame);
  RefreshChildren(frame);
  RefreshAfterJobChange(frame, est::profiles().activeProfileName() != profile);
  return result;
}

}  // namespace

int OfferBackupJobs(KqtDuctFrame& frame) {
  const std::vector<est::BackupJobEntry> backups = est::checkForBackups(BackupFolder());
  if (backups.empty()) return 0;
  UpdateTitle(frame);
  std::vector<std::wstring> lines;
  for (const est::BackupJobEntry& entry : backups) lines.push_back(backupLine(entry));
  const est::DialogAnswer answer =
      runDialog(frame, dialog::kViewBackupJobs, app().text(kBackupJobsTitle),
                {{"folder", BackupFolder().wstring()}, {"backups", joinLines(lines)}});
  const std::wstring chosen = fieldOf(answer, "file");
  if (answer.result != est::kIdOk || chosen.empty()) return 0;
  // Only a backup the list offered is opened: the answer names a file, and
  // a file elsewhere is no backup of this configuration.
  const bool offered = std::any_of(backups.begin(), backups.end(),
                                   [&chosen](const est::BackupJobEntry& entry) { return entry.backup_file == chosen; });
  if (!offered || CloseCurrentJob(frame, true) == 0) return 0;
  return restore(frame, chosen);
}

int RestoreBackupJob(KqtDuctFrame& frame, const std::wstring& backup_file) { return restore(frame, backup_file); }

int BackupJob(KqtDuctFrame& frame, bool forced) {
  if (!forced && !est::LocalSettings().autoSave()) return 0;
  if (!frame.job.isOpen()) return 0;
  const WaitCursor wait;
  frame.job.setBackupFolder(BackupFolder());
  return frame.job.backupJob() == est::JobStatus::kOk ? 1 : 0;
}

int BackupNow(KqtDuctFrame& frame) {
  if (BackupJob(frame, true) != 0) return 1;
  app().message(&frame, app().text(kBackupFailedText), app().text(kWarningTitle), est::kMbOk | est::kMbIconError);
  return 0;
}

int EstimateCosts(KqtDuctFrame& frame) {
  if (!frame.job.isOpen()) return 0;
  BackupJob(frame, false);
  const est::DialogAnswer answer =
      runDialog(frame, dialog::kEstimateCosts, app().text(kEstimateCostsTitle),
                {{"settings_file", (app().settingsFolder() / "CDETAIL.ZQW").wstring()},
                 {"items", std::to_wstring(frame.job.items().size())}});
  if (answer.result != est::kIdOk) return 0;
  frame.job.updateAllCosts();
  RefreshChildren(frame);
  if (frame.takeoff != nullptr) frame.takeoff->updateJob(false, nullptr, true);
  return 1;
}

}  // namespace costra
