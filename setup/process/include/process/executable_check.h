// FileUtils: whether a path, or the program a shortcut to it names, is a
// program the system can start (win/executable_image.h judges the format).
#pragma once

#include <string>

namespace Norvane::KWZUtils::FileUtils {

// Resolves a ".lnk" shortcut to its target (GetShortcutTargetPath), then
// judges that file. False, with a warning line, when the resolved path does
// not exist; false for a file of another format.
bool IsExecutable(const std::wstring& path, const std::string& context);

}  // namespace Norvane::KWZUtils::FileUtils
