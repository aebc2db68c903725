#include "dxf/dxf_file_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Memory goes back in steps of some pages, so that a call does enough to be
// worth its system call.
constexpr std::size_t kReleaseGrain = std::size_t{1} << 20;

}  // namespace

DxfFileBytes::~DxfFileBytes() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

Kv::ErrorStatus DxfFileBytes::read(int fd, std::size_t size, std::string& message) {
  if (size == 0) return Kv::eOk;
  // Not a std::string: its zero fill would touch every page once more
  // before the file's bytes do. The pages are made in one go rather than
  // one fault at a time as the file is copied in.
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mapped == MAP_FAILED) {
    message = "out of memory";
    return Kv::eOutOfMemory;
  }
  data_ = static_cast<char*>(mapped);
  capacity_ = size;
  while (size_ < capacity_) {
    const ssize_t got = ::read(fd, data_ + size_, capacity_ - size_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      message = std::string("reading failed: ") + std::strerror(errno);
      return Kv::eFileAccessErr;
    }
    if (got == 0) break;  // the file shrank while being read
    size_ += static_cast<std::size_t>(got);
  }
  return Kv::eOk;
}

void DxfFileBytes::passed(std::size_t offset) {
  // The last bytes go back too once the reader is past them all.
  const std::size_t end = offset >= size_ ? capacity_ : offset / kReleaseGrain * kReleaseGrain;
  if (end <= released_) return;
  // Advice that fails leaves the bytes in place, which costs only memory.
  ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}
