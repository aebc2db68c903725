#include "win/sealed_copy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

namespace Norvane::Win {
namespace {

// Kernels from 6.3 on ask whether a memory file may be executed and warn when
// not told; older ones refuse the flag, and then the question does not arise.
#ifndef MFD_EXEC
constexpr unsigned kMemoryFileExecutable = 0x0010U;
#else
constexpr unsigned kMemoryFileExecutable = MFD_EXEC;
#endif

constexpr int kAllSeals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;
// The kernel's limit for a memory file's name, less its "memfd:" prefix.
constexpr std::size_t kMaxNameBytes = 249;

UniqueFd CreateMemoryFile(const std::string& name) {
  const std::string shown = name.substr(0, kMaxNameBytes);
  UniqueFd memory(::memfd_create(shown.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemoryFileExecutable));
  if (!memory && errno == EINVAL) memory.Reset(::memfd_create(shown.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
  return memory;
}

// Copies every byte from `source` (from offset 0) to `target`; false, errno
// set, on a failure or once more than `maxBytes` were seen.
bool CopyAll(int source, int target, std::uint64_t maxBytes) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(kCopyChunk);
  std::uint64_t copied = 0;
  for (;;) {
    const ssize_t got = ::pread(source, buffer.get(), kCopyChunk, static_cast<off_t>(copied));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    copied += static_cast<std::uint64_t>(got);
    // Judged on what was read, not on the size the file claimed: it may grow meanwhile.
    if (copied > maxBytes) {
      errno = EFBIG;
      return false;
    }
    if (!WriteAll(target, {buffer.get(), static_cast<std::size_t>(got)})) return false;
  }
}

}  // namespace

UniqueFd SealedCopyOf(int fd, const std::string& name, std::uint64_t maxBytes) {
  maxBytes = std::min(maxBytes, kMaxSealedCopyBytes);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return UniqueFd();
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return UniqueFd();
  }
  if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
    errno = EFBIG;
    return UniqueFd();
  }
  UniqueFd copy = CreateMemoryFile(name);
  // The copy takes the file's permission bits, so a file that may not be
  // executed cannot be executed through its copy either.
  if (!copy || ::fchmod(copy.get(), status.st_mode & 0777) != 0 || !CopyAll(fd, copy.get(), maxBytes) ||
      ::fcntl(copy.get(), F_ADD_SEALS, kAllSeals) != 0) {
    return UniqueFd();
  }
  // Readers of the copy start at its beginning, as they would with the file.
  if (::lseek(copy.get(), 0, SEEK_SET) != 0) return UniqueFd();
  return copy;
}

UniqueFd OpenSealedCopy(const char* path) {
  const UniqueFd file = OpenRegularFileForReading(path);
  if (!file) return UniqueFd();
  std::string_view name(path);
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return SealedCopyOf(file.get(), std::string(name));
}

bool IsSealed(int fd) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & kAllSeals) == kAllSeals;
}

}  // namespace Norvane::Win
