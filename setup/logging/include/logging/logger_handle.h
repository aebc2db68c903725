// Handles on the loggers log4cplus knows, for programs that inspect or tune
// their loggers (Setup logs only through WriteLog), and the level names,
// including the custom "DEBUGDEV", "TEST" and "PERF".
//
// A handle is used by one thread at a time; its mutex serves callers that
// share one.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/nv_log.h"

namespace log4cplus {
class Logger;
}

namespace Norvane::Logging {

class LoggerImp;

class LoggerHandle {
 public:
  struct Root {};

  // Wraps no logger: named "", never enabled, level -1.
  LoggerHandle();
  explicit LoggerHandle(Root);
  explicit LoggerHandle(const std::wstring& loggerName);
  explicit LoggerHandle(const log4cplus::Logger& logger);
  explicit LoggerHandle(std::unique_ptr<LoggerImp> imp);
  // A copy wraps the same log4cplus logger; the configuration is not copied.
  LoggerHandle(const LoggerHandle& other);
  LoggerHandle& operator=(const LoggerHandle& other);
  ~LoggerHandle();

  std::wstring GetName() const;
  bool IsLogLevelEnabled(int flag) const;
  // The logger's own level as a flag, as the process-wide pair does it.
  void SetLogLevel(int flag);
  int GetLogLevel() const;

  LoggerConfig& config() { return config_; }

 private:
  std::unique_ptr<LoggerImp> imp_;
  std::mutex mutex_;  // left to callers that share a handle between threads
  LoggerConfig config_;
};

// One handle per logger log4cplus knows, into `out`, and their count; 0 and
// nothing while the default logger does not exist.
int GetAllLoggers(std::vector<LoggerHandle>& out);

// The level name of a flag ("INFO", "DEBUGDEV", ...); an unknown flag is INFO's.
std::wstring LogLevelToName(int flag);
// The flag of a level name, exact and case-sensitive; -1 for an unknown name.
int LogLevelFromName(const std::wstring& name);

}  // namespace Norvane::Logging
