// Numbered temporary folders, downloads through the download tool beside the
// program, and the fetch of an engine-package manifest from the manifest
// service. Folders that receive downloads or unpacked files are private to
// this user: made 0700, and used again only when they still are.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/bs_constants.h"
#include "core/bs_setup.h"
#include "core/constant_table.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "update/manifest_folders.h"
#include "update/rest_client.h"
#include "update/service_settings.h"
#include "update/unzip_handler.h"
#include "utils/file_system_util.h"
#include "utils/os_utils.h"
#include "utils/string_utils.h"
#include "win/known_folders.h"

namespace BS_Setup {
namespace {

namespace fs = std::filesystem;
namespace W = Norvane::Win;
namespace U = Norvane::Update;
namespace FileSystemUtil = Norvane::KWZUtils::FileSystemUtil;
namespace StringUtils = Norvane::KWZUtils::StringUtils;
using namespace Norvane::Logging;

constexpr char kCreateTempFolder[] = "BS_Setup::createTempFolder";
constexpr char kDownloadFileToTemp[] = "BS_Setup::downloadFileToTemp";
constexpr char kDownloadFile[] = "BS_Setup::downloadFile";
constexpr char kDownloadAndUnzipManifest[] = "BS_Setup::downloadAndUnzipManifest";

constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

constexpr char kDownloadToolName[] = "DownloadManager.exe";
constexpr char kProductName[] = "Bootstrap";
// Where the URL and the target stand among the tool's arguments; the command
// text always shows them in double quotes.
constexpr std::size_t kUrlArgument = 1;
constexpr std::size_t kTargetArgument = 3;
constexpr char kManifestInstallType[] = "Install";
constexpr char kManifestPlatform[] = "WIN";

// The result for a network that cannot be used.
constexpr int kNetworkUnusable = 26;

// The number of createTempFolder calls so far, plus one.
std::atomic<std::int32_t> runningCount{1};

using Norvane::Bootstrap::RecordRunError;

std::wstring Widen(const std::string& text) { return StringUtils::StringToWString(text, {}); }
std::wstring Wide(const fs::path& path) { return Widen(path.string()); }

std::string Decimal(std::uint64_t number) {
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

void LogFolderCreation(const char* tag, const fs::path& folder) {
  if (!Exists(folder)) WriteLogLine(kFlagDebug, tag, "creating folder", folder.string());
}

// What the caller names is one file inside the download folder, nothing that
// climbs out of it.
bool IsPlainFileName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." &&
         name.find_first_of(std::wstring(L"/\0", 2)) == std::wstring::npos;
}

// Only what stands at the target goes, not its folder: that is the private
// folder that createTempFolder has just made. A folder or anything else that
// is no file is not ours to clear, and the download would not replace it.
bool RemoveOldTarget(const fs::path& target) {
  struct stat status {};
  if (::lstat(target.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    WriteLogLine(kFlagError, kDownloadFile, "The earlier file cannot be looked at:", target.string(),
                 std::error_code(errno, std::generic_category()).message());
    return false;
  }
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    WriteLogLine(kFlagError, kDownloadFile, "Refusing to download over", target.string(), "as it is no file");
    return false;
  }
  const bool removed = ::unlink(target.c_str()) == 0;
  WriteLogLine(kFlagDebug, kDownloadFile, "specific download file fullpath, [", target.string(),
               " removed. Number of files removed = [", std::uint64_t{removed ? 1U : 0U}, "].");
  if (!removed) {
    WriteLogLine(kFlagError, kDownloadFile,
                 "The earlier file cannot be removed, so a download cannot be told from it:", target.string());
  }
  return removed;
}

// The manifest service's rule: only "dev" and "stg" name their own services.
U::ServiceEnvironment ManifestServiceEnvironment(const std::string& name) {
  if (name == "dev") return U::ServiceEnvironment::Development;
  if (name == "stg") return U::ServiceEnvironment::Staging;
  return U::ServiceEnvironment::Production;
}

int FailedManifestDownload(int result) {
  WriteLogLine(kFlagError, kDownloadAndUnzipManifest, "BS_ERROR_307! Failed to download manifest file.");
  RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_DOWNLOAD);
  return result;
}

}  // namespace

std::wstring BuildMapAddress() {
  const std::string base = Norvane::Update::FileServiceBase();
  if (base.empty()) return {};
  return Widen(base) + BuildMapPath + BuildMapFileName;
}

std::uint64_t TempFolderNameHash(const std::wstring& name) {
  std::uint64_t hash = kFnvOffsetBasis;
  const auto mix = [&hash](std::uint32_t unit) {
    for (const std::uint32_t byte : {unit & 0xFFU, unit >> 8}) {
      hash ^= byte;
      hash *= kFnvPrime;
    }
  };
  // The name's UTF-16 units: a character beyond U+FFFF is a surrogate pair.
  for (const wchar_t character : name) {
    const auto code = static_cast<std::uint32_t>(character);
    if (code <= 0xFFFF) {
      mix(code);
    } else if (code <= 0x10FFFF) {
      mix(0xD800 + ((code - 0x10000) >> 10));
      mix(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      mix(0xFFFD);  // no character at all: the replacement character stands for it
    }
  }
  return hash;
}

void createTempFolder(const std::wstring& name, std::wstring& folder, const std::wstring& baseFolder,
                      bool* created) {
  folder.clear();
  if (created != nullptr) *created = false;
  // Taken first, so a run's folder numbers depend only on its calls and their order.
  const std::int64_t count = runningCount.fetch_add(1);
  const std::uint64_t number = TempFolderNameHash(name) + static_cast<std::uint64_t>(count);
  fs::path base;
  try {
    base = baseFolder.empty() ? FileSystemUtil::GetTempDirectoryPath() : FileSystemUtil::ToPath(baseFolder, {});
  } catch (const fs::filesystem_error& failure) {
    WriteLogLine(kFlagError, kCreateTempFolder, "No temporary folder:", failure.what());
    return;
  }
  std::error_code error;
  // A relative base would name another folder once downloadFile moves the
  // working folder, one that nobody checked.
  if (!base.empty()) base = fs::absolute(base, error);
  if (base.empty() || error) {
    WriteLogLine(kFlagError, kCreateTempFolder, "No usable base folder:", baseFolder);
    return;
  }
  const fs::path downloads = base / FileSystemUtil::ToPath(DownloadDestFolderName, {});
  const fs::path numbered = downloads / Decimal(number);
  const bool existed = Exists(numbered);
  for (const fs::path& each : {downloads, numbered}) {
    LogFolderCreation(kCreateTempFolder, each);
    if (!FileSystemUtil::CreateOrValidateFolderPermissions(each, {})) {
      WriteLogLine(kFlagError, kCreateTempFolder, "Refusing the temporary folder", each.string(),
                   "as it is not a private folder of this user");
      return;
    }
  }
  folder = Wide(numbered);
  if (created != nullptr) *created = !existed;
}

int downloadFileToTemp(const std::wstring& url, const std::wstring& fileName, std::wstring& filePath,
                       const std::wstring& baseFolder, std::uint32_t timeoutSeconds) {
  WriteLogLine(kFlagInfo, kDownloadFileToTemp, "downloadFileToTemp: url:", url, "filename:", fileName,
               "offlineTimeoutInterval:", timeoutSeconds);
  std::wstring folder;
  createTempFolder(url, folder, baseFolder);
  if (folder.empty()) {
    WriteLogLine(kFlagError, kDownloadFileToTemp, "No temporary folder to download into");
    return KWZ_STATUS_FAILED;
  }
  if (!IsPlainFileName(fileName)) {
    WriteLogLine(kFlagError, kDownloadFileToTemp, "Refusing the file name", fileName,
                 "as it names no file inside the download folder");
    return KWZ_STATUS_FAILED;
  }
  filePath = Wide(FileSystemUtil::ToPath(folder, {}) / FileSystemUtil::ToPath(fileName, {}));
  return downloadFile(url, filePath, timeoutSeconds);
}

int downloadFile(const std::wstring& url, const std::wstring& targetFile, std::uint32_t timeoutSeconds) {
  WriteLogLine(kFlagInfo, kDownloadFile, "downloadFile:", url);
  const fs::path programFolder = W::ModuleDirectory();
  // Without it the tool's path would be taken relative to wherever we stand.
  if (programFolder.empty()) {
    WriteLogLine(kFlagError, kDownloadFile, "The folder of the running program is unknown; no download tool");
    return KWZ_STATUS_FAILED;
  }
  std::error_code error;
  // Fixed before the working folder moves: a relative target would then name
  // a file beside the program, in a folder nobody checked.
  const fs::path target =
      targetFile.empty() ? fs::path() : fs::absolute(FileSystemUtil::ToPath(targetFile, {}), error);
  if (target.empty() || error) {
    WriteLogLine(kFlagError, kDownloadFile, "No usable target file:", targetFile);
    return KWZ_STATUS_FAILED;
  }
  fs::current_path(programFolder, error);
  if (error) {
    WriteLogLine(kFlagWarning, kDownloadFile, "Could not set working directory:", programFolder.string(),
                 error.message());
  }
  if (!RemoveOldTarget(target)) return KWZ_STATUS_FAILED;

  CommandLine command{Wide(programFolder / FileSystemUtil::ToPath(TarnFolderName, {}) / kDownloadToolName),
                      {L"-u", url, L"-p", Wide(target), L"--productname", Widen(kProductName), L"--productversion",
                       Widen(kBootstrapperVersion)},
                      {kUrlArgument, kTargetArgument}};
  if (timeoutSeconds != 0) {
    command.arguments.push_back(L"--maxtime");
    command.arguments.push_back(Widen(Decimal(timeoutSeconds)));
  }
  std::int32_t exitCode = 0;
  const int result = ExecuteCommand(command, true, exitCode);
  if (const DownloadToolNetworkFailure* failure = DownloadToolNetworkFailures.find(exitCode)) {
    WriteLogLine(kFlagError, kDownloadFile, failure->logMessage);
    RecordRunError(failure->code, failure->text);
    return kNetworkUnusable;
  }
  if (result != KWZ_STATUS_SUCCESS) return result;
  std::error_code statusError;
  return fs::is_regular_file(fs::symlink_status(target, statusError)) ? KWZ_STATUS_SUCCESS : KWZ_STATUS_FAILED;
}

int downloadAndUnzipManifest(const std::string& upi2, const std::string& environment, const std::string& state,
                             bool flag, std::wstring& manifestFolder, const std::string& requestPath,
                             const std::string& updates, const std::string& productLanguage) {
  WriteLogLine(kFlagDebug, kDownloadAndUnzipManifest, "downloadAndUnzipManifest: upi2:", upi2, "env:", environment);
  // The upi2 names a folder that is emptied and unpacked into.
  if (!U::IsValidUpi2(upi2)) {
    WriteLogLine(kFlagError, kDownloadAndUnzipManifest, "Refusing a upi2 that is not a braced GUID:", upi2);
    return FailedManifestDownload(KWZ_STATUS_FAILED);
  }
  const fs::path folder = U::ManifestFolder(U::ManifestFoldersUnder(W::SystemRootFolder()), upi2);
  if (folder.empty()) {
    WriteLogLine(kFlagError, kDownloadAndUnzipManifest,
                 "Exception occurred while creating folder:", "no system root folder is set");
    return KWZ_STATUS_FAILED;
  }
  const std::string url = U::ManifestServiceBase(ManifestServiceEnvironment(environment)) + requestPath;
  const fs::path archive = folder / (upi2 + ".zip");
  LogFolderCreation(kDownloadAndUnzipManifest, folder);
  if (!U::MakeManifestFolder(folder)) {
    WriteLogLine(kFlagError, kDownloadAndUnzipManifest, "Refusing the manifest folder", folder.string(),
                 "as it is not a private folder of this user");
    return KWZ_STATUS_FAILED;
  }

  const std::string osVersion = Norvane::KWZUtils::OSUtils::GetOSVersion({});
  const int result =
      RestClient(url).DownloadManifest(environment, upi2, kManifestInstallType, kManifestPlatform, osVersion, state,
                                       archive.string(), flag, updates, productLanguage);
  if (result != KWZ_STATUS_SUCCESS) return FailedManifestDownload(result);
  WriteLogLine(kFlagInfo, kDownloadAndUnzipManifest, "Manifest downloaded. [", archive.string(), "].");

  UnzipHandler unzipper;
  if (!unzipper.unzip(Wide(archive), Wide(folder), -1)) {
    RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_UNZIP);
    WriteLogLine(kFlagError, kDownloadAndUnzipManifest, "ERROR! Failed to unzip the manifest file,[", archive.string(),
                 "].");
    return KWZ_STATUS_FAILED;
  }
  WriteLogLine(kFlagInfo, kDownloadAndUnzipManifest, "Files are extracted to [", folder.string(), "].");
  FileSystemUtil::Remove(archive, false, {});
  manifestFolder = Wide(folder);
  return KWZ_STATUS_SUCCESS;
}

}  // namespace BS_Setup
