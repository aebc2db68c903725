#include "record_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "private_folder.h"

namespace dwgbridge {
namespace {

using Norvane::Win::UniqueFd;

// A file the records may go to or come from: a regular file of this user
// with no other name, since a second link would let whoever made it read or
// change the records through that name.
bool isOwnSingleFile(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;
}

// Opens `name` relative to its folder, which is opened and checked first as
// a private folder of this user, so neither a link nor a folder swapped in
// after a check can steer the open elsewhere. Non-blocking, so a pipe
// planted at the name cannot stall the open; the flag has no effect on a
// regular file. The folder is not made when missing.
UniqueFd openExchangeFile(const std::filesystem::path& name, int flags, mode_t mode, struct stat& status) {
  const std::filesystem::path base = name.filename();
  if (base.empty()) return UniqueFd();
  const std::filesystem::path folder = name.has_parent_path() ? name.parent_path() : std::filesystem::path(".");
  std::string reason;
  const UniqueFd folderFd = openPrivateFolder(folder.string(), false, reason);
  if (!folderFd) return UniqueFd();
  UniqueFd file(
      ::openat(folderFd.get(), base.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode));
  if (file && (::fstat(file.get(), &status) != 0 || !isOwnSingleFile(status))) file.Reset();
  return file;
}

// Reads until `capacity` bytes are in or the file ends; a read error counts
// as the end.
std::uint64_t readBlock(int fd, std::byte* into, std::uint64_t capacity) {
  std::uint64_t got = 0;
  while (got < capacity) {
    const ssize_t n = ::read(fd, into + got, capacity - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::uint64_t>(n);
  }
  return got;
}

bool writeAllAt(int fd, const std::byte* bytes, std::uint64_t count, std::uint64_t offset) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace

bool RecordStream::openForWriting(const std::filesystem::path& name) {
  close();
  writing_ = true;
  fill_ = kBlockSize;
  buffer_ = std::make_unique_for_overwrite<std::byte[]>(kBlockSize);
  struct stat status;
  // Emptied only once known to be a regular file of ours to empty.
  file_ = openExchangeFile(name, O_WRONLY | O_CREAT, 0600, status);
  if (file_ && ::ftruncate(file_.get(), 0) != 0) file_.Reset();
  failed_ = !file_;
  return !failed_;
}

bool RecordStream::openForReading(const std::filesystem::path& name) {
  close();
  buffer_ = std::make_unique_for_overwrite<std::byte[]>(kBlockSize);
  struct stat status;
  file_ = openExchangeFile(name, O_RDONLY, 0, status);
  if (!file_) return false;
  byteTotal_ = static_cast<std::uint64_t>(status.st_size);
  fill_ = readBlock(file_.get(), buffer_.get(), kBlockSize);
  return true;
}

int RecordStream::writeBytes(const void* source, std::uint64_t count) {
  if (!writing_ || failed_) return 0;
  auto from = static_cast<const std::byte*>(source);
  while (bufferPosition_ + count >= kBlockSize) {
    const std::uint64_t part = kBlockSize - bufferPosition_;
    std::memcpy(buffer_.get() + bufferPosition_, from, part);
    bufferPosition_ = kBlockSize;
    from += part;
    count -= part;
    position_ += part;
    byteTotal_ += part;
    if (!flush()) return 0;
  }
  if (count > 0) std::memcpy(buffer_.get() + bufferPosition_, from, count);
  bufferPosition_ += count;
  position_ += count;
  byteTotal_ += count;
  return 1;
}

int RecordStream::readBytes(void* destination, std::uint64_t count) {
  if (writing_) return 0;
  auto to = static_cast<std::byte*>(destination);
  while (buffered() < count) {
    const std::uint64_t part = buffered();
    if (part > 0) std::memcpy(to, buffer_.get() + bufferPosition_, part);
    to += part;
    count -= part;
    position_ += part;
    bufferPosition_ = fill_;
    refill();
    if (buffered() == 0) return 0;
  }
  if (count > 0) std::memcpy(to, buffer_.get() + bufferPosition_, count);
  bufferPosition_ += count;
  position_ += count;
  return 1;
}

void RecordStream::skip(std::uint64_t count) {
  if (writing_) return;
  while (buffered() < count) {
    const std::uint64_t part = buffered();
    count -= part;
    position_ += part;
    bufferPosition_ = fill_;
    refill();
    if (buffered() == 0) return;
  }
  bufferPosition_ += count;
  position_ += count;
}

int RecordStream::overwrite(std::uint64_t offset, const void* bytes, std::size_t count) {
  if (!writing_ || failed_ || offset > position_ || count > position_ - offset) return 0;
  auto from = static_cast<const std::byte*>(bytes);
  if (offset < bufferFileOffset_) {
    const std::uint64_t inFile = std::min<std::uint64_t>(count, bufferFileOffset_ - offset);
    if (!writeAllAt(file_.get(), from, inFile, offset)) {
      failed_ = true;
      return 0;
    }
    from += inFile;
    count -= inFile;
    offset += inFile;
  }
  if (count > 0) std::memcpy(buffer_.get() + (offset - bufferFileOffset_), from, count);
  return 1;
}

int RecordStream::flush() {
  if (!writing_) return 1;
  if (failed_) return 0;
  const std::string_view held(reinterpret_cast<const char*>(buffer_.get()), bufferPosition_);
  bufferFileOffset_ += bufferPosition_;
  bufferPosition_ = 0;
  if (!Norvane::Win::WriteAll(file_.get(), held)) failed_ = true;
  return failed_ ? 0 : 1;
}

void RecordStream::refill() {
  if (writing_ || !file_ || !buffer_ || fill_ == 0) return;
  bufferFileOffset_ += fill_;
  fill_ = readBlock(file_.get(), buffer_.get(), kBlockSize);
  bufferPosition_ = 0;
}

bool RecordStream::close() {
  bool closed = flush() == 1;
  if (!file_.Close()) closed = false;
  reset();
  return closed;
}

std::uint64_t RecordStream::remaining() const {
  if (writing_ || position_ >= byteTotal_) return 0;
  return byteTotal_ - position_;
}

void RecordStream::reset() {
  writing_ = false;
  failed_ = false;
  file_.Reset();
  position_ = 0;
  byteTotal_ = 0;
  buffer_.reset();
  bufferFileOffset_ = 0;
  fill_ = 0;
  bufferPosition_ = 0;
}

RecordStream& recordStream() {
  static RecordStream stream;
  return stream;
}

}  // namespace dwgbridge
