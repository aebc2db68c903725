// The engine start of Setup: the analytics event of where the engine comes
// from, the engine options the user did not give, and the start of
// "Installer.exe" from the engine folder, waited for without limit.
//
// Every argument reaches the engine as a plain value of its argument vector;
// quoting exists only in the logged command text.
#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/bs_constants.h"
#include "core/bs_setup.h"
#include "core/setup.h"
#include "core/setup_app.h"
#include "logging/analytics_event.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"
#include "utils/string_utils.h"

namespace Norvane {
namespace {

namespace fs = std::filesystem;
namespace FileSystemUtil = KWZUtils::FileSystemUtil;
namespace JsonUtils = KWZUtils::JsonUtils;
using Bootstrap::AnalyticsManager;
using Bootstrap::RecordRunError;
using Logging::WriteLogLine;
using Logging::kFlagError;
using Logging::kFlagFatal;
using Logging::kFlagInfo;

constexpr char kRunKWZ[] = "Norvane::Setup::runKWZ";
constexpr char kExecPostUIOperations[] = "Norvane::Setup::execPostUIOperations";

constexpr int kCancelled = 27;
constexpr std::int32_t kEngineRefusedExitCode = 703;

constexpr char kMediaVersion[] = "bootstrap_media_tarn_version";
constexpr char kOnlineVersion[] = "bootstrap_online_tarn_version";
constexpr char kInstalledVersion[] = "bootstrap_installed_tarn_version";

// What the engine-choice event says of each install source.
struct EngineSourceRow {
  InstallSource source;
  const char* logMessage;
  const char* versionProperty;
  const char* sourceName;
};
constexpr std::array<EngineSourceRow, 3> kEngineSources{{
    {InstallSource::InstalledTarn, "KWZ will be launched by the installed KWZ.", kInstalledVersion, "installed"},
    {InstallSource::Media, "KWZ will be launched by local media.", kMediaVersion, "media"},
    {InstallSource::Online, "KWZ will be launched by online (ie., from the temp directory).", kOnlineVersion,
     "online"},
}};

std::wstring SchemaPath(const std::wstring& engineFolder, const char* fileName) {
  return FileSystemUtil::ToWide(FileSystemUtil::ToPath(engineFolder, "") / "SetupRes" / fileName, "");
}

// The "upi2" of the first product update, or the empty text when the updates
// are no list of objects.
std::string FirstUpdateUpi2(const std::string& updates) {
  const Json::Value parsed = JsonUtils::StringToJson(updates, "");
  if (!parsed.isArray() || parsed.empty() || !parsed[0].isObject()) return {};
  return JsonUtils::ToString(parsed[0]["upi2"]);
}

bool IsSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The folder itself, without the empty last element a trailing separator gives.
fs::path NormalFolder(const fs::path& folder) {
  fs::path normal = folder.lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

}  // namespace

std::string UrlRoot(const std::string& url) {
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return {};
  for (std::size_t i = 0; i < schemeEnd; ++i) {
    if (!IsSchemeCharacter(url[i], i == 0)) return {};
  }
  const std::size_t authorityStart = schemeEnd + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#\\", authorityStart), url.size());
  std::string_view authority(url.data() + authorityStart, authorityEnd - authorityStart);
  // User information is a credential; the engine gets only where to go.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty() || authority.front() == ':') return {};
  return url.substr(0, schemeEnd + 3) + std::string(authority);
}

int Setup::execPostUIOperations() {
  if (cancelled) return kCancelled;
  std::int32_t exitCode = 0;
  int launched = KWZ_STATUS_FAILED;
  try {
    launched = runKWZ(exitCode);
  } catch (const std::exception& error) {
    WriteLogLine(kFlagFatal, kExecPostUIOperations, "ERROR! Starting KWZ failed. e.what()=[", error.what(), "].");
  } catch (...) {
    WriteLogLine(kFlagFatal, kExecPostUIOperations, "ERROR! Starting KWZ failed with an unknown exception.");
  }
  if (launched == KWZ_STATUS_SUCCESS) return exitCode;
  // An engine that never ran delivers no exit code; the run must not read as
  // a success then, so the launch status stands in for it.
  const std::int32_t result = exitCode != 0 ? exitCode : launched;
  WriteLogLine(kFlagFatal, kExecPostUIOperations, "ERROR! Failed to run KWZ. Returned value=[", result, "].");
  RecordRunError(BS_ERROR_701, std::string(BS_ERROR_701_RUN_KWZ) + " with exit code " + std::to_string(result));
  return result;
}

int Setup::runKWZ(std::int32_t& exitCode) {
  TrackEngineChoice();
  AddEngineOptions();
  WriteLogLine(kFlagInfo, kRunKWZ, "Launching KWZ");
  if (stopwatch != nullptr) stopwatch->Stop();
  if (!IsEngineInItsFolder()) {
    WriteLogLine(kFlagError, kRunKWZ, "BS_ERROR_703! The engine [", enginePath, "] is not a program of its folder [",
                 enginePackage.engineFolder, "]");
    RecordRunError(BS_ERROR_703, BS_ERROR_703_FILE_SIGNATURE);
    exitCode = kEngineRefusedExitCode;
    return KWZ_STATUS_INVALID_FILE_PATH;
  }
  const int launched = BS_Setup::ExecuteCommand(enginePath, kwzArguments.arguments(), true,
                                                bootstrapData._runAsAdmin, exitCode);
  if (launched == KWZ_STATUS_SUCCESS) engineLaunched = true;
  return launched;
}

void Setup::TrackEngineChoice() const {
  const AnalyticsManager& analytics = AnalyticsManager::GetInstance();
  Bootstrap::AnalyticsEvent event;
  event[kMediaVersion] = analytics.GetProperty(kMediaVersion);
  event[kOnlineVersion] = analytics.GetProperty(kOnlineVersion);
  if (const std::string installed = analytics.GetProperty(kInstalledVersion); !installed.empty()) {
    event[kInstalledVersion] = installed;
  }
  for (const EngineSourceRow& row : kEngineSources) {
    if (row.source != installSource) continue;
    WriteLogLine(kFlagInfo, kRunKWZ, row.logMessage);
    event["bootstrap_chosen_tarn_version"] = analytics.GetProperty(row.versionProperty);
    event["bootstrap_install_source"] = row.sourceName;
  }
  event.Track();
}

void Setup::AddEngineOptions() {
  const BSData& data = bootstrapData;
  const std::wstring& engineFolder = enginePackage.engineFolder;
  KwzArguments& options = kwzArguments;
  options.SetOption(KWZ_OPTION_INSTALL_MODE, std::string("install"));
  options.SetOption(KWZ_OPTION_MANIFEST, manifestPath);
  options.SetOption(KWZ_OPTION_MANIFEST_XSD, SchemaPath(engineFolder, "manifest.xsd"));
  options.SetOption(KWZ_OPTION_URL_ROOT, UrlRoot(data._url));
  options.SetOption(KWZ_OPTION_SESSION_ID, data._sessionId);
  options.SetOption(KWZ_OPTION_INSTALLATION_ID, AnalyticsManager::GetInstance().GetInstallationId());
  options.SetOption(KWZ_OPTION_ANALYTICS_ID, data._analyticsId);
  options.SetOption(KWZ_OPTION_DOWNLOAD_ID, data._downloadId);
  options.SetOption(KWZ_OPTION_PORTAL_SESSION_ID, data._portalSessionId);
  options.SetOption(KWZ_OPTION_INSTALL_TYPE, data._installType);
  if (!downloadedPackages.empty()) options.SetOption(KWZ_OPTION_TARN_META_JSON, JsonUtils::ToString(downloadedPackages));
  if (!extensionManifestPath.empty()) {
    options.SetOption(KWZ_OPTION_EXTENSION_MANIFEST, extensionManifestPath);
    options.SetOption(KWZ_OPTION_EXTENSION_MANIFEST_XSD, SchemaPath(engineFolder, "manifest_ext.xsd"));
  }
  if (!data._productDisplayName.empty() && !data._updates.empty()) {
    options.SetOption(KWZ_OPTION_PRODUCT_DISPLAY_NAME, data._productDisplayName);
    options.SetOption(KWZ_OPTION_PRODUCT_UPDATE_UPI2, FirstUpdateUpi2(data._updates));
  }
  if (data._hideEula == "true") options.SetOption(KWZ_OPTION_HIDE_EULA, KwzArguments::kFlagValue);
  const bool fromMedia = localMedia || installSource == InstallSource::Media;
  if (fromMedia) {
    options.SetOption(KWZ_OPTION_INSTALL_SOURCE, programFolder);
    options.SetOption(KWZ_OPTION_OFFLINE_MODE, KwzArguments::kFlagValue);
  } else if (installSource == InstallSource::Online) {
    options.SetOption(KWZ_OPTION_INSTALL_SOURCE, installSourceLocation);
  }
  options.SetOption(KWZ_OPTION_TRIGGER_POINT, std::string(localMedia ? "local" : "web"));
  options.SetOption(KWZ_OPTION_INSTALLER_VERSION, BS_Setup::VersionNumberToString(engineVersion));
  if (data._runAsAdmin) options.SetOption(KWZ_OPTION_RUN_AS_ADMIN, KwzArguments::kFlagValue);
}

// A bare or relative name would be looked up in whatever the working folder
// happens to be, so only an absolute path directly in the engine folder runs.
bool Setup::IsEngineInItsFolder() const {
  const fs::path engine = FileSystemUtil::ToPath(enginePath, "");
  const fs::path folder = FileSystemUtil::ToPath(enginePackage.engineFolder, "");
  if (!engine.is_absolute() || !folder.is_absolute()) return false;
  return NormalFolder(engine.lexically_normal().parent_path()) == NormalFolder(folder);
}

}  // namespace Norvane
