// LSVUtils: the update module's utilities. Process-wide folders (resource and
// temporary), file downloads through the download manager program, archive
// extraction through the 7-Zip program, the walk of a manifest tree that
// decides which packages to download, package-type registry lookups, and the
// downloads of a manifest's payloads.
//
// Lines go through the process-wide LogSink, tagged "[ LSVUtils::<name> ]".
// Programs run with the caller's rights after their signature is checked;
// a program that cannot be started never counts as a success.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <json/value.h>

#include "update/update_types.h"

struct DownloadFileInfo {
  std::wstring url;
  std::wstring downloadFolder;
  std::wstring filename;
  std::string productName;
  std::string productVersion;
  std::int32_t offlineTimeoutInterval = 180;  // passed as "--maxtime" only when above 0
  std::wstring checkSum;                      // passed as "--fileChecksum" only when not empty
};

enum CompressionType : std::int32_t {
  kCompression7z = 0,
  kCompressionTar = 1,
  kCompressionXz = 2,  // a tar inside
  kCompressionNone = 3,
};

namespace LSVUtils {

// --- Process-wide settings -----------------------------------------------
void SetResourcePath(const std::wstring& folder);
void SetTempDirectory(const std::wstring& folder);
std::wstring GetResourcePath();
std::wstring GetTempDirectory();

// --- Downloads -----------------------------------------------------------

// Runs "DownloadManager.exe" of the resource folder (else of the running
// program's folder) for one file, info.filename (a plain name: no separator,
// not "." or "..") in info.downloadFolder; an existing file at the target is
// removed first. An empty product name or version is refused before anything
// runs. 0 with downloadedPath set, or 2. *exitCode receives the
// program's exit code when it ran, and keeps its value when it could not be
// started (missing, unsigned), which is a failure.
int DownloadFile(const DownloadFileInfo& info, std::uint32_t* exitCode, std::wstring& downloadedPath);

// --- Archives through 7-Zip ----------------------------------------------
// By the extension of the path's last element; '/' and backslash both separate elements.
CompressionType GetCompressionType(const std::wstring& path);
// 7z and tar archives (an xz archive's inner tar too) are listed first and
// refused whole, with 2, when any entry is a symbolic or hard link; a failed
// listing stores its exit code. 7-Zip never gets the caller's standard input.
// 0 success or not an archive, 2 failure, 5 missing source.
int ExtractCompressedFile(const std::wstring& source, const std::wstring& destination, std::uint32_t* exitCode);
// 0, 2 (also for a 7-Zip that cannot be started), or 4 for a type outside 0 to 2.
int ExtractCompressedFileHandler(const std::wstring& source, const std::wstring& destination, CompressionType* type,
                                 std::uint32_t* exitCode);

// --- Manifest trees and the registry -------------------------------------

// Compares the server's manifest tree with the medium's below relativePath,
// depth first, visiting a package once per reference; a dependency that leads
// back to a manifest on the current descent is not walked again, nor one
// deeper than 64 levels, nor a path that is absolute or has a ".." part. A
// walk visits at most 10,000 manifests and stops there with a level-4 line.
// 0, or 201 when the server manifest cannot be read or has no build number.
int CompareDependencyPackageVersionsInMedia(std::wstring mediaRoot, std::wstring serverRoot,
                                            std::wstring relativePath);
// UPI2s the walk found newer on the server; folders of current medium manifests.
const std::set<std::string>& PackagesToDownload();
const std::vector<std::wstring>& UpToDateMediaFolders();

bool GetRegistryKeyPathForPackageType(PackageType type, std::wstring& keyPath);
bool GetRegistryValueForPackageType(PackageType type, const std::string& valueName, std::string& value);
bool IsPorticoRecordedElsewhere();

// --- Payloads ------------------------------------------------------------

// Downloads every payload of the manifest (and unpacks 7z, tar and xz ones
// into downloadFolder). 0, or the status of the first payload that failed;
// every payload is tried, and *exitCode and downloadedPath are left as that
// first failure left them. An install file path that is absolute or has a
// ".." part fails the call (2) without a download. timeout: seconds, 0 for
// none.
int DownloadManifestPayloadFile(const Json::Value& manifest, const UpdateProductInfo& product,
                                const std::wstring& downloadFolder, const std::string& payloadUrlRoot,
                                std::uint32_t* exitCode, std::wstring& downloadedPath, const std::wstring& subFolder,
                                const std::int32_t* timeout);
// The marked packages of the manifest tree whose root is `manifest`, read from
// relativePath below downloadFolder. Each manifest is handled once, however
// often the tree lists it (the root included); a dependency leading back to a
// manifest on the current descent is not walked again. 0; 2 for a failed
// download, a root or dependency path that is absolute or has a ".." part, a
// tree deeper than 64 levels or of more than 10,000 manifests; or the
// manifest reader's code for a dependency manifest it could not read.
int HandlePackagePayloads(const Json::Value& manifest, const UpdateProductInfo& product,
                          const std::wstring& downloadFolder, const std::string& payloadUrlRoot,
                          std::uint32_t* exitCode, const std::wstring& subFolder, const std::wstring& relativePath);

}  // namespace LSVUtils
