// Installs a log sink that keeps every line the utility library writes, so
// tests can assert on the exact lines and levels that reached the log.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "logging/log_sink.h"

struct LoggedLine {
  int level;
  std::string text;
  bool operator==(const LoggedLine&) const = default;
};

class LogCapture {
 public:
  LogCapture() {
    Norvane::SetLogSink([this](int level, const char* text) { lines_.push_back({level, text}); });
  }
  ~LogCapture() { Norvane::SetLogSink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<LoggedLine>& lines() const { return lines_; }
  // Takes the lines logged so far, so a table row sees only its own.
  std::vector<LoggedLine> Take() { return std::exchange(lines_, {}); }

 private:
  std::vector<LoggedLine> lines_;
};
