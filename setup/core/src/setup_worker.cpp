// The worker step of Setup: every engine package whose chosen source is the
// online service or the media gets its installer program (downloaded, or
// found on the media), and the update manager extracts them all into one
// private temporary folder, which becomes the engine folder.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/bs_constants.h"
#include "core/bs_setup.h"
#include "core/setup.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "runnable_program.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"
#include "utils/manifest_utils.h"
#include "utils/string_utils.h"

namespace Norvane {
namespace {

namespace fs = std::filesystem;
namespace FileSystemUtil = KWZUtils::FileSystemUtil;
namespace JsonUtils = KWZUtils::JsonUtils;
namespace StringUtils = KWZUtils::StringUtils;
using Bootstrap::RecordRunError;
using Logging::WriteLogLine;
using Logging::kFlagDebug;
using Logging::kFlagError;
using Logging::kFlagFatal;
using Logging::kFlagInfo;
using Logging::kFlagWarning;

constexpr char kExecUIOperations[] = "Norvane::Setup::execUIOperations";
constexpr char kDownloadTARNPackages[] = "Norvane::Setup::DownloadTARNPackages";
constexpr char kRemoveTemporaryFolders[] = "Norvane::Setup::removeUnusedTemporaryFolders";

// The engine is package type 0. Its choice alone sets installSource and engineVersion and decides
// whether anything is extracted.
constexpr PackageType kEnginePackage = static_cast<PackageType>(0);
constexpr char kEngineProgram[] = "Installer.exe";
constexpr int kCancelled = 27;
// Not 0, so the caller turns to the fallback source as it does after a failed download, but
// nothing is recorded and engineFetchFailed stays as it was.
constexpr int kPackageHasDependencies = 3050;
constexpr char kExtractionFolderRefused[] = "the extraction folder is not a private empty folder";

// Built at the first call and not at program start, so it does not depend on the order in which
// globals of other source files are initialised.
const fs::path& MediaInstallerProgram() {
  static const fs::path path = fs::path(TarnFolderName) / "NvTARN-installer.exe";
  return path;
}

// The member at the end of `names`, or null; a step that is not an object
// (a list of payloads, say) ends the walk instead of raising the JSON
// library's type error.
const Json::Value& MemberAt(const Json::Value& value, std::initializer_list<const char*> names) {
  // Static, because the function returns a reference and the null value has to outlive the call.
  // In the other case the reference points into value and is good only as long as that lives.
  static const Json::Value none;
  const Json::Value* at = &value;
  for (const char* name : names) {
    if (!at->isObject() || !at->isMember(name)) return none;
    at = &(*at)[name];
  }
  return *at;
}

std::wstring FolderPart(const std::wstring& path) {
  // Accepts both separators and drops the last one: "a/b/setup.xml" gives "a/b". A bare file name
  // gives an empty folder.
  const std::size_t separator = path.find_last_of(L"/\\");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

// A folder that already holds files from an earlier run would mix them into
// this run's engine, so it is emptied; false when something stayed.
bool EmptyFolder(const fs::path& folder) {
  try {
    // An exception from the deletion is turned into false here, so the caller reports a refused
    // folder and the whole step is not abandoned over it.
    FileSystemUtil::DeleteContentsOfDirectory(folder, "");
  } catch (const std::exception& error) {
    WriteLogLine(kFlagError, kExecUIOperations, "Cannot empty the folder", folder.string(), error.what());
    return false;
  }
  // Asks the folder itself instead of relying on the deletion having raised no error.
  return FileSystemUtil::IsEmpty(folder, "");
}

}  // namespace

// The outer guard of the worker step: ordinary failures come back as return codes, while an
// exception from any depth, such as the unreadable manifest in DownloadTARNPackages, ends in
// AbandonWorkerStep.
int Setup::execUIOperations() {
  try {
    return FetchAndExtractEnginePackages();
  } catch (const std::exception& error) {
    return AbandonWorkerStep(error.what());
  } catch (...) {
    return AbandonWorkerStep("unknown exception");
  }
}

int Setup::AbandonWorkerStep(const std::string& reason) {
  WriteLogLine(kFlagError, kExecUIOperations,
               "BS_ERROR_102! Exception thrown during the UI Operations, display error dialog. Exception details ( "
               "e.what()=[",
               reason, "].)");
  RecordRunError(BS_ERROR_102, std::string(BS_ERROR_102_EXCEPTION_DURING_UI) + " (" + reason + ")");
  // Must come before cancelSetup. That call sets cancelled, and the second argument here would
  // then be true in every run, as it is for a silent one.
  ShowErrorDialogForKey(uiStrings, silent || cancelled, "ErrorWhilePreparing");
  cancelSetup();
  return KWZ_STATUS_FAILED;
}

// Settles a source for each package, collects the programs to extract, then hands them to
// ExtractEnginePackages in one go. Returns 0 at once when the installed engine is used, and 27
// when the run was already cancelled.
int Setup::FetchAndExtractEnginePackages() {
  if (installSource == InstallSource::InstalledTarn) return 0;
  if (cancelled) {
    WriteLogLine(kFlagInfo, kExecUIOperations, "Cancellation happened, before extract");
    return kCancelled;
  }

  std::map<PackageType, std::string> programs;
  // Grows by program path and version for each package taken, and later goes to createTempFolder.
  // Program "/m/a" with version "1.2" adds "/m/a1.2", so another version of the same program
  // changes the key.
  std::wstring folderKey;
  const auto take = [&](PackageType type, const std::string& program, const std::string& version) {
    programs[type] = program;
    folderKey += StringUtils::ToWideString(program + version, "");
  };
  // The entry is taken by reference because UseFallbackSource rewrites it in place. The two tests
  // below are separate ifs for the same reason: a SERVER package whose download fails and whose
  // fallback is MEDIA is picked up by the second test in the same pass. A fallback of MACHINE
  // meets neither and adds no program.
  for (auto& [type, choice] : packageSources) {
    if (choice.source == SERVER) {
      std::wstring downloaded;
      if (DownloadTARNPackages(choice.upi2, downloaded) == 0) {
        take(type, StringUtils::ToNarrowString(downloaded), choice.version);
        WriteLogLine(kFlagInfo, kExecUIOperations, "Downloading payload is successful, path:", downloaded);
      } else {
        UseFallbackSource(type, choice);
      }
    }
    if (choice.source == MEDIA) {
      const std::wstring program = PathUnder(programFolder, MediaInstallerProgram());
      if (FileSystemUtil::IsFileExists(program, "")) {
        take(type, StringUtils::ToNarrowString(program), choice.version);
      } else if (!fallbackSources.contains(type)) {
        WriteLogLine(kFlagError, kExecUIOperations, "Failed to find Media file location", program);
        return KWZ_STATUS_FAILED;
      } else {
        UseFallbackSource(type, choice);
        WriteLogLine(kFlagWarning, kExecUIOperations, "Failed to find Media file location", program, "using machine");
      }
    }
  }

  // Looked up after the loop, since a fallback may have replaced both source and version. find is
  // used so that a missing engine entry is not created by the lookup.
  const auto engine = packageSources.find(kEnginePackage);
  const PackageInfoData engineChoice = engine != packageSources.end() ? engine->second : PackageInfoData{};
  BS_Setup::ParseVersionNumber(engineChoice.version, engineVersion);

  // A failure here only warns; the extraction does not depend on downloadedPackages.
  if (updateManager.GetDownloadedPackages(downloadedPackages) != 0 || downloadedPackages.empty()) {
    WriteLogLine(kFlagWarning, kExecUIOperations, "TARNMetaJson is not created, PackageSource:",
                 engineChoice.source == SERVER ? "SERVER" : "MEDIA/MACHINE");
  }
  // An engine that stays on the machine ends the step successfully, even when programs of other
  // types were collected.
  if (engineChoice.source == MACHINE) return 0;
  return ExtractEnginePackages(programs, folderKey);
}

// Overwrites the caller's entry with its fallback, or with a default one if there is none. For the
// engine installSource has to move along, because extractKWZ and the start of this step choose
// their path by it.
void Setup::UseFallbackSource(PackageType type, PackageInfoData& choice) {
  const auto fallback = fallbackSources.find(type);
  choice = fallback != fallbackSources.end() ? fallback->second : PackageInfoData{};
  if (type == kEnginePackage) installSource = static_cast<InstallSource>(InstallSourceByPackageSource.at(choice.source));
}

// Extracts the collected programs into one folder and, on success, points
// enginePackage.engineFolder and enginePath at it. Every failure leaves both as they were and
// leaves through the common record at the end.
int Setup::ExtractEnginePackages(const std::map<PackageType, std::string>& programs, const std::wstring& folderKey) {
  std::wstring folder;
  bool created = false;
  BS_Setup::createTempFolder(folderKey, folder, L"", &created);
  // A folder an earlier run left (and an engine may still use) is not this run's to remove.
  if (created) temporaryFolders.push_back(folder);
  std::string failure;
  // The empty name is tested first, so that EmptyFolder never gets to delete the contents of an
  // empty path.
  if (folder.empty() || !EmptyFolder(FileSystemUtil::ToPath(folder, ""))) {
    failure = kExtractionFolderRefused;
  } else if (!updateManager.ExtractTARNCorePackages(programs, folder)) {
    Json::Value report;
    updateManager.GetStatusReport(report);
    // The update manager's own report supplies the text that is recorded. A report without this
    // member gives the null value, not an exception.
    failure = JsonUtils::ToString(MemberAt(report, {BS_ERROR_307}));
  } else {
    // The folder and the program inside it change together, so the engine
    // start always finds its program in its folder.
    enginePackage.engineFolder = folder;
    enginePath = PathUnder(folder, kEngineProgram);
    WriteLogLine(kFlagInfo, kExecUIOperations, "TARN Packages are extracted in path:", enginePath);
    // On a cancellation the engine paths are already set, but 27 is returned and no error is
    // recorded. A folder created by this run stays listed for removal.
    if (!cancelled) return 0;
    WriteLogLine(kFlagInfo, kExecUIOperations, "Cancellation happened, after extract");
    return kCancelled;
  }
  WriteLogLine(kFlagError, kExecUIOperations, "Failed to extract TARN packages to", folder, "error:", failure);
  RecordRunError(BS_ERROR_307, failure);
  return KWZ_STATUS_FAILED;
}

// Deletes the folders this run created. Once the engine has been launched they are kept, because
// it runs from one of them.
void Setup::removeUnusedTemporaryFolders() {
  if (engineLaunched) return;
  for (const std::wstring& folder : temporaryFolders) {
    // The error form of remove_all does not throw, so a folder that cannot be removed does not
    // keep the others from being tried.
    std::error_code error;
    // Links inside are removed as links, never followed.
    fs::remove_all(FileSystemUtil::ToPath(folder, ""), error);
    if (error) {
      WriteLogLine(kFlagWarning, kRemoveTemporaryFolders, "Cannot remove the temporary folder", folder, error.message());
    } else {
      WriteLogLine(kFlagInfo, kRemoveTemporaryFolders, "Removed the temporary folder", folder);
    }
  }
  // Cleared even after failures, so a second call does nothing and a stubborn folder is not tried
  // again.
  temporaryFolders.clear();
}

// Gets one package's payload as a runnable file. A local media run downloads the manifest for upi2
// first; a web run reuses the one already fetched with the product, so init must have succeeded. A
// return other than 0 sends the caller to the fallback source.
int Setup::DownloadTARNPackages(const std::string& upi2, std::wstring& payloadPath) {
  WriteLogLine(kFlagDebug, kDownloadTARNPackages, "DownloadTARNPackages");
  std::wstring manifestPath;
  if (localMedia) {
    const int result = updateManager.DownloadAndUnzipManifest(upi2, manifestPath);
    // Set before the result is looked at, so a failed manifest download changes it too.
    installSourceLocation = FolderPart(manifestPath);
    if (result != 0) {
      WriteLogLine(kFlagError, kDownloadTARNPackages, "BS_ERROR_502! Failed to download TARN installer.");
      RecordRunError(BS_ERROR_502, BS_ERROR_502_DOWNLOAD_TARN_INSTALLER);
      if (result == kManifestRequestFailed) RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_DOWNLOAD);
      if (result == kManifestUnpackFailed) RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_UNZIP);
      return KWZ_STATUS_FAILED;
    }
    if (manifestPath.empty()) {
      WriteLogLine(kFlagError, kDownloadTARNPackages, "ERROR! The manifest xml fullpath is empty.");
      RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_PATH_EMPTY);
      return KWZ_STATUS_FAILED;
    }
    WriteLogLine(kFlagDebug, kDownloadTARNPackages, "Detecting file, [", manifestPath, "].");
    if (!FileSystemUtil::IsFileExists(manifestPath, "")) {
      WriteLogLine(kFlagFatal, kDownloadTARNPackages, "ERROR! File, [", manifestPath, "] does not exist.");
      RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_PATH_MISSING);
      return KWZ_STATUS_FILE_NOT_FOUND;
    }
    WriteLogLine(kFlagDebug, kDownloadTARNPackages, "File, [", manifestPath, "] exists.");
  } else {
    manifestPath = bootstrapData._tarnManifestPath;
    installSourceLocation = bootstrapData._basePath;
    WriteLogLine(kFlagDebug, kDownloadTARNPackages, "workflow:Install now, Install Source is set to:",
                 installSourceLocation);
    WriteLogLine(kFlagInfo, kDownloadTARNPackages,
                 "workflow:Install now, TARN manifest is already downloaded along with product:", manifestPath);
  }

  Json::Value manifest;
  if (KWZUtils::ManifestUtils::GetManifestJson(manifestPath, manifest, "") != 0 || manifest.empty()) {
    WriteLogLine(kFlagError, kDownloadTARNPackages, "converting manifest xml to json failed for:", manifestPath);
    RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_READ);
    // Thrown and not returned on purpose of flow: a return code would lead to the fallback source,
    // while the exception leaves the package loop and ends the whole step in AbandonWorkerStep.
    throw std::runtime_error("ERROR! Converting manifest xml to json failed: " +
                             StringUtils::ToNarrowString(manifestPath));
  }
  if (DoesTARNPackageContainDependencies(manifest)) return kPackageHasDependencies;

  const std::wstring payloadName = JsonUtils::ToWString(MemberAt(manifest, {"Package", "Payload", "File", "#text"}), "");
  std::wstring payloadFolder;
  bool created = false;
  BS_Setup::createTempFolder(payloadName, payloadFolder, L"", &created);
  if (created) temporaryFolders.push_back(payloadFolder);
  std::uint32_t toolExitCode = 0;
  // Without its private folder the payload would land in the working folder.
  const int result = payloadFolder.empty()
                         ? KWZ_STATUS_FAILED
                         : updateManager.DownloadPayloadFile(manifest, payloadFolder, &toolExitCode, payloadPath);

  // A result of 0 is not enough; the file has to exist as well.
  bool failed = result != 0 || !FileSystemUtil::IsFileExists(payloadPath, "");
  // Looked up even after a result of 0, so a listed network code turns a seeming success into a
  // failure. The table is searched by signed value: an exit code of 4294967295 is looked up as -1.
  if (const DownloadToolNetworkFailure* network =
          DownloadToolNetworkFailures.find(static_cast<std::int32_t>(toolExitCode))) {
    WriteLogLine(kFlagError, kDownloadTARNPackages, network->logMessage);
    RecordRunError(network->code, network->text);
    failed = true;
  }
  // Asked only for a payload that passed the checks above. One that cannot be made runnable counts
  // as a failed download.
  if (!failed) failed = !MakeRunnable(FileSystemUtil::ToPath(payloadPath, ""), kDownloadTARNPackages);
  if (!failed) return 0;
  // The payload failures meet here, so a network failure leaves two records, its own and then the
  // general one.
  engineFetchFailed = true;
  WriteLogLine(kFlagError, kDownloadTARNPackages, "BS_ERROR_502! Failed to download TARN installer.");
  RecordRunError(BS_ERROR_502, BS_ERROR_502_DOWNLOAD_TARN_INSTALLER);
  return KWZ_STATUS_FAILED;
}

}  // namespace Norvane
