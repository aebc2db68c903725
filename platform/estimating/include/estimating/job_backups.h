// The list of job backups in a backup folder (MC_CheckForBackups), so that
// after a crash the shell can offer each job whose changes were not saved.
// A backup is written by MerrowJob::backupJob and opened by
// MerrowJob::loadBackup.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Norvane::Estimating {

struct BackupJobEntry {
  std::filesystem::path backup_file;
  std::filesystem::path job_file;  // the job the backup was taken of
  std::wstring description1;
  std::wstring description2;
  std::filesystem::file_time_type time;  // when the backup was written
};

// The most entries checkForBackups answers.
inline constexpr std::size_t kMaxBackupEntries = 1000;

// Every backup (kBackupJobExt, without regard to case) in `backup_folder`
// that can be read, newest first, at most kMaxBackupEntries; symbolic links
// and files that are not backups this program can read are passed over. An
// empty list when the folder is missing or cannot be read.
std::vector<BackupJobEntry> checkForBackups(const std::filesystem::path& backup_folder);

}  // namespace Norvane::Estimating
