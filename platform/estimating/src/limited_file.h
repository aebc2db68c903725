// Reading a whole small text file that comes from outside (a dictionary, a UI
// script, a user's toolbar choices) with a bound on its size, so a huge or
// endless file (a device, a pipe) is refused rather than read into memory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "win/bounded_read.h"

namespace Norvane::Estimating {

// The bytes of the regular file `file` when it holds at most `max_bytes`;
// false with `error` naming the file and the reason otherwise.
inline bool ReadLimitedFile(const std::filesystem::path& file, std::size_t max_bytes, std::string& bytes,
                            std::string& error) {
  std::string reason;
  if (Win::ReadLimitedFile(file, max_bytes, bytes, reason) == Win::LimitedRead::kRead) return true;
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
