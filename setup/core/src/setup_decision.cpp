// The engine-package version decision: which copy of the installer engine
// runs (installed, media or online), and whether it runs as administrator.
#include <array>
#include <optional>
#include <string>
#include <stdexcept>
#include <utility>

#include "core/bs_constants.h"
#include "core/setup.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "update/service_settings.h"
#include "utils/file_system_util.h"
#include "utils/file_utils.h"
#include "utils/json_utils.h"
#include "utils/manifest_utils.h"
#include "utils/os_utils.h"
#include "utils/string_utils.h"

namespace Norvane {
namespace {

namespace JsonUtils = KWZUtils::JsonUtils;
using Bootstrap::AnalyticsManager;
using Bootstrap::RecordRunError;
using KWZUtils::ManifestUtils;
using Logging::WriteLogLine;
using Logging::kFlagDebug;
using Logging::kFlagError;
using Logging::kFlagInfo;
using Logging::kFlagWarning;

// Settles which copy of the engine the run starts and whether it runs elevated.
// CompareTARNPackageVersions gives the settings and the engine's manifest path to updateManager,
// takes back a chosen and a fallback source, and reduces the choice to installSource,
// engineFolder, enginePath and engineVersion, which the engine start reads later. With local
// media, an installed engine must also pass CanExecuteTARNFromInstalledLocation, or the fallback
// takes its place. ShouldRunTARNAsAdmin answers its question separately, from the product's
// setup.xml. Failures are recorded for analytics and returned as nonzero codes, except that an
// unreadable setup.xml throws while the installed copy is being checked.
constexpr char kCompare[] = "Norvane::Setup::CompareTARNPackageVersions";
constexpr char kIsUpdateEnabled[] = "Norvane::Setup::IsTARNUpdateEnabled";
constexpr char kContainsDependencies[] = "Norvane::Setup::DoesTARNPackageContainDependencies";
constexpr char kCanExecuteInstalled[] = "Norvane::Setup::CanExecuteTARNFromInstalledLocation";

// The one key used throughout the decision: it indexes the manifests passed in, the chosen and
// fallback sources that come back, and, through its type name, the status report.
constexpr PackageType kEnginePackage = 0;
constexpr char kProductName[] = "BootStrap";
constexpr char kPlatform[] = "Windows";
constexpr wchar_t kEngineProgram[] = L"Installer.exe";
constexpr char kAlwaysInstallProperty[] = "OSI_ALWAYS_INSTALL";
// Returned as the result of the decision when the online manifest names dependencies, which keeps
// that case apart from the 2 of NoEngineToRun.
constexpr int kIncompatiblePackage = 3050;

// A package source without a row here has no install source, and the decision then ends with an
// error instead of picking a default.
constexpr std::array<std::pair<PackageSource, InstallSource>, 3> kInstallSourceOfPackageSource{{
    {MACHINE, InstallSource::InstalledTarn},
    {MEDIA, InstallSource::Media},
    {SERVER, InstallSource::Online},
}};

std::optional<InstallSource> InstallSourceOf(PackageSource source) {
  for (const auto& [packageSource, installSource] : kInstallSourceOfPackageSource) {
    if (packageSource == source) return installSource;
  }
  return std::nullopt;
}

// A member of an object; null for anything else, so a manifest of an
// unexpected shape reads as one without the member.
const Json::Value& MemberOf(const Json::Value& value, const char* name) {
  // The result refers into the value passed in, or to the shared null, so that value must outlive
  // it. Because null is itself no object, calls can be nested: a missing "Bundle" makes the lookup
  // of "Configuration" null as well.
  if (!value.isObject()) return Json::Value::nullSingleton();
  const Json::Value* member = value.find(name, name + std::char_traits<char>::length(name));
  return member == nullptr ? Json::Value::nullSingleton() : *member;
}

const Json::Value& BundleConfiguration(const Json::Value& manifest) {
  return MemberOf(MemberOf(manifest, "Bundle"), "Configuration");
}

// A list read from XML: one entry arrives as the entry itself.
Json::Value AsList(Json::Value value) {
  // Null and plain values pass through unchanged, so looping over the list of a missing member
  // makes no rounds, and callers can still tell an empty text from a list.
  if (value.isObject() || value.isArray()) JsonUtils::UnwrapToArray(value, kCanExecuteInstalled);
  return value;
}

// The decision could not name an engine that can run: recorded, so the run's
// summary tells why it stopped instead of going on with a guess.
int DecisionFailed(int result, const std::string& reason) {
  AnalyticsManager::GetInstance().TrackError(BS_ERROR_801,
                                             std::string(BS_ERROR_801_RESOLVE_KWZ_VERSION) + ": " + reason);
  return result;
}

// Logs the reason and also records it through DecisionFailed; the result is 2 whichever reason is
// given.
int NoEngineToRun(const std::string& reason) {
  WriteLogLine(kFlagError, kCompare, "ERROR! Could not resolve the version of TARN to execute:", reason);
  return DecisionFailed(2, reason);
}

}  // namespace

// Gives an empty text, not a null pointer, for a source without a name, so the result can be
// logged directly.
const char* InstallSourceName(InstallSource source) {
  // The table's texts are literals, so their data is terminated.
  const std::string_view* name = InstallSourceNames.find(static_cast<int>(source));
  return name != nullptr ? name->data() : "";
}

// Updates start out enabled here. Only the local media path replaces that with the answer of
// IsTARNUpdateEnabled; the online path keeps it.
UpdateSettings Setup::DecisionSettings() const {
  UpdateSettings settings;
  settings.localMedia = localMedia;
  settings.payloadUrlRoot = Update::DownloadServiceBase();
  settings.resourceFolder = PathUnder(programFolder, "TARN");
  settings.updatesEnabled = true;
  return settings;
}

// Returns 0 once an engine is chosen, otherwise the code of the failure. An exception from the
// check of the installed copy is not caught here and reaches the caller.
int Setup::CompareTARNPackageVersions() {
  WriteLogLine(kFlagInfo, kCompare, "Getting Modularized TARN for installation");
  const UpdateProductInfo product{kProductName, BS_Setup::kBootstrapperVersion};
  const UpdatePlatformInfo platform{KWZUtils::OSUtils::GetOSVersion(kCompare), kPlatform, {}};
  UpdateSettings settings = DecisionSettings();
  const ManifestPathMap manifests{{kEnginePackage, bootstrapData._tarnManifestRelPath}};

  AnalyticsManager& analytics = AnalyticsManager::GetInstance();
  WriteLogLine(kFlagInfo, kCompare, "==> Local Media TARN version is ", bootstrapData._staticTarnVersion);
  analytics.SetProperty("bootstrap_media_tarn_version", bootstrapData._staticTarnVersion);

  // Emptied before either path runs, so an early return for a bad online manifest leaves no choice
  // from an earlier call behind.
  packageSources.clear();
  fallbackSources.clear();
  if (localMedia) {
    // Must come before Configure, which is handed these settings.
    settings.updatesEnabled = IsTARNUpdateEnabled();
    updateManager.Configure(bootstrapData._state, bootstrapData._environment, product, platform, settings);
    packageSources = updateManager.CompareTARNPackageVersionsInPXW(bootstrapFolder, manifests, fallbackSources);
    const auto chosen = packageSources.find(kEnginePackage);
    if (chosen != packageSources.end() && chosen->second.source == MACHINE) {
      const auto backup = fallbackSources.find(kEnginePackage);
      // Without a fallback the version stays empty, and the check of the installed copy then
      // compares against an empty text.
      const std::string backupVersion = backup == fallbackSources.end() ? std::string() : backup->second.version;
      if (!CanExecuteTARNFromInstalledLocation(backupVersion)) {
        WriteLogLine(kFlagInfo, kCompare,
                     "Conditions for launching TARN from installed location are not met. Launching TARN using backup "
                     "source");
        // Replaces the whole choice, even with an empty map. In that case the lookup further down
        // finds no engine and the run stops with 2.
        packageSources = fallbackSources;
      }
    }
  } else {
    Json::Value manifest;
    if (const int result = ManifestUtils::GetManifestJson(bootstrapData._tarnManifestPath, manifest, kCompare);
        result != 0) {
      WriteLogLine(kFlagError, kCompare, "Unable to parse online manifest of TARN. Stopping execution");
      return DecisionFailed(result, "the online manifest of TARN cannot be read");
    }
    // Checked before the update manager is configured, so a manifest with dependencies ends the
    // run without any comparison of versions.
    if (DoesTARNPackageContainDependencies(manifest)) {
      WriteLogLine(kFlagError, kCompare, "Online manifest of TARN is incompatible with Bootstrap. Stopping execution");
      return DecisionFailed(kIncompatiblePackage, "the online manifest of TARN names dependencies");
    }
    updateManager.Configure(bootstrapData._state, bootstrapData._environment, product, platform, settings);
    packageSources =
        updateManager.CompareTARNPackageVersionsInInstallNow(bootstrapData.getBasePath(), manifests, fallbackSources);
  }

  Json::Value report;
  updateManager.GetStatusReport(report);
  // Refers into the report, which therefore has to stay unchanged while the rows below are read.
  const Json::Value& engineReport = MemberOf(report, TARNUpdateManager::GetPackageTypeName(kEnginePackage).c_str());
  const struct {
    const char* source;
    const char* label;
    const char* property;
  } reported[] = {
      {"MACHINE", "TARN Machine version", "bootstrap_installed_tarn_version"},
      {"MEDIA", "TARN Media version", "bootstrap_media_tarn_version"},
      {"SERVER", "TARN Server version", "bootstrap_online_tarn_version"},
  };
  for (const auto& row : reported) {
    const Json::Value& entry = MemberOf(engineReport, row.source);
    // A source missing from the report keeps its property as it was; for media that is the static
    // version set at the start, which a reported version overwrites.
    if (entry.isNull()) continue;
    const std::string version = JsonUtils::ToString(MemberOf(entry, "Version"));
    WriteLogLine(kFlagInfo, kCompare, row.label, version);
    analytics.SetProperty(row.property, version);
  }
  for (const char* code : {BS_ERROR_318, BS_ERROR_311}) {
    const Json::Value& error = MemberOf(report, code);
    if (!error.isNull()) RecordRunError(code, JsonUtils::ToString(error));
  }

  // Looked up afresh because the map may have been replaced by the fallback since the first
  // lookup.
  const auto chosen = packageSources.find(kEnginePackage);
  if (chosen == packageSources.end()) return NoEngineToRun("no source of TARN was found");
  const std::optional<InstallSource> source = InstallSourceOf(chosen->second.source);
  if (!source) return NoEngineToRun("the chosen source of TARN is unknown");

  std::wstring installedFolder;
  // Asked for every source, not just the installed one. An empty folder means that no installed
  // engine was located.
  KWZUtils::FileUtils::GetTARNInstallLocation(installedFolder, kCompare);
  // Only an installed engine with a known version and folder can run from
  // the machine; an empty choice (no media manifest, nothing installed) must
  // not turn into a bare program name.
  if (*source == InstallSource::InstalledTarn && (chosen->second.version.empty() || installedFolder.empty())) {
    return NoEngineToRun("TARN is not installed on this machine and no other source was found");
  }
  // The engine members are assigned only after the checks above have passed, so a failed decision
  // leaves them as they were.
  installSource = *source;
  enginePackage.engineFolder = installedFolder;
  // Without an installed folder this is only a bare program name, which runKWZ refuses because it
  // is not absolute. A media or online engine therefore needs its real folder and path set before
  // the start.
  enginePath = installedFolder.empty() ? std::wstring(kEngineProgram) : PathUnder(installedFolder, kEngineProgram);
  // A version that cannot be parsed does not stop the run; it is reset so that no half-read or
  // earlier number remains.
  if (!BS_Setup::ParseVersionNumber(chosen->second.version, engineVersion)) engineVersion = {};
  WriteLogLine(kFlagInfo, kCompare, "==> TARN is to be launched by", InstallSourceName(installSource));
  return 0;
}

bool Setup::IsTARNUpdateEnabled() const {
  const bool production = bootstrapData._environment == "prd";
  const bool install = bootstrapData._installType == "install";
  // The noUpdate flag counts only against the production rule. With environment "prd", noUpdate
  // set and install type "install", the first term is false but the last is true, so updates stay
  // enabled.
  const bool enabled = (production && !bootstrapData._noUpdate) || bootstrapData._allowUpdate || install;
  WriteLogLine(kFlagDebug, kIsUpdateEnabled, "prodEnv:", production, ", noUpdate flag:", bootstrapData._noUpdate,
               ", NoUpdateBypass flag:", bootstrapData._allowUpdate, "Install Type", bootstrapData._installType);
  WriteLogLine(kFlagDebug, kIsUpdateEnabled, "==> bEnableTARNUpdate: ", enabled);
  return enabled;
}

bool Setup::DoesTARNPackageContainDependencies(const Json::Value& manifest) {
  const Json::Value dependencies = AsList(MemberOf(MemberOf(manifest, "Package"), "Dependencies"));
  // Absent, an empty list and an empty text all count as no dependencies; any other value, even a
  // plain non-empty text, counts as one.
  const bool none = dependencies.isNull() || ((dependencies.isArray() || dependencies.isObject()) &&
                                              dependencies.empty()) ||
                    (dependencies.isString() && dependencies.asString().empty());
  if (none) return false;
  WriteLogLine(kFlagWarning, kContainsDependencies,
               "TARN manifest carries dependency to other packages. Cannot handle TARN package wrt this manifest "
               "version");
  return true;
}

bool Setup::ReadProductManifest(const char* caller, Json::Value& manifest) const {
  const std::wstring path = PathUnder(bootstrapData.getBasePath(), "setup.xml");
  // A manifest that parses but is empty counts as a failure too, so callers that get true have
  // content to look into.
  if (ManifestUtils::GetManifestJson(path, manifest, caller) == 0 && !manifest.empty()) return true;
  WriteLogLine(kFlagError, caller, "converting manifest xml to json failed for:", path);
  RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_READ);
  return false;
}

bool Setup::CanExecuteTARNFromInstalledLocation(const std::string& backupVersion) {
  Json::Value manifest;
  if (!ReadProductManifest(kCanExecuteInstalled, manifest)) {
    // The bool result can only say which copy to use, so an unreadable manifest leaves as an
    // exception rather than as either answer.
    throw std::runtime_error("ERROR! Converting manifest xml to json failed: " +
                             KWZUtils::FileSystemUtil::ToPath(PathUnder(bootstrapData.getBasePath(), "setup.xml"), "")
                                 .string());
  }
  if (!localMedia) return true;
  const Json::Value& properties = MemberOf(BundleConfiguration(manifest), "Properties");
  if (properties.isNull()) return true;
  for (const Json::Value& item : AsList(properties)) {
    const std::string name = JsonUtils::ToString(MemberOf(item, "property"));
    const std::string value = JsonUtils::ToString(MemberOf(item, "defaultValue"));
    // Only the exact text "1" switches the rule on; a value such as "true" is passed over.
    if (name != kAlwaysInstallProperty || value != "1") continue;
    std::string installed;
    if (!KWZUtils::FileUtils::GetTARNVersion(installed, kCanExecuteInstalled)) continue;
    // Only equal versions rule the installed copy out. With "4.2.0" installed and "4.2.0" as
    // backup the answer is false and the caller turns to the backup; with any difference the loop
    // goes on.
    if (KWZUtils::StringUtils::CompareVersions(installed, backupVersion, kCanExecuteInstalled) == 0) {
      WriteLogLine(kFlagWarning, kCanExecuteInstalled,
                   "Cannot launch TARN from its installed location as the current product is StandAloneInstaller of "
                   "TARN itself");
      return false;
    }
    WriteLogLine(kFlagInfo, kCanExecuteInstalled, "Installed TARN version:", installed,
                 "is higher than the backup source version:", backupVersion, ". Can launch TARN from machine location");
  }
  return true;
}

// Returns 2 when setup.xml cannot be read and 0 otherwise. The answer itself goes into
// bootstrapData, not into the result.
int Setup::ShouldRunTARNAsAdmin() {
  Json::Value manifest;
  if (!ReadProductManifest("Norvane::Setup::ShouldRunTARNAsAdmin", manifest)) return 2;
  const Json::Value& configuration = BundleConfiguration(manifest);
  // Without this block the admin setting keeps its earlier value. With the block present it is
  // overwritten, even if the switch itself is missing and null is converted.
  if (configuration.isObject() && configuration.isMember("AdditionalBundleInfo")) {
    const Json::Value& switchValue = MemberOf(MemberOf(configuration, "AdditionalBundleInfo"), "runTARNAsAdmin");
    bootstrapData.setRunAsAdmin(JsonUtils::ToBool(switchValue, "Norvane::Setup::ShouldRunTARNAsAdmin"));
  }
  return 0;
}

}  // namespace Norvane
