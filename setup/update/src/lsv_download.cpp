// The update utilities' process-wide folders and the one download operation,
// which runs the download manager program for a single file.
#include <charconv>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/bs_constants.h"
#include "lsv_log.h"
#include "process/process_control.h"
#include "process/process_utils.h"
#include "update/lsv_utils.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"

namespace LSVUtils {
namespace {

namespace fs = std::filesystem;
namespace FSU = Norvane::KWZUtils::FileSystemUtil;
namespace PU = Norvane::KWZUtils::ProcessUtils;
namespace SU = Norvane::KWZUtils::StringUtils;
using Norvane::kLogError;
using Norvane::kLogInfo;
using Norvane::Update::LsvLog;

constexpr const char* kDownloadFile = "LSVUtils::DownloadFile";
constexpr const char* kDownloadManager = "DownloadManager.exe";

// Written while the update manager is configured, before any download or
// extraction runs, and only read afterwards; no lock.
std::wstring& ResourceFolder() {
  static std::wstring folder;
  return folder;
}
std::wstring& TempFolder() {
  static std::wstring folder;
  return folder;
}

// The name comes from a download address: anything but a plain name could
// put the file (or the removal of a stale one) outside the download folder.
bool IsPlainFileName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring::npos &&
         name.find(L'\0') == std::wstring::npos;
}

// Empty when no folder is known: a bare name would be looked up in whatever
// the working folder happens to be.
std::wstring DownloadManagerProgram() {
  const std::wstring& resources = ResourceFolder();
  const std::wstring folder = resources.empty() ? PU::GetAppParentPath("") : resources;
  if (folder.empty()) return {};
  return FSU::ToWide(FSU::ToPath(folder, "") / kDownloadManager, "");
}

std::wstring Decimal(std::int32_t value) {
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::wstring(static_cast<const char*>(digits), end);
}

std::vector<std::wstring> DownloadManagerArguments(const DownloadFileInfo& info, const std::wstring& target) {
  std::vector<std::wstring> arguments{L"-u",
                                      info.url,
                                      L"-p",
                                      target,
                                      L"--productname",
                                      SU::StringToWString(info.productName, ""),
                                      L"--productversion",
                                      SU::StringToWString(info.productVersion, "")};
  if (info.offlineTimeoutInterval > 0) {
    arguments.push_back(L"--maxtime");
    arguments.push_back(Decimal(info.offlineTimeoutInterval));
  }
  if (!info.checkSum.empty()) {
    arguments.push_back(L"--fileChecksum");
    arguments.push_back(info.checkSum);
  }
  return arguments;
}

}  // namespace

void SetResourcePath(const std::wstring& folder) { ResourceFolder() = folder; }
void SetTempDirectory(const std::wstring& folder) { TempFolder() = folder; }
std::wstring GetResourcePath() { return ResourceFolder(); }
std::wstring GetTempDirectory() { return TempFolder(); }

int DownloadFile(const DownloadFileInfo& info, std::uint32_t* exitCode, std::wstring& downloadedPath) {
  LsvLog(kLogInfo, kDownloadFile, "url:", info.url, "filename:", info.filename, "downloadFolder:",
         info.downloadFolder, "offlineTimeoutInterval:", info.offlineTimeoutInterval, "resourceDir:",
         ResourceFolder());
  if (exitCode == nullptr) {
    LsvLog(kLogError, kDownloadFile, "no exit code destination given");
    return KWZ_STATUS_FAILED;
  }
  const fs::path name = FSU::ToPath(info.filename, "");
  const fs::path folder = FSU::ToPath(info.downloadFolder, "");
  if (!IsPlainFileName(info.filename) || name.empty() || (folder.empty() && !info.downloadFolder.empty())) {
    LsvLog(kLogError, kDownloadFile, "file name", info.filename, "or folder", info.downloadFolder,
           "does not give a file path");
    return KWZ_STATUS_FAILED;
  }
  // Empty items would vanish from the download manager's argument vector and
  // shift every option after them.
  if (info.productName.empty() || info.productVersion.empty()) {
    LsvLog(kLogError, kDownloadFile, "product name and version must not be empty. name:", info.productName,
           "version:", info.productVersion);
    return KWZ_STATUS_FAILED;
  }
  const fs::path targetPath = folder / name;
  const std::wstring target = FSU::ToWide(targetPath, "");
  // A file left from an earlier run must not pass for this download.
  std::error_code removal;
  if (fs::is_directory(fs::symlink_status(targetPath, removal))) {
    LsvLog(kLogError, kDownloadFile, "a folder is in the way of the file", target);
    return KWZ_STATUS_FAILED;
  }
  fs::remove(targetPath, removal);
  if (removal) {
    LsvLog(kLogError, kDownloadFile, "cannot remove the earlier file", target, ":", removal.message());
    return KWZ_STATUS_FAILED;
  }
  const std::wstring program = DownloadManagerProgram();
  if (program.empty()) {
    LsvLog(kLogError, kDownloadFile, "no folder to run the download manager from");
    return KWZ_STATUS_FAILED;
  }
  int launched = KWZ_STATUS_FAILED;
  // Errors leave this module as codes: a wait that failed is a failed download.
  try {
    launched = PU::LaunchProcessWithSamePrivilege(program, DownloadManagerArguments(info, target), true,
                                                  exitCode, false, "");
  } catch (const std::system_error& error) {
    LsvLog(kLogError, kDownloadFile, "waiting for the download manager failed:", error.what());
    return KWZ_STATUS_FAILED;
  }
  // Without a start there is no exit code: a value the caller left in place says nothing.
  if (launched != 0) {
    LsvLog(kLogError, kDownloadFile, "download manager", program, "could not be started. Status",
           SU::GetStatusNameOrCode(launched));
    return KWZ_STATUS_FAILED;
  }
  if (*exitCode != 0) {
    LsvLog(kLogError, kDownloadFile, "download failed. DLM exit code", *exitCode);
    return KWZ_STATUS_FAILED;
  }
  if (!FSU::IsFileExists(targetPath, "")) {
    LsvLog(kLogError, kDownloadFile, "file", target, "is not downloaded correctly");
    return KWZ_STATUS_FAILED;
  }
  downloadedPath = target;
  return 0;
}

}  // namespace LSVUtils
