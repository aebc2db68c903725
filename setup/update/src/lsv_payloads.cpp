// Downloads of the payload files a package manifest lists, and of every
// package of a manifest tree that the version walk marked.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/bs_constants.h"
#include "lsv_log.h"
#include "lsv_manifest_tree.h"
#include "process/privacy_utils.h"
#include "update/lsv_utils.h"
#include "utils/file_system_util.h"
#include "utils/json_utils.h"
#include "utils/manifest_utils.h"
#include "utils/string_utils.h"

namespace fs = std::filesystem;

namespace LSVUtils {

namespace {

namespace KWZ = Norvane::KWZUtils;
using Norvane::kLogDebug;
using Norvane::kLogError;
using Norvane::kLogInfo;
using Norvane::Update::LsvLog;
using Norvane::Update::ManifestDescent;
using Norvane::Update::ManifestMember;

constexpr char kDownloadManifestPayloadFile[] = "LSVUtils::DownloadManifestPayloadFile";
constexpr char kHandlePackagePayloads[] = "LSVUtils::HandlePackagePayloads";

// What every payload entry of one manifest is downloaded with.
struct PayloadPlan {
  const UpdateProductInfo& product;
  const std::wstring& downloadFolder;
  std::wstring urlRoot;
  std::wstring upi2;
  fs::path installFile;  // relative to the download folder
  const std::wstring& subFolder;
  std::int32_t timeout;
};

std::vector<Json::Value> PayloadEntries(const Json::Value& manifest) {
  const Json::Value& files = ManifestMember(manifest, {"Package", "Payload", "File"});
  if (files.isObject()) return {files};
  if (files.isArray()) return {files.begin(), files.end()};
  return {};
}

std::wstring LastElement(const std::wstring& address) {
  const std::size_t separator = address.find_last_of(L"/\\");
  return separator == std::wstring::npos ? address : address.substr(separator + 1);
}

std::wstring FullAddress(const std::wstring& address, const std::wstring& urlRoot) {
  if (urlRoot.empty()) return address;
  if (KWZ::PrivacyUtils::IsUrl(KWZ::StringUtils::WStringToString(address, ""))) {
    LsvLog(kLogDebug, kDownloadManifestPayloadFile, "url is absolute:", address);
    return address;
  }
  return urlRoot + address;
}

bool IsArchive(const std::wstring& path) { return GetCompressionType(path) != kCompressionNone; }

// The package's private working folder for an archive; nothing when it cannot
// be made (the archive then goes to the destination folder).
std::optional<fs::path> PackageTempFolder(const std::wstring& upi2) {
  fs::path folder;
  try {
    if (KWZ::FileSystemUtil::CreateTARNTempDirectory(folder, GetTempDirectory(), upi2, "")) return folder;
  } catch (const std::exception& error) {
    LsvLog(kLogError, kDownloadManifestPayloadFile, "Exception occurred:", error.what());
  }
  return std::nullopt;
}

int DownloadPayload(const Json::Value& entry, const PayloadPlan& plan, std::uint32_t* exitCode,
                    std::wstring& downloadedPath) {
  std::wstring address = KWZ::JsonUtils::ToWString(ManifestMember(entry, {"#value"}), "");
  if (address.empty()) address = KWZ::JsonUtils::ToWString(ManifestMember(entry, {"#text"}), "");

  const fs::path subFolder = KWZ::FileSystemUtil::ToPath(plan.subFolder, "");
  // A sub-folder, when given, stands for the install file and its folder alike.
  const fs::path installed =
      KWZ::FileSystemUtil::ToPath(plan.downloadFolder, "") / (subFolder.empty() ? plan.installFile : subFolder);
  fs::path destination = subFolder.empty() ? installed.parent_path() : installed;
  if (IsArchive(address)) {
    if (const std::optional<fs::path> temp = PackageTempFolder(plan.upi2)) destination = *temp;
  }

  DownloadFileInfo info;
  info.url = FullAddress(address, plan.urlRoot);
  info.downloadFolder = KWZ::FileSystemUtil::ToWide(destination, {});
  info.filename = LastElement(address);
  info.productName = plan.product.productName;
  info.productVersion = plan.product.productVersion;
  info.offlineTimeoutInterval = plan.timeout;
  info.checkSum = KWZ::JsonUtils::ToWString(ManifestMember(entry, {"checkSum"}), "");
  int status = DownloadFile(info, exitCode, downloadedPath);
  if (status != 0 || !IsArchive(downloadedPath)) return status;

  std::uint32_t extractExitCode = 0;
  status = ExtractCompressedFile(downloadedPath, plan.downloadFolder, &extractExitCode);
  downloadedPath = KWZ::FileSystemUtil::ToWide(installed, {});
  LsvLog(kLogDebug, kDownloadManifestPayloadFile, "File is extracted to the path:", downloadedPath);
  return status;
}

// One walk of a manifest tree below the download folder. Each manifest is
// handled once however often the tree lists it: its downloads are done and
// its dependencies walked on the first visit.
class PayloadTreeWalk {
 public:
  PayloadTreeWalk(const UpdateProductInfo& product, const std::wstring& downloadFolder,
                  const std::string& payloadUrlRoot)
      : product_(product), downloadFolder_(downloadFolder), payloadUrlRoot_(payloadUrlRoot) {}

  int Handle(const Json::Value& manifest, const fs::path& relative, std::uint32_t* exitCode,
             const std::wstring& subFolder) {
    handled_.insert(relative);
    descent_.Enter(relative);
    const int status = HandleEntered(manifest, exitCode, subFolder);
    descent_.Leave();
    return status;
  }

 private:
  int HandleEntered(const Json::Value& manifest, std::uint32_t* exitCode, const std::wstring& subFolder) {
    const char* name = kHandlePackagePayloads;
    const std::string upi2 = KWZ::JsonUtils::ToString(ManifestMember(manifest, {"Package", "Identity", "UPI2"}));
    if (!PackagesToDownload().contains(upi2)) {
      LsvLog(kLogInfo, name, "Latest version of package already integrated in media:", upi2);
    } else {
      std::wstring downloadedPath;
      const std::int32_t noTimeout = 0;
      if (DownloadManifestPayloadFile(manifest, product_, downloadFolder_, payloadUrlRoot_, exitCode, downloadedPath,
                                      subFolder, &noTimeout) != 0) {
        LsvLog(kLogError, name, "Download payload file failed");
        return KWZ_STATUS_FAILED;
      }
    }

    const fs::path root = KWZ::FileSystemUtil::ToPath(downloadFolder_, "");
    for (const std::wstring& text : Norvane::Update::DependencyPaths(manifest)) {
      const std::optional<fs::path> dependency = Norvane::Update::ManifestRelativePath(text);
      if (!dependency) {
        LsvLog(kLogError, name, "dependency path leaves the download folder:", text);
        return KWZ_STATUS_FAILED;
      }
      if (handled_.contains(*dependency) && !descent_.IsOnTheWayDown(*dependency)) continue;
      const ManifestDescent::Step step = descent_.Check(*dependency, name);
      // Every package on a cycle has been handled on the way down to it.
      if (step == ManifestDescent::Step::kCycle) continue;
      // A tree not fully handled is never a success.
      if (step != ManifestDescent::Step::kEnter) return KWZ_STATUS_FAILED;

      Json::Value dependencyManifest;
      if (const int read = KWZ::ManifestUtils::GetManifestJson(KWZ::FileSystemUtil::ToWide(root / *dependency, {}), dependencyManifest, "");
          read != 0)
        return read;
      std::uint32_t dependencyExitCode = 0;
      if (const int status = Handle(dependencyManifest, *dependency, &dependencyExitCode, L""); status != 0)
        return status;
    }
    return 0;
  }

  const UpdateProductInfo& product_;
  const std::wstring& downloadFolder_;
  const std::string& payloadUrlRoot_;
  ManifestDescent descent_;
  std::set<fs::path> handled_;
};

}  // namespace

int DownloadManifestPayloadFile(const Json::Value& manifest, const UpdateProductInfo& product,
                                const std::wstring& downloadFolder, const std::string& payloadUrlRoot,
                                std::uint32_t* exitCode, std::wstring& downloadedPath, const std::wstring& subFolder,
                                const std::int32_t* timeout) {
  const std::vector<Json::Value> entries = PayloadEntries(manifest);
  if (entries.empty()) return 0;

  const std::wstring installFile =
      KWZ::JsonUtils::ToWString(ManifestMember(manifest, {"Package", "Configuration", "InstallFile", "file"}), "");
  const std::optional<fs::path> installPath = Norvane::Update::ManifestRelativePath(installFile);
  if (!installPath) {
    LsvLog(kLogError, kDownloadManifestPayloadFile, "install file path leaves the download folder:", installFile);
    return KWZ_STATUS_FAILED;
  }
  const PayloadPlan plan{product,
                         downloadFolder,
                         KWZ::StringUtils::StringToWString(payloadUrlRoot, ""),
                         KWZ::JsonUtils::ToWString(ManifestMember(manifest, {"Package", "Identity", "UPI2"}), ""),
                         *installPath,
                         subFolder,
                         timeout ? *timeout : 0};
  // An earlier failure must not be hidden by a later success: every entry is
  // tried, and the first failure is the answer, with the exit code and the
  // downloaded path it left (the bootstrapper reads network failures from
  // that exit code).
  int result = 0;
  for (const Json::Value& entry : entries) {
    std::uint32_t entryExitCode = exitCode ? *exitCode : 0;
    std::wstring entryPath = downloadedPath;
    const int status = DownloadPayload(entry, plan, exitCode ? &entryExitCode : nullptr, entryPath);
    if (result != 0) continue;
    result = status;
    if (exitCode) *exitCode = entryExitCode;
    downloadedPath = std::move(entryPath);
  }
  return result;
}

int HandlePackagePayloads(const Json::Value& manifest, const UpdateProductInfo& product,
                          const std::wstring& downloadFolder, const std::string& payloadUrlRoot,
                          std::uint32_t* exitCode, const std::wstring& subFolder, const std::wstring& relativePath) {
  const std::optional<fs::path> relative = Norvane::Update::ManifestRelativePath(relativePath);
  if (!relative) {
    LsvLog(kLogError, kHandlePackagePayloads, "manifest path leaves the download folder:", relativePath);
    return KWZ_STATUS_FAILED;
  }
  return PayloadTreeWalk(product, downloadFolder, payloadUrlRoot).Handle(manifest, *relative, exitCode, subFolder);
}

}  // namespace LSVUtils
