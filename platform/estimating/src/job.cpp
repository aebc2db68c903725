#include "estimating/job.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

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
constexpr std::size_t kMaxJobBytes = std::size_t{64} << 20;
constexpr int kMaxJobDepth = 32;
// A lock record is one short line; anything longer is not one of ours.
constexpr std::size_t kMaxLockBytes = 4096;
constexpr int kMaxLockDepth = 2;
// Ids stay exactly representable as JSON numbers, so other readers agree on
// them, and the next id never overflows.
constexpr std::uint64_t kMaxItemId = std::uint64_t{1} << 53;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

std::string NumberText(std::uint64_t value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, end);
}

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

// --- Bounded reading and strict parsing ---------------------------------------

// Reads `fd` to its end; false when it holds more than `limit` bytes or a read fails.
bool ReadBounded(int fd, std::size_t limit, std::string& bytes, std::string& reason) {
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = "cannot read: " + ErrnoText(errno);
      return false;
    }
    if (got == 0) return true;
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      reason = "larger than " + NumberText(limit) + " bytes";
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// One JSON value and nothing after it, nested at most `depth` deep.
bool ParseStrictJson(std::string_view text, int depth, Json::Value& root, std::string& reason) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder.settings_["stackLimit"] = depth;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return true;
    std::replace(errors.begin(), errors.end(), '\n', ' ');
    reason = "not a JSON document: " + errors;
  } catch (const std::exception& error) {
    // The reader raises its depth limit as an exception rather than an error.
    reason = "not a JSON document within " + NumberText(static_cast<std::uint64_t>(depth)) +
             " levels of nesting: " + error.what();
  }
  return false;
}

std::string Member(std::string_view prefix, const char* name) {
  return "member \"" + std::string(prefix) + name + "\"";
}

const Json::Value* Find(const Json::Value& object, const char* name) {
  return object.find(name, name + std::strlen(name));
}

// An optional text member; absent reads as empty.
bool ReadText(const Json::Value& object, std::string_view prefix, const char* name, std::wstring& text,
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
  const Json::Value* format = Find(root, "format");
  if (format == nullptr || !format->isString() || format->asString() != kFormat) {
    reason = Member("", "format") + " is not \"" + kFormat + "\"";
    return false;
  }
  const Json::Value* version = Find(root, "version");
  if (version == nullptr || !version->isInt() || version->asInt() != kVersion) {
    reason = Member("", "version") + " is not " + NumberText(kVersion);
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
  const Json::Value* id = Find(value, "id");
  if (id == nullptr || !id->isUInt64() || id->asUInt64() == 0 || id->asUInt64() > kMaxItemId) {
    reason = Member(prefix, "id") + " is not a whole number from 1 to " + NumberText(kMaxItemId);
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

bool ReadItems(const Json::Value& root, JobContent& content, std::string& reason) {
  const Json::Value* items = Find(root, "items");
  if (items == nullptr) return true;
  if (!items->isArray()) {
    reason = Member("", "items") + " is not a list";
    return false;
  }
  std::unordered_set<std::uint64_t> ids;
  for (Json::ArrayIndex index = 0; index < items->size(); ++index) {
    const std::string prefix = "items[" + NumberText(index) + "].";
    auto item = std::make_unique<ItemStruct>();
    if (!ReadItem((*items)[index], prefix, *item, reason)) return false;
    if (!ids.insert(item->id).second) {
      reason = Member(prefix, "id") + " repeats id " + NumberText(item->id);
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
  const UniqueFd fd = Win::OpenRegularFileForReading(file.c_str());
  if (!fd && (errno == ENOENT || errno == ENOTDIR)) {
    reason = "no such file";
    return JobStatus::kNotFound;
  }
  if (!fd && errno == EINVAL) {
    reason = "not a regular file";
    return JobStatus::kInvalid;
  }
  if (!fd) {
    reason = "cannot open: " + ErrnoText(errno);
    return JobStatus::kIoError;
  }
  if (!ReadBounded(fd.get(), kMaxJobBytes, bytes, reason)) return JobStatus::kInvalid;
  return JobStatus::kOk;
}

// --- Writing -----------------------------------------------------------------------

// `value` as UTF-8 JSON ending with a line break; nothing when the writer fails.
std::optional<std::string> WriteJson(const Json::Value& value, const char* indentation) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = indentation;
  writer["emitUTF8"] = true;
  try {
    return Json::writeString(writer, value) + "\n";
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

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

std::optional<std::string> SerialiseJob(const JobInfo& info, const std::vector<std::unique_ptr<ItemStruct>>& items,
                                        std::string& reason) {
  Json::Value root(Json::objectValue);
  root["format"] = kFormat;
  root["version"] = kVersion;
  if (!AddText(root, "description1", "", info.description1, reason)) return std::nullopt;
  if (!AddText(root, "description2", "", info.description2, reason)) return std::nullopt;
  Json::Value& list = root["items"] = Json::Value(Json::arrayValue);
  for (std::size_t index = 0; index < items.size(); ++index) {
    const ItemStruct& item = *items[index];
    const std::string prefix = "items[" + NumberText(index) + "].";
    // What cannot be read back must not be written.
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
  std::optional<std::string> text = WriteJson(root, "  ");
  if (!text) reason = "cannot form the document";
  return text;
}

// Keeps the file now at `target` as "<target>.bak" before it is replaced:
// a hard link costs nothing and keeps the old bytes once the rename gives the
// target a new file; a copy serves file systems without links.
bool KeepBackup(const fs::path& target, std::string& reason) {
  struct stat status {};
  if (::lstat(target.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;
    reason = "cannot examine: " + ErrnoText(errno);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    reason = "not a regular file";
    return false;
  }
  const fs::path backup(target.native() + ".bak");
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
    reason = "cannot replace the backup " + backup.string() + ": " + ErrnoText(errno);
    return false;
  }
  if (::link(target.c_str(), backup.c_str()) == 0) return true;
  std::error_code code;
  if (fs::copy_file(target, backup, fs::copy_options::overwrite_existing, code)) return true;
  reason = "cannot keep the backup " + backup.string() + ": " + code.message();
  return false;
}

JobStatus WriteJobFile(const fs::path& target, std::string_view bytes, std::string& reason) {
  if (!KeepBackup(target, reason)) return JobStatus::kIoError;
  if (const std::error_code error = Win::ReplaceFileContents(target, bytes, 0644)) {
    reason = "cannot write: " + error.message();
    return JobStatus::kIoError;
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

// This process's record; the same bytes at every call, so a lock is known as
// ours by them. Not cached, so a forked child never writes its parent's id.
std::optional<std::string> OurLockLine() {
  Json::Value record(Json::objectValue);
  record["user"] = UserName();
  record["host"] = HostName();
  record["pid"] = Json::Int64{::getpid()};
  return WriteJson(record, "");
}

struct LockRecord {
  bool exists = false;
  bool valid = false;  // a readable record of a user, a host and a process
  std::string bytes;
  std::string user;
  std::string host;
  pid_t pid = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

void ParseLockRecord(LockRecord& record) {
  Json::Value root;
  std::string ignored;
  if (!ParseStrictJson(record.bytes, kMaxLockDepth, root, ignored) || !root.isObject()) return;
  const Json::Value* user = Find(root, "user");
  const Json::Value* host = Find(root, "host");
  const Json::Value* pid = Find(root, "pid");
  if (user == nullptr || !user->isString() || host == nullptr || !host->isString() || pid == nullptr ||
      !pid->isInt64() || pid->asInt64() <= 0 || pid->asInt64() > INT_MAX)
    return;
  record.user = user->asString();
  record.host = host->asString();
  record.pid = static_cast<pid_t>(pid->asInt64());
  record.valid = true;
}

LockRecord ReadLock(const fs::path& lock) {
  LockRecord record;
  const UniqueFd fd(::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  record.exists = fd || errno != ENOENT;
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return record;
  record.device = status.st_dev;
  record.inode = status.st_ino;
  std::string ignored;
  if (!ReadBounded(fd.get(), kMaxLockBytes, record.bytes, ignored)) return record;
  ParseLockRecord(record);
  return record;
}

std::wstring HolderText(const LockRecord& record) {
  if (!record.valid) return L"unknown";
  return Text::Utf8ToWideLossy(record.user + "@" + record.host + " pid " +
                               NumberText(static_cast<std::uint64_t>(record.pid)));
}

// A lock left by a process of this host that no longer runs.
bool IsStale(const LockRecord& record) {
  if (!record.valid || record.host != HostName()) return false;
  return ::kill(record.pid, 0) != 0 && errno == ESRCH;
}

enum class LockOutcome { kTaken, kHeld, kFailed };

LockOutcome CreateLock(const fs::path& lock, std::string& reason) {
  const std::optional<std::string> line = OurLockLine();
  if (!line) {
    reason = "cannot form the lock record";
    return LockOutcome::kFailed;
  }
  UniqueFd fd(::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644));
  if (!fd && errno == EEXIST) return LockOutcome::kHeld;
  if (!fd) {
    reason = "cannot create the lock " + lock.string() + ": " + ErrnoText(errno);
    return LockOutcome::kFailed;
  }
  if (Win::WriteAll(fd.get(), *line) && fd.Close()) return LockOutcome::kTaken;
  reason = "cannot write the lock " + lock.string() + ": " + ErrnoText(errno);
  ::unlink(lock.c_str());
  return LockOutcome::kFailed;
}

// Moves the stale lock aside before removing it, so that a lock another
// program made in its place meanwhile is recognised (by its file identity)
// and put back instead of being removed.
LockOutcome TakeOverStaleLock(const fs::path& lock, const LockRecord& stale, std::string& reason) {
  const fs::path aside(lock.native() + ".stale-" + NumberText(static_cast<std::uint64_t>(::getpid())));
  if (::rename(lock.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return CreateLock(lock, reason);
    reason = "cannot remove the stale lock " + lock.string() + ": " + ErrnoText(errno);
    return LockOutcome::kFailed;
  }
  struct stat moved {};
  const bool same = ::lstat(aside.c_str(), &moved) == 0 && moved.st_dev == stale.device && moved.st_ino == stale.inode;
  if (!same) {
    ::link(aside.c_str(), lock.c_str());
    ::unlink(aside.c_str());
    return LockOutcome::kHeld;
  }
  ::unlink(aside.c_str());
  return CreateLock(lock, reason);
}

JobStatus AcquireLock(const fs::path& lock, std::wstring& holder, std::string& reason) {
  LockOutcome outcome = CreateLock(lock, reason);
  if (outcome == LockOutcome::kHeld) {
    const LockRecord found = ReadLock(lock);
    // A lock gone since the first try was given up meanwhile: try once more.
    if (!found.exists) {
      outcome = CreateLock(lock, reason);
    } else if (IsStale(found)) {
      outcome = TakeOverStaleLock(lock, found, reason);
    }
  }
  if (outcome == LockOutcome::kTaken) return JobStatus::kOk;
  if (outcome == LockOutcome::kFailed) return JobStatus::kIoError;
  holder = HolderText(ReadLock(lock));
  reason = "locked by " + Text::WideToUtf8Lossy(holder);
  return JobStatus::kLocked;
}

// Removes the lock only while it still holds this process's record: a lock
// someone else took over after ours was judged stale is theirs to remove.
void ReleaseLockFile(const fs::path& lock) {
  if (lock.empty()) return;
  if (ReadLock(lock).bytes == OurLockLine()) ::unlink(lock.c_str());
}

// Set and called on the UI thread; atomic so that a setter on another thread is no data race.
std::atomic<UpdateJobCallback> g_update_job{nullptr};
std::atomic<ServiceUpdateCallback> g_service_update{nullptr};

}  // namespace

MerrowJob::~MerrowJob() { closeJob(); }

void MerrowJob::createNew(JobInfo info) {
  closeJob();
  info_ = std::move(info);
  open_ = true;
}

JobStatus MerrowJob::load(const fs::path& file) {
  closeJob();
  error_text_.clear();
  lock_holder_.clear();
  const fs::path target = Absolute(file);
  struct stat file_status {};
  if (::stat(target.c_str(), &file_status) != 0) {
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    return Fail(error_text_, missing ? JobStatus::kNotFound : JobStatus::kIoError, target,
                missing ? "no such file" : "cannot examine: " + ErrnoText(errno));
  }
  if (const JobStatus locked = takeLock(target); locked != JobStatus::kOk) return locked;
  std::string bytes;
  std::string reason;
  JobContent content;
  JobStatus read_status = ReadJobFile(target, bytes, reason);
  if (read_status == JobStatus::kOk && !ParseJob(bytes, content, reason)) read_status = JobStatus::kInvalid;
  if (read_status != JobStatus::kOk) {
    ReleaseLockFile(LockPathOf(target));
    return Fail(error_text_, read_status, target, reason);
  }
  info_ = std::move(content.info);
  items_ = std::move(content.items);
  next_id_ = content.next_id;
  file_ = target;
  lock_file_ = LockPathOf(target);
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
  const bool moving = target != file_;
  if (moving) {
    if (const JobStatus locked = takeLock(target); locked != JobStatus::kOk) return locked;
  }
  if (const JobStatus written = WriteJobFile(target, *bytes, reason); written != JobStatus::kOk) {
    if (moving) ReleaseLockFile(LockPathOf(target));
    return Fail(error_text_, written, target, reason);
  }
  if (moving) {
    releaseLock();
    file_ = target;
    lock_file_ = LockPathOf(target);
  }
  modified_ = false;
  return JobStatus::kOk;
}

void MerrowJob::closeJob() {
  releaseLock();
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

JobStatus MerrowJob::takeLock(const fs::path& file) {
  std::string reason;
  const JobStatus status = AcquireLock(LockPathOf(file), lock_holder_, reason);
  if (status != JobStatus::kOk) Fail(error_text_, status, file, reason);
  return status;
}

void MerrowJob::releaseLock() {
  ReleaseLockFile(lock_file_);
  lock_file_.clear();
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
