#include "job_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <system_error>

#include <json/value.h>

#include "decimal_text.h"
#include "job_document.h"
#include "strict_json.h"
#include "win/bounded_read.h"
#include "win/identity.h"
#include "win/utf8.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;
using Win::UniqueFd;

// A lock record is one short line; anything longer is not one of ours.
constexpr std::size_t kMaxLockBytes = 4096;
constexpr int kMaxLockDepth = 2;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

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
  const Json::Value* user = FindMember(root, "user");
  const Json::Value* host = FindMember(root, "host");
  const Json::Value* pid = FindMember(root, "pid");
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

JobStatus OpenFailed(const fs::path& path, int error, std::string& reason) {
  reason = "cannot open the lock " + path.string() + ": " + ErrnoText(error);
  return error == ELOOP ? JobStatus::kInvalid : JobStatus::kIoError;
}

// A lock file this user cannot open for writing, and so cannot lock: one
// another user's program made in a folder the users share. When nobody
// holds it, its program ended and it is removed, for Take to make one of its
// own; unlinking needs only write permission on the folder, which a user who
// may save there has. A program that takes it between the test and the
// removal finds its lock gone when it next asks (stillHeld), and refuses to
// save, as after any removal. kOk when it was removed.
JobStatus RemoveLockNobodyHolds(const fs::path& path, std::wstring& holder, std::string& reason) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  // No file: the folder refused to make one.
  if (!fd && errno == ENOENT) return OpenFailed(path, EACCES, reason);
  if (!fd || ::fstat(fd.get(), &status) != 0) return OpenFailed(path, errno, reason);
  if (!S_ISREG(status.st_mode)) {
    reason = "the lock " + path.string() + " is not a regular file";
    return JobStatus::kInvalid;
  }
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_OFD_GETLK, &probe) != 0) {
    reason = "cannot test the lock " + path.string() + ": " + ErrnoText(errno);
    return JobStatus::kIoError;
  }
  if (probe.l_type != F_UNLCK) {
    holder = HolderIn(fd.get());
    reason = "locked by " + Text::WideToUtf8Lossy(holder);
    return JobStatus::kLocked;
  }
  // Only the file tested goes, not one another program made in its place since.
  if (NamesFile(path, fd.get()) && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
    reason =
        "cannot replace the lock " + path.string() + ", which another user's program left behind: " + ErrnoText(errno);
    return JobStatus::kIoError;
  }
  return JobStatus::kOk;
}

}  // namespace

fs::path LockPathOf(const fs::path& job) { return fs::path(job.native() + std::string(kLockFileSuffix)); }

std::wstring LockHolderAt(const fs::path& job) { return HolderAt(LockPathOf(job)); }

JobLock::~JobLock() {
  if (stillHeld()) ::unlink(path_.c_str());
}

bool JobLock::stillHeld() const { return NamesFile(path_, fd_.get()); }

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
  // open is tried once more, and once more again after a lock file another
  // user left behind was removed.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The lock file is its owner's alone, as everything the program makes;
    // one that another user left behind is replaced once nobody holds it.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
    if (!fd && errno == EACCES) {
      if (const JobStatus removed = RemoveLockNobodyHolds(path, holder, reason); removed != JobStatus::kOk)
        return removed;
      continue;
    }
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0) return OpenFailed(path, errno, reason);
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
    std::unique_ptr<JobLock> taken(new JobLock(job, path, std::move(fd)));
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

}  // namespace Norvane::Estimating
