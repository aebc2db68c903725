#include "dxf/dxf_file_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include "win/bounded_read.h"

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
  // A file that shrank while being read ends early: what came is read.
  std::string reason;
  if (!Norvane::Win::ReadInto(fd, data_, capacity_, size_, reason)) {
    message = "reading failed: " + reason;
    return Kv::eFileAccessErr;
  }
  return Kv::eOk;
}

void DxfFileBytes::passed(std::size_t offset) {
  // The last bytes go back too once the reader is past them all. Otherwise
  // the end is rounded down, to whole steps and so to whole pages: the
  // system gives back whole pages, and rounding up would take bytes after
  // `offset` that are still in use.
  const std::size_t end = offset >= size_ ? capacity_ : offset / DxfPassedBytes::kStep * DxfPassedBytes::kStep;
  if (end <= released_) return;
  // Advice that fails leaves the bytes in place, which costs only memory.
  ::madvise(data_ + released_, end - released_, MADV_DONTNEED);
  released_ = end;
}
