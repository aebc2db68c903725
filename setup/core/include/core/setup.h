// The workflow object of one bootstrapper run: it owns everything the run
// learns and decides on its way to the installer engine (UI strings, the
// bootstrap data, the embedded update manager, the install mode, the manifest
// paths, the chosen engine source and version, the engine arguments and the
// run's flags). The application object makes exactly one and keeps it until
// the process ends.
//
// Threads: everything runs on the main thread, except execUIOperations (the
// worker thread on the windowed path) and cancelSetup (either thread). While
// the worker runs, the main thread writes only the atomic cancel flag and
// reads what the worker wrote only after its completion event.
//
// Results are codes: 0 success, 2 general failure, 5 missing file, 26 the
// network may not be used, 27 cancelled; no exception leaves init.
#pragma once

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/bs_data.h"
#include "core/bs_setup.h"
#include "core/bs_strings.h"
#include "core/kwz_arguments.h"
#include "update/tarn_update_manager.h"
#include "update/update_types.h"

namespace Norvane::Bootstrap {
class Stopwatch;
}

namespace Norvane {

// Where the installer engine runs from; the names are the log texts.
enum class InstallSource : std::int32_t { Unknown = 0, InstalledTarn = 1, Media = 2, Online = 3 };

// "Unknown", "Installed TARN", "Media" or "Online"; the empty text otherwise.
const char* InstallSourceName(InstallSource source);

// The scheme and authority of an address ("https://host:port"), without any
// user information; empty for a text that is no such address.
std::string UrlRoot(const std::string& url);

// The engine package's folders as the run uses them.
struct EnginePackageInfo {
  // The folder that holds "Installer.exe": the installed engine's location or
  // the extraction folder of the worker step.
  std::wstring engineFolder = L"Unknown";
  // The older fetch: the downloaded installer program, the folder it was
  // downloaded into, the address it came from and the download time-out.
  std::wstring installerProgram;
  std::wstring downloadFolder;
  std::wstring downloadUrl;
  std::uint32_t timeoutSeconds = 0;
};

class Setup {
 public:
  // stopwatch: the application object's run timer, not owned, may be null.
  // Throws std::runtime_error when the program's own folder cannot be found.
  explicit Setup(Bootstrap::Stopwatch* stopwatch);
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;
  ~Setup();

  // --- Preparation (main thread, before any worker) ------------------------
  // 0, else the code of the first failing step, after its error dialog
  // (unless silent); every failure is recorded for analytics.
  int init();
  // Takes the single-instance lock "norvane_bs_setup.lock" in the system
  // temporary folder and holds it while the object lives; true only when
  // another process holds it.
  bool hasRunningInstance();
  // Silent when a whole forwarded argument is "--silent" or "-q".
  void updateSilentMode();
  // Local media when "setup.xml" lies beside the program and
  // "TARN/NvTARN-installer.exe" below it; reports the bootstrap values.
  void setLocalMediaInstallMode();
  // Finds (local media) or downloads (web) the product manifest.
  int resolveManifest();
  // The installer information for the analytics session; never fails.
  Json::Value GetInstallerInfo();

  // --- Engine-package version decision -------------------------------------
  // 0; 2 no source chosen or a manifest unreadable; 5 the online engine
  // manifest is missing; 3050 it names dependencies.
  int CompareTARNPackageVersions();
  bool IsTARNUpdateEnabled() const;
  // True when the engine package depends on other packages, which this
  // bootstrapper cannot install.
  static bool DoesTARNPackageContainDependencies(const Json::Value& manifest);
  // Whether the installed engine may run instead of the backup source.
  // Throws std::runtime_error when the product manifest cannot be read.
  bool CanExecuteTARNFromInstalledLocation(const std::string& backupVersion);
  // Reads the manifest's run-as-administrator switch; 0, or 2.
  int ShouldRunTARNAsAdmin();

  // --- Worker step (worker thread on the windowed path) ---------------------
  // 0 done or nothing to do, 2 failed, 27 cancelled.
  int execUIOperations();
  // Fetches one engine package from the online service; 0, 2, 5 or 3050.
  // payloadPath receives the downloaded installer's path.
  int DownloadTARNPackages(const std::string& upi2, std::wstring& payloadPath);

  // --- The older fetch and extraction of the engine package ----------------
  // Fetches the manifest archive of the product's upi2, reads its "setup.xml"
  // (root "Package": time-out and payload address) and downloads the payload;
  // 0, 2, or 5 when the archive holds no "setup.xml".
  int downloadKWZ();
  // Runs the fetched (or media) installer program, once its signature is
  // verified, unattended into a fresh temporary folder that becomes the
  // engine folder; 0, 2 or 27.
  int extractKWZ();
  // Reads an engine-package manifest into "version", "UPI2" and "payload"
  // (the payload's file name); 0, 2 (empty path or unreadable), 5 missing.
  int ParseTARNManifest(const std::wstring& manifestPath, Json::Value& manifest);
  // Downloads the engine package from the address downloadKWZ kept; 0, 2,
  // or 26 when the trust level forbids internet connections.
  int DownloadTARNPackage();

  // --- Engine start (main thread, after the worker) ------------------------
  // 27 when cancelled, else the engine's exit code (703 when it could not be
  // verified or found, a non-zero code when it could not be started).
  int execPostUIOperations();
  // The launch result (0 when the engine was started and waited for); the
  // engine's exit code goes to exitCode.
  int runKWZ(std::int32_t& exitCode);

  // Records and logs the cancellation, then sets the flag. Either thread.
  void cancelSetup();
  // Removes the numbered temporary folders the worker step made (the
  // extraction folder, downloaded installers) unless the engine was started
  // from them: a cancelled or failed run leaves none behind. Main thread,
  // after the worker.
  void removeUnusedTemporaryFolders();

  bool isCancelled() const { return cancelled.load(); }
  bool isSilent() const { return silent; }
  bool isEngineLaunched() const { return engineLaunched; }
  bool isEngineFetchFailed() const { return engineFetchFailed; }
  // programFolder/SetupRes/configuration.json.
  std::wstring getConfigurationFilePath() const;

  // The engine argument object; the application parses the command line
  // into it before updateSilentMode.
  KwzArguments& arguments() { return kwzArguments; }
  const KwzArguments& arguments() const { return kwzArguments; }
  const BSStrings& strings() const { return uiStrings; }
  const BSData& data() const { return bootstrapData; }
  InstallSource getInstallSource() const { return installSource; }
  bool isLocalMedia() const { return localMedia; }
  const std::wstring& getProgramFolder() const { return programFolder; }
  const std::wstring& getManifestPath() const { return manifestPath; }
  const std::wstring& getExtensionManifestPath() const { return extensionManifestPath; }
  const std::wstring& getEngineFolder() const { return enginePackage.engineFolder; }
  const EnginePackageInfo& getEnginePackage() const { return enginePackage; }
  const std::wstring& getEnginePath() const { return enginePath; }
  const std::wstring& getInstallSourceLocation() const { return installSourceLocation; }
  const BS_Setup::VersionNumber& getEngineVersion() const { return engineVersion; }
  const Json::Value& getDownloadedPackages() const { return downloadedPackages; }
  const PackageMap& getPackageSources() const { return packageSources; }
  const PackageMap& getFallbackSources() const { return fallbackSources; }

 private:
  struct InstanceLock;

  // folder/relative as wide text, through the project's UTF-8 conversion.
  static std::wstring PathUnder(const std::wstring& folder, const std::filesystem::path& relative);

  // The dialog of a failed init step: "ErrorNoConnection" for 26, else
  // "ErrorWhilePreparing"; nothing when silent or cancelled.
  void ShowInitError(int result) const;
  // The settings handed to the update manager by the version decision.
  UpdateSettings DecisionSettings() const;
  // The product manifest "setup.xml" under the bootstrap data's base folder
  // as JSON; false (logged and recorded) when it cannot be read.
  bool ReadProductManifest(const char* caller, Json::Value& manifest) const;

  // The worker step itself; execUIOperations keeps its exceptions in.
  int FetchAndExtractEnginePackages();
  // The package's fallback choice replaces one whose source failed; the
  // engine package's install source follows it.
  void UseFallbackSource(PackageType type, PackageInfoData& choice);
  // Extracts the packages' installer programs into a private, emptied folder
  // that becomes the engine folder; 0, 2 or 27.
  int ExtractEnginePackages(const std::map<PackageType, std::string>& programs, const std::wstring& folderKey);
  // An exception in the worker step: logged, recorded, the error dialog, and
  // the setup cancelled; 2.
  int AbandonWorkerStep(const std::string& reason);
  // The engine start's parts: the analytics event of the engine's source,
  // the engine options the user did not give, and the rule that only a
  // program directly in the absolute engine folder is started.
  void TrackEngineChoice() const;
  void AddEngineOptions();
  bool IsEngineInItsFolder() const;

  // The test probe puts in place the members a scenario of the run has reached.
  friend struct SetupScenario;

  std::wstring manifestPath;
  std::wstring extensionManifestPath;
  std::wstring programFolder;
  std::wstring bootstrapFolder;
  bool localMedia = true;
  std::atomic<bool> cancelled{false};
  bool silent = false;
  bool engineLaunched = false;
  bool engineFetchFailed = false;
  std::shared_ptr<InstanceLock> instanceLock;
  Bootstrap::Stopwatch* stopwatch = nullptr;
  TARNUpdateManager updateManager;
  Json::Value downloadedPackages;
  BSData bootstrapData;
  BSStrings uiStrings;
  EnginePackageInfo enginePackage;
  InstallSource installSource = InstallSource::Unknown;
  std::wstring enginePath = L"Unknown";
  std::wstring installSourceLocation = L"Unknown";
  BS_Setup::VersionNumber engineVersion;
  KwzArguments kwzArguments;
  PackageMap packageSources;
  PackageMap fallbackSources;
  // The numbered temporary folders the worker step made (not reused), in order.
  std::vector<std::wstring> temporaryFolders;
};

}  // namespace Norvane
