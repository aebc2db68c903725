// The update manager's fetching half: manifest archives from the manifest
// service, payloads through the download manager, and the runs of each
// package's installer program.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bs_constants.h"
#include "lsv_log.h"
#include "lsv_manifest_tree.h"
#include "process/process_utils.h"
#include "update/lsv_utils.h"
#include "update/manifest_folders.h"
#include "update/rest_client.h"
#include "update/service_settings.h"
#include "update/tarn_update_manager.h"
#include "update/unzip_handler.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"
#include "utils/manifest_utils.h"
#include "utils/string_utils.h"
#include "win/known_folders.h"

namespace {

namespace fs = std::filesystem;
namespace FileSystemUtil = Norvane::KWZUtils::FileSystemUtil;
namespace JsonUtils = Norvane::KWZUtils::JsonUtils;
namespace StringUtils = Norvane::KWZUtils::StringUtils;
using Norvane::kLogDebug;
using Norvane::kLogError;
using Norvane::kLogInfo;
using Norvane::Update::IsValidUpi2;
using Norvane::Update::LsvLog;
using Norvane::Update::MakeManifestFolder;
using Norvane::Update::ManifestFolder;
using Norvane::Update::ManifestFoldersUnder;
using Norvane::Update::ManifestMember;

constexpr char kDownloadAndUnzipManifest[] = "TARNUpdateManager::DownloadAndUnzipManifest";
constexpr char kDownloadPayloadFile[] = "TARNUpdateManager::DownloadPayloadFile";
constexpr char kExtractTARNCorePackages[] = "TARNUpdateManager::ExtractTARNCorePackages";
constexpr char kDownloadTARNPackages[] = "TARNUpdateManager::DownloadTARNPackages";

constexpr char kManifestEndpoint[] = "/manifest/manifestService/manifestDownload/v2/";
constexpr char kManifestInstallType[] = "install";
constexpr char kManifestFileName[] = "setup.xml";
// Seconds a payload download may take from local media when the manifest sets no time-out.
constexpr std::int32_t kDefaultOfflineTimeout = 180;
// The exit code with which a package's installer program rejects the package's manifest.
constexpr std::uint32_t kInvalidManifestExitCode = 8;

int RequestManifestArchive(const std::string& environment, const std::string& state, const UpdatePlatformInfo& system,
                           const std::string& upi2, const fs::path& archive) {
  return LSVRestClient::DownloadManifest(kManifestEndpoint, environment, upi2, kManifestInstallType, system.platform,
                                         system.osVersion, state, archive.string(), true, {}, system.deviceId);
}

// A failed unpack keeps the archive, so the cause can be looked at.
bool UnpackManifestArchive(const char* operation, const fs::path& archive, const fs::path& folder) {
  LSV::UnzipHandler unzipper;
  if (!unzipper.unzip(FileSystemUtil::ToWide(archive, {}), FileSystemUtil::ToWide(folder, {}), -1)) return false;
  LsvLog(kLogInfo, operation, "Files are extracted to [", folder, "].");
  FileSystemUtil::Remove(archive, false, {});
  return true;
}

std::string ExtractionFailure(int launched, std::uint32_t exitCode) {
  if (launched != 0) {
    return std::string(BS_ERROR_706_LAUNCH_FAILED) + ": " + StringUtils::GetStatusNameOrCode(launched);
  }
  if (exitCode == kInvalidManifestExitCode) return BS_ERROR_307_MANIFEST_VALIDATE;
  return std::string(BS_ERROR_706_NON_ZERO_EXIT) + ": " + std::to_string(exitCode);
}

}  // namespace

fs::path TARNUpdateManager::GetManifestDownloadRoot() {
  const char* drive = std::getenv("SystemDrive");
  fs::path root = drive ? fs::path(drive) : fs::path();
  if (!root.is_absolute()) root = Norvane::Win::SystemRootFolder();
  return ManifestFoldersUnder(root);
}

int TARNUpdateManager::DownloadAndUnzipManifest(const std::string& upi2, std::wstring& manifestPath) {
  // The UPI2 becomes a folder name, and it comes from the component service.
  if (!IsValidUpi2(upi2)) {
    LsvLog(kLogError, kDownloadAndUnzipManifest, "Refusing a upi2 that is not a braced GUID:", upi2);
    return KWZ_STATUS_FAILED;
  }
  const fs::path folder = ManifestFolder(GetManifestDownloadRoot(), upi2);
  if (!MakeManifestFolder(folder)) {
    LsvLog(kLogError, kDownloadAndUnzipManifest, "Unable to create folder", folder);
    return KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
  }
  const fs::path archive = folder / (upi2 + ".zip");
  if (RequestManifestArchive(environment_, state_, system_, upi2, archive) != 0) {
    LsvLog(kLogError, kDownloadAndUnzipManifest, "ERROR! Calling manifest API failed.");
    return kManifestRequestFailed;
  }
  if (!UnpackManifestArchive(kDownloadAndUnzipManifest, archive, folder)) return kManifestUnpackFailed;
  manifestPath = FileSystemUtil::ToWide(folder / kManifestFileName, {});
  downloaded_[upi2] = {{}, manifestPath, {}};
  return 0;
}

int TARNUpdateManager::DownloadPayloadFile(const Json::Value& manifest, const std::wstring& destinationFolder,
                                           std::uint32_t* downloadStatus, std::wstring& payloadPath) {
  std::int32_t timeout = 0;
  if (settings_.localMedia) {
    timeout = JsonUtils::ToInt(ManifestMember(manifest, {"Package", "Configuration", "TimeoutInterval"}), {});
    if (timeout == 0) timeout = kDefaultOfflineTimeout;
    LsvLog(kLogInfo, kDownloadPayloadFile, "OfflineTimeoutInterval = ", timeout);
  }
  const int result = LSVUtils::DownloadManifestPayloadFile(
      manifest, product_, destinationFolder, settings_.payloadUrlRoot, downloadStatus, payloadPath, {}, &timeout);
  if (result != 0) {
    LsvLog(kLogError, kDownloadPayloadFile, "Download payload file failed");
    return result;
  }
  // The record of the UPI2 keeps the manifest path its manifest download left.
  DownloadedPackage& record = downloaded_[JsonUtils::ToString(ManifestMember(manifest, {"Package", "Identity", "UPI2"}))];
  record.payloadPath = payloadPath;
  record.upgradeCode = JsonUtils::ToString(ManifestMember(manifest, {"Package", "Identity", "UpgradeCode"}));
  return 0;
}

int TARNUpdateManager::GetDownloadedPackages(Json::Value& packages) const {
  if (downloaded_.empty()) return KWZ_STATUS_FAILED;
  for (const auto& [upi2, package] : downloaded_) {
    if (!IsDownloadedPackageComplete(package)) continue;
    Json::Value entry(Json::objectValue);
    entry["upgradeCode"] = package.upgradeCode;
    if (!package.manifestPath.empty()) entry["manifestPath"] = StringUtils::ToNarrowString(package.manifestPath);
    entry["payloadPath"] = StringUtils::ToNarrowString(package.payloadPath);
    packages.append(entry);
  }
  return 0;
}

bool TARNUpdateManager::IsDownloadedPackageComplete(const DownloadedPackage& package) {
  return !package.payloadPath.empty() && !package.upgradeCode.empty();
}

bool TARNUpdateManager::ExtractTARNCorePackages(const std::map<PackageType, std::string>& programs,
                                                const std::wstring& destinationFolder) {
  namespace ProcessUtils = Norvane::KWZUtils::ProcessUtils;
  LsvLog(kLogDebug, kExtractTARNCorePackages, "Extracting Packages");
  const std::vector<std::wstring> arguments = {L"--mode",        L"unattended",     L"--prefix",     destinationFolder,
                                               L"--xmlFilePath", destinationFolder, L"--useService", L"0"};
  for (const auto& [type, program] : programs) {
    FileSystemUtil::CreateCompletePath(destinationFolder, {});
    std::uint32_t exitCode = 0;
    // The launcher checks the program's signature first: a downloaded
    // installer that is not ours never runs.
    const int launched = ProcessUtils::LaunchProcessWithSamePrivilege(StringUtils::ToWideString(program, {}), arguments,
                                                                      true, &exitCode, false, {});
    if (launched == 0 && exitCode == 0) continue;
    LsvLog(kLogError, kExtractTARNCorePackages, "Failed to extract:", program);
    report_[BS_ERROR_307] = ExtractionFailure(launched, exitCode);
    return false;
  }
  return true;
}

bool TARNUpdateManager::DownloadTARNPackagesInto(const std::wstring& targetFile,
                                                 const PackageDescription& description) {
  const fs::path& relative = description.relativeManifestPath;
  return DownloadTARNPackages(description.upgradeCode, FileSystemUtil::ToWide(FileSystemUtil::ToPath(targetFile, {}).parent_path(), {}),
                              FileSystemUtil::ToWide(relative.parent_path(), {}), FileSystemUtil::ToWide(relative.filename(), {}));
}

bool TARNUpdateManager::DownloadTARNPackages(const std::string& upgradeCode, const std::wstring& destinationFolder,
                                             const std::wstring& relativeFolder, const std::wstring& manifestFileName) {
  Json::Value server;
  if (!RequestLatestComponents({upgradeCode}, false, server)) {
    LsvLog(kLogError, kDownloadTARNPackages, "ERROR! Calling component API failed.");
    return false;
  }
  const std::string upi2 = JsonUtils::ToString(ManifestMember(server, {upgradeCode.c_str(), "upi2"}));
  if (!IsValidUpi2(upi2)) {
    LsvLog(kLogError, kDownloadTARNPackages, "Refusing a upi2 that is not a braced GUID:", upi2,
           "upgradeCode:", upgradeCode);
    return false;
  }
  const fs::path folder = ManifestFolder(ManifestFoldersUnder(Norvane::Win::SystemRootFolder()), upi2);
  if (!MakeManifestFolder(folder)) {
    LsvLog(kLogError, kDownloadTARNPackages, "Unable to create folder", folder);
    return false;
  }
  const fs::path archive = folder / (upi2 + ".zip");
  if (RequestManifestArchive(environment_, state_, system_, upi2, archive) != 0) {
    report_[BS_ERROR_318] = BS_ERROR_318_LATEST_COMPONENT_API;
    LsvLog(kLogError, kDownloadTARNPackages, "ERROR! Calling manifest API failed.");
    return false;
  }
  const fs::path extracted = folder / upi2;
  if (!UnpackManifestArchive(kDownloadTARNPackages, archive, extracted)) return false;

  const fs::path relativeManifest =
      FileSystemUtil::ToPath(relativeFolder, {}) / FileSystemUtil::ToPath(manifestFileName, {});
  const fs::path renamed = extracted / relativeManifest;
  if (FileSystemUtil::RenameFilePath(extracted / kManifestFileName, renamed, {}) != 0) {
    LsvLog(kLogError, kDownloadTARNPackages, "Failed to rename to:", renamed);
    return false;
  }
  LSVUtils::CompareDependencyPackageVersionsInMedia(destinationFolder, FileSystemUtil::ToWide(extracted, {}), FileSystemUtil::ToWide(relativeManifest, {}));
  std::vector<fs::path> skipList;
  for (const std::wstring& current : LSVUtils::UpToDateMediaFolders()) {
    skipList.push_back(FileSystemUtil::ToPath(current, {}));
  }
  const fs::path destination = FileSystemUtil::ToPath(destinationFolder, {});
  if (FileSystemUtil::MergeFolder(extracted, destination, skipList, {}) != 0) {
    LsvLog(kLogError, kDownloadTARNPackages, "Failed in merge folder operation:", destinationFolder);
    return false;
  }
  const fs::path manifestFile = destination / relativeManifest;
  Json::Value manifest;
  if (Norvane::KWZUtils::ManifestUtils::GetManifestJson(FileSystemUtil::ToWide(manifestFile, {}), manifest, {}) != 0) {
    LsvLog(kLogError, kDownloadTARNPackages, "parsing failed for", manifestFile);
    return false;
  }
  std::uint32_t downloadStatus = 0;
  return LSVUtils::HandlePackagePayloads(manifest, product_, destinationFolder, settings_.payloadUrlRoot,
                                         &downloadStatus, relativeFolder, FileSystemUtil::ToWide(relativeManifest, {})) == 0;
}
