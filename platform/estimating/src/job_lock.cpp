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
