/*
 * Sets up one program's log: prepares the log file, locates the log4cplus configuration, starts
 * the default logger and routes the process-wide sink into it. Apart from ConfigureSetupLog and
 * ConfigureInstallLog, the Configure methods go through ConfigureFamilyLog, which fills
 * logFilePath_, appName_, config_ and configFilePath_ for Initialize. Initialize adds the header,
 * has the configuration file read and hands config_ over to the default logger, which leaves
 * config_ empty. Sensitive keys meant for config_ therefore go in before a Configure call, and
 * keys meant for the running logger after it.
 */
#include "logging/kwz_log_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <locale>
#include <set>
#include <system_error>
#include <unordered_map>

#include <boost/locale/generator.hpp>
#include <boost/locale/info.hpp>

#include "logging/log_line.h"
#include "logging/log_sink.h"
#include "win/folder_levels.h"
#include "win/identity.h"
#include "win/user_files.h"
#include "win/utf8.h"
#include "utils/file_system_util.h"
#include "utils/os_utils.h"
#include "utils/string_utils.h"

namespace Norvane::Logging {
namespace {

namespace fs = std::filesystem;

constexpr char kLockSuffix[] = ".lock";

// The suffix follows the whole name, so Setup.log gets Setup.log.lock. log4cplus derives the same
// name when a file appender uses a lock file and is given no name for it, so the two must stay in
// step.
fs::path LockFileOf(const fs::path& path) { return fs::path(path.native() + kLockSuffix); }

bool IsLink(const fs::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Something other than a regular file or a link (a folder, a pipe, a device):
// the logger would block on it or fail, so no log is written there.
bool IsOtherThanFileOrLink(const fs::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode);
}

// Makes `path` an empty regular file without following a link there: a link
// is removed first. An existing regular file is left as it is.
bool CreateEmptyFile(const fs::path& path) {
  if (IsLink(path) && ::unlink(path.c_str()) != 0) return false;
  // O_EXCL makes the open fail if anything, a link included, has appeared at the name since the
  // check above, so nothing another process put there is opened.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    struct stat status;
    // errno is tested first because lstat may overwrite it. A regular file already there counts as
    // success; a folder, pipe or link does not.
    return errno == EEXIST && ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  }
  ::close(fd);
  return true;
}

constexpr char kLogFolder[] = "TARN";
constexpr char kSetupResources[] = "SetupRes";
constexpr char kPropertyFile[] = "nv.logconfig";

const std::unordered_map<std::string, int> kLogLevelNames{
    {"Off", kFlagOff},     {"Fatal", kFlagFatal}, {"Error", kFlagError},       {"Warn", kFlagWarning},
    {"Info", kFlagInfo},   {"Debug", kFlagDebug}, {"Trace", kFlagTrace},       {"DebugDev", kFlagDebugDev},
    {"Test", kFlagTest},   {"Perf", kFlagPerf}};

// A name taken as one file name: a "/" or a dot name would lead out of the
// folder the file belongs in.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Letters and digits of every script, whatever locale the program has set.
bool IsLetterOrDigit(wchar_t c) {
  static const std::locale unicode = [] {
    try {
      return std::locale("C.UTF-8");
    } catch (const std::runtime_error&) {
      // The classic locale knows only ASCII letters and digits, so with it CreateVersionedFolder
      // does not put an accented letter on its allowed list.
      return std::locale::classic();
    }
  }();
  return std::isalnum(c, unicode);
}

}  // namespace

// What tells one program's log set-up from another's.
struct KWZLogHelper::FamilyLog {
  // These pointers are borrowed: ConfigureLogByName passes buffers of its own local strings, so a
  // FamilyLog must not be kept beyond the ConfigureFamilyLog call it was made for.
  const char* fileName;
  const wchar_t* appName;
  const char* logFolder = kLogFolder;
  bool underSetupResources = true;
  const char* companions[2] = {nullptr, nullptr};
};

std::string BuildJsonMaskMarker(const std::string& key) { return "\"" + key + "\":"; }
// For JSON held as a string inside other JSON. The marker takes in the value's escaped opening
// quote, which is why the mask for this format brings no quotes of its own.
std::string BuildEscapedJsonMaskMarker(const std::string& key) { return "\\\"" + key + "\\\":\\\""; }
std::string BuildKeyValueMaskMarker(const std::string& key) { return key + "="; }

// A format not listed uses the bare key as marker. TerminatorsOf has no entry for it either, so
// everything after the key is masked.
std::string BuildMaskMarker(const std::string& key, int format) {
  switch (format) {
    case Json: return BuildJsonMaskMarker(key);
    case EscapedJson: return BuildEscapedJsonMaskMarker(key);
    case KeyValue: return BuildKeyValueMaskMarker(key);
    default: return key;
  }
}

// Joins a display name and a version into one folder below baseFolder: "Foo App" with "1.2" gives
// Foo_App_1.2, while a name that already contains "1.2" does not get it twice. `out` changes only
// on success.
bool CreateVersionedFolder(const VersionedFolderSource& source, const fs::path& baseFolder, fs::path& out) {
  namespace Strings = KWZUtils::StringUtils;
  std::wstring name = source.displayName;
  Strings::ReplaceAll(name, L" ", L"_");
  std::set<wchar_t> allowed{L'_', L'-', L'.'};
  for (wchar_t c : name) {
    if (IsLetterOrDigit(c)) allowed.insert(c);
  }
  Strings::RemoveDisallowedCharacters(name, allowed);
  const std::wstring version = Utf8ToWString(source.version);
  // An empty version is found in any name, at position 0, so it adds no trailing underscore.
  if (name.find(version) == std::wstring::npos) name += L"_" + version;
  const std::string folderName = Text::WideToUtf8Lossy(name);
  if (!IsPlainFileName(folderName)) return false;
  fs::path folder = baseFolder;
  if (!AppendPath(folder, folderName)) return false;
  if (!KWZUtils::FileSystemUtil::IsFileExists(folder, "") &&
      !KWZUtils::FileSystemUtil::CreateCompletePath(folder, "")) {
    return false;
  }
  out = folder;
  return true;
}

// Bridges the process-wide sink to WriteLog. The level is an index into the table, from 0 (Trace)
// up to 5 (Fatal), so 3 becomes kFlagWarning; a level outside that range is dropped before the
// lookup.
void LogSinkAdapter(int level, const char* text) {
  static constexpr int kFlagByLevel[] = {kFlagTrace, kFlagDebug,   kFlagInfo,
                                         kFlagWarning, kFlagError, kFlagFatal};
  if (level < 0 || level > 5) return;
  WriteLog(Utf8ToWString(text).c_str(), kFlagByLevel[level]);
}

// The characters that end a sensitive value in each format. EscapedJson also stops at a backslash,
// where the escaped closing quote begins; KeyValue stops at a space, tab, newline, comma or quote.
KWZLogHelper::KWZLogHelper()
    : terminatorsByFormat_{{Json, L"\n,}"}, {EscapedJson, L"\n,}\\"}, {KeyValue, L" ,\n\t\""}} {}

bool KWZLogHelper::ConfigureSetupLog(const std::string& loggerName, const bool* headerFlag,
                                     const std::string& subfolder) {
  PrepareLogFile(GetUserMakerFolder(), "Setup.log", "TARN", logFilePath_);
  appName_ = L"Bootstrap";
  config_.loggerName = Utf8ToWString(loggerName);
  config_.headerFlag = headerFlag != nullptr && *headerFlag;
  configFilePath_ = GetModuleDirectory();
  if (!configFilePath_.empty() && !subfolder.empty()) configFilePath_ /= subfolder;
  AppendPath(configFilePath_, "SetupRes");
  AppendPath(configFilePath_, "nv.logconfig");
  return Initialize();
}

// Initialize reads the members set here, so they must be filled before it is called. A null
// headerFlag counts as false, and a configuration name that is not a plain file name is refused
// before any file or member is touched.
bool KWZLogHelper::ConfigureFamilyLog(const FamilyLog& log, const std::string& loggerName, const bool* headerFlag,
                                      const std::string& subfolder, const std::string& configFileName,
                                      const fs::path& baseFolder) {
  if (!IsPlainFileName(configFileName)) return false;
  PrepareLogFile(baseFolder, log.fileName, log.logFolder, logFilePath_);
  for (const char* companion : log.companions) {
    // Companions come second because PrepareLogFile creates the folder they need. An empty
    // logFilePath_ means it refused the location, so there is no folder to put them in.
    if (companion != nullptr && !logFilePath_.empty()) PrepareCompanionLogFile(logFilePath_.parent_path() / companion);
  }
  appName_ = log.appName;
  config_.loggerName = Utf8ToWString(loggerName);
  config_.headerFlag = headerFlag != nullptr && *headerFlag;
  configFilePath_ = GetModuleDirectory();
  if (!configFilePath_.empty() && !subfolder.empty() && !AppendPath(configFilePath_, subfolder)) {
    // An empty path makes ApplyConfiguration return at once: no configuration is read and no
    // default logger is started, although Initialize still returns true.
    configFilePath_.clear();
  }
  if (log.underSetupResources) AppendPath(configFilePath_, kSetupResources);
  if (!AppendPath(configFilePath_, configFileName)) configFilePath_.clear();
  return Initialize();
}

bool KWZLogHelper::ConfigureInstallerLog(const std::string& loggerName, const bool* headerFlag,
                                         const std::string& subfolder) {
  return ConfigureFamilyLog({"Installer.log", L"Installer"}, loggerName, headerFlag, subfolder, kPropertyFile,
                            GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureUninstallerLog(const std::string& loggerName, const bool* headerFlag,
                                           const std::string& subfolder) {
  return ConfigureFamilyLog({"Uninstaller.log", L"Uninstaller"}, loggerName, headerFlag, subfolder, kPropertyFile,
                            GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureDownloadManagerLog(const std::string& loggerName, const bool* headerFlag,
                                               const std::string& subfolder) {
  return ConfigureFamilyLog({"DownloadManager.log", L"DownloadManager"}, loggerName, headerFlag, subfolder,
                            kPropertyFile, GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureUpdateServiceLog(const std::string& loggerName, const bool* headerFlag,
                                             const std::string& subfolder) {
  return ConfigureFamilyLog({"UpdateService.log", L"UpdateService"}, loggerName, headerFlag, subfolder,
                            kPropertyFile, GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureLauncherLog(const std::string& loggerName, const bool* headerFlag,
                                        const std::string& subfolder) {
  return ConfigureFamilyLog({"Launcher.log", L"Launcher"}, loggerName, headerFlag, subfolder, kPropertyFile,
                            GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureInstallerUiLog(const std::string& loggerName, const bool* headerFlag,
                                           const std::string& subfolder) {
  return ConfigureFamilyLog({"InstallerHost.log", L"InstallerHost", kLogFolder, true, {"InstallerUI.log", nullptr}},
                            loggerName, headerFlag, subfolder, kPropertyFile, GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureUninstallerUiLog(const std::string& loggerName, const bool* headerFlag,
                                             const std::string& subfolder) {
  return ConfigureFamilyLog(
      {"UninstallerHost.log", L"UninstallerHost", kLogFolder, true, {"UninstallerUI.log", nullptr}}, loggerName,
      headerFlag, subfolder, kPropertyFile, GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureRepairLog(const std::string& loggerName, const bool* headerFlag,
                                      const std::string& subfolder) {
  return ConfigureFamilyLog({"Repair.log", L"Repair", kLogFolder, true, {"RepairUI.log", "RepairUIRenderer.log"}},
                            loggerName, headerFlag, subfolder, kPropertyFile, GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureServiceHostLog(const std::string& loggerName, const bool* headerFlag,
                                           const std::string& subfolder) {
  return ConfigureFamilyLog({"ServiceHost.log", L"ServiceHost", "Services"}, loggerName, headerFlag, subfolder,
                            kPropertyFile, GetUserMakerFolder());
}

bool KWZLogHelper::ConfigurePortableToolLog(const std::string& loggerName, const bool* headerFlag,
                                            const std::string& subfolder) {
  return ConfigureFamilyLog({"PortableTool.log", L"PortableTool", kLogFolder, false}, loggerName, headerFlag,
                            subfolder, kPropertyFile, GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureAddinLog(const std::string& loggerName, const bool* headerFlag,
                                     const std::string& subfolder, const std::string& configFileName) {
  return ConfigureFamilyLog({"Addin.log", L"Addin"}, loggerName, headerFlag, subfolder, configFileName,
                            GetUserMakerFolder());
}

bool KWZLogHelper::ConfigurePackageLog(const std::string& loggerName, const bool* headerFlag,
                                       const std::string& subfolder, const std::string& configFileName) {
  return ConfigureFamilyLog({"Package.log", L"Package"}, loggerName, headerFlag, subfolder, configFileName,
                            GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureDeploymentLog(const std::string& loggerName, const bool* headerFlag,
                                          const std::string& subfolder, const std::string& configFileName,
                                          const fs::path& baseFolder) {
  return ConfigureFamilyLog({"Deployment.log", L"Deployment"}, loggerName, headerFlag, subfolder, configFileName,
                            baseFolder);
}

bool KWZLogHelper::ConfigureLogByName(const std::string& loggerName, const bool* headerFlag,
                                      const std::string& subfolder, const bool* createMakerFolder) {
  if (!IsPlainFileName(loggerName + ".log")) return false;
  if (createMakerFolder != nullptr && *createMakerFolder) CreateUserMakerFolder();
  const std::string fileName = loggerName + ".log";
  const std::wstring appName = Utf8ToWString(loggerName);
  return ConfigureFamilyLog({fileName.c_str(), appName.c_str()}, loggerName, headerFlag, subfolder, kPropertyFile,
                            GetUserMakerFolder());
}

bool KWZLogHelper::ConfigureInstallLog(const std::string& loggerName, const std::string& appName,
                                       const std::string& configFolder) {
  // The configuration folder comes from the caller here, and an empty or missing one is turned
  // down before any file is prepared. config_.headerFlag is left as it was, since this method
  // takes no header flag.
  if (configFolder.empty() || !PathExists(configFolder)) return false;
  PrepareLogFile(GetUserMakerFolder(), "Install.log", kLogFolder, logFilePath_);
  appName_ = Utf8ToWString(appName);
  config_.loggerName = Utf8ToWString(loggerName);
  configFilePath_ = configFolder;
  if (!AppendPath(configFilePath_, kPropertyFile)) configFilePath_.clear();
  return Initialize();
}

int KWZLogHelper::GetLogLevel() { return Logging::GetLogLevel(); }
void KWZLogHelper::SetLogLevel(int flag) { Logging::SetLogLevel(flag); }

bool KWZLogHelper::SetLogLevelByName(const std::string& name) {
  auto it = kLogLevelNames.find(name);
  if (it == kLogLevelNames.end()) return false;
  Logging::SetLogLevel(it->second);
  return true;
}

fs::path KWZLogHelper::GetLogFolder() {
  fs::path folder = GetUserMakerFolder();
  return AppendPath(folder, kLogFolder) ? folder : fs::path();
}

// An existing file keeps its contents and a missing one is created empty. symlink_status does not
// follow links, so a log folder that is itself a link is turned down, and a link at `path` counts
// as existing and is then skipped by SetPermissionsToPath.
void KWZLogHelper::PrepareCompanionLogFile(const fs::path& path) {
  if (!fs::is_directory(fs::symlink_status(path.parent_path()))) return;
  Win::DesktopUserFileAccess access;
  if (!fs::exists(fs::symlink_status(path)) && !CreateEmptyFile(path)) return;
  SetPermissionsToPath(path);
}

// Must run before InitializeDefaultLogger, which moves the entries away and writes them below the
// start banner.
void KWZLogHelper::BuildLogHeader(LoggerConfig& config) {
  if (!config.headerFlag) return;
  namespace OS = KWZUtils::OSUtils;
  const bool withBuild = OS::GetOSVersionWithBuild();
  // The build-number switch outlives this call, so its old value is saved, the switch is turned on
  // for one query, and the value is put back.
  OS::SetOSVersionWithBuild(true);
  const std::string osVersion = OS::GetOSVersion("");
  OS::SetOSVersionWithBuild(withBuild);
  const std::locale user = boost::locale::generator()("");
  const auto& info = std::use_facet<boost::locale::info>(user);
  // An elevated run and the system account both count as running as root.
  const bool admin = Win::CurrentIdentity() != Win::Identity::kUser;
  config.headerEntries.emplace_back(L"Version", L"2.12.0.3");
  config.headerEntries.emplace_back(L"OS-Name", L"Windows");
  config.headerEntries.emplace_back(L"OS-Version", Utf8ToWString(osVersion));
  config.headerEntries.emplace_back(L"OS-Locale", Utf8ToWString(info.language() + "-" + info.country()));
  config.headerEntries.emplace_back(L"Running-Mode", admin ? L"root" : L"user");
  config.headerEntries.emplace_back(L"Build-Mode", L"Release");
}

// Fails only when the log path or the application name is empty; trouble with the configuration
// file does not change the result. The sink is set last, after the logger it feeds has been
// started.
bool KWZLogHelper::Initialize() {
  if (logFilePath_.empty() || appName_.empty()) return false;
  std::map<std::wstring, std::wstring> variables{
      {L"AppName", appName_}, {L"LogPath", Utf8ToWString(logFilePath_.string())}};
  BuildLogHeader(config_);
  ApplyConfiguration(config_, configFilePath_, variables);
  SetLogSink(LogSinkAdapter);
  return true;
}

void KWZLogHelper::ApplyConfiguration(LoggerConfig& config, const fs::path& configFilePath,
                                      std::map<std::wstring, std::wstring> variables) {
  if (configFilePath.empty()) return;
  // Read first, so that the configured appenders are in place when InitializeDefaultLogger writes
  // the start banner.
  ConfigureLoggerFromFile(configFilePath, variables);
  InitializeDefaultLogger(config);
  // Has to follow InitializeDefaultLogger, because SetLogLevel does nothing without a default
  // logger. The presence of this file overrides the level set by the configuration.
  if (PathExists(GetUserMakerFolder() / "hyld.trace")) SetLogLevel(kFlagTrace);
}

// Builds baseFolder/subfolder/fileName into `out` and creates the file. An empty `out` means the
// location was refused; false with `out` still filled means only the creation failed, and the
// Configure methods go on with that path.
bool KWZLogHelper::PrepareLogFile(const fs::path& baseFolder, const fs::path& fileName,
                                  const fs::path& subfolder, fs::path& out) {
  out = baseFolder;
  if (!AppendPath(out, subfolder) || !AppendPath(out, fileName)) {
    out.clear();
    return false;
  }
  // Writing through a planted link would let the log land anywhere.
  if (IsLink(out.parent_path()) || IsLink(out.parent_path().parent_path()) || IsOtherThanFileOrLink(out) ||
      IsOtherThanFileOrLink(LockFileOf(out))) {
    out.clear();
    return false;
  }
  // As the desktop user: a link the user planted cannot lead an elevated run
  // anywhere the user could not write, and what is created is the user's.
  Win::DesktopUserFileAccess access;
  try {
    // A link in place of the log itself is not refused above: CreateLogFile replaces it with a
    // regular file.
    bool created = CreateLogFile(out);
    OpenLogPermissions(out);
    return created;
  } catch (const std::exception&) {
    return false;
  }
}

bool KWZLogHelper::CreateLogFile(const fs::path& path) {
  if (path.empty()) return false;
  const fs::path lock = LockFileOf(path);
  // Stands before the early return below, so that a link at the lock's name is replaced even when
  // the log already exists.
  if (IsLink(lock) && !CreateEmptyFile(lock)) return false;
  std::error_code error;
  if (fs::is_regular_file(fs::symlink_status(path, error))) return true;  // never emptied
  std::error_code folders;
  Win::CreateFolderLevels(path.parent_path(), 0755, folders);
  if (folders) return false;
  return CreateEmptyFile(path) && CreateEmptyFile(lock);
}

void KWZLogHelper::OpenLogPermissions(const fs::path& path) {
  SetPermissionsToPath(path);
  SetPermissionsToPath(LockFileOf(path));
  SetPermissionsToPath(path.parent_path());
  SetPermissionsToPath(path.parent_path().parent_path());
}

// Adds one permission bit and removes none. Missing paths and links are passed over silently, so
// OpenLogPermissions can name a lock file that may not exist or run after a failed creation.
void KWZLogHelper::SetPermissionsToPath(const fs::path& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return;
  if (Win::CurrentIdentity() == Win::Identity::kLocalSystem) return;
  // "Writable" means writable by its owner; nothing becomes group- or world-writable.
  std::error_code error;
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, error);
  if (error) {
    WriteLogLine(kFlagWarning, "KWZLogHelper::SetPermissionsToPath", "Exception occurred:", error.message());
  }
}

std::wstring KWZLogHelper::TerminatorsOf(int format) const {
  auto it = terminatorsByFormat_.find(format);
  return it == terminatorsByFormat_.end() ? std::wstring() : it->second;
}

// Acts on the running logger. InitializeDefaultLogger replaces that logger's rules, so call this
// after the Configure method. With Json and the key pin, "pin":"12", becomes "pin":"*****",
// because the replaced part includes the value's quotes and the mask brings its own.
void KWZLogHelper::AddSensitiveKey(const std::string& key, int format) {
  AddMaskingRule(Utf8ToWString(BuildMaskMarker(key, format)), TerminatorsOf(format),
                 format != EscapedJson && format != KeyValue);
}

// Stores the rule in config_ until the next Configure call passes it on, so it applies from the
// new logger's first WriteLog. The first rule stored for a marker wins.
void KWZLogHelper::AddSensitiveKeyToConfig(const std::string& key, int format) {
  const std::wstring marker = Utf8ToWString(BuildMaskMarker(key, format));
  if (marker.empty()) return;
  config_.maskingRules.try_emplace(marker,
                                   MaskingRule{TerminatorsOf(format), format != EscapedJson && format != KeyValue});
}

}  // namespace Norvane::Logging
