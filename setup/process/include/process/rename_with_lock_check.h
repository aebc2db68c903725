// FileSystemUtil::RenameFilePathWithLockCheck: a file move that, when it fails,
// names the programs holding the file, so the caller can ask the user to close
// them. It belongs to the file-system unit but lives beside the process
// queries it uses, since the utility library cannot reach them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Norvane::KWZUtils::FileSystemUtil {

// Moves the file as FileSystemUtil::RenameFilePath does: 0 when it moved.
// Otherwise appends the image path of every process that has the source
// mapped to `imagePaths` (which is not emptied first) and answers 28 when the
// list is not empty afterwards, else the move's own status (5 for a missing
// source, 28 when denied, 2 when the fallback copy failed).
int RenameFilePathWithLockCheck(const std::filesystem::path& source, const std::filesystem::path& destination,
                                std::vector<std::wstring>& imagePaths, const std::string& context);

}  // namespace Norvane::KWZUtils::FileSystemUtil
