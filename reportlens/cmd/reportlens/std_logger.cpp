/*
 * Formats log output as a local time stamp followed by the text, and flushes it at once.
 */
#include "std_logger.h"

#include <cstdio>

namespace reportlens {

std::string LogPrefix(const std::tm& local) {
  char prefix[80];
  // tm_year counts from 1900 and tm_mon from 0.
  std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return prefix;
}

void StdLogger::Print(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string output = LogPrefix(local);
  output += text;
  // The prefix is never empty, so back() has a character even for empty text.
  if (output.back() != '\n') output += '\n';
  // One write per output, so lines of concurrent writers never interleave.
  std::fwrite(output.data(), 1, output.size(), stream_);
  std::fflush(stream_);
}

}  // namespace reportlens
