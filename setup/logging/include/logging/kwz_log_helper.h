// The per-application log set-up: prepares the user's log file and its lock
// file, configures the process-wide logger from the property file beside the
// executable, raises the level to trace when asked to, and connects the
// utilities' log sink to the logger.
//
// Files and folders are prepared without following links and are never made
// group- or world-writable; when the process runs elevated for a desktop user,
// they are prepared (and the log written) with that user's file-system rights,
// so a link the user planted leads nowhere the user could not write, and what
// is created belongs to the user, whose own later runs can write it.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "logging/nv_log.h"

namespace Norvane::Logging {

// How a sensitive key appears in a line, which decides its masking marker.
enum KeyFormat : int {
  Json = 0,         // "key":value
  EscapedJson = 1,  // \"key\":\"value inside a JSON string
  KeyValue = 2,     // key=value
};

// The marker that precedes the value of `key` written in `format`; any other
// format's marker is the key itself.
std::string BuildMaskMarker(const std::string& key, int format);
std::string BuildJsonMaskMarker(const std::string& key);
std::string BuildEscapedJsonMaskMarker(const std::string& key);
std::string BuildKeyValueMaskMarker(const std::string& key);

// What names a versioned folder: a product's display name and its version.
struct VersionedFolderSource {
  std::wstring displayName;
  std::string version;
};

// baseFolder/<name>_<version>: blanks become "_", characters other than
// letters, digits, "_", "-" and "." are dropped, and the version is left out
// when the cleaned name holds it already. Missing folders are made (0755).
// False, with `out` untouched, when the folder cannot be made or the name
// would leave the base folder ("." or "..", a "/" in the version) or be overlong.
bool CreateVersionedFolder(const VersionedFolderSource& source, const std::filesystem::path& baseFolder,
                           std::filesystem::path& out);

// The sink installed for the utilities: levels 0 to 5 become the flags 32,
// 16, 8, 4, 2, 1; other levels are dropped.
void LogSinkAdapter(int level, const char* text);

class KWZLogHelper {
 public:
  KWZLogHelper();

  // The bootstrapper's set-up: "Setup.log" in the user's maker folder under
  // "TARN", the property file "SetupRes/nv.logconfig" beside the executable.
  bool ConfigureSetupLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder);

  // Set-ups of the other programs of the installation family, of the same
  // shape: each its own log file in the user's maker folder under "TARN" and
  // "SetupRes/nv.logconfig" beside the executable, except where said.
  bool ConfigureInstallerLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder);
  bool ConfigureUninstallerLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder);
  bool ConfigureDownloadManagerLog(const std::string& loggerName, const bool* headerFlag,
                                   const std::string& subfolder);
  bool ConfigureUpdateServiceLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder);
  bool ConfigureLauncherLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder);
  // Also prepare the companion logs of their user-interface process.
  bool ConfigureInstallerUiLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder);
  bool ConfigureUninstallerUiLog(const std::string& loggerName, const bool* headerFlag,
                                 const std::string& subfolder);
  bool ConfigureRepairLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder);
  // Under "Services" instead of "TARN".
  bool ConfigureServiceHostLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder);
  // "nv.logconfig" straight in the executable's folder (or its subfolder).
  bool ConfigurePortableToolLog(const std::string& loggerName, const bool* headerFlag,
                                const std::string& subfolder);
  // The property file's name (a plain file name) from the caller.
  bool ConfigureAddinLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder,
                         const std::string& configFileName);
  bool ConfigurePackageLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder,
                           const std::string& configFileName);
  // The same under a base folder from the caller instead of the maker folder.
  bool ConfigureDeploymentLog(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder,
                              const std::string& configFileName, const std::filesystem::path& baseFolder);

  // The log "<loggerName>.log" of an application of that name; the logger
  // name must be a plain file name. The maker folder is made first when asked.
  bool ConfigureLogByName(const std::string& loggerName, const bool* headerFlag, const std::string& subfolder,
                          const bool* createMakerFolder);
  // "Install.log" with "<configFolder>/nv.logconfig"; false when the folder
  // is not given or does not exist.
  bool ConfigureInstallLog(const std::string& loggerName, const std::string& appName,
                           const std::string& configFolder);

  // The process-wide level, also by name ("Off", "Fatal", ... "Trace",
  // "DebugDev", "Test", "Perf", exact); an unknown name changes nothing and
  // answers false.
  static int GetLogLevel();
  static void SetLogLevel(int flag);
  static bool SetLogLevelByName(const std::string& name);

  // The user's maker folder with "TARN".
  static std::filesystem::path GetLogFolder();

  // Creates the companion log file empty when its folder exists and it is
  // missing, then makes it writable by its owner.
  void PrepareCompanionLogFile(const std::filesystem::path& path);

  // Fills the header lines (version, system, locale, running mode, build
  // mode) when the configuration asks for them.
  void BuildLogHeader(LoggerConfig& config);

  // Configures the logger and installs the sink; false, doing nothing, when
  // the log file or application name is unknown.
  bool Initialize();

  // Builds base/subfolder/fileName into `out` and prepares the log file and
  // its lock file. Answers false, with `out` empty, when a folder on the way is
  // a link, or the file or lock file is neither a file nor a link: the log is
  // then not written at all rather than through the link or into a pipe.
  bool PrepareLogFile(const std::filesystem::path& baseFolder, const std::filesystem::path& fileName,
                      const std::filesystem::path& subfolder, std::filesystem::path& out);

  // Creates the file and its ".lock" companion when the file is missing; an
  // existing file or lock file is never emptied; a link in place of either is
  // replaced by an empty file.
  bool CreateLogFile(const std::filesystem::path& path);

  // Makes the log file, its lock file, its folder and the folder above writable by their owner.
  void OpenLogPermissions(const std::filesystem::path& path);
  void SetPermissionsToPath(const std::filesystem::path& path);

  // A masking rule for `key` in `format`, into the default logger (acts only
  // after the configuration) or into this helper's configuration.
  void AddSensitiveKey(const std::string& key, int format);
  void AddSensitiveKeyToConfig(const std::string& key, int format);

  const std::filesystem::path& logFilePath() const { return logFilePath_; }

 private:
  void ApplyConfiguration(LoggerConfig& config, const std::filesystem::path& configFilePath,
                          std::map<std::wstring, std::wstring> variables);
  std::wstring TerminatorsOf(int format) const;
  struct FamilyLog;
  bool ConfigureFamilyLog(const FamilyLog& log, const std::string& loggerName, const bool* headerFlag,
                          const std::string& subfolder, const std::string& configFileName,
                          const std::filesystem::path& baseFolder);

  std::filesystem::path logFilePath_;
  std::wstring appName_;
  LoggerConfig config_;
  std::filesystem::path configFilePath_;
  std::map<int, std::wstring> terminatorsByFormat_;
};

}  // namespace Norvane::Logging
