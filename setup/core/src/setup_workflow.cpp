/*
 * Prepares a setup run and keeps its basic state: the single-instance lock, the silent and
 * cancelled flags, and where the manifest lies. init runs the preparation steps in a fixed order
 * and stops at the first failure, since later steps read what earlier ones left in the object. The
 * local media test decides whether the manifest is taken from beside the program or downloaded.
 * Exceptions in a step become return code 2, and a failure that recorded nothing gets the step's
 * own code. updateSilentMode has to run before init if the command line is to silence the dialogs
 * and the manifest download.
 */
#include "core/setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "core/bs_constants.h"
#include "logging/analytics_event.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "process/privacy_utils.h"
#include "utils/file_system_util.h"
#include "win/known_folders.h"
#include "win/unique_fd.h"

namespace Norvane {
namespace {

namespace fs = std::filesystem;
namespace FileSystemUtil = KWZUtils::FileSystemUtil;
using Bootstrap::AnalyticsManager;
using Bootstrap::RecordRunError;
using Logging::WriteLogLine;
using Logging::kFlagDebug;
using Logging::kFlagError;
using Logging::kFlagFatal;
using Logging::kFlagInfo;
using Logging::kFlagWarning;

constexpr char kInit[] = "Norvane::Setup::init";
constexpr char kHasRunningInstance[] = "Norvane::Setup::hasRunningInstance";
constexpr char kSetLocalMediaInstallMode[] = "Norvane::Setup::setLocalMediaInstallMode";
constexpr char kResolveManifest[] = "Norvane::Setup::resolveManifest";
constexpr char kGetInstallerInfo[] = "Norvane::Setup::GetInstallerInfo";
constexpr char kCancelSetup[] = "Norvane::Setup::cancelSetup";

// Copies of the program exclude one another only while they use this same name; after a change, a
// copy with the old name and one with the new could run side by side.
constexpr char kLockFileName[] = "norvane_bs_setup.lock";
constexpr char kProductManifest[] = "setup.xml";
constexpr char kExtensionManifest[] = "setup_ext.xml";
constexpr char kManifestRequestWithBundle[] = "/manifest/manifestService/manifestDownload/v3/";
constexpr char kManifestRequest[] = "/manifest/manifestService/manifestDownload/v2/";
// The product's manifest has this root, unlike the engine package's manifest, whose root is
// "Package".
constexpr char kProductManifestRoot[] = "Bundle";
// Shown when the UI strings themselves could not be loaded.
constexpr char kPreparingFailedText[] =
    "An error occurred while preparing the installation. Please contact Norvane Support.";
constexpr char kBootstrapDataFailedText[] = "failed to load bootstrap data";

const fs::path& EngineInstallerOnMedia() {
  static const fs::path path = fs::path("TARN") / "NvTARN-installer.exe";
  return path;
}

// Runs one preparation step. An exception becomes the general failure, and a
// failure that recorded nothing is recorded with the step's own code, so the
// run's summary never reads as a success after a failed preparation.
int GuardedStep(const char* code, const char* text, const std::function<int()>& step) {
  AnalyticsManager& analytics = AnalyticsManager::GetInstance();
  // The number of recorded codes shows whether the step explained its own failure. With 3 before
  // and 4 after, the step's more exact record stands alone; with 3 and 3 the general one is added.
  const std::size_t recordedBefore = analytics.GetErrorCodes().size();
  // Starts as a failure, so an exception, which skips the assignment below, still returns 2.
  int result = 2;
  try {
    result = step();
  } catch (const std::exception& error) {
    WriteLogLine(kFlagFatal, kInit, "ERROR! Preparing the installation failed. e.what()=[", error.what(), "].");
  } catch (...) {
    WriteLogLine(kFlagFatal, kInit, "ERROR! Preparing the installation failed with an unknown exception.");
  }
  if (result != 0 && analytics.GetErrorCodes().size() == recordedBefore) analytics.TrackError(code, text);
  return result;
}

// A bundle id names one folder below the downloaded manifest folder; anything
// that could climb out of it or name another folder is refused.
bool IsPlainFolderName(const std::wstring& name) {
  // Only the whole names "." and ".." are refused, so "a..b" passes, while "../x" fails on its
  // slash. A null character is refused because system calls would end the path there and open
  // something other than what was checked.
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\:") == std::wstring::npos &&
         name.find(L'\0') == std::wstring::npos;
}

// The text of `parent`'s child element `name`; a missing element reads as bad
// like one whose content is not a single text.
std::string ChildText(const TiXmlElement* parent, const char* name) {
  const TiXmlElement* child = parent == nullptr ? nullptr : parent->FirstChildElement(name);
  if (child == nullptr) throw std::runtime_error(std::string("ERROR! Bad ") + name + " element");
  return BS_Setup::GetElementText(child);
}

}  // namespace

// Held for the object's life; the lock goes with the descriptor.
struct Setup::InstanceLock {
  Win::UniqueFd file;
};

Setup::Setup(Bootstrap::Stopwatch* runStopwatch) : stopwatch(runStopwatch) {
  const fs::path folder = Win::ModuleDirectory();
  programFolder = FileSystemUtil::ToWide(folder, "");
  // Tests the wide form too, because that is the one kept, and PathUnder builds the later paths on
  // it.
  if (folder.empty() || programFolder.empty()) {
    throw std::runtime_error("cannot find the folder of the running program");
  }
  bootstrapFolder = programFolder;
}

Setup::~Setup() = default;

// Expects a relative second part: joining with an absolute path would discard the folder and
// return that path alone.
std::wstring Setup::PathUnder(const std::wstring& folder, const fs::path& relative) {
  return FileSystemUtil::ToWide(FileSystemUtil::ToPath(folder, "") / relative, "");
}

// Returns 0 when the run is ready, otherwise the code of the step that failed, after its dialog
// has been asked for. A failure of the analytics session at the end does not change the 0.
int Setup::init() {
  struct Step {
    const char* code;
    const char* text;
    std::function<int()> run;
  };
  // The order matters. The UI strings come first because the later dialogs need them, and the
  // bootstrap data comes before the manifest step, which takes the product, environment and bundle
  // id from it.
  const Step steps[] = {
      {BS_ERROR_100, BS_ERROR_100_LOAD_UI_STRINGS, [this] { return uiStrings.loadStrings() ? 0 : 2; }},
      {BS_ERROR_308, kBootstrapDataFailedText,
       [this] {
         bootstrapData.setBasePath(bootstrapFolder);
         return bootstrapData.initdata(kwzArguments, bootstrapFolder);
       }},
      {BS_ERROR_307, BS_ERROR_307_MANIFEST_DOWNLOAD,
       [this] {
         // Has to precede resolveManifest, which branches on localMedia.
         setLocalMediaInstallMode();
         installSource = InstallSource::Unknown;
         return resolveManifest();
       }},
      {BS_ERROR_801, BS_ERROR_801_RESOLVE_KWZ_VERSION, [this] { return CompareTARNPackageVersions(); }},
      {BS_ERROR_307, BS_ERROR_307_MANIFEST_READ, [this] { return ShouldRunTARNAsAdmin(); }},
  };
  for (const Step& step : steps) {
    const int result = GuardedStep(step.code, step.text, step.run);
    if (result == 0) continue;
    // Without its UI strings the dialog can only show a fixed text.
    if (&step == &steps[0]) {
      ShowErrorDialog(uiStrings, silent || cancelled, kPreparingFailedText);
    } else {
      ShowInitError(result);
    }
    return result;
  }
  try {
    // Comes after the steps because GetInstallerInfo opens the manifest that resolveManifest
    // found.
    AnalyticsManager::GetInstance().Initialize(FileSystemUtil::ToPath(getConfigurationFilePath(), ""),
                                               GetInstallerInfo(), true);
  } catch (const std::exception& error) {
    // The run does not depend on its analytics session.
    WriteLogLine(kFlagError, kInit, "ERROR! Analytics could not be initialised. e.what()=[", error.what(), "].");
  }
  return 0;
}

// Code 26 asks for the no-connection text; others, such as 2 or 5, ask for the general one.
void Setup::ShowInitError(int result) const {
  ShowErrorDialogForKey(uiStrings, silent || cancelled, result == 26 ? "ErrorNoConnection" : "ErrorWhilePreparing");
}

// Tells whether another process holds the lock, and takes it if none does. Trouble with the folder
// or the file returns false, so the run goes ahead without a lock. Call it once per object: a
// second call opens the file anew and would find this object's own lock in the way.
bool Setup::hasRunningInstance() {
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  if (error) {
    WriteLogLine(kFlagWarning, kHasRunningInstance, "failed to get instance lock", error.message());
    return false;
  }
  const fs::path path = folder / kLockFileName;
  // Never through a link someone planted in the shared temporary folder, and
  // never on anything but a regular file, which could stall the open.
  auto lock = std::make_shared<InstanceLock>();
  // O_CLOEXEC also matters for the lock's life. A flock lock lasts while any copy of the
  // descriptor is open, so a started program that inherited it could keep the lock after setup has
  // ended.
  lock->file.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600));
  struct stat status {};
  // A lock file of another user's making in a shared temporary folder must
  // neither block this run nor stand in for our own lock.
  if (!lock->file || ::fstat(lock->file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_uid != ::geteuid()) {
    WriteLogLine(kFlagWarning, kHasRunningInstance, "failed to get instance lock", path);
    return false;
  }
  // LOCK_NB makes a held lock fail at once instead of waiting for the other run to finish.
  if (::flock(lock->file.get(), LOCK_EX | LOCK_NB) == 0) {
    // Moved into the object to outlive this call; left in the local variable, the lock would be
    // gone on return.
    instanceLock = std::move(lock);
    return false;
  }
  // errno has to be read before the logging below, which may change it. Just this value means that
  // someone else holds the lock.
  if (errno == EWOULDBLOCK) return true;
  WriteLogLine(kFlagWarning, kHasRunningInstance, "failed to get instance lock", path);
  return false;
}

// Only switches silence on: without a matching argument the flag keeps the value it had.
void Setup::updateSilentMode() {
  // Whole arguments only: a value or path that merely contains "-q" must not
  // silence the run.
  for (const std::wstring& argument : kwzArguments.arguments()) {
    if (argument == L"--silent" || argument == L"-q") {
      silent = true;
      return;
    }
  }
}

// Sets localMedia and sends the run's bootstrap values as one analytics event. It reads
// bootstrapData, so that must be loaded first.
void Setup::setLocalMediaInstallMode() {
  // Both files are needed. A manifest without the engine installer, or the reverse, makes this a
  // web installation.
  localMedia = BS_Setup::DetectFile(PathUnder(programFolder, kProductManifest)) &&
               BS_Setup::DetectFile(PathUnder(programFolder, EngineInstallerOnMedia()));
  WriteLogLine(kFlagInfo, kSetLocalMediaInstallMode, " --");
  WriteLogLine(kFlagInfo, kSetLocalMediaInstallMode, " -- Executing", localMedia ? "local media" : "web",
               "installation");
  WriteLogLine(kFlagInfo, kSetLocalMediaInstallMode, " --");

  const BSData& data = bootstrapData;
  std::vector<std::pair<std::string, std::string>> values = {
      {"upi2", data._upi2},       {"signature", data._signature}, {"state", data._state},
      {"env", data._environment}, {"prodLang", data._prodLang},   {"url", data._url},
  };
  // The two kinds of run report different extras: the engine version on the media, or the web
  // session and its licence display setting.
  if (localMedia) {
    values.emplace_back("tarnver", data._staticTarnVersion);
  } else {
    values.emplace_back("sessionId", data._sessionId);
    values.emplace_back("hideEula", data._hideEula);
  }
  Bootstrap::AnalyticsEvent event;
  event["bootstrap_json"] = AnalyticsManager::JoinKeyValuePairs(values, "###");
  event.Track();
}

// Finds the product manifest beside the program for local media, or downloads and unpacks it, and
// sets manifestPath. A web run also moves the bootstrap data to the downloaded folder. The
// extension manifest is optional in both cases and does not affect the result.
int Setup::resolveManifest() {
  WriteLogLine(kFlagDebug, kResolveManifest, "resolveManifest");
  if (localMedia) {
    const std::wstring manifest = PathUnder(programFolder, kProductManifest);
    const std::wstring extension = PathUnder(programFolder, kExtensionManifest);
    int result = 2;
    // Looked for again although the mode test has seen it, as the file may have gone since; that
    // case is recorded and returns 2.
    if (BS_Setup::DetectFile(manifest)) {
      manifestPath = manifest;
      result = 0;
    } else {
      RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_PATH_MISSING);
    }
    if (BS_Setup::DetectFile(extension)) extensionManifestPath = extension;
    return result;
  }

  const BSData& data = bootstrapData;
  // Checked before the download, so a bad id costs no request. An empty id is valid and means that
  // there is no subfolder.
  if (!data._bundleId.empty() && !IsPlainFolderName(data._bundleId)) {
    WriteLogLine(kFlagError, kResolveManifest, "ERROR! The bundle id is not a plain folder name:", data._bundleId);
    RecordRunError(BS_ERROR_307, std::string(BS_ERROR_307_MANIFEST_PATH_MISSING) + ": invalid bundle id");
    return 2;
  }
  std::wstring folder;
  const int result = BS_Setup::downloadAndUnzipManifest(
      data._upi2, data._environment, data._state, silent, folder,
      data._bundleId.empty() ? kManifestRequest : kManifestRequestWithBundle, data._updates, data._prodLang);
  if (result != 0) {
    WriteLogLine(kFlagError, kResolveManifest, "ERROR! Failed to download and unzip manifest file.");
    // Passed on unchanged so that ShowInitError can tell code 26 from the rest. Nothing is
    // recorded here; GuardedStep adds the step's code if the download recorded none.
    return result;
  }
  if (!data._bundleId.empty()) {
    WriteLogLine(kFlagDebug, kResolveManifest, "Appending bundle id:", data._bundleId, " to download path:", folder);
    // With bundle id "b1" and download folder "/t/m" the manifest is expected at
    // "/t/m/b1/setup.xml".
    folder = PathUnder(folder, FileSystemUtil::ToPath(data._bundleId, ""));
  }
  // Must follow the bundle id, so that the base path is the folder that holds setup.xml and not
  // its parent.
  bootstrapData.setBasePath(folder);
  bootstrapData.UpdateManifestPath();
  manifestPath = PathUnder(folder, kProductManifest);

  WriteLogLine(kFlagDebug, kResolveManifest, "Detecting file, [", manifestPath, "].");
  if (!FileSystemUtil::IsFileExists(manifestPath, "")) {
    WriteLogLine(kFlagFatal, kResolveManifest, "ERROR! File, [", manifestPath, "] does not exist.");
    RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_PATH_MISSING);
    return 5;
  }
  WriteLogLine(kFlagDebug, kResolveManifest, "File, [", manifestPath, "] exists.");
  const std::wstring extension = PathUnder(folder, kExtensionManifest);
  if (BS_Setup::DetectFile(extension)) extensionManifestPath = extension;
  return 0;
}

// Collects what the analytics session is told about the product. Problems with the manifest are
// logged and not passed on, so the result may lack product members.
Json::Value Setup::GetInstallerInfo() {
  Json::Value info;
  try {
    TiXmlDocument document;
    if (BS_Setup::OpenXmlFile(manifestPath, document) != 0) {
      RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_OPEN);
      throw std::runtime_error("ERROR! Opening the file " + FileSystemUtil::ToPath(manifestPath, "").string());
    }
    const TiXmlElement* root = document.RootElement();
    // A missing root gives an empty name, which fails the comparison below, so root is not null
    // once that test is passed.
    const std::string rootName = root == nullptr ? std::string() : root->ValueStr();
    if (rootName != kProductManifestRoot) {
      RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_READ);
      throw std::runtime_error(std::string("ERROR! Bad root element. Expected: ") + kProductManifestRoot +
                               ". Found: " + rootName);
    }
    const TiXmlElement* identity = root->FirstChildElement("Identity");
    if (identity == nullptr) throw std::runtime_error("ERROR! Bad Identity element");
    const std::pair<const char*, const char*> members[] = {
        {"PLC", "target_product_line_name"},
        {"DisplayName", "target_product_name"},
        {"UPI2", "target_product_id"},
        {"Release", "target_product_release_id"},
    };
    // The first bad element ends the loop through its exception. If UPI2 is missing, the product
    // line and name are kept, but the release is not read either.
    for (const auto& [element, member] : members) {
      const std::string text = ChildText(identity, element);
      info[member] = text;
    }
  } catch (const std::exception& error) {
    WriteLogLine(kFlagInfo, kGetInstallerInfo, "e.what()=[", error.what(), "].");
  }
  // Outside the try block, so these four are present even when the manifest could not be read.
  info["analytics_id"] = bootstrapData._analyticsId;
  info["download_id"] = bootstrapData._downloadId;
  info["portal_session_id"] = bootstrapData._portalSessionId;
  info["install_type"] = bootstrapData._installType;
  return info;
}

// Records the cancellation and sets the flag; it stops nothing by itself. Running work ends at its
// own next test of cancelled. AbandonWorkerStep calls it too, so the flag can also follow an
// internal failure.
void Setup::cancelSetup() {
  WriteLogLine(kFlagInfo, kCancelSetup, "BS_ERROR_203 User cancelled the installation");
  RecordRunError(BS_ERROR_203, BS_ERROR_203_USER_CANCELLED);
  cancelled = true;
}

std::wstring Setup::getConfigurationFilePath() const {
  return FileSystemUtil::ToWide(
      KWZUtils::PrivacyUtils::GetConfigurationJsonPath(FileSystemUtil::ToPath(programFolder, ""),
                                                      "Norvane::Setup::getConfigurationFilePath"),
      "");
}

}  // namespace Norvane
