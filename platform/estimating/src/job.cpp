#include "estimating/job.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cwctype>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <json/value.h>

#include "backup_names.h"
#include "decimal_text.h"
#include "estimating/job_files.h"
#include "job_document.h"
#include "job_lock.h"
#include "win/replace_file.h"
#include "win/unique_fd.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;
using Win::UniqueFd;

// The numbers a new job's name may take: "JOB0001" to "JOB9999".
constexpr int kMaxJobNameNumber = 9999;
// A folder is read only this far when looking for a free job name.
constexpr std::size_t kMaxFolderEntries = 1000000;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

JobStatus Fail(std::string& error_text, JobStatus status, const fs::path& file, const std::string& reason) {
  error_text = "job " + file.string() + ": " + reason;
  return status;
}

fs::path Absolute(const fs::path& file) {
  std::error_code code;
  const fs::path absolute = fs::absolute(file, code);
  return (code ? file : absolute).lexically_normal();
}

// What a job's file name says of it.
void ApplyFileKind(const fs::path& file, JobInfo& info) {
  if (matchFileExt(file, kJobTemplateExt)) info.kind = kJobFromTemplate;
  if (matchFileExt(file, kEstimatingJobExt)) info.estimating = true;
}

// --- Writing -----------------------------------------------------------------------

// A name beside `target` that nothing uses yet, for the previous version
// while the new one is written.
std::optional<fs::path> ScratchNameFor(const fs::path& target) {
  std::uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return std::nullopt;
  return target.parent_path() / ("." + target.filename().string() + ".bak-" + decimalText(random));
}

// Copies the regular file `from` into the new file `to`, made exclusively
// and readable by all whatever the mode of `from`, as a backup always is.
bool CopyInto(const fs::path& from, const fs::path& to, std::string& reason) {
  const UniqueFd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!source) {
    reason = "cannot open: " + ErrnoText(errno);
    return false;
  }
  UniqueFd copy(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
  if (!copy) {
    reason = "cannot create " + to.string() + ": " + ErrnoText(errno);
    return false;
  }
  bool copied = ::fchmod(copy.get(), 0644) == 0;
  char buffer[65536];
  while (copied) {
    const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    copied = Win::WriteAll(copy.get(), std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  if (copied && copy.Close()) return true;
  reason = "cannot copy into " + to.string() + ": " + ErrnoText(errno);
  ::unlink(to.c_str());
  return false;
}

// Keeps the file now at `target` under a scratch name, so the previous
// version outlives the rename that replaces it: a hard link costs nothing,
// a copy serves file systems without links.
std::optional<fs::path> KeepAside(const fs::path& target, std::string& reason) {
  const std::optional<fs::path> scratch = ScratchNameFor(target);
  if (!scratch) {
    reason = "cannot name the backup: " + ErrnoText(errno);
    return std::nullopt;
  }
  if (::link(target.c_str(), scratch->c_str()) == 0) return scratch;
  if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP) {
    reason = "cannot keep the previous version: " + ErrnoText(errno);
    return std::nullopt;
  }
  if (CopyInto(target, *scratch, reason)) return scratch;
  return std::nullopt;
}

// Writes the job over `target` (present when `replacing`), and only then
// makes the previous version "<target>.bak". A failure removes the scratch
// copy and leaves the target and the old backup alone; a backup that cannot
// take its name after the write leaves the new file saved and says so in
// `note`.
JobStatus WriteJobFile(const fs::path& target, bool replacing, std::string_view bytes, std::string& reason,
                       std::string& note) {
  std::optional<fs::path> previous;
  if (replacing && !(previous = KeepAside(target, reason))) return JobStatus::kIoError;
  if (const std::error_code error = Win::ReplaceFileContents(target, bytes, 0644)) {
    if (previous) ::unlink(previous->c_str());
    reason = "cannot write: " + error.message();
    return JobStatus::kIoError;
  }
  const fs::path backup(target.native() + ".bak");
  if (previous && ::rename(previous->c_str(), backup.c_str()) != 0) {
    note = "saved, but the previous version is not kept as " + backup.string() + ": " + ErrnoText(errno);
    ::unlink(previous->c_str());
  }
  return JobStatus::kOk;
}

// --- New job names -----------------------------------------------------------------

std::wstring UpperAscii(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return text;
}

// The upper-case names of the files in `folder` that end with one of
// `suffixes` (upper-case), without it; empty for a missing folder, nothing
// for one that cannot be read.
std::optional<std::unordered_set<std::wstring>> TakenStems(const fs::path& folder,
                                                           std::span<const std::wstring> suffixes) {
  std::unordered_set<std::wstring> stems;
  if (folder.empty()) return stems;
  std::error_code error;
  fs::directory_iterator entry(folder, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory) return stems;
    return std::nullopt;
  }
  for (std::size_t seen = 0; entry != fs::directory_iterator(); entry.increment(error)) {
    if (error || ++seen > kMaxFolderEntries) return std::nullopt;
    // A name that is not UTF-8 cannot be one of ours, which are ASCII.
    const std::optional<std::wstring> name = Text::Utf8ToWide(entry->path().filename().native());
    if (!name) continue;
    const std::wstring upper = UpperAscii(*name);
    const auto ending = std::find_if(suffixes.begin(), suffixes.end(), [&](const std::wstring& suffix) {
      return upper.size() > suffix.size() && upper.ends_with(suffix);
    });
    if (ending != suffixes.end()) stems.insert(upper.substr(0, upper.size() - ending->size()));
  }
  if (error) return std::nullopt;
  return stems;
}

// What takes a job's name in its folder: a file of any job kind, and the
// lock file of one, which is all there is of another program's new job
// until it is saved. A lock file its holder left behind takes the name
// too; a new name is cheap.
std::vector<std::wstring> JobNameSuffixes() {
  const std::wstring lock(kLockFileSuffix.begin(), kLockFileSuffix.end());
  std::vector<std::wstring> suffixes;
  for (const std::wstring_view ext : kJobFileExts) {
    suffixes.push_back(UpperAscii(std::wstring(ext)));
    suffixes.push_back(UpperAscii(std::wstring(ext) + lock));
  }
  return suffixes;
}

std::wstring JobNameNumbered(int number) {
  const std::string digits = decimalText(number);
  return L"JOB" + std::wstring(4 - std::min<std::size_t>(4, digits.size()), L'0') +
         std::wstring(digits.begin(), digits.end());
}

// Set and called on the UI thread; atomic so that a setter on another thread is no data race.
std::atomic<UpdateJobCallback> g_update_job{nullptr};
std::atomic<ServiceUpdateCallback> g_service_update{nullptr};

}  // namespace

// Here, where the lock's type is complete.
MerrowJob::MerrowJob() = default;

MerrowJob::~MerrowJob() {
  closeJob();
  if (reserved_estimate_ != 0) unlockNewEstimateNo(false);
}

void MerrowJob::createNew(JobInfo info) {
  closeJob();
  info_ = std::move(info);
  open_ = true;
}

JobStatus MerrowJob::examine(const fs::path& file, std::string& error_text) {
  error_text.clear();
  const fs::path target = Absolute(file);
  std::string reason;
  JobContent content;
  if (const JobStatus read = ReadJobContent(target, content, reason); read != JobStatus::kOk)
    return Fail(error_text, read, target, reason);
  return JobStatus::kOk;
}

JobStatus MerrowJob::load(const fs::path& file) {
  closeJob();
  error_text_.clear();
  lock_holder_.clear();
  const fs::path target = Absolute(file);
  std::string reason;
  if (const JobStatus examined = ExamineJobFile(target, reason); examined != JobStatus::kOk)
    return Fail(error_text_, examined, target, reason);
  std::unique_ptr<JobLock> lock;
  if (const JobStatus locked = takeLock(target, lock); locked != JobStatus::kOk) return locked;
  JobContent content;
  // A refused job gives its lock up with `lock`.
  if (const JobStatus read = ReadJobContent(target, content, reason); read != JobStatus::kOk)
    return Fail(error_text_, read, target, reason);
  adopt(std::move(content), target, std::move(lock), false);
  ApplyFileKind(target, info_);
  return JobStatus::kOk;
}

void MerrowJob::adopt(JobContent&& content, const fs::path& file, std::unique_ptr<JobLock> lock, bool modified) {
  closeJob();
  info_ = std::move(content.info);
  items_ = std::move(content.items);
  objects_ = std::move(content.objects);
  next_id_ = content.next_id;
  file_ = file;
  lock_ = std::move(lock);
  open_ = true;
  modified_ = modified;
}

JobStatus MerrowJob::save(const fs::path& file) {
  error_text_.clear();
  lock_holder_.clear();
  if (!open_) return Fail(error_text_, JobStatus::kNotOpen, file, "no job is open");
  const fs::path target = file.empty() ? file_ : Absolute(file);
  if (target.empty()) return Fail(error_text_, JobStatus::kNotFound, target, "the job has no file to save to");
  // A job opened from a template and saved as a job of its own is an ordinary job from then on.
  JobInfo saved = documentInfo();
  if (saved.kind == kJobFromTemplate && !matchFileExt(target, kJobTemplateExt)) saved.kind = kOrdinaryJob;
  std::string reason;
  std::optional<std::string> bytes;
  if (const std::optional<Json::Value> document = WriteJobDocument(saved, items_, objects_, reason))
    bytes = DocumentBytes(*document, kMaxJobBytes, reason);
  if (!bytes) return Fail(error_text_, JobStatus::kInvalid, target, reason);
  const JobStatus examined = ExamineJobFile(target, reason);
  if (examined != JobStatus::kOk && examined != JobStatus::kNotFound)
    return Fail(error_text_, examined, target, reason);
  std::unique_ptr<JobLock> new_lock;
  if (!lock_ || lock_->job() != target) {
    if (const JobStatus locked = takeLock(target, new_lock); locked != JobStatus::kOk) return locked;
  } else if (!lock_->stillHeld()) {
    // Someone removed or replaced our lock file: another holder may be
    // writing the job now.
    lock_holder_ = LockHolderAt(target);
    return Fail(error_text_, JobStatus::kLocked, target,
                "its lock is no longer held by this job; the lock file names " + Text::WideToUtf8Lossy(lock_holder_));
  }
  std::string note;
  // A failure gives the new lock up with `new_lock`.
  if (const JobStatus written = WriteJobFile(target, examined == JobStatus::kOk, *bytes, reason, note);
      written != JobStatus::kOk)
    return Fail(error_text_, written, target, reason);
  if (!note.empty()) Fail(error_text_, JobStatus::kOk, target, note);
  if (new_lock) lock_ = std::move(new_lock);
  file_ = target;
  info_.kind = saved.kind;
  info_.description2 = saved.description2;
  restored_mark_.clear();
  modified_ = false;
  return JobStatus::kOk;
}

void MerrowJob::closeJob() {
  lock_.reset();
  open_ = false;
  modified_ = false;
  file_.clear();
  info_ = JobInfo{};
  items_.clear();
  objects_ = {};
  next_id_ = 1;
  restored_mark_.clear();
}

JobInfo MerrowJob::documentInfo() const {
  JobInfo info = info_;
  // A description the user rewrote since the restore is theirs as it is.
  if (!restored_mark_.empty() && info.description2.ends_with(restored_mark_))
    info.description2.resize(info.description2.size() - restored_mark_.size());
  return info;
}

ItemStruct& MerrowJob::addItem(ItemStruct item) {
  item.id = takeNextId(item.id);
  items_.push_back(std::make_unique<ItemStruct>(std::move(item)));
  modified_ = true;
  return *items_.back();
}

std::uint64_t MerrowJob::takeNextId(std::uint64_t wanted) {
  if (wanted == 0 || wanted > kMaxItemId || find(wanted) != nullptr) wanted = next_id_;
  next_id_ = std::max(next_id_, wanted + 1);
  return wanted;
}

bool MerrowJob::deleteItem(const ItemStruct* item) {
  const auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& held) { return held.get() == item; });
  if (found == items_.end()) return false;
  const std::uint64_t id = (*found)->id;
  items_.erase(found);
  dropSubItemIds({id});
  modified_ = true;
  return true;
}

bool MerrowJob::contains(const ItemStruct* item) const { return indexOf(item) >= 0; }

JobStatus MerrowJob::takeLock(const fs::path& file, std::unique_ptr<JobLock>& lock) {
  std::string reason;
  const JobStatus status = JobLock::Take(file, lock, lock_holder_, reason);
  if (status != JobStatus::kOk) Fail(error_text_, status, file, reason);
  return status;
}

// --- New jobs -------------------------------------------------------------------------

std::wstring MerrowJob::uniqueJobName(const fs::path& folder, const fs::path& backup_folder) {
  const std::optional<std::unordered_set<std::wstring>> jobs = TakenStems(folder, JobNameSuffixes());
  const std::wstring backup_ext[] = {UpperAscii(std::wstring(kBackupJobExt))};
  const std::optional<std::unordered_set<std::wstring>> backup_stems = TakenStems(backup_folder, backup_ext);
  if (!jobs || !backup_stems) return {};
  std::unordered_set<std::wstring> backups;
  for (const std::wstring& stem : *backup_stems) backups.emplace(JobStemOfBackup(stem));
  for (int number = 1; number <= kMaxJobNameNumber; ++number) {
    std::wstring name = JobNameNumbered(number);
    if (!jobs->contains(name) && !backups.contains(name)) return name;
  }
  return {};
}

void MerrowJob::prepareNewJob(const fs::path& start_folder, const fs::path& job_folder, const fs::path& backup_folder) {
  JobInfo fresh;
  fresh.estimating = info_.estimating;
  fresh.job_type = info_.job_type;
  const fs::path& folder = start_folder.empty() ? job_folder : start_folder;
  if (!folder.empty()) {
    const std::wstring name = uniqueJobName(folder, backup_folder);
    if (!name.empty())
      fresh.file = Absolute(folder / (name + std::wstring(fresh.estimating ? kEstimatingJobExt : kFamilyJobExt)));
  }
  info_ = std::move(fresh);
}

JobStatus MerrowJob::newJob(JobInfo info) {
  error_text_.clear();
  lock_holder_.clear();
  std::unique_ptr<JobLock> lock;
  if (!info.file.empty()) {
    info.file = Absolute(info.file);
    std::string reason;
    const JobStatus examined = ExamineJobFile(info.file, reason);
    if (examined == JobStatus::kIoError) return Fail(error_text_, examined, info.file, reason);
    // An empty job bound to a file that exists would be saved over it.
    if (examined != JobStatus::kNotFound)
      return Fail(error_text_, JobStatus::kInvalid, info.file, "a job file of this name exists already");
    // Our own lock would refuse us (the open job is a new one of this name, not saved yet).
    if (open_ && info.file == file_) closeJob();
    if (const JobStatus locked = takeLock(info.file, lock); locked != JobStatus::kOk) return locked;
    if (matchFileExt(info.file, kEstimatingJobExt)) info.estimating = true;
  }
  closeJob();
  file_ = info.file;
  info_ = std::move(info);
  lock_ = std::move(lock);
  open_ = true;
  return JobStatus::kOk;
}

// --- State and the lock -----------------------------------------------------------------

bool MerrowJob::isLocked() const {
  if (!open_) return false;
  if (file_.empty()) return true;
  return lock_ && lock_->job() == file_ && lock_->stillHeld();
}

void MerrowJob::unlock() { lock_.reset(); }

JobStatus MerrowJob::lock() {
  error_text_.clear();
  lock_holder_.clear();
  if (!open_) return Fail(error_text_, JobStatus::kNotOpen, file_, "no job is open");
  if (file_.empty()) return Fail(error_text_, JobStatus::kNotFound, file_, "the job has no file to lock");
  if (isLocked()) return JobStatus::kOk;
  std::unique_ptr<JobLock> taken;
  if (const JobStatus locked = takeLock(file_, taken); locked != JobStatus::kOk) return locked;
  lock_ = std::move(taken);
  return JobStatus::kOk;
}

std::wstring MerrowJob::lockUser() const { return file_.empty() ? std::wstring() : LockHolderAt(file_); }

JobStatus MerrowJob::breakLock() {
  error_text_.clear();
  if (!open_) return Fail(error_text_, JobStatus::kNotOpen, file_, "no job is open");
  if (file_.empty()) return Fail(error_text_, JobStatus::kNotFound, file_, "the job has no file to lock");
  if (isLocked()) return JobStatus::kOk;
  lock_.reset();
  std::error_code status;
  fs::remove(LockPathOf(file_), status);
  if (status) return Fail(error_text_, JobStatus::kIoError, file_, "cannot remove its lock file: " + status.message());
  return lock();
}

void MerrowJob::parseJobFilename(const fs::path& file) {
  file_ = file.empty() ? fs::path() : Absolute(file);
  if (matchFileExt(file_, kEstimatingJobExt)) info_.estimating = true;
}

void setUpdateJobCallback(UpdateJobCallback callback) { g_update_job.store(callback); }

void setServiceUpdateCallback(ServiceUpdateCallback callback) { g_service_update.store(callback); }

void notifyJobItemsUpdated(const std::vector<const ItemStruct*>* items) {
  if (const UpdateJobCallback callback = g_update_job.load()) callback(items);
}

void notifyServicesUpdated() {
  if (const ServiceUpdateCallback callback = g_service_update.load()) callback();
}

}  // namespace Norvane::Estimating
