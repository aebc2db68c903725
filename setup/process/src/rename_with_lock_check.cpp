/*
 * Renames first and looks for the processes that hold the source only after a failure, so a rename
 * that works costs no walk over the processes.
 */
#include "process/rename_with_lock_check.h"

#include "process/process_control.h"
#include "utils/file_system_util.h"
#include "utils/string_utils.h"

namespace Norvane::KWZUtils::FileSystemUtil {

int RenameFilePathWithLockCheck(const std::filesystem::path& source, const std::filesystem::path& destination,
                                std::vector<std::wstring>& imagePaths, const std::string& context) {
  const int moved = RenameFilePath(source, destination, context);
  if (moved == 0) return 0;
  ProcessUtils::GetPathsOfProcessesUsingFileAtPath(StringUtils::StringToWString(source.string(), context),
                                                   imagePaths, context);
  // The rename's own code stands unless `imagePaths` has an entry; the code of the search is
  // ignored.
  return imagePaths.empty() ? moved : ProcessUtils::kStatusFileInUse;
}

}  // namespace Norvane::KWZUtils::FileSystemUtil
