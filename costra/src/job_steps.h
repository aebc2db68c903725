// The steps the job actions share: opening a new job or a job file with
// everything that follows, and reporting what went wrong. UI thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "estimating/job.h"

namespace costra {

class KqtDuctFrame;

inline constexpr int kOpenFailedText = 2101;
inline constexpr int kSaveFailedText = 2102;
inline constexpr int kMergeFailedText = 2109;
// Marks a job that has no file of its own yet (a restored backup).
inline constexpr int kBackupMarkText = 136;
inline constexpr int kLockLostText = 2112;

// An error message with the core's reason on a line of its own.
void ShowJobError(KqtDuctFrame& frame, int text, const std::string& detail);
// Whether `file` is a job the frame could open; when not, the user is told
// why and the file leaves the recent files.
bool CanLoadJobFile(KqtDuctFrame& frame, const std::wstring& file);
// The job information as the frame's new job, with the job-saved rule;
// false (the user told why) when it could not be opened.
bool OpenNewJob(KqtDuctFrame& frame, const Norvane::Estimating::JobInfo& info);
// Opens a job file as the frame's job, with the renaming of templates and
// older jobs, the recent files, the project folder and the settings; 1 when
// opened. A failure leaves no job open.
int LoadJobFile(KqtDuctFrame& frame, const std::wstring& file);
// Refreshes the lock state: a job bound to a file whose lock it no longer
// holds takes it again; when another program holds it, the user is told
// who, and false comes back (the job cannot be saved to its own file).
bool RefreshJobLock(KqtDuctFrame& frame);
// Whether `path` lies in `root` (or is it), compared lexically.
bool LiesWithin(const std::filesystem::path& path, const std::filesystem::path& root);
// A job file with `extension` under a name no job, backup or lock in
// `folder` uses yet; empty when none is free.
std::filesystem::path FreeJobFile(const std::filesystem::path& folder, std::wstring_view extension);
// The job has a file of its own: it was opened or saved, or is a new or
// restored job whose second description does not carry the backup mark.
bool HasFileOfItsOwn(const KqtDuctFrame& frame);

}  // namespace costra
