// The wrapper of one log4cplus logger shared by the default logger and the
// logger handles. Private to the logging library.
#pragma once

#include <string>

#include <log4cplus/logger.h>

namespace Norvane::Logging {

// Writes through one log4cplus logger when valid; a default-made one writes
// nothing. Copies wrap the same log4cplus logger.
class LoggerImp {
 public:
  LoggerImp() = default;
  explicit LoggerImp(const std::wstring& name);
  explicit LoggerImp(const log4cplus::Logger& logger);

  void LogFatal(const std::wstring& text) const;
  void LogError(const std::wstring& text) const;
  void LogWarn(const std::wstring& text) const;
  void LogInfo(const std::wstring& text) const;
  void LogDebug(const std::wstring& text) const;
  void LogTrace(const std::wstring& text) const;
  // Flags 1, 2, 4, 8, 16 and 32 write at their level; any other writes nothing.
  void LogByLevelFlag(const std::wstring& text, int flag) const;

  bool valid() const { return valid_; }
  log4cplus::Logger& logger() { return logger_; }
  const log4cplus::Logger& logger() const { return logger_; }

 private:
  void LogAt(int level, const std::wstring& text) const;

  log4cplus::Logger logger_;
  bool valid_ = false;
};

// Whether InitializeDefaultLogger has made the process-wide logger (and
// ShutdownLogging has not yet ended it).
bool DefaultLoggerExists();

}  // namespace Norvane::Logging
