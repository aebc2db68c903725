// The process-wide logger of Setup over log4cplus: one default logger reached
// through WriteLog from any thread, with numeric level flags, masking of
// sensitive values, a start banner, and configuration from a property file.
//
// Wide text stays wide in this interface; the logger writes it as UTF-8.
// Log calls before InitializeDefaultLogger and after ShutdownLogging write
// nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "logging/log_line.h"

namespace Norvane::Logging {

// Level flags of a line, and for setting a level also the others below.
enum LogLevelFlag : int {
  kFlagFatal = 1,
  kFlagError = 2,
  kFlagWarning = 4,
  kFlagInfo = 8,
  kFlagDebug = 16,
  kFlagTrace = 32,
  kFlagOff = 0,
  kFlagDebugDev = 64,
  kFlagTest = 128,
  kFlagPerf = 256,
  kFlagNotSet = -1,
};

// Flag to log4cplus level number; unknown flags give INFO (20000).
int ToLog4cplusLevel(int flag);
// log4cplus level number to flag; unknown numbers give 8.
int FromLog4cplusLevel(int level);

// Adds the level names "DEBUGDEV" (70000), "PERF" (80000) and "TEST" (90000)
// to log4cplus, once per process.
void RegisterCustomLogLevels();

// Masks the value that follows `marker` up to the first of `terminators`
// (or the end of the line when there are none).
struct MaskingRule {
  std::wstring terminators;
  bool quoted = false;  // "*****" in double quotes instead of bare
};

struct LoggerConfig {
  std::wstring loggerName;
  bool headerFlag = false;
  std::map<std::wstring, MaskingRule> maskingRules;  // by marker, never empty
  std::vector<std::pair<std::wstring, std::wstring>> headerEntries;
};

// Masks `text` with `rules`: each rule over the whole text, every occurrence
// of its marker, the search going on behind each inserted mask.
std::wstring MaskSensitiveText(std::wstring text, const std::map<std::wstring, MaskingRule>& rules);

// Masks and writes one line at `flag` (1, 2, 4, 8, 16 or 32; other flags are
// dropped). Any thread; one mutex covers the masking and writing of a line.
void WriteLog(const wchar_t* text, int flag);

// The log statement of the bootstrapper's own code: "[ <qualified name> ]   "
// and the parts, written at `flag`. The line is composed whether or not the
// logger writes it.
template <typename... Parts>
void WriteLogLine(int flag, const char* qualified_name, const Parts&... parts) {
  WriteLog(ComposeLogLine(qualified_name, parts...).c_str(), flag);
}

// Makes the default logger for `config.loggerName`, takes over `config` (left
// empty) and writes the start banner.
void InitializeDefaultLogger(LoggerConfig& config);

void SetLogLevel(int flag);
// The logger's own level as a flag; -1 while it inherits or no logger exists.
int GetLogLevel();

// Adds a masking rule to the default logger; a marker keeps its first rule,
// and an empty marker is ignored.
void AddMaskingRule(const std::wstring& marker, const std::wstring& terminators, bool quoted);

// Configures log4cplus from the property file while each variable is set in
// the environment; afterwards every variable holds its old value again, and
// one that was absent is absent. A file that is no regular file (never waited
// for) or larger than kMaxLogConfigurationBytes configures nothing, as a
// missing one. Always true.
inline constexpr std::size_t kMaxLogConfigurationBytes = std::size_t{1} << 20;
bool ConfigureLoggerFromFile(const std::filesystem::path& path,
                             const std::map<std::wstring, std::wstring>& variables);
// The same with no variables.
bool ConfigureLoggerFromFile(const std::filesystem::path& path);

// Sets every variable in the process environment for good; the old values are
// not kept (ConfigureLoggerFromFile is the form that restores them).
void SetEnvironmentVariables(const std::map<std::wstring, std::wstring>& variables);

// Ends logging for the rest of the process: later lines are dropped and
// log4cplus is shut down. Runs by itself at exit; safe while other threads log.
void ShutdownLogging();

// Path helpers; an empty path stands for failure. A path longer than
// kMaxPathLength characters is refused, never cut short: a cut path would
// name another file.
inline constexpr std::size_t kMaxPathLength = 259;
std::filesystem::path GetModuleDirectory();
// The running executable; empty when it cannot be read or is overlong.
std::filesystem::path GetModulePath();
// The desktop user's local application data with "Norvane" appended.
std::filesystem::path GetUserMakerFolder();
// The same folder, created (as the desktop user, 0755) when missing; the path
// is answered whether or not the creation succeeded.
std::filesystem::path CreateUserMakerFolder();
std::filesystem::path GetProgramFilesFolder();
bool PathExists(const std::filesystem::path& path);
// True when the folder exists afterwards; missing levels are made 0755.
bool EnsureFolderExists(const std::filesystem::path& path);
// Joins `more` onto `path`; false, leaving `path` as it was, when either is
// empty or the joined path would be longer than kMaxPathLength.
bool AppendPath(std::filesystem::path& path, const std::filesystem::path& more);
// Drops trailing separators and then the last part; false, leaving `path` as
// it was, for an empty path or when nothing would be removed ("/").
bool RemoveLastPathComponent(std::filesystem::path& path);

}  // namespace Norvane::Logging
