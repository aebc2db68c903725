// The lock file of an open job ("<file>.lock"), private to the jobs' own
// code. Its open file description's write lock is what owns the job: it
// conflicts with every other open of the file, in this process or another,
// and ends with the holder however that ends.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "estimating/job.h"
#include "win/unique_fd.h"

namespace Norvane::Estimating {

// A job's lock file is its file's name with this appended.
inline constexpr std::string_view kLockFileSuffix = ".lock";

std::filesystem::path LockPathOf(const std::filesystem::path& job);
// Who the lock file of `job` names ("user@host pid N"), or "unknown".
std::wstring LockHolderAt(const std::filesystem::path& job);

class JobLock {
 public:
  // kOk with `lock` held for the job file `job`; kLocked with `holder` when
  // someone else holds it.
  static JobStatus Take(const std::filesystem::path& job, std::unique_ptr<JobLock>& lock, std::wstring& holder,
                        std::string& reason);
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;
  // Removes the file while it is still the one held, then lets go: a file
  // someone made in its place after ours was removed is theirs.
  ~JobLock();

  // Whether the lock file on disk is still the one this lock holds.
  bool stillHeld() const;
  // The job file this is the lock of.
  const std::filesystem::path& job() const { return job_; }

 private:
  JobLock(std::filesystem::path job, std::filesystem::path path, Win::UniqueFd fd)
      : job_(std::move(job)), path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path job_;
  std::filesystem::path path_;
  Win::UniqueFd fd_;
};

}  // namespace Norvane::Estimating
