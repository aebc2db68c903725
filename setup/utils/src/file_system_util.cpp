#include "utils/file_system_util.h"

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

bool CreateCompletePath(const std::wstring& path, const std::string& context) {
  std::error_code error;
  fs::create_directories(ToPath(path, context), error);
  if (!error) return true;
  WriteJoinedLog(kLogWarning, MakeLogTag("Norvane::KWZUtils::FileSystemUtil::CreateCompletePath"), context,
                 "Exception occurred:", error.message());
  return false;
}

}  // namespace Norvane::KWZUtils::FileSystemUtil
