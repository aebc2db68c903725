// The update manager of the engine packages: it chooses, per package type,
// the installed copy (MACHINE), the medium's (MEDIA) or the latest build the
// component service offers (SERVER), records what it found in a JSON status
// report, then fetches the chosen builds' manifests and payloads and runs
// each package's own installer program. One thread uses it at a time.
//
// Lines go through the process-wide LogSink, tagged
// "[ TARNUpdateManager::<name> ]".
#pragma once

#include <json/value.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "logging/log_sink.h"
#include "update/update_types.h"

// Results of the manifest fetch beside the status table's codes.
inline constexpr int kManifestRequestFailed = 4201;
inline constexpr int kManifestUnpackFailed = 4202;

class TARNUpdateManager {
 public:
  TARNUpdateManager();

  // Called once, before any comparison: copies the settings and sets the
  // update utilities' resource and temporary folders. state is taken over.
  void Configure(std::string state, const std::string& environment, const UpdateProductInfo& product,
                 const UpdatePlatformInfo& system, const UpdateSettings& settings);

  // --- The version decision ------------------------------------------------
  PackageMap CompareTARNPackageVersionsInPXW(const std::wstring& manifestFolder, const ManifestPathMap& manifestPaths,
                                             PackageMap& fallback);
  PackageMap CompareTARNPackageVersionsInInstallNow(const std::wstring& manifestFolder,
                                                    const ManifestPathMap& manifestPaths, PackageMap& fallback);
  PackageMap CompareTARNPackageVersionsInSelfUpdate(const std::vector<PackageType>& types);
  PackageMap CompareTARNPackageVersionsServerAndLocalHelper(const std::vector<PackageType>& types,
                                                            const std::map<PackageType, std::string>& installed,
                                                            PackageMap& fallback);
  PackageInfoData GetPackageInfoDataForPackageType(const std::wstring& manifestFolder,
                                                   const ManifestPathMap& manifestPaths,
                                                   const std::pair<const PackageType, std::string>& key,
                                                   PackageSource source);
  bool GetInstalledVersions(std::map<PackageType, std::string>& installed, bool tarnOnly);

  static std::string GetUpgradeCode(PackageType type, const std::string& platform);
  static std::string GetPackageTypeName(PackageType type);
  static PackageType GetPackageTypeFromName(const std::string& name);
  static std::filesystem::path GetRelativeManifestPath(PackageType type);
  static bool GetPackageDescription(const std::string& name, PackageDescription& description);

  // Copies the status report; always 0.
  int GetStatusReport(Json::Value& report) const;

  // --- Fetching and extraction -------------------------------------------
  // 0, 451 folder not made, 4201 request failed, 4202 not unpacked; 2 for a
  // UPI2 that is not a braced GUID.
  int DownloadAndUnzipManifest(const std::string& upi2, std::wstring& manifestPath);
  int DownloadPayloadFile(const Json::Value& manifest, const std::wstring& destinationFolder,
                          std::uint32_t* downloadStatus, std::wstring& payloadPath);
  // 0, or 2 when nothing has been downloaded; appends to packages.
  int GetDownloadedPackages(Json::Value& packages) const;
  // Runs each package's installer program (signature checked first), in type
  // order; false at the first one that fails or cannot be started, with the
  // reason in the report's "BS_ERROR_307".
  bool ExtractTARNCorePackages(const std::map<PackageType, std::string>& programs,
                               const std::wstring& destinationFolder);
  // The value of "SystemDrive" (the system root when it is unset or not an
  // absolute path) and "Norvane/WI"; empty when neither names a folder.
  static std::filesystem::path GetManifestDownloadRoot();
  static bool IsDownloadedPackageComplete(const DownloadedPackage& package);
  // false also for a reply whose UPI2 is not a braced GUID.
  bool DownloadTARNPackages(const std::string& upgradeCode, const std::wstring& destinationFolder,
                            const std::wstring& relativeFolder, const std::wstring& manifestFileName);
  bool DownloadTARNPackagesInto(const std::wstring& targetFile, const PackageDescription& description);

 private:
  // The component-service request for the upgrade codes, in their order, into
  // server; false after a failed request (the report then says so, and server
  // is null).
  bool RequestLatestComponents(const std::vector<std::string>& upgradeCodes, bool withDeviceId, Json::Value& server);

  std::string state_;
  std::string environment_;
  UpdateProductInfo product_;
  UpdatePlatformInfo system_;
  UpdateSettings settings_;
  std::map<std::string, DownloadedPackage> downloaded_;
  Json::Value report_;
};

// Installs sink as the process-wide LogSink (the update module's lines).
void SetUpdateModuleLogCallback(Norvane::LogSink sink);
