// Downloads of the payload files a package manifest lists, and of every
// package of a manifest tree that the version walk marked.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
using Norvane::Update::ToWide;

constexpr char kDownloadManifestPayloadFile[] = "LSVUtils::DownloadManifestPayloadFile";
constexpr char kHandlePackagePayloads[] = "LSVUtils::HandlePackagePayloads";
constexpr int kStatusFailed = 2;

// What every payload entry of one manifest is downloaded with.
struct PayloadPlan {
  const UpdateProductInfo& product;
  const std::wstring& downloadFolder;
  std::wstring urlRoot;
  std::wstring upi2;
  // Relative to the download folder; nothing when the manifest's install
  // file path would leave it.
  std::optional<fs::path> installFile;
  std::wstring installFileText;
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
  if (!plan.installFile) {
    LsvLog(kLogError, kDownloadManifestPayloadFile, "install file path leaves the download folder:",
           plan.installFileText);
    return kStatusFailed;
  }
  std::wstring address = KWZ::JsonUtils::ToWString(ManifestMember(entry, {"#value"}), "");
  if (address.empty()) address = KWZ::JsonUtils::ToWString(ManifestMember(entry, {"#text"}), "");

  const fs::path subFolder = KWZ::FileSystemUtil::ToPath(plan.subFolder, "");
  // A sub-folder, when given, stands for the install file and its folder alike.
  const fs::path installed =
      KWZ::FileSystemUtil::ToPath(plan.downloadFolder, "") / (subFolder.empty() ? *plan.installFile : subFolder);
  fs::path destination = subFolder.empty() ? installed.parent_path() : installed;
  if (IsArchive(address)) {
    if (const std::optional<fs::path> temp = PackageTempFolder(plan.upi2)) destination = *temp;
  }

  DownloadFileInfo info;
  info.url = FullAddress(address, plan.urlRoot);
  info.downloadFolder = ToWide(destination);
  info.filename = LastElement(address);
  info.productName = plan.product.productName;
  info.productVersion = plan.product.productVersion;
  info.offlineTimeoutInterval = plan.timeout;
  info.checkSum = KWZ::JsonUtils::ToWString(ManifestMember(entry, {"checkSum"}), "");
  int status = DownloadFile(info, exitCode, downloadedPath);
  if (status != 0 || !IsArchive(downloadedPath)) return status;

  std::uint32_t extractExitCode = 0;
  status = ExtractCompressedFile(downloadedPath, plan.downloadFolder, &extractExitCode);
  downloadedPath = ToWide(installed);
  LsvLog(kLogDebug, kDownloadManifestPayloadFile, "File is extracted to the path:", downloadedPath);
  return status;
}

int HandlePackageTree(const Json::Value& manifest, const UpdateProductInfo& product,
                      const std::wstring& downloadFolder, const std::string& payloadUrlRoot, std::uint32_t* exitCode,
                      const std::wstring& subFolder, ManifestDescent& descent) {
  const char* name = kHandlePackagePayloads;
  const std::string upi2 = KWZ::JsonUtils::ToString(ManifestMember(manifest, {"Package", "Identity", "UPI2"}));
  if (!PackagesToDownload().contains(upi2)) {
    LsvLog(kLogInfo, name, "Latest version of package already integrated in media:", upi2);
  } else {
    std::wstring downloadedPath;
    const std::int32_t noTimeout = 0;
    if (DownloadManifestPayloadFile(manifest, product, downloadFolder, payloadUrlRoot, exitCode, downloadedPath,
                                    subFolder, &noTimeout) != 0) {
      LsvLog(kLogError, name, "Download payload file failed");
      return kStatusFailed;
    }
  }

  const fs::path root = KWZ::FileSystemUtil::ToPath(downloadFolder, "");
  for (const std::wstring& text : Norvane::Update::DependencyPaths(manifest)) {
    const std::optional<fs::path> dependency = Norvane::Update::ManifestRelativePath(text);
    if (!dependency) {
      LsvLog(kLogError, name, "dependency path leaves the download folder:", text);
      return kStatusFailed;
    }
    const ManifestDescent::Step step = descent.Check(*dependency, name);
    // Every package on a cycle has been handled on the way down to it.
    if (step == ManifestDescent::Step::kCycle) continue;
    if (step == ManifestDescent::Step::kTooDeep) return kStatusFailed;

    Json::Value dependencyManifest;
    if (const int read = KWZ::ManifestUtils::GetManifestJson(ToWide(root / *dependency), dependencyManifest, "");
        read != 0)
      return read;
    std::uint32_t dependencyExitCode = 0;
    descent.Enter(*dependency);
    const int status = HandlePackageTree(dependencyManifest, product, downloadFolder, payloadUrlRoot,
                                         &dependencyExitCode, L"", descent);
    descent.Leave();
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace

int DownloadManifestPayloadFile(const Json::Value& manifest, const UpdateProductInfo& product,
                                const std::wstring& downloadFolder, const std::string& payloadUrlRoot,
                                std::uint32_t* exitCode, std::wstring& downloadedPath, const std::wstring& subFolder,
                                const std::int32_t* timeout) {
  const std::vector<Json::Value> entries = PayloadEntries(manifest);
  if (entries.empty()) return 0;

  const std::wstring installFile =
      KWZ::JsonUtils::ToWString(ManifestMember(manifest, {"Package", "Configuration", "InstallFile", "file"}), "");
  const PayloadPlan plan{product,
                         downloadFolder,
                         KWZ::StringUtils::StringToWString(payloadUrlRoot, ""),
                         KWZ::JsonUtils::ToWString(ManifestMember(manifest, {"Package", "Identity", "UPI2"}), ""),
                         Norvane::Update::ManifestRelativePath(installFile),
                         installFile,
                         subFolder,
                         timeout ? *timeout : 0};
  int firstFailure = 0;
  // An earlier failure must not be hidden by a later success: every entry is
  // tried, and the first failure is the answer.
  for (const Json::Value& entry : entries) {
    const int status = DownloadPayload(entry, plan, exitCode, downloadedPath);
    if (firstFailure == 0) firstFailure = status;
  }
  return firstFailure;
}

int HandlePackagePayloads(const Json::Value& manifest, const UpdateProductInfo& product,
                          const std::wstring& downloadFolder, const std::string& payloadUrlRoot,
                          std::uint32_t* exitCode, const std::wstring& subFolder) {
  ManifestDescent descent;
  return HandlePackageTree(manifest, product, downloadFolder, payloadUrlRoot, exitCode, subFolder, descent);
}

}  // namespace LSVUtils
