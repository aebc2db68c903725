// Reading a whole small file that comes from outside (a dictionary, a UI
// script, a user's toolbar choices, a job and its lock record) with a bound on its size, so a huge or
// endless file (a device, a pipe) is refused rather than read into memory.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "win/unique_fd.h"

namespace Norvane::Estimating {

enum class LimitedRead {
  kRead,
  kRefused,  // not a regular file, larger than the bound, or growing while read
  kFailed,   // the system could not examine or read it
};

// The bytes of the file open at `fd`, from where it stands to its end, when
// it is a regular file of at most `max_bytes`; its size is judged before a
// byte is read, so an oversized file costs nothing. Otherwise `reason` says why.
inline LimitedRead ReadLimitedFrom(int fd, std::size_t max_bytes, std::string& bytes, std::string& reason) {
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

// The bytes of the regular file `file` when it holds at most `max_bytes`;
// false with `error` naming the file and the reason otherwise.
inline bool ReadLimitedFile(const std::filesystem::path& file, std::size_t max_bytes, std::string& bytes,
                            std::string& error) {
  const Win::UniqueFd fd = Win::OpenRegularFileForReading(file.c_str());
  std::string reason = fd ? std::string() : std::strerror(errno);
  if (fd && ReadLimitedFrom(fd.get(), max_bytes, bytes, reason) == LimitedRead::kRead) return true;
  error = "cannot read " + file.string() + ": " + reason;
  return false;
}

// The lines of `bytes` without their LF or CR LF ends; text after the last
// line end is a line too.
inline std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace Norvane::Estimating
