#include "logging/nv_log.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include <log4cplus/config.hxx>
#include <log4cplus/configurator.h>
#include <log4cplus/logger.h>
#include <log4cplus/loglevel.h>

#include "user_file_appender.h"
#include "win/bounded_read.h"
#include "win/known_folders.h"
#include "win/utf8.h"

namespace Norvane::Logging {
namespace {

constexpr int kDebugDevLevel = 70000;
constexpr int kPerfLevel = 80000;
constexpr int kTestLevel = 90000;

struct FlagLevel {
  int flag;
  int level;
};

constexpr FlagLevel kFlagLevels[] = {
    {kFlagFatal, log4cplus::FATAL_LOG_LEVEL}, {kFlagError, log4cplus::ERROR_LOG_LEVEL},
    {kFlagWarning, log4cplus::WARN_LOG_LEVEL}, {kFlagInfo, log4cplus::INFO_LOG_LEVEL},
    {kFlagDebug, log4cplus::DEBUG_LOG_LEVEL}, {kFlagTrace, log4cplus::TRACE_LOG_LEVEL},
    {kFlagOff, log4cplus::OFF_LOG_LEVEL},     {kFlagDebugDev, kDebugDevLevel},
    {kFlagTest, kTestLevel},                  {kFlagPerf, kPerfLevel},
    {kFlagNotSet, log4cplus::NOT_SET_LOG_LEVEL},
};

bool IsLineFlag(int flag) {
  return flag == kFlagFatal || flag == kFlagError || flag == kFlagWarning || flag == kFlagInfo ||
         flag == kFlagDebug || flag == kFlagTrace;
}

const log4cplus::tstring& CustomLevelName(log4cplus::LogLevel level) {
  static const log4cplus::tstring kDebugDev = "DEBUGDEV", kPerf = "PERF", kTest = "TEST", kNone;
  switch (level) {
    case kDebugDevLevel: return kDebugDev;
    case kPerfLevel: return kPerf;
    case kTestLevel: return kTest;
    default: return kNone;  // log4cplus's own names answer
  }
}

log4cplus::LogLevel CustomLevelFromName(const log4cplus::tstring& name) {
  if (name == "DEBUGDEV") return kDebugDevLevel;
  if (name == "TEST") return kTestLevel;
  if (name == "PERF") return kPerfLevel;
  return log4cplus::NOT_SET_LOG_LEVEL;
}

// Wraps one log4cplus logger; the level calls check the logger's effective
// level and hand the text over as UTF-8.
class LoggerImp {
 public:
  explicit LoggerImp(const std::wstring& name)
      : logger_(log4cplus::Logger::getInstance(Text::WideToUtf8Lossy(name))) {
    RegisterCustomLogLevels();
  }

  void LogByLevelFlag(const std::wstring& text, int flag) const {
    if (!IsLineFlag(flag)) return;
    const int level = ToLog4cplusLevel(flag);
    if (!logger_.isEnabledFor(level)) return;
    logger_.forcedLog(level, Text::WideToUtf8Lossy(text), __FILE__, __LINE__, __func__);
  }

  log4cplus::Logger& logger() { return logger_; }

 private:
  log4cplus::Logger logger_;
};

struct DefaultLogger {
  std::mutex mutex;  // guards imp, config and shut_down; held for each line
  std::unique_ptr<LoggerImp> imp;
  LoggerConfig config;
  bool shut_down = false;
};

DefaultLogger& Default() {
  // Never destroyed: a worker still logging while the process exits finds it
  // intact, and finds imp empty once ShutdownLogging has run.
  static auto* logger = new DefaultLogger;
  return *logger;
}

// Starts log4cplus once and arranges that logging ends before its teardown.
void StartLog4cplus() {
  static std::once_flag started;
  std::call_once(started, [] {
    log4cplus::initialize();
    RegisterCustomLogLevels();
    RegisterUserRollingFileAppender();
    std::atexit(ShutdownLogging);
  });
}

void LogStartBanner(LoggerImp& imp, const LoggerConfig& config) {
  const std::wstring equals(24, L'=');
  imp.LogByLevelFlag(equals + L" Start " + config.loggerName + L" " + equals, kFlagInfo);
  if (!config.headerFlag) return;
  for (const auto& [key, value] : config.headerEntries) imp.LogByLevelFlag(key + L" : " + value, kFlagInfo);
  imp.LogByLevelFlag(std::wstring(66, L'='), kFlagInfo);
}

// The current value of an environment variable; nothing when it is absent.
std::optional<std::string> ReadVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void WriteVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

int ToLog4cplusLevel(int flag) {
  for (const auto& entry : kFlagLevels) {
    if (entry.flag == flag) return entry.level;
  }
  return log4cplus::INFO_LOG_LEVEL;
}

int FromLog4cplusLevel(int level) {
  for (const auto& entry : kFlagLevels) {
    if (entry.level == level) return entry.flag;
  }
  return kFlagInfo;
}

void RegisterCustomLogLevels() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    log4cplus::getLogLevelManager().pushToStringMethod(CustomLevelName);
    log4cplus::getLogLevelManager().pushFromStringMethod(CustomLevelFromName);
  });
}

std::wstring MaskSensitiveText(std::wstring text, const std::map<std::wstring, MaskingRule>& rules) {
  for (const auto& [marker, rule] : rules) {
    const std::wstring mask = rule.quoted ? L"\"*****\"" : L"*****";
    for (auto at = text.find(marker); at != std::wstring::npos; at = text.find(marker, at)) {
      const auto start = at + marker.size();
      auto end = rule.terminators.empty() ? std::wstring::npos : text.find_first_of(rule.terminators, start);
      if (end == std::wstring::npos) end = text.size();
      text.replace(start, end - start, mask);
      at = start + mask.size();
    }
  }
  return text;
}

void WriteLog(const wchar_t* text, int flag) {
  DefaultLogger& logger = Default();
  std::lock_guard lock(logger.mutex);
  if (!logger.imp) return;
  logger.imp->LogByLevelFlag(MaskSensitiveText(text, logger.config.maskingRules), flag);
}

void InitializeDefaultLogger(LoggerConfig& config) {
  StartLog4cplus();
  DefaultLogger& logger = Default();
  std::lock_guard lock(logger.mutex);
  if (logger.shut_down) return;
  logger.imp = std::make_unique<LoggerImp>(config.loggerName);
  logger.config = std::exchange(config, LoggerConfig{});
  LogStartBanner(*logger.imp, logger.config);
}

void SetLogLevel(int flag) {
  DefaultLogger& logger = Default();
  std::lock_guard lock(logger.mutex);
  if (logger.imp) logger.imp->logger().setLogLevel(ToLog4cplusLevel(flag));
}

int GetLogLevel() {
  DefaultLogger& logger = Default();
  std::lock_guard lock(logger.mutex);
  return logger.imp ? FromLog4cplusLevel(logger.imp->logger().getLogLevel()) : kFlagNotSet;
}

void AddMaskingRule(const std::wstring& marker, const std::wstring& terminators, bool quoted) {
  if (marker.empty()) return;  // an empty marker would match everywhere and never advance
  DefaultLogger& logger = Default();
  std::lock_guard lock(logger.mutex);
  logger.config.maskingRules.try_emplace(marker, MaskingRule{terminators, quoted});
}

bool ConfigureLoggerFromFile(const std::filesystem::path& path,
                             const std::map<std::wstring, std::wstring>& variables) {
  // Level names must be known before the file names them.
  StartLog4cplus();
  std::map<std::string, std::optional<std::string>> saved;
  for (const auto& [name, value] : variables) {
    const std::string narrow = Text::WideToUtf8Lossy(name);
    saved.emplace(narrow, ReadVariable(narrow));
    WriteVariable(narrow, Text::WideToUtf8Lossy(value));
  }
  // Read here rather than by log4cplus, whose open would wait for a writer
  // of a FIFO planted at the name.
  std::string text;
  std::string reason;
  switch (Win::ReadLimitedFile(path, kMaxLogConfigurationBytes, text, reason)) {
    case Win::LimitedRead::kRead: {
      std::istringstream stream(text);
      log4cplus::PropertyConfigurator configurator(stream, log4cplus::Logger::getDefaultHierarchy(), 0);
      configurator.configure();
      break;
    }
    case Win::LimitedRead::kRefused:
      // No log exists yet to say it in.
      std::cerr << "The log configuration " << path.string() << " is not read: " << reason << std::endl;
      break;
    case Win::LimitedRead::kFailed:
      break;
  }
  for (const auto& [name, value] : saved) WriteVariable(name, value);
  return true;
}

void ShutdownLogging() {
  DefaultLogger& logger = Default();
  {
    std::lock_guard lock(logger.mutex);
    if (logger.shut_down) return;
    logger.shut_down = true;
    logger.imp.reset();
  }
  log4cplus::deinitialize();
}

std::filesystem::path GetModuleDirectory() { return Win::ModuleDirectory(); }

std::filesystem::path GetUserMakerFolder() {
  std::filesystem::path folder = Win::LocalAppDataFolder();
  return AppendPath(folder, "Norvane") ? folder : std::filesystem::path();
}

bool PathExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

bool AppendPath(std::filesystem::path& path, const std::filesystem::path& more) {
  if (path.empty() || more.empty()) return false;
  path /= more;
  return true;
}

}  // namespace Norvane::Logging
