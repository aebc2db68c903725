/*
 * Holds the process-wide default logger and the log4cplus set-up around it, along with the path
 * helpers the log set-up uses. StartLog4cplus runs once, from ConfigureLoggerFromFile or
 * InitializeDefaultLogger, whichever comes first. WriteLog then masks each text and writes it
 * through the default logger under one mutex, which also guards level changes, added rules and
 * shutdown. After ShutdownLogging the default logger stays empty for the rest of the process, and
 * lines sent to it are dropped.
 */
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

#include "logger_imp.h"
#include "user_file_appender.h"
#include "win/bounded_read.h"
#include "win/folder_levels.h"
#include "win/known_folders.h"
#include "win/user_files.h"
#include "win/utf8.h"

namespace Norvane::Logging {
namespace {

// The lookups below match levels by equality, so these values must differ from each other and from
// log4cplus's own. They lie above OFF_LOG_LEVEL, so a logger set to one of them passes no line
// from Trace to Fatal.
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

// The flags a line can be written with. The others in the table only serve as logger levels, and
// LogByLevelFlag drops a line that carries one.
bool IsLineFlag(int flag) {
  return flag == kFlagFatal || flag == kFlagError || flag == kFlagWarning || flag == kFlagInfo ||
         flag == kFlagDebug || flag == kFlagTrace;
}

// The result is a reference, so the strings must be static. An empty one tells log4cplus to ask
// the next registered method.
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
    // Exit handlers run in reverse order of registration, so registering after
    // log4cplus::initialize puts ShutdownLogging ahead of any handler registered during it.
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

// Counted in characters, as the limit is, not in the bytes of the UTF-8 name.
bool IsOverlong(const std::filesystem::path& path) {
  return Text::Utf8ToWideLossy(path.native()).size() > kMaxPathLength;
}

// The current value of an environment variable; nothing when it is absent.
std::optional<std::string> ReadVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // Copied at once, because a later setenv may invalidate the pointer. Absent and empty stay
  // distinct, so WriteVariable can restore either.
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

LoggerImp::LoggerImp(const std::wstring& name)
    : logger_(log4cplus::Logger::getInstance(Text::WideToUtf8Lossy(name))), valid_(true) {
  RegisterCustomLogLevels();
}

LoggerImp::LoggerImp(const log4cplus::Logger& logger) : logger_(logger), valid_(true) { RegisterCustomLogLevels(); }

void LoggerImp::LogFatal(const std::wstring& text) const { LogAt(log4cplus::FATAL_LOG_LEVEL, text); }
void LoggerImp::LogError(const std::wstring& text) const { LogAt(log4cplus::ERROR_LOG_LEVEL, text); }
void LoggerImp::LogWarn(const std::wstring& text) const { LogAt(log4cplus::WARN_LOG_LEVEL, text); }
void LoggerImp::LogInfo(const std::wstring& text) const { LogAt(log4cplus::INFO_LOG_LEVEL, text); }
void LoggerImp::LogDebug(const std::wstring& text) const { LogAt(log4cplus::DEBUG_LOG_LEVEL, text); }
void LoggerImp::LogTrace(const std::wstring& text) const { LogAt(log4cplus::TRACE_LOG_LEVEL, text); }

void LoggerImp::LogByLevelFlag(const std::wstring& text, int flag) const {
  if (IsLineFlag(flag)) LogAt(ToLog4cplusLevel(flag), text);
}

void LoggerImp::LogAt(int level, const std::wstring& text) const {
  // Tested before the text is converted, which spares the work for a disabled level; it is also
  // the only level check, since forcedLog makes none.
  if (!valid_ || !logger_.isEnabledFor(level)) return;
  logger_.forcedLog(level, Text::WideToUtf8Lossy(text), __FILE__, __LINE__, __func__);
}

int ToLog4cplusLevel(int flag) {
  for (const auto& entry : kFlagLevels) {
    if (entry.flag == flag) return entry.level;
  }
  // A flag missing from the table is treated as Info, and FromLog4cplusLevel does the same for an
  // unknown level such as 25000.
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
  // Once only, as each push adds another method to log4cplus's list.
  std::call_once(registered, [] {
    log4cplus::getLogLevelManager().pushToStringMethod(CustomLevelName);
    log4cplus::getLogLevelManager().pushFromStringMethod(CustomLevelFromName);
  });
}

// Replaces what follows each marker, up to a terminator or the end of the text. With marker pin=
// and a comma as terminator, "pin=12, a" has start 4 and end 6 and becomes "pin=*****, a"; the
// search resumes at 9, behind the mask. An empty value gets a mask too.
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

// Takes over the contents of `config` and leaves it empty. The previous rules go with the old
// config, including those added by AddMaskingRule, so such rules must be added after this call.
// After shutdown it returns with `config` untouched.
void InitializeDefaultLogger(LoggerConfig& config) {
  StartLog4cplus();
  DefaultLogger& logger = Default();
  std::lock_guard lock(logger.mutex);
  if (logger.shut_down) return;
  logger.imp = std::make_unique<LoggerImp>(config.loggerName);
  logger.config = std::exchange(config, LoggerConfig{});
  // Written through imp directly: WriteLog would lock the same non-recursive mutex again and
  // deadlock.
  LogStartBanner(*logger.imp, logger.config);
}

bool DefaultLoggerExists() {
  DefaultLogger& logger = Default();
  std::lock_guard lock(logger.mutex);
  return logger.imp != nullptr;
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
    // Saved before the variables are overwritten, so the environment can be put back after the
    // parse.
    saved.emplace(narrow, ReadVariable(narrow));
  }
  // log4cplus fills in references such as ${LogPath} from the environment, so the values must be
  // there while the file is parsed.
  SetEnvironmentVariables(variables);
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
  // True whatever the outcome of the read.
  return true;
}

bool ConfigureLoggerFromFile(const std::filesystem::path& path) { return ConfigureLoggerFromFile(path, {}); }

void SetEnvironmentVariables(const std::map<std::wstring, std::wstring>& variables) {
  for (const auto& [name, value] : variables) WriteVariable(Text::WideToUtf8Lossy(name), Text::WideToUtf8Lossy(value));
}

void ShutdownLogging() {
  DefaultLogger& logger = Default();
  {
    // Once this block ends, WriteLog finds no logger and cannot reach log4cplus while it is torn
    // down. The flag also turns a second call, such as the exit handler after an explicit
    // shutdown, into a no-op.
    std::lock_guard lock(logger.mutex);
    if (logger.shut_down) return;
    logger.shut_down = true;
    logger.imp.reset();
  }
  log4cplus::deinitialize();
}

std::filesystem::path GetModuleDirectory() { return Win::ModuleDirectory(); }

std::filesystem::path GetModulePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || IsOverlong(path)) return {};
  return path;
}

std::filesystem::path GetUserMakerFolder() {
  std::filesystem::path folder = Win::LocalAppDataFolder();
  return AppendPath(folder, "Norvane") ? folder : std::filesystem::path();
}

std::filesystem::path CreateUserMakerFolder() {
  const std::filesystem::path folder = GetUserMakerFolder();
  if (!folder.empty() && !PathExists(folder)) {
    // As the desktop user, so an elevated run leaves the user a folder of their own.
    Win::DesktopUserFileAccess access;
    EnsureFolderExists(folder);
  }
  // Returned even if the folder could not be created.
  return folder;
}

std::filesystem::path GetProgramFilesFolder() { return Win::ProgramFilesFolder(); }

bool EnsureFolderExists(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::error_code error;
  Win::CreateFolderLevels(path, 0755, error);
  return !error && std::filesystem::is_directory(path, error);
}

// "/a/b/" becomes "/a", "/a" becomes "/", and a bare "name" becomes empty. The root and an empty
// path have nothing to remove and give false.
bool RemoveLastPathComponent(std::filesystem::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const auto slash = text.rfind('/');
  if (slash == std::string::npos) {
    text.clear();
  } else {
    text.resize(slash == 0 ? 1 : slash);
  }
  if (text == path.native() || path.empty()) return false;
  path = text;
  return true;
}

bool PathExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// On failure `path` keeps its old value. An empty `path` is refused, so an unknown base folder
// does not turn into a relative path. `more` should be relative, since operator/ lets an absolute
// one replace `path`.
bool AppendPath(std::filesystem::path& path, const std::filesystem::path& more) {
  if (path.empty() || more.empty()) return false;
  std::filesystem::path joined = path / more;
  if (IsOverlong(joined)) return false;
  path = std::move(joined);
  return true;
}

}  // namespace Norvane::Logging
