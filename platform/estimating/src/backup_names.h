// How a job's backup is named in the backup folder, private to the jobs'
// own code. Jobs of one file name in several folders, or of one stem with
// several extensions, share a backup folder; each backup's name therefore
// carries a hash of its job's whole path, so no job's backup is another's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Norvane::Estimating {

// "<stem>-<16 lower-case hex digits>.zqb": the job file's stem and the
// FNV-1a (64-bit) hash of the bytes of `job`, which is absolute and
// lexically normal, so the name is the same in every run.
std::filesystem::path BackupFileName(const std::filesystem::path& job);
// The name backups had before they carried the hash: "<stem>.zqb". Such a
// backup is still read, and removed once it is superseded.
std::filesystem::path UnhashedBackupFileName(const std::filesystem::path& job);
// The stem of the job a backup's stem stands for: `backup_stem` without a
// trailing "-" and 16 hex digits, or as it is when it has none.
std::wstring_view JobStemOfBackup(std::wstring_view backup_stem);

}  // namespace Norvane::Estimating
