// The older fetch and extraction of the engine package: the product's
// manifest archive names the payload, which is downloaded through the
// download tool and run unattended into a fresh temporary folder. The run
// itself uses the worker step; these stay part of the workflow object.
#include <tinyxml.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

#include "core/bs_constants.h"
#include "core/bs_setup.h"
#include "core/setup.h"
#include "logging/analytics_manager.h"
#include "logging/nv_log.h"
#include "process/trust_level.h"
#include "runnable_program.h"
#include "update/tarn_update_manager.h"
#include "utils/file_system_util.h"

namespace Norvane {
namespace {

namespace fs = std::filesystem;
namespace FileSystemUtil = KWZUtils::FileSystemUtil;
using Bootstrap::RecordRunError;
using Logging::WriteLogLine;
using Logging::kFlagError;
using Logging::kFlagInfo;

constexpr char kDownloadKWZ[] = "Norvane::Setup::downloadKWZ";
constexpr char kExtractKWZ[] = "Norvane::Setup::extractKWZ";
constexpr char kParseTARNManifest[] = "Norvane::Setup::ParseTARNManifest";
constexpr char kDownloadTARNPackage[] = "Norvane::Setup::DownloadTARNPackage";

// LoadManifest compares the root's name with this exactly, so a manifest with another root, such
// as the product's "Bundle", is refused even when its XML is well formed.
constexpr char kManifestRoot[] = "Package";
constexpr char kManifestFile[] = "setup.xml";
constexpr char kManifestRequest[] = "/manifest/manifestService/manifestDownload/v2/";
constexpr std::uint32_t kDefaultTimeoutSeconds = 180;
// Returned by extractKWZ when one of its cancel checks fires. It is neither 0 nor
// KWZ_STATUS_FAILED, so a caller can tell a stop by the user from a failure.
constexpr int kCancelled = 27;
// Must stay equal to the 26 that ShowInitError tests for, which picks the no-connection text over
// the general one.
constexpr int kNetworkForbidden = 26;

// The text of the element at `path` below the root, empty when it is missing
// or holds anything but text.
std::string TextAt(TiXmlHandle root, std::initializer_list<const char*> path) {
  // A TinyXML handle that holds null returns another null handle, so a missing step in the middle
  // of the path needs no test here; the null shows up once, at the end of the walk.
  for (const char* name : path) root = root.FirstChildElement(name);
  const TiXmlElement* element = root.ToElement();
  const TiXmlNode* only = element != nullptr ? element->FirstChild() : nullptr;
  // First and last child being the same node means exactly one child. An element such as a<!-- x
  // -->b has three children and reads as empty, so a comment inside a value loses the whole value.
  if (only == nullptr || only != element->LastChild() || only->ToText() == nullptr) return {};
  return only->ValueStr();
}

// Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole text comes
// back. "pkg/engine.bin" gives "engine.bin", and an address that ends in a slash gives an empty
// name.
std::string AfterLastSlash(const std::string& address) { return address.substr(address.find_last_of('/') + 1); }

// The time-out in seconds; 0 (and anything that is no 32-bit number) means the default.
std::uint32_t TimeoutSeconds(const std::string& text) {
  std::uint32_t seconds = 0;
  // from_chars accepts no leading blank or plus sign and reports overflow instead of wrapping.
  // "90" gives 90; "90s" stops before the s, so end is not the end of the text; "4294967296" is
  // one too large and sets the error. The last two both end as 180.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds == 0) return kDefaultTimeoutSeconds;
  return seconds;
}

// Loads a manifest whose root is "Package", recording why it cannot be had;
// 0, 5 when there is no file, 2 when it is no such manifest.
int LoadManifest(const std::wstring& path, TiXmlDocument& document) {
  // Tested before the open so that a missing file gets its own record and its own return code,
  // apart from a file that is there but cannot be loaded.
  if (!BS_Setup::DetectFile(path)) {
    RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_PATH_MISSING);
    return KWZ_STATUS_FILE_NOT_FOUND;
  }
  if (BS_Setup::OpenXmlFile(path, document) != KWZ_STATUS_SUCCESS) {
    RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_OPEN);
    return KWZ_STATUS_FAILED;
  }
  const TiXmlElement* root = document.RootElement();
  // The null test has to come first, since a document can load without having a root element.
  if (root == nullptr || root->ValueStr() != kManifestRoot) {
    RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_READ);
    return KWZ_STATUS_FAILED;
  }
  return 0;
}

std::wstring Wide(const std::string& text) { return BS_Setup::Utf8ToWide(text); }

}  // namespace

// Fetches the manifest archive, reads the payload's address and time-out from its setup.xml, and
// downloads the payload. On success enginePackage holds the program and its folder, which
// extractKWZ uses for an online source. A manifest that cannot be had ends the method before
// enginePackage is touched.
int Setup::downloadKWZ() {
  std::wstring folder;
  const int fetched = BS_Setup::downloadAndUnzipManifest(bootstrapData._upi2, bootstrapData._environment,
                                                         bootstrapData._state, silent, folder, kManifestRequest,
                                                         bootstrapData._updates, bootstrapData._prodLang);
  if (fetched != 0) {
    WriteLogLine(kFlagError, kDownloadKWZ, "BS_ERROR_502! Failed to download TARN installer.");
    // The general code is recorded first and the cause, where the result names one, second, so a
    // single failed fetch can leave two records.
    RecordRunError(BS_ERROR_502, BS_ERROR_502_DOWNLOAD_TARN_INSTALLER);
    if (fetched == kManifestRequestFailed) RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_DOWNLOAD);
    if (fetched == kManifestUnpackFailed) RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_UNZIP);
    return KWZ_STATUS_FAILED;
  }
  TiXmlDocument document;
  if (const int loaded = LoadManifest(PathUnder(folder, kManifestFile), document); loaded != 0) return loaded;
  const TiXmlHandle root(document.RootElement());
  const std::uint32_t timeout = TimeoutSeconds(TextAt(root, {"Configuration", "TimeoutInterval"}));
  WriteLogLine(kFlagInfo, kDownloadKWZ, "OfflineTimeoutInterval = ", std::to_string(timeout));
  const std::string address = TextAt(root, {"Payload", "File"});
  // Stored before the download is tried, so the address and time-out remain after a failure;
  // DownloadTARNPackage reads both.
  enginePackage.downloadUrl = Wide(address);
  enginePackage.timeoutSeconds = timeout;
  std::wstring downloaded;
  // The manifest's time-out is passed on for a local media run and 0 otherwise. The value kept in
  // enginePackage is the real one in both cases.
  if (BS_Setup::downloadFileToTemp(enginePackage.downloadUrl, Wide(AfterLastSlash(address)), downloaded, L"",
                                   localMedia ? timeout : 0) != 0) {
    // Marks a failed payload download. The manifest failures above return without setting it.
    engineFetchFailed = true;
    WriteLogLine(kFlagError, kDownloadKWZ, "BS_ERROR_502! Failed to download TARN installer.");
    RecordRunError(BS_ERROR_502, BS_ERROR_502_DOWNLOAD_TARN_INSTALLER);
    return KWZ_STATUS_FAILED;
  }
  enginePackage.installerProgram = downloaded;
  enginePackage.downloadFolder = FileSystemUtil::ToPath(downloaded, "").parent_path().wstring();
  return 0;
}

// Runs the installer program unattended into a new temporary folder. An online source needs a
// successful downloadKWZ or DownloadTARNPackage first, because the program path comes from
// enginePackage; any other source uses the program below programFolder. Returns 0, 27 after a
// cancellation, or KWZ_STATUS_FAILED.
int Setup::extractKWZ() {
  if (cancelled) {
    WriteLogLine(kFlagInfo, kExtractKWZ, "Cancellation happened, before extract");
    return kCancelled;
  }
  std::wstring program = installSource == InstallSource::Online
                             ? enginePackage.installerProgram
                             : PathUnder(programFolder, fs::path(TarnFolderName) / "NvTARN-installer.exe");
  // Nothing to run: no folder is made and the engine stays where it was.
  if (program.empty() || !BS_Setup::DetectFile(program)) return KWZ_STATUS_FAILED;
  if (installSource == InstallSource::Online) {
    const fs::path source = FileSystemUtil::ToPath(program, "");
    // The copy goes one level below the download: d/a.bin becomes a.bin in the TarnFolderName
    // folder inside d.
    const fs::path target = source.parent_path() / TarnFolderName / source.filename();
    WriteLogLine(kFlagInfo, kExtractKWZ, "Copying ", source.string(), " to ", target.string());
    // Copied beside the target and renamed over it, so a copy that breaks off
    // leaves the previous one whole.
    const fs::path partial = target.parent_path() / ("." + source.filename().string() + ".part-" +
                                                     std::to_string(::getpid()));
    std::error_code error;
    // An existing folder is no error for create_directory, so a second run gets past this step.
    // Each later step runs only while error is still clear, which leaves the first failure's
    // message for the log.
    fs::create_directory(target.parent_path(), error);
    if (!error) fs::copy_file(source, partial, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(partial, target, error);
    if (error) {
      // A separate error object, because the removal would otherwise overwrite the reason that is
      // logged next.
      std::error_code ignored;
      fs::remove(partial, ignored);
      WriteLogLine(kFlagError, kExtractKWZ, "Cannot copy the installer:", error.message());
      return KWZ_STATUS_FAILED;
    }
    // The download tool leaves a plain file, which would not start.
    if (!MakeRunnable(target, kExtractKWZ)) return KWZ_STATUS_FAILED;
    // From here on the copy is the program, so installSourceLocation below becomes the copy's
    // folder and not the download folder.
    program = target.wstring();
  }
  std::wstring folder;
  BS_Setup::createTempFolder(program, folder, L"");
  if (folder.empty()) return KWZ_STATUS_FAILED;
  // These are set before the installer runs, so they are no sign that it succeeded; the return
  // value is.
  enginePackage.engineFolder = folder;
  enginePath = PathUnder(folder, "Installer.exe");
  installSourceLocation = FileSystemUtil::ToPath(program, "").parent_path().wstring();
  if (cancelled) return kCancelled;
  const BS_Setup::CommandLine command{program,
                                      {L"--mode", L"unattended", L"--prefix", folder, L"--xmlFilePath", folder,
                                       L"--useService", L"0"}};
  std::int32_t exitCode = 0;
  const int launched = BS_Setup::ExecuteCommand(command, true, exitCode);
  // Asked again after the run, so a cancellation made meanwhile wins over whatever the installer
  // reported.
  if (cancelled) return kCancelled;
  // Both must be 0: exitCode starts at 0, so a program that could not be started might otherwise
  // look like one that ended well.
  return launched == 0 && exitCode == 0 ? 0 : KWZ_STATUS_FAILED;
}

// Fills version, UPI2 and payload from the manifest. An element that is missing or not plain text
// gives an empty string and still a return of 0, so callers must test the members they need. On
// failure the JSON value is left untouched.
int Setup::ParseTARNManifest(const std::wstring& manifestPath, Json::Value& manifest) {
  if (manifestPath.empty()) {
    WriteLogLine(kFlagError, kParseTARNManifest, "ERROR! The manifest xml fullpath is empty.");
    RecordRunError(BS_ERROR_307, BS_ERROR_307_MANIFEST_PATH_EMPTY);
    return KWZ_STATUS_FAILED;
  }
  TiXmlDocument document;
  if (const int loaded = LoadManifest(manifestPath, document); loaded != 0) return loaded;
  const TiXmlHandle root(document.RootElement());
  manifest["version"] = TextAt(root, {"Identity", "BuildNumber"});
  manifest["UPI2"] = TextAt(root, {"Identity", "UPI2"});
  manifest["payload"] = AfterLastSlash(TextAt(root, {"Payload", "File"}));
  return 0;
}

// Repeats just the payload download with the address and time-out already in enginePackage, so
// those must have been filled before. Unlike downloadKWZ it passes the time-out whether or not the
// run is from local media.
int Setup::DownloadTARNPackage() {
  // Returns before anything is logged, recorded or flagged, so the code 26 is the caller's only
  // sign that no download was tried.
  if (!KWZUtils::IsInternetAllowedByTrustLevel()) return kNetworkForbidden;
  WriteLogLine(kFlagInfo, kDownloadTARNPackage, "Downloading TARN from:", enginePackage.downloadUrl);
  // The name is cut from the UTF-8 form. A slash byte there is never part of a longer character,
  // so the cut cannot split one.
  const std::string address = BS_Setup::WideToUtf8(enginePackage.downloadUrl);
  std::wstring downloaded;
  if (BS_Setup::downloadFileToTemp(enginePackage.downloadUrl, Wide(AfterLastSlash(address)), downloaded, L"",
                                   enginePackage.timeoutSeconds) != 0) {
    engineFetchFailed = true;
    RecordRunError(BS_ERROR_502, BS_ERROR_502_DOWNLOAD_TARN_INSTALLER);
    return KWZ_STATUS_FAILED;
  }
  enginePackage.installerProgram = downloaded;
  enginePackage.downloadFolder = FileSystemUtil::ToPath(downloaded, "").parent_path().wstring();
  return 0;
}

}  // namespace Norvane
