// FileSystemUtil: permission bits and access lists of files and folders.
#include "utils/file_system_util.h"

#include <exception>
#include <optional>
#include <string>

#include "core/bs_constants.h"
#include "exception_line.h"
#include "logging/log_sink.h"
#include "utils/os_access_rights.h"
#include "utils/os_utils.h"
#include "win/access_list.h"
#include "win/file_faults.h"
#include "win/identity.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils::FileSystemUtil {

namespace fs = std::filesystem;

namespace {

constexpr char kGetPermissionsForFile[] = "Norvane::KWZUtils::FileSystemUtil::GetPermissionsForFile";
constexpr char kSetUserPermission[] = "Norvane::KWZUtils::FileSystemUtil::SetUserPermission";
constexpr char kSetUserReadWritePermissions[] = "Norvane::KWZUtils::FileSystemUtil::SetUserReadWritePermissions";
constexpr char kSetUserReadWritePermissionsHelper[] =
    "Norvane::KWZUtils::FileSystemUtil::SetUserReadWritePermissionsHelper";
constexpr char kGetUsersGroupPermissionsForFile[] =
    "Norvane::KWZUtils::FileSystemUtil::GetUsersGroupPermissionsForFile";
constexpr char kSetUsersGroupReadWritePermissions[] =
    "Norvane::KWZUtils::FileSystemUtil::SetUsersGroupReadWritePermissions";
constexpr char kCreateAndSetUserPermissionForDir[] =
    "Norvane::KWZUtils::FileSystemUtil::CreateAndSetUserPermissionForDir";
constexpr char kSetFilePermissionForAdmin[] = "Norvane::KWZUtils::FileSystemUtil::SetFilePermissionForAdmin";

// The account of the group whose access the access-list operations read and grant.
constexpr wchar_t kUsersAccount[] = L"Users";

// Octal masks: everything, then for owner, group and others the full triple followed by read,
// write and execute. They are also the keys of the map GetPermissionsForFile returns, so callers
// look entries up by these same values.
constexpr int kPermissionMasks[] = {0777, 0700, 0400, 0200, 0100, 070, 040, 020, 010, 07, 04, 02, 01};

struct RightsOfKey {
  UsersGroupPermission key;
  std::uint32_t rights;
};

// Pairs each reported permission with the complete set of rights it requires;
// GetUsersGroupPermissionsForFile fills its result from this table, so a new key needs a row here
// to be reported.
constexpr RightsOfKey kRightsOfKeys[] = {
    {UsersGroupPermission::FullControl, OSUtils::FILE_ALL_ACCESS},
    {UsersGroupPermission::Read, OSUtils::FILE_GENERIC_READ},
    {UsersGroupPermission::Write, OSUtils::FILE_GENERIC_WRITE},
    {UsersGroupPermission::Execute, OSUtils::FILE_GENERIC_EXECUTE},
};

// The owner's write bit, which stands for clearing a read-only attribute; a
// link is left alone, since changing its bits changes its target's.
void AddOwnerWrite(const fs::directory_entry& entry) {
  if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace

// An empty map means the path does not exist, while a map with every entry false can also mean
// that reading the status failed and was logged. Links are followed, so a link whose target is
// gone counts as missing.
std::unordered_map<int, bool> GetPermissionsForFile(const fs::path& path, const std::string& context) {
  std::unordered_map<int, bool> permissions;
  for (int mask : kPermissionMasks) permissions[mask] = false;
  try {
    Win::RaiseFileFault(Win::FileOperation::kStatus, path, "status");
    const fs::file_status status = fs::status(path);
    if (!fs::exists(status)) {
      permissions.clear();
      return permissions;
    }
    // Limits the value to the nine read, write and execute bits, dropping set-id and sticky bits.
    const int bits = static_cast<int>(status.permissions() & fs::perms::all);
    // A mask is true only if all of its bits are set. For 0644 the masks 0400, 0200, 040 and 04
    // are true, but 0700 is false because 0644 & 0700 is 0600.
    for (auto& [mask, set] : permissions) set = (bits & mask) == mask;
  } catch (const fs::filesystem_error& error) {
    LogException(kGetPermissionsForFile, context, error);
  }
  return permissions;
}

// Adds the owner's write bit to the path and, for a directory, to everything beneath it. Any
// filesystem error ends the walk and is reported as file not found, whatever its cause; entries
// changed before that keep their new bits.
int SetUserPermission(const fs::path& path, const std::string& context) {
  try {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    if (fs::is_directory(path)) {
      // The iterator enters a directory only when it advances, so each directory has its bit added
      // before its contents are visited. It does not descend through directory links by default.
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) AddOwnerWrite(entry);
    }
    return KWZ_STATUS_SUCCESS;
  } catch (const fs::filesystem_error& error) {
    LogException(kSetUserPermission, context, error);
    return KWZ_STATUS_FILE_NOT_FOUND;
  }
}

// With recursive set on a directory, the entries below it are changed but not the directory
// itself; otherwise just the path is changed. Trouble with a single entry is logged by the helper
// and the walk goes on, so the failure status here comes from errors in examining or walking the
// tree.
int SetUserReadWritePermissions(const fs::path& path, const bool& recursive, const std::string& context) {
  try {
    if (recursive && fs::is_directory(path)) {
      for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path)) {
        // Links are skipped because changing their permissions would change the target, which may
        // lie outside this tree. Directories receive read and execute here before the iterator
        // tries to open them.
        if (!entry.is_symlink()) SetUserReadWritePermissionsHelper(entry.path(), context);
      }
      return KWZ_STATUS_SUCCESS;
    }
    SetUserReadWritePermissionsHelper(path, context);
    return KWZ_STATUS_SUCCESS;
  } catch (const fs::filesystem_error& error) {
    LogException(kSetUserReadWritePermissions, context, error);
    return KWZ_STATUS_FAILED;
  }
}

int SetUserReadWritePermissionsHelper(const fs::path& path, const std::string& context) {
  try {
    // Directories also get execute, without which their contents cannot be reached. Bits are added
    // and never removed: a file at 0600 becomes 0644, and one at 0664 stays as it is.
    const fs::perms bits = fs::is_directory(path) ? fs::perms(0755) : fs::perms(0644);
    fs::permissions(path, bits, fs::perm_options::add);
    return KWZ_STATUS_SUCCESS;
  } catch (const fs::filesystem_error& error) {
    LogException(kSetUserReadWritePermissionsHelper, context, error);
    return KWZ_STATUS_FAILED;
  }
}

// Reports what the Users group may do according to the path's access list. An empty map means the
// list could not be read; a map with all entries false means it was read and the group holds none
// of the complete sets of rights. Callers must test for empty before using at().
std::unordered_map<UsersGroupPermission, bool> GetUsersGroupPermissionsForFile(const std::wstring& path,
                                                                               const std::string& context) {
  std::unordered_map<UsersGroupPermission, bool> permissions;
  const std::string tag = MakeLogTag(kGetUsersGroupPermissionsForFile);
  try {
    for (const auto& [key, rights] : kRightsOfKeys) permissions[key] = false;
    const std::optional<Win::AccessList> list = Win::AccessList::Read(ToPath(path, context));
    if (!list) {
      // Taken before any logging, which could overwrite the thread's last error.
      const Win::ErrorCode code = Win::GetLastError();
      WriteJoinedLog(kLogWarning, tag, context, "GetNamedSecurityInfo Error");
      OSUtils::LogWinAPIError(L"GetNamedSecurityInfo", code, context);
      permissions.clear();
      return permissions;
    }
    const std::uint32_t mask = OSUtils::GetAccessRightsFromSecurityDescriptor(&*list, kUsersAccount);
    // The comparison must be with the whole set, because the generic read, write and execute
    // rights share bits such as READ_CONTROL and SYNCHRONIZE. A group with mask 0x120089 has read
    // alone, yet a plain non-zero test would report write and execute as well.
    for (const auto& [key, rights] : kRightsOfKeys) permissions[key] = (mask & rights) == rights;
    return permissions;
  } catch (const std::exception& error) {
    WriteJoinedLog(kLogWarning, tag, context, "KWZUtils::FileSystemUtil::GetUsersGroupPermissionsForFile exception: ",
                   error.what(), " GetLastError returned: ", Win::GetLastError());
  } catch (...) {
    WriteJoinedLog(kLogWarning, tag, context,
                   "KWZUtils::FileSystemUtil::GetUsersGroupPermissionsForFile unknown exception caught");
  }
  // Both handlers end here, so that entries filled in before the exception are not taken for a
  // real answer.
  permissions.clear();
  return permissions;
}

// Works in two stages: the Users group is granted read in the access list, then the owner's write
// bit is added. A failure in the second stage leaves the list from the first in place, so a failed
// status does not mean that nothing changed.
int SetUsersGroupReadWritePermissions(const std::wstring& path, const std::string& context) {
  if (path.empty()) return KWZ_STATUS_BAD_ARGS;
  const std::string tag = MakeLogTag(kSetUsersGroupReadWritePermissions);
  const fs::path file = ToPath(path, context);
  // The existing list is the starting point, so that the new entry joins those already there
  // instead of replacing them.
  std::optional<Win::AccessList> list = Win::AccessList::Read(file);
  if (!list) {
    WriteJoinedLog(kLogWarning, tag, context, "GetNamedSecurityInfo Error:", Win::GetLastError());
    return KWZ_STATUS_FAILED;
  }
  // A failed lookup passes its error code into the same variable as a failed grant, so the single
  // check below stops both before anything is written to the path.
  const std::optional<Win::Principal> users = Win::LookupPrincipal(kUsersAccount);
  // Write for a group would make the path group-writable: the group gets read
  // (beside what it had) and the owner write, the project's form of "writable".
  const Win::ErrorCode granted = users ? list->Grant(*users, Win::kAccessRead) : Win::GetLastError();
  if (granted != Win::ERROR_SUCCESS) {
    WriteJoinedLog(kLogWarning, tag, context, "SetEntriesInAcl Error:", granted);
    return KWZ_STATUS_FAILED;
  }
  if (const Win::ErrorCode written = list->WriteTo(file); written != Win::ERROR_SUCCESS) {
    WriteJoinedLog(kLogWarning, tag, context, "SetNamedSecurityInfo Error:", written);
    return KWZ_STATUS_FAILED;
  }
  std::error_code error;
  // With nofollow a link's target is not altered through the link, and the error_code overload
  // reports trouble as a status instead of throwing out of this function, which has no handler.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, error);
  if (error) {
    WriteJoinedLog(kLogWarning, tag, context, "SetNamedSecurityInfo Error:", Win::ErrorFromErrorCode(error));
    return KWZ_STATUS_FAILED;
  }
  return KWZ_STATUS_SUCCESS;
}

// Makes sure the directory exists and that the Users group can read it. The access list is changed
// only when the group lacks read, so repeated calls on a prepared directory leave its permissions
// alone.
int CreateAndSetUserPermissionForDir(const std::wstring& path) {
  // This operation takes no context: its lines are the tag and the parts alone.
  const auto log = [tag = MakeLogTag(kCreateAndSetUserPermissionForDir)](int level, const auto&... parts) {
    SendToLogSink(level, JoinLogArgs(tag, parts...));
  };
  if (!CreateCompletePath(path, {})) return KWZ_STATUS_FAILED;
  log(kLogDebug, "directoryPath:", path, "is created/present");
  const auto permissions = GetUsersGroupPermissionsForFile(path, {});
  // A list that cannot be read is logged and does not fail the call, since the directory itself is
  // present at this point. The test also protects the at() below, which would throw on an empty
  // map.
  if (permissions.empty()) {
    log(kLogWarning, "PermissionResult was empty");
    return KWZ_STATUS_SUCCESS;
  }
  // The group is never given write (see SetUsersGroupReadWritePermissions), so read is all there is to find.
  if (permissions.at(UsersGroupPermission::Read)) {
    log(kLogWarning, "Directory already have user permissions");
    return KWZ_STATUS_SUCCESS;
  }
  // The detailed status, such as bad arguments, goes to the log; callers see only the general
  // failure.
  if (const int status = SetUsersGroupReadWritePermissions(path, {}); status != KWZ_STATUS_SUCCESS) {
    log(kLogWarning, "Failed to set permissions. KWZStatus: ", status);
    return KWZ_STATUS_FAILED;
  }
  log(kLogInfo, "Successfully set permissions");
  return KWZ_STATUS_SUCCESS;
}

// Grants administrators read, write and execute on the path and returns true only once the changed
// list has been written back. A process running as an ordinary user is turned away before the list
// is touched.
bool SetFilePermissionForAdmin(const fs::path& path, const std::string& context) {
  const std::string tag = MakeLogTag(kSetFilePermissionForAdmin);
  if (Win::CurrentIdentity() == Win::Identity::kUser) {
    WriteJoinedLog(kLogWarning, tag, context, "Process is not running with elevated privileges. Skipping operation!");
    return false;
  }
  std::optional<Win::AccessList> list = Win::AccessList::Read(path);
  Win::ErrorCode code = list ? list->Grant(Win::Administrators(), Win::kAccessRead | Win::kAccessWrite |
                                                                      Win::kAccessExecute)
                             : Win::GetLastError();
  // Writing depends on the grant having succeeded, so a list that could not be extended is not put
  // back. The code variable carries the result of the latest step, which lets one log line serve
  // them all.
  if (code == Win::ERROR_SUCCESS) code = list->WriteTo(path);
  if (code == Win::ERROR_SUCCESS) return true;
  WriteJoinedLog(kLogWarning, tag, context, "Unable to set permissions. Error code:", code);
  return false;
}

}  // namespace Norvane::KWZUtils::FileSystemUtil
