// FileSystemUtil: file-system queries and operations of the utility library.
// Failures of the file-system library are caught, logged at warning level and
// answered with the operation's failure value.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace Norvane::KWZUtils::FileSystemUtil {

// A wide path as a file-system path, through the library's UTF-8 conversion:
// the standard wide conversion follows the global locale and rejects every
// non-ASCII name in the C locale. A failed conversion gives the empty path.
std::filesystem::path ToPath(const std::wstring& path, const std::string& context);

// True when the path's status can be read and names something (a folder too).
bool IsFileExists(const std::wstring& path, const std::string& context);
bool IsFileExists(const std::filesystem::path& path, const std::string& context);

// True when the path names an existing folder.
bool IsDirectory(const std::wstring& path, const std::string& context);

// Creates the missing levels of `folder` with mode 0755, so no new level is
// group- or world-writable whatever the umask; `error` tells why not.
void CreateFolderLevels(const std::filesystem::path& folder, std::error_code& error);

// Creates the folder with every missing parent; true when it exists afterwards.
bool CreateCompletePath(const std::wstring& path, const std::string& context);

}  // namespace Norvane::KWZUtils::FileSystemUtil
