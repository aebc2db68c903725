#include "win/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "win/unique_fd.h"

namespace Norvane::Win {

std::string NotRegularFileText(mode_t mode) {
  const char* kind = "not a regular file";
  switch (mode & S_IFMT) {
    case S_IFIFO: kind = "a FIFO"; break;
    case S_IFSOCK: kind = "a socket"; break;
    case S_IFCHR: kind = "a character device"; break;
    case S_IFBLK: kind = "a block device"; break;
    case S_IFDIR: kind = "a folder"; break;
    default: return "it is not a regular file";
  }
  return std::string("it is ") + kind + ", not a regular file";
}

std::string OpenFailureText(const std::filesystem::path& path, int error) {
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return NotRegularFileText(status.st_mode);
  return std::strerror(error);
}

bool ReadInto(int fd, char* into, std::size_t size, std::size_t& filled, std::string& reason) {
  filled = 0;
  while (filled < size) {
    const ssize_t got = ::read(fd, into + filled, size - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

LimitedRead ReadLimitedFrom(int fd, std::size_t max_bytes, std::string& bytes, std::string& reason) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    reason = std::strerror(errno);
    return LimitedRead::kFailed;
  }
  if (!S_ISREG(status.st_mode)) {
    reason = NotRegularFileText(status.st_mode);
    return LimitedRead::kRefused;
  }
  if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) {
    reason = "larger than " + std::to_string(max_bytes) + " bytes";
    return LimitedRead::kRefused;
  }
  // One byte of room more than the file held shows a file that grew meanwhile.
  bytes.assign(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t total = 0;
  if (!ReadInto(fd, bytes.data(), bytes.size(), total, reason)) return LimitedRead::kFailed;
  if (total == bytes.size()) {
    reason = "the file grew while it was read";
    return LimitedRead::kRefused;
  }
  bytes.resize(total);
  return LimitedRead::kRead;
}

LimitedRead ReadLimitedFile(const std::filesystem::path& path, std::size_t max_bytes, std::string& bytes,
                            std::string& reason) {
  // Non-blocking, so opening a FIFO does not wait for a writer; the check of
  // what was opened then refuses it before any read could wait.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    const int error = errno;
    // A socket cannot be opened at all, yet it is refused for what it is.
    struct stat status {};
    const bool special = ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
    reason = special ? NotRegularFileText(status.st_mode) : std::strerror(error);
    return special ? LimitedRead::kRefused : LimitedRead::kFailed;
  }
  return ReadLimitedFrom(fd.get(), max_bytes, bytes, reason);
}

}  // namespace Norvane::Win
