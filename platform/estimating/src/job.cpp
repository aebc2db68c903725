#include "estimating/job.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <json/value.h>

#include "decimal_text.h"
#include "strict_json.h"
#include "win/bounded_read.h"
#include "win/identity.h"
#include "win/replace_file.h"
#include "win/unique_fd.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;
using Win::UniqueFd;

constexpr char kFormat[] = "costra-job";
constexpr int kVersion = 1;
constexpr std::size_t kMaxJobBytes = std::size_t{16} << 20;
constexpr int kMaxJobDepth = 32;
constexpr std::size_t kMaxItems = 1000000;
// Every member a job and an item may have: anything else is refused, so a
// document of another kind is not taken for a job and nothing rides along unseen.
constexpr std::string_view kJobMembers[] = {"format", "version", "description1", "description2", "items"};
constexpr std::string_view kItemMembers[] = {"id", "code", "description", "quantity"};
// A lock record is one short line; anything longer is not one of ours.
constexpr std::size_t kMaxLockBytes = 4096;
constexpr int kMaxLockDepth = 2;
// Ids stay exactly representable as JSON numbers, so other readers agree on
// them, and the next id never overflows.
constexpr std::uint64_t kMaxItemId = std::uint64_t{1} << 53;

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

fs::path LockPathOf(const fs::path& file) { return fs::path(file.native() + ".lock"); }

// The status of a job file that could not be examined or opened.
JobStatus OpenFailure(int error, std::string& reason) {
  if (error == ENOENT || error == ENOTDIR) {
    reason = "no such file";
    return JobStatus::kNotFound;
  }
  if (error == ELOOP) {
    // Saving would replace the link rather than what it names, so neither
    // loading nor saving follows one.
    reason = "a symbolic link, not a job file of its own";
    return JobStatus::kInvalid;
  }
  reason = "cannot open: " + ErrnoText(error);
  return JobStatus::kIoError;
}

// kOk for a regular file at `file` itself, kNotFound when there is nothing.
JobStatus ExamineJobFile(const fs::path& file, std::string& reason) {
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return OpenFailure(errno, reason);
  if (S_ISLNK(status.st_mode)) return OpenFailure(ELOOP, reason);
  if (!S_ISREG(status.st_mode)) {
    reason = "not a regular file";
    return JobStatus::kInvalid;
  }
  return JobStatus::kOk;
}

// --- Reading --------------------------------------------------------------------

std::string Member(std::string_view prefix, std::string_view name) {
  return "member \"" + std::string(prefix) + std::string(name) + "\"";
}

const Json::Value* Find(const Json::Value& object, std::string_view name) {
  return object.find(name.data(), name.data() + name.size());
}

bool OnlyKnownMembers(const Json::Value& object, std::string_view prefix, std::span<const std::string_view> known,
                      std::string& reason) {
  for (auto member = object.begin(); member != object.end(); ++member) {
    const std::string name = member.name();
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      reason = "unknown " + Member(prefix, name);
      return false;
    }
  }
  return true;
}

// An optional text member; absent reads as empty.
bool ReadText(const Json::Value& object, std::string_view prefix, std::string_view name, std::wstring& text,
              std::string& reason) {
  const Json::Value* value = Find(object, name);
  if (value == nullptr) return true;
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value->isString() || !value->getString(&begin, &end)) {
    reason = Member(prefix, name) + " is not a text";
    return false;
  }
  std::optional<std::wstring> decoded =
      Text::Utf8ToWide(std::string_view(begin, static_cast<std::size_t>(end - begin)));
  if (!decoded) {
    reason = Member(prefix, name) + " is not valid UTF-8";
    return false;
  }
  text = std::move(*decoded);
  return true;
}

bool CheckHeader(const Json::Value& root, std::string& reason) {
  if (!root.isObject()) {
    reason = "the document is not a JSON object";
    return false;
  }
  if (!OnlyKnownMembers(root, "", kJobMembers, reason)) return false;
  const Json::Value* format = Find(root, "format");
  if (format == nullptr || !format->isString() || format->asString() != kFormat) {
    reason = Member("", "format") + " is not \"" + kFormat + "\"";
    return false;
  }
  const Json::Value* version = Find(root, "version");
  if (version == nullptr || !version->isInt() || version->asInt() != kVersion) {
    reason = Member("", "version") + " is not " + decimalText(kVersion);
    return false;
  }
  return true;
}

struct JobContent {
  JobInfo info;
  std::vector<std::unique_ptr<ItemStruct>> items;
  std::uint64_t next_id = 1;
};

bool ReadItem(const Json::Value& value, const std::string& prefix, ItemStruct& item, std::string& reason) {
  if (!value.isObject()) {
    reason = "\"" + prefix.substr(0, prefix.size() - 1) + "\" is not an object";
    return false;
  }
  if (!OnlyKnownMembers(value, prefix, kItemMembers, reason)) return false;
  const Json::Value* id = Find(value, "id");
  if (id == nullptr || !id->isUInt64() || id->asUInt64() == 0 || id->asUInt64() > kMaxItemId) {
    reason = Member(prefix, "id") + " is not a whole number from 1 to " + decimalText(kMaxItemId);
    return false;
  }
  item.id = id->asUInt64();
  if (!ReadText(value, prefix, "code", item.code, reason)) return false;
  if (!ReadText(value, prefix, "description", item.description, reason)) return false;
  if (const Json::Value* quantity = Find(value, "quantity")) {
    if (!quantity->isNumeric() || !std::isfinite(quantity->asDouble())) {
      reason = Member(prefix, "quantity") + " is not a finite number";
      return false;
    }
    item.quantity = quantity->asDouble();
  }
  return true;
}

std::string TooManyItems() { return Member("", "items") + " holds more than " + decimalText(kMaxItems) + " items"; }

bool ReadItems(const Json::Value& root, JobContent& content, std::string& reason) {
  const Json::Value* items = Find(root, "items");
  if (items == nullptr) return true;
  if (!items->isArray()) {
    reason = Member("", "items") + " is not a list";
    return false;
  }
  if (items->size() > kMaxItems) {
    reason = TooManyItems();
    return false;
  }
  std::unordered_set<std::uint64_t> ids;
  for (Json::ArrayIndex index = 0; index < items->size(); ++index) {
    const std::string prefix = "items[" + decimalText(index) + "].";
    auto item = std::make_unique<ItemStruct>();
    if (!ReadItem((*items)[index], prefix, *item, reason)) return false;
    if (!ids.insert(item->id).second) {
      reason = Member(prefix, "id") + " repeats id " + decimalText(item->id);
      return false;
    }
    content.next_id = std::max(content.next_id, item->id + 1);
    content.items.push_back(std::move(item));
  }
  return true;
}

bool ParseJob(std::string_view bytes, JobContent& content, std::string& reason) {
  Json::Value root;
  if (!ParseStrictJson(bytes, kMaxJobDepth, root, reason) || !CheckHeader(root, reason)) return false;
  if (!ReadText(root, "", "description1", content.info.description1, reason)) return false;
  if (!ReadText(root, "", "description2", content.info.description2, reason)) return false;
  return ReadItems(root, content, reason);
}

JobStatus ReadJobFile(const fs::path& file, std::string& bytes, std::string& reason) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return OpenFailure(errno, reason);
  switch (Win::ReadLimitedFrom(fd.get(), kMaxJobBytes, bytes, reason)) {
    case Win::LimitedRead::kRead:
      return JobStatus::kOk;
    case Win::LimitedRead::kRefused:
      return JobStatus::kInvalid;
    case Win::LimitedRead::kFailed:
      break;
  }
  reason = "cannot read: " + reason;
  return JobStatus::kIoError;
}

// The job a file holds, read and checked; a file that is no job this
// program can read says so before the parser's own words.
JobStatus ReadJobContent(const fs::path& file, JobContent& content, std::string& reason) {
  std::string bytes;
  if (const JobStatus read = ReadJobFile(file, bytes, reason); read != JobStatus::kOk) return read;
  if (ParseJob(bytes, content, reason)) return JobStatus::kOk;
  reason = "not a job file this program can read (" + reason + ")";
  return JobStatus::kInvalid;
}

// --- Writing -----------------------------------------------------------------------

bool AddText(Json::Value& object, const char* name, std::string_view prefix, const std::wstring& text,
             std::string& reason) {
  const std::optional<std::string> utf8 = Text::WideToUtf8(text);
  if (!utf8) {
    reason = Member(prefix, name) + " holds text that is not Unicode";
    return false;
  }
  object[name] = *utf8;
  return true;
}

// The job as a document; nothing, with `reason`, for a job that could not be
// read back, since what cannot be read back must not be written.
std::optional<std::string> SerialiseJob(const JobInfo& info, const std::vector<std::unique_ptr<ItemStruct>>& items,
                                        std::string& reason) {
  if (items.size() > kMaxItems) {
    reason = TooManyItems();
    return std::nullopt;
  }
  Json::Value root(Json::objectValue);
  root["format"] = kFormat;
  root["version"] = kVersion;
  if (!AddText(root, "description1", "", info.description1, reason)) return std::nullopt;
  if (!AddText(root, "description2", "", info.description2, reason)) return std::nullopt;
  Json::Value& list = root["items"] = Json::Value(Json::arrayValue);
  for (std::size_t index = 0; index < items.size(); ++index) {
    const ItemStruct& item = *items[index];
    const std::string prefix = "items[" + decimalText(index) + "].";
    if (!std::isfinite(item.quantity)) {
      reason = Member(prefix, "quantity") + " is not a finite number";
      return std::nullopt;
    }
    Json::Value entry(Json::objectValue);
    entry["id"] = Json::UInt64{item.id};
    if (!AddText(entry, "code", prefix, item.code, reason)) return std::nullopt;
    if (!AddText(entry, "description", prefix, item.description, reason)) return std::nullopt;
    entry["quantity"] = item.quantity;
    list.append(std::move(entry));
  }
  std::optional<std::string> text = CompactJsonLine(root);
  if (!text) {
    reason = "cannot form the document";
  } else if (text->size() > kMaxJobBytes) {
    reason = "the document would be larger than " + decimalText(kMaxJobBytes) + " bytes";
    text.reset();
  }
  return text;
}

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

// --- Lock files ------------------------------------------------------------------

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

std::string UserName() {
  const std::optional<Win::DesktopUser> user = Win::GetDesktopUser();
  return user ? user->name : "unknown";
}

// This process's record. Not cached, so a forked child never writes its
// parent's id.
std::optional<std::string> OurLockRecord() {
  Json::Value record(Json::objectValue);
  record["user"] = UserName();
  record["host"] = HostName();
  record["pid"] = Json::Int64{::getpid()};
  return CompactJsonLine(record);
}

// Who the lock file open at `fd` names ("user@host pid N"); "unknown" for
// anything that is not a record of ours.
std::wstring HolderIn(int fd) {
  const std::wstring unknown = L"unknown";
  std::string bytes;
  std::string ignored;
  Json::Value root;
  if (Win::ReadLimitedFrom(fd, kMaxLockBytes, bytes, ignored) != Win::LimitedRead::kRead ||
      !ParseStrictJson(bytes, kMaxLockDepth, root, ignored) || !root.isObject())
    return unknown;
  const Json::Value* user = Find(root, "user");
  const Json::Value* host = Find(root, "host");
  const Json::Value* pid = Find(root, "pid");
  if (user == nullptr || !user->isString() || host == nullptr || !host->isString() || pid == nullptr ||
      !pid->isInt64() || pid->asInt64() <= 0 || pid->asInt64() > INT_MAX)
    return unknown;
  return Text::Utf8ToWideLossy(user->asString() + "@" + host->asString() + " pid " + decimalText(pid->asInt64()));
}

std::wstring HolderAt(const fs::path& lock) {
  const UniqueFd fd(::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  return fd ? HolderIn(fd.get()) : L"unknown";
}

// Whether `path` still names the file open at `fd`.
bool NamesFile(const fs::path& path, int fd) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

// The lock file of an open job. Its open file description's write lock is
// what owns the job: it conflicts with every other open of the file, in this
// process or another, and ends with the holder however that ends.
class JobLock {
 public:
  // kOk with `lock` held; kLocked with `holder` when someone else holds it.
  static JobStatus Take(const fs::path& job, std::unique_ptr<JobLock>& lock, std::wstring& holder,
                        std::string& reason);
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;
  // Removes the file while it is still the one held, then lets go: a file
  // someone made in its place after ours was removed is theirs.
  ~JobLock() {
    if (stillHeld()) ::unlink(path_.c_str());
  }

  bool stillHeld() const { return NamesFile(path_, fd_.get()); }

 private:
  JobLock(fs::path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  fs::path path_;
  UniqueFd fd_;
};

JobStatus JobLock::Take(const fs::path& job, std::unique_ptr<JobLock>& lock, std::wstring& holder,
                        std::string& reason) {
  const fs::path path = LockPathOf(job);
  const std::optional<std::string> record = OurLockRecord();
  if (!record) {
    reason = "cannot form the lock record";
    return JobStatus::kIoError;
  }
  // A holder that lets go removes its file, which may happen between our
  // open and our lock; the file then locked is no longer the lock, so the
  // open is tried once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0) {
      const int error = errno;
      reason = "cannot open the lock " + path.string() + ": " + ErrnoText(error);
      return error == ELOOP ? JobStatus::kInvalid : JobStatus::kIoError;
    }
    if (!S_ISREG(status.st_mode)) {
      reason = "the lock " + path.string() + " is not a regular file";
      return JobStatus::kInvalid;
    }
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    if (::fcntl(fd.get(), F_OFD_SETLK, &request) != 0) {
      if (errno != EAGAIN && errno != EACCES) {
        reason = "cannot lock " + path.string() + ": " + ErrnoText(errno);
        return JobStatus::kIoError;
      }
      holder = HolderIn(fd.get());
      reason = "locked by " + Text::WideToUtf8Lossy(holder);
      return JobStatus::kLocked;
    }
    if (!NamesFile(path, fd.get())) continue;
    std::unique_ptr<JobLock> taken(new JobLock(path, std::move(fd)));
    if (::ftruncate(taken->fd_.get(), 0) != 0 || !Win::WriteAll(taken->fd_.get(), *record)) {
      reason = "cannot write the lock " + path.string() + ": " + ErrnoText(errno);
      return JobStatus::kIoError;
    }
    lock = std::move(taken);
    return JobStatus::kOk;
  }
  holder = HolderAt(path);
  reason = "the lock " + path.string() + " changed while it was taken; locked by " + Text::WideToUtf8Lossy(holder);
  return JobStatus::kLocked;
}

namespace {

// Set and called on the UI thread; atomic so that a setter on another thread is no data race.
std::atomic<UpdateJobCallback> g_update_job{nullptr};
std::atomic<ServiceUpdateCallback> g_service_update{nullptr};

}  // namespace

// Here, where the lock's type is complete.
MerrowJob::MerrowJob() = default;

MerrowJob::~MerrowJob() { closeJob(); }

void MerrowJob::createNew(JobInfo info) {
  closeJob();
  info_ = std::move(info);
  open_ = true;
}

JobStatus MerrowJob::examine(const fs::path& file, std::string& error_text) {
  error_text.clear();
  const fs::path target = Absolute(file);
  std::string reason;
  if (const JobStatus examined = ExamineJobFile(target, reason); examined != JobStatus::kOk)
    return Fail(error_text, examined, target, reason);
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
  info_ = std::move(content.info);
  items_ = std::move(content.items);
  next_id_ = content.next_id;
  file_ = target;
  lock_ = std::move(lock);
  open_ = true;
  modified_ = false;
  return JobStatus::kOk;
}

JobStatus MerrowJob::save(const fs::path& file) {
  error_text_.clear();
  lock_holder_.clear();
  if (!open_) return Fail(error_text_, JobStatus::kNotOpen, file, "no job is open");
  const fs::path target = file.empty() ? file_ : Absolute(file);
  if (target.empty()) return Fail(error_text_, JobStatus::kNotFound, target, "the job has no file to save to");
  std::string reason;
  const std::optional<std::string> bytes = SerialiseJob(info_, items_, reason);
  if (!bytes) return Fail(error_text_, JobStatus::kInvalid, target, reason);
  const JobStatus examined = ExamineJobFile(target, reason);
  if (examined != JobStatus::kOk && examined != JobStatus::kNotFound)
    return Fail(error_text_, examined, target, reason);
  std::unique_ptr<JobLock> new_lock;
  if (target != file_) {
    if (const JobStatus locked = takeLock(target, new_lock); locked != JobStatus::kOk) return locked;
  } else if (!lock_ || !lock_->stillHeld()) {
    // Someone removed or replaced our lock file: another holder may be
    // writing the job now.
    lock_holder_ = HolderAt(LockPathOf(target));
    return Fail(error_text_, JobStatus::kLocked, target,
                "its lock is no longer held by this job; the lock file names " + Text::WideToUtf8Lossy(lock_holder_));
  }
  std::string note;
  // A failure gives the new lock up with `new_lock`.
  if (const JobStatus written = WriteJobFile(target, examined == JobStatus::kOk, *bytes, reason, note);
      written != JobStatus::kOk)
    return Fail(error_text_, written, target, reason);
  if (!note.empty()) Fail(error_text_, JobStatus::kOk, target, note);
  if (new_lock) {
    lock_ = std::move(new_lock);
    file_ = target;
  }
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
  next_id_ = 1;
}

ItemStruct& MerrowJob::addItem(ItemStruct item) {
  const bool taken = std::any_of(items_.begin(), items_.end(), [&](const auto& held) { return held->id == item.id; });
  if (item.id == 0 || item.id > kMaxItemId || taken) item.id = next_id_;
  next_id_ = std::max(next_id_, item.id + 1);
  items_.push_back(std::make_unique<ItemStruct>(std::move(item)));
  modified_ = true;
  return *items_.back();
}

bool MerrowJob::deleteItem(const ItemStruct* item) {
  const auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& held) { return held.get() == item; });
  if (found == items_.end()) return false;
  items_.erase(found);
  modified_ = true;
  return true;
}

bool MerrowJob::contains(const ItemStruct* item) const {
  return std::any_of(items_.begin(), items_.end(), [&](const auto& held) { return held.get() == item; });
}

JobStatus MerrowJob::takeLock(const fs::path& file, std::unique_ptr<JobLock>& lock) {
  std::string reason;
  const JobStatus status = JobLock::Take(file, lock, lock_holder_, reason);
  if (status != JobStatus::kOk) Fail(error_text_, status, file, reason);
  return status;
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
