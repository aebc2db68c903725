#include "update/tarn_update_manager.h"

#include <algorithm>
#include <array>
#include <locale>
#include <optional>

#include "core/bs_constants.h"
#include "lsv_log.h"
#include "lsv_manifest_tree.h"
#include "update/lsv_utils.h"
#include "update/rest_client.h"
#include "update/service_settings.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"
#include "utils/manifest_utils.h"
#include "utils/string_utils.h"

namespace {

namespace fs = std::filesystem;
namespace JsonUtils = Norvane::KWZUtils::JsonUtils;
namespace StringUtils = Norvane::KWZUtils::StringUtils;
using Norvane::kLogError;
using Norvane::kLogInfo;
using Norvane::Update::LsvLog;
using Norvane::Update::ElementText;
using Norvane::Update::ManifestMember;

constexpr char kCompareInPXW[] = "TARNUpdateManager::CompareTARNPackageVersionsInPXW";
constexpr char kCompareInInstallNow[] = "TARNUpdateManager::CompareTARNPackageVersionsInInstallNow";
constexpr char kCompareInSelfUpdate[] = "TARNUpdateManager::CompareTARNPackageVersionsInSelfUpdate";
constexpr char kCompareServerAndLocal[] = "TARNUpdateManager::CompareTARNPackageVersionsServerAndLocalHelper";
constexpr char kGetPackageInfoData[] = "TARNUpdateManager::GetPackageInfoDataForPackageType";

constexpr char kComponentEndpoint[] = "/multicomponent/latest/v1";
// Every caller asks for the Windows build of a package.
constexpr char kWindows[] = "Windows";
constexpr char kSuError[] = "SU_ERROR";

constexpr PackageType kUnknownPackageType = 4;
constexpr std::array<std::pair<const char*, PackageType>, 3> kPackageTypesByName{{
    {"tarn", 0},
    {"portico", 1},
    {"uiframework", 2},
}};

bool IsLower(const std::string& version, const std::string& than) {
  return StringUtils::CompareVersions(version, than, {}) < 0;
}

// The SERVER candidate the component service offers for code. The reply
// comes from outside: an entry that is no object offers nothing.
std::optional<PackageInfoData> ServerCandidate(const Json::Value& server, const std::string& code) {
  const Json::Value* entry = server.isObject() ? server.find(code.data(), code.data() + code.size()) : nullptr;
  if (entry == nullptr || !entry->isObject()) return std::nullopt;
  return PackageInfoData{SERVER, code, JsonUtils::ToString((*entry)["upi2"]),
                         JsonUtils::ToString((*entry)["buildNumber"]), "SERVER"};
}

// Puts candidate in the lead when its version is strictly higher; the
// displaced choice becomes the spare. The choice keeps its upgrade code.
bool TakeLead(PackageInfoData& chosen, PackageInfoData& spare, const PackageInfoData& candidate) {
  if (!IsLower(chosen.version, candidate.version)) return false;
  spare = {chosen.source, {}, chosen.upi2, chosen.version, {}};
  chosen.version = candidate.version;
  chosen.upi2 = candidate.upi2;
  chosen.source = candidate.source;
  chosen.sourceName = candidate.sourceName;
  return true;
}

// The installed copy against the server's build: the build wins only when
// strictly newer, and the installed copy then becomes the type's fallback.
PackageInfoData ChooseAgainstInstalled(PackageType type, const std::string& code, const std::string& installed,
                                       const std::optional<PackageInfoData>& offered, PackageMap& fallback) {
  if (offered && IsLower(installed, offered->version)) {
    PackageInfoData& spare = fallback[type];
    spare.version = installed;
    spare.source = MACHINE;
    return *offered;
  }
  return {MACHINE, code, {}, installed, "MACHINE"};
}

void LogChoice(const char* operation, const PackageInfoData& chosen) {
  LsvLog(kLogInfo, operation, chosen.sourceName, "has highest version. upi2:", chosen.upi2, "version:", chosen.version);
}

}  // namespace

TARNUpdateManager::TARNUpdateManager() = default;

void TARNUpdateManager::Configure(std::string state, const std::string& environment, const UpdateProductInfo& product,
                                  const UpdatePlatformInfo& system, const UpdateSettings& settings) {
  state_ = std::move(state);
  environment_ = environment;
  product_ = product;
  system_ = system;
  settings_ = settings;
  LSVUtils::SetResourcePath(settings.resourceFolder);
  LSVUtils::SetTempDirectory(settings.temporaryRoot);
}

bool TARNUpdateManager::RequestLatestComponents(const std::vector<std::string>& upgradeCodes, bool withDeviceId,
                                                Json::Value& server) {
  Json::Value request(Json::objectValue);
  if (withDeviceId && !system_.deviceId.empty()) request["deviceId"] = system_.deviceId;
  request["ignoreMissingUpgCodes"] = true;
  Json::Value& components = request["components"] = Json::Value(Json::arrayValue);
  for (const std::string& code : upgradeCodes) {
    Json::Value component(Json::objectValue);
    component["upgradeCode"] = code;
    components.append(component);
  }
  request["platform"] = system_.platform;
  request["osVersion"] = system_.osVersion;
  request["state"] = state_;

  server = Json::Value();
  if (LSVRestClient::GetUPI2List(kComponentEndpoint, environment_, request, server, true) == 0) return true;
  report_[BS_ERROR_318] = BS_ERROR_318_LATEST_COMPONENT_API;
  report_[kSuError] = server;
  server = Json::Value();
  return false;
}

PackageMap TARNUpdateManager::CompareTARNPackageVersionsInPXW(const std::wstring& manifestFolder,
                                                              const ManifestPathMap& manifestPaths,
                                                              PackageMap& fallback) {
  PackageMap result;
  std::map<PackageType, std::string> installed;
  GetInstalledVersions(installed, false);
  Json::Value server;
  if (settings_.updatesEnabled) {
    std::vector<std::string> codes;
    for (const auto& entry : manifestPaths) codes.push_back(GetUpgradeCode(entry.first, kWindows));
    RequestLatestComponents(codes, true, server);
  }

  for (const auto& entry : manifestPaths) {
    const PackageType type = entry.first;
    const std::string name = GetPackageTypeName(type);
    PackageInfoData chosen = GetPackageInfoDataForPackageType(manifestFolder, manifestPaths, entry, MEDIA);
    PackageInfoData spare;
    report_[name]["MEDIA"]["Version"] = chosen.version;

    if (const auto found = installed.find(type); found != installed.end()) {
      const std::string& version = found->second;
      report_[name]["MACHINE"]["Version"] = version;
      const PackageInfoData machine{MACHINE, {}, {}, version, "MACHINE"};
      if (!TakeLead(chosen, spare, machine) && (spare.version.empty() || IsLower(spare.version, version))) {
        spare = {MACHINE, {}, {}, version, {}};
      }
    }
    if (const auto offered = ServerCandidate(server, GetUpgradeCode(type, kWindows))) {
      report_[name]["SERVER"]["Version"] = offered->version;
      // A spare without a UPI2 (the installed copy) gives way to any server
      // build, which can be fetched when the choice cannot be used.
      if (!TakeLead(chosen, spare, *offered) && (spare.upi2.empty() || IsLower(spare.version, offered->version))) {
        spare = {SERVER, {}, offered->upi2, offered->version, {}};
      }
    }

    result[type] = chosen;
    LogChoice(kCompareInPXW, chosen);
    if (!spare.version.empty()) fallback[type] = {spare.source, {}, spare.upi2, spare.version, {}};
  }
  return result;
}

PackageMap TARNUpdateManager::CompareTARNPackageVersionsInInstallNow(const std::wstring& manifestFolder,
                                                                     const ManifestPathMap& manifestPaths,
                                                                     PackageMap& fallback) {
  PackageMap result;
  std::map<PackageType, std::string> installed;
  GetInstalledVersions(installed, false);

  for (const auto& entry : manifestPaths) {
    const PackageType type = entry.first;
    const std::string name = GetPackageTypeName(type);
    const std::string code = GetUpgradeCode(type, kWindows);
    const auto found = installed.find(type);
    if (!settings_.updatesEnabled) {
      if (found == installed.end()) continue;
      report_[name]["MACHINE"]["Version"] = found->second;
      result[type] = {MACHINE, code, {}, found->second, {}};
      continue;
    }
    const PackageInfoData online = GetPackageInfoDataForPackageType(manifestFolder, manifestPaths, entry, SERVER);
    report_[name]["SERVER"]["Version"] = online.version;
    report_[name]["SERVER"]["upi2"] = online.upi2;
    const PackageInfoData offered{SERVER, code, online.upi2, online.version, "SERVER"};
    if (found == installed.end()) {
      result[type] = offered;
      continue;
    }
    report_[name]["MACHINE"]["Version"] = found->second;
    result[type] = ChooseAgainstInstalled(type, code, found->second, offered, fallback);
  }
  if (!result.empty()) LogChoice(kCompareInInstallNow, result.begin()->second);
  return result;
}

PackageMap TARNUpdateManager::CompareTARNPackageVersionsInSelfUpdate(const std::vector<PackageType>& types) {
  std::map<PackageType, std::string> installed;
  GetInstalledVersions(installed, false);
  PackageMap unusedFallback;
  PackageMap result = CompareTARNPackageVersionsServerAndLocalHelper(types, installed, unusedFallback);
  if (!result.empty()) LogChoice(kCompareInSelfUpdate, result.begin()->second);
  return result;
}

PackageMap TARNUpdateManager::CompareTARNPackageVersionsServerAndLocalHelper(
    const std::vector<PackageType>& types, const std::map<PackageType, std::string>& installed, PackageMap& fallback) {
  PackageMap result;
  std::vector<std::string> codes;
  for (const PackageType type : types) codes.push_back(GetUpgradeCode(type, kWindows));
  Json::Value server;
  RequestLatestComponents(codes, true, server);

  for (const PackageType type : types) {
    const std::string code = GetUpgradeCode(type, kWindows);
    const std::string name = GetPackageTypeName(type);
    const std::optional<PackageInfoData> offered = ServerCandidate(server, code);
    if (offered) {
      report_[name]["SERVER"]["Version"] = offered->version;
      report_[name]["SERVER"]["upi2"] = offered->upi2;
    }
    const auto found = installed.find(type);
    if (found == installed.end()) {
      report_[name][BS_ERROR_311] = BS_ERROR_311_READ_REGISTRY;
      if (offered) {
        result[type] = *offered;
      } else {
        LsvLog(kLogError, kCompareServerAndLocal, "ERROR! Fail to find package upgradeCode:", code,
               "in server and machine");
      }
      continue;
    }
    report_[name]["MACHINE"]["Version"] = found->second;
    result[type] = ChooseAgainstInstalled(type, code, found->second, offered, fallback);
  }
  return result;
}

PackageInfoData TARNUpdateManager::GetPackageInfoDataForPackageType(
    const std::wstring& manifestFolder, const ManifestPathMap& manifestPaths,
    const std::pair<const PackageType, std::string>& key, PackageSource source) {
  const auto found = manifestPaths.find(key.first);
  const std::string& relative = found == manifestPaths.end() ? key.second : found->second;
  const fs::path path = Norvane::KWZUtils::FileSystemUtil::ToPath(manifestFolder, {}) / relative;
  Json::Value manifest;
  if (Norvane::KWZUtils::ManifestUtils::GetManifestJson(StringUtils::ToWideString(path.string(), {}), manifest, {}) !=
      0) {
    LsvLog(kLogError, kGetPackageInfoData, "parsing failed for", path);
    return {};
  }
  const Json::Value& build = ManifestMember(manifest, {"Package", "Identity", "BuildNumber"});
  if (build.isNull()) {
    LsvLog(kLogError, kGetPackageInfoData, "Invalid json for ", relative, "manifest:", JsonUtils::ToString(manifest));
    return {};
  }
  return {source, JsonUtils::ToString(ManifestMember(manifest, {"Package", "Identity", "UpgradeCode"})),
          JsonUtils::ToString(ManifestMember(manifest, {"Package", "Identity", "UPI2"})), ElementText(build),
          source == MEDIA    ? "MEDIA"
          : source == SERVER ? "SERVER"
                             : ""};
}

bool TARNUpdateManager::GetInstalledVersions(std::map<PackageType, std::string>& installed, bool tarnOnly) {
  const std::vector<PackageType> types = tarnOnly ? std::vector<PackageType>{0} : std::vector<PackageType>{0, 1};
  for (const PackageType type : types) {
    std::string version;
    if (LSVUtils::GetRegistryValueForPackageType(type, "Version", version)) installed[type] = version;
  }
  return !installed.empty();
}

std::string TARNUpdateManager::GetUpgradeCode(PackageType type, const std::string& platform) {
  return Norvane::Update::DeployedUpgradeCode(type, platform);
}

std::string TARNUpdateManager::GetPackageTypeName(PackageType type) {
  if (type == 0) return "tarn";
  if (type == 1) return "portico";
  return {};
}

PackageType TARNUpdateManager::GetPackageTypeFromName(const std::string& name) {
  std::string lowered = name;
  const std::locale locale;
  for (char& c : lowered) c = std::tolower(c, locale);
  const auto found = std::find_if(kPackageTypesByName.begin(), kPackageTypesByName.end(),
                                  [&](const auto& entry) { return lowered == entry.first; });
  return found == kPackageTypesByName.end() ? kUnknownPackageType : found->second;
}

std::filesystem::path TARNUpdateManager::GetRelativeManifestPath(PackageType type) {
  if (type == 0) return fs::path("TARN") / "pkg.tarn.xml";
  if (type == 1) return fs::path("X64") / "Portico" / "pkg.portico.xml";
  return {};
}

bool TARNUpdateManager::GetPackageDescription(const std::string& name, PackageDescription& description) {
  const PackageType type = GetPackageTypeFromName(name);
  description.relativeManifestPath = GetRelativeManifestPath(type);
  description.upgradeCode = GetUpgradeCode(type, kWindows);
  return true;
}

int TARNUpdateManager::GetStatusReport(Json::Value& report) const {
  report = report_;
  return 0;
}

void SetUpdateModuleLogCallback(Norvane::LogSink sink) { Norvane::SetLogSink(std::move(sink)); }
