// FileSystemUtil: the private working folder below the temporary folder.
#include "utils/file_system_util.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "core/bs_constants.h"
#include "logging/log_sink.h"
#include "utils/string_utils.h"
#include "win/file_faults.h"

namespace Norvane::KWZUtils::FileSystemUtil {

namespace fs = std::filesystem;

namespace {

// Finds or makes a working folder below the temporary folder and checks that it is private to the
// current user. CreateTARNTempDirectory chooses the candidate paths and passes each to
// CreateOrValidateFolderPermissions, which creates a missing folder with owner-only access and
// hands an existing one to ValidateR_W_EFolderPermissions. The base folder must be accepted before
// anything inside it is tried. Refusals come back as false, while a failing random source leaves
// as an exception.
constexpr char kCreateTARNTempDirectory[] = "Norvane::KWZUtils::FileSystemUtil::CreateTARNTempDirectory";
constexpr char kCreateOrValidateFolderPermissions[] =
    "Norvane::KWZUtils::FileSystemUtil::CreateOrValidateFolderPermissions";
constexpr char kValidateR_W_EFolderPermissions[] =
    "Norvane::KWZUtils::FileSystemUtil::ValidateR_W_EFolderPermissions";

// "%%%%-%%%%-%%%%-%%%%" with each "%" a lower-case hexadecimal digit from the
// system's cryptographic random source. Throws std::system_error when the
// source fails.
std::string RandomFolderName() {
  // Eight bytes give the 16 digits of the name.
  std::array<unsigned char, 8> bytes;
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // A signal may interrupt the call before any byte arrives; that is retried, and a partial
    // result is topped up by the next round.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    filled += static_cast<std::size_t>(got);
  }
  constexpr char kHexDigits[] = "0123456789abcdef";
  std::string name;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 2 == 0) name += '-';
    name += kHexDigits[bytes[i] >> 4];
    name += kHexDigits[bytes[i] & 0x0F];
  }
  return name;
}

}  // namespace

// The folder parameter is an output that is set even when the result is false; it then holds the
// last path tried. The first wide string is ignored.
bool CreateTARNTempDirectory(fs::path& folder, const std::wstring&, const std::wstring& suffix,
                             const std::string& context) {
  const std::string tag = MakeLogTag(kCreateTARNTempDirectory);
  const fs::path temp = GetTempDirectoryPath();
  const fs::path base = temp / ToPath(DownloadDestFolderName, {});
  folder = base;
  if (!CreateOrValidateFolderPermissions(base, {})) {
    WriteJoinedLog(kLogError, tag, context, "Unable to create folder wrt temporary path base", base,
                   ". Trying to create path with a random suffix");
    // The replacement lies beside the refused base, not in it, and the suffix is no longer used.
    folder = temp / RandomFolderName();
    return CreateOrValidateFolderPermissions(folder, {});
  }
  if (suffix.empty()) {
    folder = base / RandomFolderName();
    return CreateOrValidateFolderPermissions(folder, {});
  }
  std::wstring kept = suffix;
  // Path separators are removed too, so the suffix stays a single folder name: "a/b c" becomes
  // "abc".
  StringUtils::RemoveDisallowedCharacters(kept, {L'-', L'_', L'.'});
  if (!kept.empty()) folder = base / ToPath(kept, {});
  // "." and ".." would name the base or the temporary folder, no folder of the package's own.
  if (kept != L"." && kept != L".." && CreateOrValidateFolderPermissions(folder, {})) return true;
  WriteJoinedLog(kLogWarning, tag, context, "Unable to create folder wrt temporary path suffix", folder,
                 ". Trying to create path with a random suffix");
  // Reached when the cleaned suffix was a dot name or its folder was refused; the base itself has
  // already been accepted.
  folder = base / RandomFolderName();
  return CreateOrValidateFolderPermissions(folder, {});
}

bool CreateOrValidateFolderPermissions(const fs::path& path, const std::string& context) {
  // An existing folder is judged as it stands: its permissions aren't changed to make it pass.
  if (IsFileExists(path, {})) return ValidateR_W_EFolderPermissions(path, {});
  WriteJoinedLog(kLogDebug, MakeLogTag(kCreateOrValidateFolderPermissions), context, "creating folder", path);
  if (!CreateFolder(path, {})) return false;
  // Downloads and unpacked programs wait here before they run: nobody else may look or write.
  std::error_code error;
  // Replaces the whole mode, so the result is 0700 whatever the umask left. If this fails the new
  // folder stays on disk, but the caller gets false.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
  if (!error) return true;
  WriteJoinedLog(kLogWarning, MakeLogTag(kCreateOrValidateFolderPermissions), context, "Exception occurred:",
                 error.message());
  return false;
}

bool ValidateR_W_EFolderPermissions(const fs::path& path, const std::string& context) {
  const std::string tag = MakeLogTag(kValidateR_W_EFolderPermissions);
  WriteJoinedLog(kLogDebug, tag, context, "Validating permissions of directory:", path);
  // Zeroed because a missing path isn't treated as an error below: the mode then stays 0 and the
  // directory test refuses it.
  struct stat status {};
  std::error_code error = Win::CheckFileFault(Win::FileOperation::kStatus, path);
  // An error already found by the check above skips lstat and is reported through the same branch.
  if (!error && ::lstat(path.c_str(), &status) != 0 && errno != ENOENT && errno != ENOTDIR) {
    error.assign(errno, std::generic_category());
  }
  if (error) {
    // The exception is built only for its message and never thrown.
    WriteJoinedLog(kLogWarning, tag, context, "Exception occurred:",
                   fs::filesystem_error("status", path, error).what());
    return false;
  }
  // Not followed: a link could lead anywhere, even into another user's folder.
  if (!S_ISDIR(status.st_mode)) {
    WriteJoinedLog(kLogWarning, tag, context, "The given path is not a directory.");
    return false;
  }
  // A folder that another user made or may write in the shared temporary
  // folder could swap what we download before it runs.
  if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    WriteJoinedLog(kLogWarning, tag, context, "The directory is not private to this user:", path);
    return false;
  }
  // The owner's bits are the ones that count, since the owner is known by now to be this user.
  const bool readable = (status.st_mode & S_IRUSR) != 0;
  const bool writable = (status.st_mode & S_IWUSR) != 0;
  WriteJoinedLog(kLogDebug, tag, context, "Read permission:", readable);
  WriteJoinedLog(kLogDebug, tag, context, "Write permission: ", writable);
  return readable && writable;
}

}  // namespace Norvane::KWZUtils::FileSystemUtil
