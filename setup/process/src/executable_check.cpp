/*
 * Resolves a possible shortcut to its target, then accepts the path only when that target exists
 * and passes the executable image check; a missing target is logged as a warning and gives false.
 */
#include "process/executable_check.h"

#include "logging/log_sink.h"
#include "process/signature_utils.h"
#include "utils/file_system_util.h"
#include "win/executable_image.h"

namespace Norvane::KWZUtils::FileUtils {

bool IsExecutable(const std::wstring& path, const std::string& context) {
  const std::wstring resolved = GetShortcutTargetPath(path, context);
  if (!FileSystemUtil::IsFileExists(resolved, context)) {
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::FileUtils::IsExecutable"), context, "File:", resolved,
                   "doesn't exists");
    return false;
  }
  return Win::IsExecutableImage(FileSystemUtil::ToPath(resolved, context));
}

}  // namespace Norvane::KWZUtils::FileUtils
