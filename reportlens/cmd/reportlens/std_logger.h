// The standard logger of the command: writes to standard error, each output
// prefixed once with the local date and time "YYYY/MM/DD HH:MM:SS ".
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace reportlens {

// "YYYY/MM/DD HH:MM:SS " for `local`.
std::string LogPrefix(const std::tm& local);

class StdLogger {
 public:
  explicit StdLogger(std::FILE* stream) : stream_(stream) {}

  // Writes the prefix and `text`, adding a line feed when `text` lacks one.
  // Only the first line of a multi-line text carries the prefix.
  void Print(std::string_view text);

 private:
  std::FILE* stream_;
};

}  // namespace reportlens
