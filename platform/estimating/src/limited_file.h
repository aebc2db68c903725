// Reading a whole small file that comes from outside (a dictionary, a UI
// script, a user's toolbar choices) with a bound on its size, so a huge or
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

// The bytes of the regular file `file` when it holds at most `max_bytes`;
// false with `error` naming the file and the reason otherwise.
inline bool ReadLimitedFile(const std::filesystem::path& file, std::size_t max_bytes, std::string& bytes,
                            std::string& error) {
  const auto fail = [&](const std::string& reason) {
    error = "cannot read " + file.string() + ": " + reason;
    return false;
  };
  const Win::UniqueFd fd = Win::OpenRegularFileForReading(file.c_str());
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0) return fail(std::strerror(errno));
  if (static_cast<std::uintmax_t>(status.st_size) > max_bytes) return fail("larger than " + std::to_string(max_bytes) + " bytes");
  // One byte of room more than the file held shows a file that grew meanwhile.
  bytes.assign(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t total = 0;
  while (total < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + total, bytes.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(std::strerror(errno));
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  if (total == bytes.size()) return fail("the file grew while it was read");
  bytes.resize(total);
  return true;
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
