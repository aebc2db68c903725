// Job backups: the open job's document wrapped with the file it is a backup
// of, one file per job in the backup folder, written atomically so a crash
// while backing up leaves the previous backup.
#include "estimating/job_backups.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include <json/value.h>

#include "backup_names.h"
#include "estimating/job.h"
#include "estimating/job_files.h"
#include "job_document.h"
#include "job_lock.h"
#include "win/replace_file.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

constexpr char kBackupFormat[] = "costra-job-backup";
constexpr int kBackupVersion = 1;
// The job document and the name of its file.
constexpr std::size_t kMaxBackupBytes = kMaxJobBytes + 65536;
// A backup folder is read only this far.
constexpr std::size_t kMaxBackupFolderEntries = 100000;

fs::path Absolute(const fs::path& file) {
  std::error_code code;
  const fs::path absolute = fs::absolute(file, code);
  return (code ? file : absolute).lexically_normal();
}

bool ReadBackupDocument(const Json::Value& root, JobContent& content, fs::path& job_file, std::string& reason) {
  if (!CheckFormat(root, kBackupFormat, kBackupVersion, reason) ||
      !OnlyKnownMembers(root, "", {"format", "version", "job_file", "job"}, reason))
    return false;
  std::wstring file;
  if (!ReadTextMember(root, "", "job_file", file, reason)) return false;
  job_file = fs::path(Text::WideToUtf8Lossy(file));
  if (!job_file.is_absolute()) {
    reason = MemberText("", "job_file") + " is not an absolute file name";
    return false;
  }
  job_file = job_file.lexically_normal();
  const Json::Value* job = FindMember(root, "job");
  if (job == nullptr) {
    reason = MemberText("", "job") + " is missing";
    return false;
  }
  return ReadJobDocument(*job, content, reason);
}

JobStatus ReadBackup(const fs::path& file, JobContent& content, fs::path& job_file, std::string& reason) {
  if (const JobStatus examined = ExamineJobFile(file, reason); examined != JobStatus::kOk) return examined;
  std::string bytes;
  if (const JobStatus read = ReadBoundedFile(file, kMaxBackupBytes, bytes, reason); read != JobStatus::kOk)
    return read;
  // One level more than a job: the job document is a member of the backup.
  return ParseDocument(bytes, kMaxJobDepth + 1, "job backup", reason, [&](const Json::Value& root) {
    return ReadBackupDocument(root, content, job_file, reason);
  });
}

JobStatus Fail(std::string& error_text, JobStatus status, const fs::path& file, const std::string& reason) {
  error_text = "job backup " + file.string() + ": " + reason;
  return status;
}

// What stands at a backup's name. Anything but nothing or a backup of this
// job (another job's backup, or a file that is no backup this program can
// read) is someone else's, and is neither replaced nor removed.
enum class BackupAt { kNothing, kThisJobsBackup, kSomethingElse };

BackupAt ExamineBackupAt(const fs::path& backup, const fs::path& job_file, std::string& what) {
  JobContent content;
  fs::path recorded;
  std::string reason;
  const JobStatus read = ReadBackup(backup, content, recorded, reason);
  if (read == JobStatus::kNotFound) return BackupAt::kNothing;
  if (read == JobStatus::kOk && recorded == job_file) return BackupAt::kThisJobsBackup;
  what = read == JobStatus::kOk ? "the backup of another job, " + recorded.string() : reason;
  return BackupAt::kSomethingElse;
}

void RemoveIfBackupOf(const fs::path& backup, const fs::path& job_file) {
  std::string ignored;
  if (ExamineBackupAt(backup, job_file, ignored) == BackupAt::kThisJobsBackup) ::unlink(backup.c_str());
}

struct BackupCandidate {
  fs::path file;
  fs::file_time_type time;
};

}  // namespace

void MerrowJob::setBackupFolder(const fs::path& folder) { backup_folder_ = folder.empty() ? fs::path() : Absolute(folder); }

fs::path MerrowJob::backupPath() const {
  if (backup_folder_.empty() || file_.empty()) return {};
  return backup_folder_ / BackupFileName(file_);
}

JobStatus MerrowJob::backupJob() {
  error_text_.clear();
  const fs::path target = backupPath();
  if (!open_) return Fail(error_text_, JobStatus::kNotOpen, target, "no job is open");
  if (target.empty()) return Fail(error_text_, JobStatus::kNotFound, target, "no backup folder, or the job has no file");
  std::string reason;
  std::optional<Json::Value> job = WriteJobDocument(documentInfo(), items_, objects_, reason);
  if (!job) return Fail(error_text_, JobStatus::kInvalid, target, reason);
  const std::optional<std::string> job_file = PathText(file_);
  if (!job_file) return Fail(error_text_, JobStatus::kInvalid, target, "the job's file name is not UTF-8");
  Json::Value root(Json::objectValue);
  root["format"] = kBackupFormat;
  root["version"] = kBackupVersion;
  root["job_file"] = *job_file;
  root["job"] = std::move(*job);
  const std::optional<std::string> bytes = DocumentBytes(root, kMaxBackupBytes, reason);
  if (!bytes) return Fail(error_text_, JobStatus::kInvalid, target, reason);
  if (std::string what; ExamineBackupAt(target, file_, what) == BackupAt::kSomethingElse)
    return Fail(error_text_, JobStatus::kIoError, target, "left alone, since it is " + what);
  std::error_code error;
  fs::create_directories(backup_folder_, error);
  if (error) return Fail(error_text_, JobStatus::kIoError, target, "cannot make the backup folder: " + error.message());
  // A backup holds the user's work, readable by the user alone.
  if (const std::error_code written = Win::ReplaceFileContents(target, *bytes, 0600))
    return Fail(error_text_, JobStatus::kIoError, target, "cannot write: " + written.message());
  RemoveIfBackupOf(backup_folder_ / UnhashedBackupFileName(file_), file_);
  return JobStatus::kOk;
}

void MerrowJob::removeBackupJob() {
  if (backupPath().empty()) return;
  for (const fs::path& name : {BackupFileName(file_), UnhashedBackupFileName(file_)})
    RemoveIfBackupOf(backup_folder_ / name, file_);
}

JobStatus MerrowJob::loadBackup(const fs::path& backup_file, const std::wstring& backup_marker) {
  error_text_.clear();
  lock_holder_.clear();
  const fs::path source = Absolute(backup_file);
  JobContent content;
  fs::path job_file;
  std::string reason;
  if (const JobStatus read = ReadBackup(source, content, job_file, reason); read != JobStatus::kOk)
    return Fail(error_text_, read, source, reason);
  // Our own lock would refuse us.
  if (open_ && job_file == file_) closeJob();
  std::unique_ptr<JobLock> lock;
  if (const JobStatus locked = takeLock(job_file, lock); locked != JobStatus::kOk) return locked;
  adopt(std::move(content), job_file, std::move(lock), true);
  if (!backup_marker.empty()) {
    restored_mark_ = L" " + backup_marker;
    info_.description2 += restored_mark_;
  }
  if (matchFileExt(job_file, kEstimatingJobExt)) info_.estimating = true;
  return JobStatus::kOk;
}

std::vector<BackupJobEntry> checkForBackups(const fs::path& backup_folder) {
  std::vector<BackupCandidate> candidates;
  std::error_code error;
  fs::directory_iterator entry(backup_folder, error);
  for (std::size_t seen = 0; !error && entry != fs::directory_iterator() && seen < kMaxBackupFolderEntries;
       entry.increment(error), ++seen) {
    std::error_code ignored;
    if (!matchFileExt(entry->path(), kBackupJobExt) || !entry->is_regular_file(ignored) || entry->is_symlink(ignored))
      continue;
    const fs::file_time_type time = entry->last_write_time(ignored);
    if (!ignored) candidates.push_back({entry->path(), time});
  }
  std::sort(candidates.begin(), candidates.end(), [](const BackupCandidate& a, const BackupCandidate& b) {
    return a.time != b.time ? a.time > b.time : a.file < b.file;
  });
  std::vector<BackupJobEntry> entries;
  for (const BackupCandidate& candidate : candidates) {
    if (entries.size() == kMaxBackupEntries) break;
    JobContent content;
    fs::path job_file;
    std::string reason;
    if (ReadBackup(candidate.file, content, job_file, reason) != JobStatus::kOk) continue;
    entries.push_back({candidate.file, job_file, std::move(content.info.description1),
                       std::move(content.info.description2), candidate.time});
  }
  return entries;
}

}  // namespace Norvane::Estimating
