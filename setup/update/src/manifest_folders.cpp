#include "update/manifest_folders.h"

#include "utils/file_system_util.h"

namespace Norvane::Update {

namespace fs = std::filesystem;
namespace FileSystemUtil = Norvane::KWZUtils::FileSystemUtil;

fs::path ManifestFoldersUnder(const fs::path& root) { return root.empty() ? fs::path() : root / "Norvane" / "WI"; }

fs::path ManifestFolder(const fs::path& manifestFolders, const std::string& upi2) {
  return manifestFolders.empty() ? fs::path() : manifestFolders / upi2;
}

bool MakeManifestFolder(const fs::path& folder) {
  return !folder.empty() && FileSystemUtil::CreateCompletePath(folder.parent_path(), {}) &&
         FileSystemUtil::CreateOrValidateFolderPermissions(folder, {});
}

}  // namespace Norvane::Update
