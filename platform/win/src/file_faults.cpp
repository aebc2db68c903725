#include "win/file_faults.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace Norvane::Win {
namespace {

struct ArmedFault {
  FileOperation operation;
  std::filesystem::path path;  // empty: any path
  std::error_code error;
  unsigned times;
};

std::mutex faults_mutex;  // guards faults: tests arm on one thread while workers check on others
std::vector<ArmedFault> faults;

// The first errno value that stands for `code`, so the injected failure reads
// like the real one and maps back to the same code. The kernel's errno values
// all lie below 4096.
int ErrnoFor(ErrorCode code) {
  for (int error = 1; error < 4096; ++error) {
    if (ErrorFromErrno(error) == code) return error;
  }
  throw std::invalid_argument("no errno value stands for Windows error " + std::to_string(code));
}

}  // namespace

void ArmFileFault(FileOperation operation, ErrorCode code, const std::filesystem::path& path, unsigned times) {
  if (times == 0) return;
  std::error_code error(ErrnoFor(code), std::generic_category());
  std::lock_guard lock(faults_mutex);
  faults.push_back({operation, path, error, times});
}

void ClearFileFaults() {
  std::lock_guard lock(faults_mutex);
  faults.clear();
}

std::error_code CheckFileFault(FileOperation operation, const std::filesystem::path& path) {
  std::lock_guard lock(faults_mutex);
  auto fault = std::find_if(faults.begin(), faults.end(), [&](const ArmedFault& armed) {
    return armed.operation == operation && (armed.path.empty() || armed.path == path);
  });
  if (fault == faults.end()) return {};
  std::error_code error = fault->error;
  if (fault->times != kUntilCleared && --fault->times == 0) faults.erase(fault);
  return error;
}

void RaiseFileFault(FileOperation operation, const std::filesystem::path& path, const char* what) {
  if (std::error_code error = CheckFileFault(operation, path)) {
    throw std::filesystem::filesystem_error(what, path, error);
  }
}

}  // namespace Norvane::Win
