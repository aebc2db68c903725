#include "logging/kwz_log_helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "logging/log_line.h"
#include "logging/log_sink.h"
#include "win/folder_levels.h"
#include "win/identity.h"
#include "win/user_files.h"
#include "win/utf8.h"

namespace Norvane::Logging {
namespace {

namespace fs = std::filesystem;

constexpr char kLockSuffix[] = ".lock";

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
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    struct stat status;
    return errno == EEXIST && ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  }
  ::close(fd);
  return true;
}

}  // namespace

std::string BuildMaskMarker(const std::string& key, int format) {
  switch (format) {
    case Json: return "\"" + key + "\":";
    case EscapedJson: return "\\\"" + key + "\\\":\\\"";
    case KeyValue: return key + "=";
    default: return key;
  }
}

void LogSinkAdapter(int level, const char* text) {
  static constexpr int kFlagByLevel[] = {kFlagTrace, kFlagDebug,   kFlagInfo,
                                         kFlagWarning, kFlagError, kFlagFatal};
  if (level < 0 || level > 5) return;
  WriteLog(Utf8ToWString(text).c_str(), kFlagByLevel[level]);
}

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

bool KWZLogHelper::Initialize() {
  if (logFilePath_.empty() || appName_.empty()) return false;
  std::map<std::wstring, std::wstring> variables{
      {L"AppName", appName_}, {L"LogPath", Utf8ToWString(logFilePath_.string())}};
  ApplyConfiguration(config_, configFilePath_, variables);
  SetLogSink(LogSinkAdapter);
  return true;
}

void KWZLogHelper::ApplyConfiguration(LoggerConfig& config, const fs::path& configFilePath,
                                      std::map<std::wstring, std::wstring> variables) {
  if (configFilePath.empty()) return;
  ConfigureLoggerFromFile(configFilePath, variables);
  InitializeDefaultLogger(config);
  if (PathExists(GetUserMakerFolder() / "hyld.trace")) SetLogLevel(kFlagTrace);
}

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

void KWZLogHelper::AddSensitiveKey(const std::string& key, int format) {
  AddMaskingRule(Utf8ToWString(BuildMaskMarker(key, format)), TerminatorsOf(format),
                 format != EscapedJson && format != KeyValue);
}

void KWZLogHelper::AddSensitiveKeyToConfig(const std::string& key, int format) {
  const std::wstring marker = Utf8ToWString(BuildMaskMarker(key, format));
  if (marker.empty()) return;
  config_.maskingRules.try_emplace(marker,
                                   MaskingRule{TerminatorsOf(format), format != EscapedJson && format != KeyValue});
}

}  // namespace Norvane::Logging
