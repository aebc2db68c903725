// A folder's estimate numbers: the counter file holds the last number handed
// out. Every change reads and replaces it under the write lock of a lock
// file beside it, which is never removed (removing it would let two holders
// lock two different files), so no two programs count the same number.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "decimal_text.h"
#include "estimating/job.h"
#include "job_document.h"
#include "win/replace_file.h"
#include "win/unique_fd.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;
using Win::UniqueFd;

// The lock is held only while the counter is read and replaced; a holder
// that keeps it longer than this is taken to be stuck.
constexpr int kLockAttempts = 200;
constexpr std::chrono::milliseconds kLockPause{10};
constexpr std::size_t kMaxCounterBytes = 64;

std::string ErrnoText(int error) { return std::generic_category().message(error); }

fs::path CounterOf(const fs::path& folder) { return folder / MerrowJob::kEstimateCounterFile; }

// The counter's lock, held while the returned descriptor is open.
UniqueFd LockCounter(const fs::path& folder, std::string& reason) {
  const fs::path path = fs::path(CounterOf(folder).native() + ".lock");
  // A whole-file lock on a read-only descriptor: every user who may reserve
  // numbers in the folder can take it, and the file stays writable by its
  // owner alone, as everything the program creates.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) {
    reason = "cannot open " + path.string() + ": " + ErrnoText(errno);
    return UniqueFd();
  }
  if (!S_ISREG(status.st_mode)) {
    reason = path.string() + " is not a regular file";
    return UniqueFd();
  }
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    std::this_thread::sleep_for(kLockPause);
  }
  reason = errno == EWOULDBLOCK ? path.string() + " stays locked by another program"
                                : "cannot lock " + path.string() + ": " + ErrnoText(errno);
  return UniqueFd();
}

// The last number handed out; 0 for a folder without a counter.
std::optional<int> ReadCounter(const fs::path& folder, std::string& reason) {
  const fs::path file = CounterOf(folder);
  std::string bytes;
  const JobStatus read = ReadBoundedFile(file, kMaxCounterBytes, bytes, reason);
  if (read == JobStatus::kNotFound) return 0;
  if (read != JobStatus::kOk) {
    reason = file.string() + ": " + reason;
    return std::nullopt;
  }
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  const std::optional<int> number = parseDecimal<int>(std::string_view(bytes));
  if (!number || *number < 0) {
    reason = file.string() + " does not hold a whole number from 0 up";
    return std::nullopt;
  }
  return number;
}

bool WriteCounter(const fs::path& folder, int number, std::string& reason) {
  const fs::path file = CounterOf(folder);
  if (const std::error_code error = Win::ReplaceFileContents(file, decimalText(number) + "\n", 0644)) {
    reason = "cannot write " + file.string() + ": " + error.message();
    return false;
  }
  return true;
}

}  // namespace

int MerrowJob::lockNewEstimateNo(const fs::path& folder) {
  if (reserved_estimate_ != 0) unlockNewEstimateNo(false);
  error_text_.clear();
  std::string reason;
  const auto fail = [&] {
    error_text_ = "estimate numbers of " + folder.string() + ": " + reason;
    return 0;
  };
  const UniqueFd lock = LockCounter(folder, reason);
  if (!lock) return fail();
  const std::optional<int> last = ReadCounter(folder, reason);
  if (!last) return fail();
  if (*last == INT_MAX) {
    reason = "every number has been handed out";
    return fail();
  }
  if (!WriteCounter(folder, *last + 1, reason)) return fail();
  reserved_estimate_ = *last + 1;
  reserved_estimate_folder_ = folder;
  return reserved_estimate_;
}

void MerrowJob::unlockNewEstimateNo(bool used) {
  const int number = std::exchange(reserved_estimate_, 0);
  const fs::path folder = std::exchange(reserved_estimate_folder_, {});
  if (number == 0 || used) return;
  // Given back only while it is still the last one counted; a number handed
  // out since keeps this one from being counted again.
  std::string reason;
  const UniqueFd lock = LockCounter(folder, reason);
  const std::optional<int> last = lock ? ReadCounter(folder, reason) : std::nullopt;
  if (last == number && WriteCounter(folder, number - 1, reason)) return;
  if (!reason.empty()) error_text_ = "estimate numbers of " + folder.string() + ": " + reason;
}

int MerrowJob::getNewEstimateNo() {
  if (!open_ || file_.empty()) return 0;
  const int number = lockNewEstimateNo(file_.parent_path());
  if (number == 0) return 0;
  info_.estimate_number = number;
  modified_ = true;
  unlockNewEstimateNo(true);
  return number;
}

}  // namespace Norvane::Estimating
