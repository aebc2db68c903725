// The one dispatcher of changes to the frame's job, JobAction, and the job
// commands, open and save dialogs, the save question, closing, backups and
// the renaming of a job just opened. UI thread only.
#pragma once

#include <filesystem>
#include <string>

#include "estimating/window.h"

namespace costra {

class KqtDuctFrame;

// Action codes of JobAction.
inline constexpr int kActionBrowseOrWizard = 0;
inline constexpr int kActionNewJob = 1;
inline constexpr int kActionNewBlankJob = 2;
inline constexpr int kActionOpenStartupFile = 3;
inline constexpr int kActionOpenFile = 4;
inline constexpr int kActionNewAndMerge = 5;
inline constexpr int kActionAfterChildClosed = 8;
inline constexpr int kActionProcessFiles = 9;
inline constexpr int kActionStartBatchMonitor = 10;
// Opening styles: the job browser; any other is the new-job wizard, and a
// negative one the database's default.
inline constexpr int kStyleWizard = 1;
inline constexpr int kStyleJobBrowser = 2;
inline constexpr int kStyleDefault = -1;

// Job commands (PostJobCommand, RunJobCommand).
inline constexpr int kJobOpenRecent = 1;
inline constexpr int kJobCloseAllChildren = 2;
inline constexpr int kJobSave = 3;
inline constexpr int kJobSaveAs = 4;
inline constexpr int kJobNew = 5;
inline constexpr int kJobOpen = 6;
inline constexpr int kJobBrowse = 7;
inline constexpr int kJobClose = 8;
inline constexpr int kJobCloseProgram = 9;
inline constexpr int kJobDestroyTakeoff = 10;
inline constexpr int kJobBackup = 16;

// The command identifiers that post job commands, and their job commands;
// 31000 + n posts kJobOpenRecent with index n.
struct JobCommandOf {
  int identifier;
  int command;
};
inline constexpr JobCommandOf kJobCommandIdentifiers[] = {{802, kJobNew},  {803, kJobOpen},   {804, kJobClose},
                                                          {805, kJobSave}, {806, kJobSaveAs}, {822, kJobCloseAllChildren},
                                                          {827, kJobBrowse}};
inline constexpr int kRecentFileCommands = 5;

// The new-job types: code and the template's name (NEWJOBTYPE).
struct NewJobType {
  int code;
  const wchar_t* name;
};
inline constexpr NewJobType kNewJobTypes[] = {
    {1, L"BLANK.ZQJ"}, {2, L"TAKEOFF.ZQJ"}, {257, L"BLANK.TKJ"}, {258, L"TAKEOFF.TKJ"}};

// 1 when the action produced or closed a job as asked, 0 otherwise, or the
// result of the follow-up. Not re-entrant: a call while one runs (a posted
// command delivered from inside it) is refused with 0.
int JobAction(KqtDuctFrame& frame, int action, const std::wstring& file = {}, int style = kStyleDefault);
// Queues a job command; it runs when the MDI client handles the job event.
int PostJobCommand(KqtDuctFrame& frame, int command, int index);
// The handler of the job command identifiers (802 ... 827, 31000 to 31004).
int OnJobCommand(KqtDuctFrame& frame, Norvane::Estimating::Event& event);
// Runs a queued job command; refused with text 5858 while the take-off
// window is busy.
int RunJobCommand(KqtDuctFrame& frame, int command, int index);
// The open-job dialog; the result of opening the chosen file, 0 when none.
int OpenJobDialog(KqtDuctFrame& frame);
// 0 nothing saved (nothing to save, or the user answered No), 1 saved,
// 2 cancelled or failed.
int SaveJobPrompt(KqtDuctFrame& frame, bool quiet, bool save_as = false);
// 1 closed (or no job was open), 0 refused.
int CloseCurrentJob(KqtDuctFrame& frame, bool ask);
// Offers the backups the configuration holds; 1 when one was restored.
int OfferBackupJobs(KqtDuctFrame& frame);
// The welcome page's restore: opens a backup without asking and without
// closing a job first; 1 when restored.
int RestoreBackupJob(KqtDuctFrame& frame, const std::wstring& backup_file);
// A job of the older kind is redeveloped and named anew; 1 when it acted.
int RedevelopOpenedJob(KqtDuctFrame& frame);
// A job opened from a template gets a name of its own; 1 when it acted.
int RenameOpenedJob(KqtDuctFrame& frame);
// 1 when the databases were reloaded (no job, or an empty one that is no
// estimating job, is open).
int ReloadDatabases(KqtDuctFrame& frame);
// Command 807.
int EditJobProperties(KqtDuctFrame& frame);
// Writes the job's backup. Not forced, nothing happens (0) unless automatic
// saving is on; otherwise the result of the backup (1 written, 0 failed).
int BackupJob(KqtDuctFrame& frame, bool forced);
// Command 815: backs the job up now; a failure is reported.
int BackupNow(KqtDuctFrame& frame);
// Command 813: the costs of the job are estimated anew.
int EstimateCosts(KqtDuctFrame& frame);

}  // namespace costra
