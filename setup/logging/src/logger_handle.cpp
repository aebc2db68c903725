/*
 * Gives callers a copyable handle on a log4cplus logger without showing them log4cplus types, and
 * translates between level flags, levels and names. An empty handle is valid: it has no name, is
 * enabled for nothing and ignores level changes.
 */
#include "logging/logger_handle.h"

#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include "logger_imp.h"
#include "win/utf8.h"

namespace Norvane::Logging {

LoggerHandle::LoggerHandle() = default;
LoggerHandle::LoggerHandle(Root) : imp_(std::make_unique<LoggerImp>(log4cplus::Logger::getRoot())) {}
LoggerHandle::LoggerHandle(const std::wstring& loggerName) : imp_(std::make_unique<LoggerImp>(loggerName)) {}
LoggerHandle::LoggerHandle(const log4cplus::Logger& logger) : imp_(std::make_unique<LoggerImp>(logger)) {}
LoggerHandle::LoggerHandle(std::unique_ptr<LoggerImp> imp) : imp_(std::move(imp)) {}
LoggerHandle::~LoggerHandle() = default;

// Copies the wrapper, not the logger: both handles reach the same log4cplus logger, so a level set
// through one shows in the other.
LoggerHandle::LoggerHandle(const LoggerHandle& other)
    : imp_(other.imp_ ? std::make_unique<LoggerImp>(*other.imp_) : nullptr) {}

LoggerHandle& LoggerHandle::operator=(const LoggerHandle& other) {
  if (this != &other) imp_ = other.imp_ ? std::make_unique<LoggerImp>(*other.imp_) : nullptr;
  return *this;
}

std::wstring LoggerHandle::GetName() const {
  return imp_ ? Text::Utf8ToWideLossy(imp_->logger().getName()) : std::wstring();
}

bool LoggerHandle::IsLogLevelEnabled(int flag) const {
  return imp_ && imp_->valid() && imp_->logger().isEnabledFor(ToLog4cplusLevel(flag));
}

void LoggerHandle::SetLogLevel(int flag) {
  if (imp_) imp_->logger().setLogLevel(ToLog4cplusLevel(flag));
}

// Reports the level set on this logger itself. One that inherits its level gives kFlagNotSet, just
// as an empty handle does, although IsLogLevelEnabled follows the inherited level.
int LoggerHandle::GetLogLevel() const {
  return imp_ ? FromLog4cplusLevel(imp_->logger().getLogLevel()) : kFlagNotSet;
}

// The root logger is not in the list, as getCurrentLoggers leaves it out.
int GetAllLoggers(std::vector<LoggerHandle>& out) {
  out.clear();
  if (!DefaultLoggerExists()) return 0;
  for (const log4cplus::Logger& logger : log4cplus::Logger::getCurrentLoggers()) out.emplace_back(logger);
  return static_cast<int>(out.size());
}

std::wstring LogLevelToName(int flag) {
  RegisterCustomLogLevels();
  return Text::Utf8ToWideLossy(log4cplus::getLogLevelManager().toString(ToLog4cplusLevel(flag)));
}

int LogLevelFromName(const std::wstring& name) {
  RegisterCustomLogLevels();
  return FromLog4cplusLevel(log4cplus::getLogLevelManager().fromString(Text::WideToUtf8Lossy(name)));
}

}  // namespace Norvane::Logging
