/*
 * Resolves a relative path inside the folder that a selector picks, and gives an empty string when
 * there is no such folder or when the path, judged by its text alone, would leave it.
 */
#include "utils/folder_provider.h"

#include <filesystem>

#include "utils/file_system_util.h"

namespace Norvane::KWZUtils {

namespace {

namespace fs = std::filesystem;

// Whether `relative` names something inside the folder it is appended to.
bool StaysInside(const fs::path& relative) {
  if (relative.has_root_path()) return false;
  int depth = 0;
  for (const fs::path& element : relative) {
    if (element == "..") --depth;
    else if (element != "." && !element.empty()) ++depth;
    // Tested at each element, so "../a" is refused although it would end at depth 0.
    if (depth < 0) return false;
  }
  return true;
}

}  // namespace

std::wstring FolderProvider::GetPathInFolder(int selector, const std::wstring& relative_path,
                                             const std::string& context) const {
  const std::wstring folder = GetFolder(selector, context);
  const fs::path relative = FileSystemUtil::ToPath(relative_path, context);
  if (folder.empty() || !StaysInside(relative)) return {};
  return FileSystemUtil::ToWide(FileSystemUtil::ToPath(folder, context) / relative, context);
}

}  // namespace Norvane::KWZUtils
