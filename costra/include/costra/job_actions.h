// The dispatcher of changes to the open job, as far as start-up, the welcome
// page and closing need it: opening a job file, a new blank job, the job
// browser, saving, closing and the prompts around them. UI thread only.
#pragma once

#include <filesystem>
#include <string>

namespace costra {

class KqtDuctFrame;

// Job actions by number.
inline constexpr int kActionBrowseOrWizard = 0;
inline constexpr int kActionNewBlankJob = 2;
inline constexpr int kActionOpenStartupFile = 3;
inline constexpr int kActionOpenFile = 4;
inline constexpr int kActionAfterChildClosed = 8;
inline constexpr int kActionCloseProgram = 9;
inline constexpr int kActionStartBatchMonitor = 10;
// Job command posted to the frame to close the program later.
inline constexpr int kJobCommandEvent = 32780;

// 1 done, 0 not done or refused. `style` chooses the wizard (1) or the job
// browser (2) for action 0; 0 follows the database's default.
int JobAction(KqtDuctFrame& frame, int action, const std::wstring& file = {}, int style = 0);
// The open-job dialog; the result of opening the chosen file, 0 when none.
int OpenJobDialog(KqtDuctFrame& frame);
// Offers the backup jobs of the configuration; 1 when one was restored.
int OfferBackupJobs(KqtDuctFrame& frame);
// Opens a backup job file as the job; 1 when restored.
int RestoreBackupJob(KqtDuctFrame& frame, const std::wstring& backup_file);
// Processes one batch file, logging to `log_file`; 1 when processed.
int ProcessBatchFile(KqtDuctFrame& frame, const std::filesystem::path& batch_file,
                     const std::filesystem::path& log_file);
// Saves the open job: `quiet` saves without asking, else a modified job is
// offered for saving. A job without a file of its own, or `save_as`, asks for
// the file. 0 nothing saved (nothing to save, or the user answered No),
// 1 saved, 2 cancelled or failed.
int SaveJobPrompt(KqtDuctFrame& frame, bool quiet, bool save_as = false);
// Closes the open job after offering to save; 1 closed (or no job was open),
// 0 refused.
int CloseCurrentJob(KqtDuctFrame& frame, bool ask);

}  // namespace costra
