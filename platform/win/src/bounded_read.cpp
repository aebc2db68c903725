#include "win/bounded_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace Norvane::Win {

LimitedRead ReadLimitedFrom(int fd, std::size_t max_bytes, std::string& bytes, std::string& reason) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    reason = std::strerror(errno);
    return LimitedRead::kFailed;
  }
  if (!S_ISREG(status.st_mode)) {
    reason = "not a regular file";
    return LimitedRead::kRefused;
  }
  if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) {
    reason = "larger than " + std::to_string(max_bytes) + " bytes";
    return LimitedRead::kRefused;
  }
  // One byte of room more than the file held shows a file that grew meanwhile.
  bytes.assign(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + total, bytes.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      return LimitedRead::kFailed;
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  if (total == bytes.size()) {
    reason = "the file grew while it was read";
    return LimitedRead::kRefused;
  }
  bytes.resize(total);
  return LimitedRead::kRead;
}

}  // namespace Norvane::Win
