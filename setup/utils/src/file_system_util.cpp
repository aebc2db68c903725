#include "utils/file_system_util.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "logging/log_sink.h"
#include "utils/string_utils.h"

namespace Norvane::KWZUtils::FileSystemUtil {

namespace fs = std::filesystem;

fs::path ToPath(const std::wstring& path, const std::string& context) {
  return fs::path(StringUtils::WStringToString(path, context));
}

bool IsFileExists(const fs::path& path, const std::string& context) {
  try {
    fs::file_status status = fs::status(path);
    return status.type() != fs::file_type::none && status.type() != fs::file_type::not_found;
  } catch (const fs::filesystem_error& error) {
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::FileSystemUtil::IsFileExists"), context,
                   "Exception occurred:", error.what());
    return false;
  }
}

bool IsFileExists(const std::wstring& path, const std::string& context) {
  return IsFileExists(ToPath(path, context), context);
}

bool IsDirectory(const std::wstring& path, const std::string& context) {
  std::error_code error;
  bool directory = fs::is_directory(ToPath(path, context), error);
  if (error && error != std::errc::no_such_file_or_directory) {
    WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::FileSystemUtil::IsDirectory"), context,
                   "Exception occurred:", error.message());
  }
  return directory;
}

void CreateFolderLevels(const fs::path& folder, std::error_code& error) {
  error.clear();
  fs::path level;
  for (const auto& part : folder) {
    level /= part;
    if (fs::is_directory(level, error)) continue;
    if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
      error.assign(errno, std::generic_category());
      return;
    }
    if (!fs::is_directory(level, error)) {
      if (!error) error = std::make_error_code(std::errc::not_a_directory);
      return;
    }
  }
}

bool CreateCompletePath(const std::wstring& path, const std::string& context) {
  std::error_code error;
  CreateFolderLevels(ToPath(path, context), error);
  if (!error) return true;
  WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::FileSystemUtil::CreateCompletePath"), context,
                 "Exception occurred:", error.message());
  return false;
}

}  // namespace Norvane::KWZUtils::FileSystemUtil
