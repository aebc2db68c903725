// The platform's file-system questions: the temporary folder, and whether a
// path is read over the network.
#include <sys/statfs.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "cadhost/kv_pal.h"

namespace {

namespace fs = std::filesystem;

// File-system types (statfs f_type) whose files live on another machine.
// FUSE is left out: it serves local disks as often as remote ones.
constexpr unsigned long kNetworkFileSystemTypes[] = {
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x5346414F,  // AFS
    0x00C36400,  // Ceph
    0x73757245,  // Coda
    0x01021997,  // 9P
};

std::mutex prefixesMutex;  // guards extraPrefixes
std::vector<fs::path> extraPrefixes;

bool isSeparator(char ch) { return ch == '/' || ch == '\\'; }

// "//server..." or "\\server...": exactly two separators, then a name.
bool hasUncForm(const std::string& text) {
  return text.size() > 2 && isSeparator(text[0]) && isSeparator(text[1]) && !isSeparator(text[2]);
}

bool isOnOrBelow(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  const auto [folderEnd, pathAt] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folderEnd == folder.end();
}

bool isBelowExtraPrefix(const fs::path& path) {
  const std::lock_guard lock(prefixesMutex);
  return std::any_of(extraPrefixes.begin(), extraPrefixes.end(),
                     [&](const fs::path& prefix) { return isOnOrBelow(path, prefix); });
}

bool isOnNetworkFileSystem(const fs::path& path) {
  struct statfs info {};
  if (::statfs(path.c_str(), &info) != 0) return false;
  const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
  return std::find(std::begin(kNetworkFileSystemTypes), std::end(kNetworkFileSystemTypes), type) !=
         std::end(kNetworkFileSystemTypes);
}

}  // namespace

namespace PAL::FileSystem {

KvString temp_directory_path() {
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  return error ? KvString() : kvStringFromUtf8(folder.string());
}

bool isPathNetworkPath(const KvString& path) {
  const std::string text = kvStringToUtf8(path);
  if (text.empty()) return false;
  if (hasUncForm(text)) return true;
  const fs::path full = PAL::FileSystem::normalised(text);
  if (full.empty()) return false;
  return isBelowExtraPrefix(full) || isOnNetworkFileSystem(full);
}

void setNetworkPathPrefixes(const std::vector<KvString>& prefixes) {
  std::vector<fs::path> kept;
  for (const KvString& prefix : prefixes) {
    const std::string text = kvStringToUtf8(prefix);
    if (text.empty()) continue;
    if (fs::path folder = PAL::FileSystem::normalised(text); !folder.empty()) kept.push_back(std::move(folder));
  }
  const std::lock_guard lock(prefixesMutex);
  extraPrefixes = std::move(kept);
}

}  // namespace PAL::FileSystem

std::filesystem::path PAL::FileSystem::normalised(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error) return {};
  full = full.lexically_normal();
  if (!full.has_filename() && full.has_relative_path()) full = full.parent_path();
  return full;
}
