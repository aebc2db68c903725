// FileSystemUtil: file-system queries and operations of the utility library.
// Failures of the file-system library are caught, logged at warning level and
// answered with the operation's failure value; each operation says where it
// differs. Every operation runs on the caller's thread and keeps no state.
//
// Paths come in three forms where a family says so: UTF-8 text (decoded with
// an empty context; malformed text becomes the empty path), wide text, and the
// path object. Native paths are absolute from "/"; texts in the Windows form
// ("C:\a\b", "\\server\share") are understood only by the pure string rules
// named below.
//
// Nothing made here is group- or world-writable: folders are made 0755 (the
// private working folders 0700), files 0644, copies keep at most the source's
// 0755 bits, and "make writable" adds the owner's write bit only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace Norvane::KWZUtils::FileSystemUtil {

// A wide path as a file-system path, through the library's UTF-8 conversion:
// the standard wide conversion follows the global locale and rejects every
// non-ASCII name in the C locale. A failed conversion gives the empty path.
std::filesystem::path ToPath(const std::wstring& path, const std::string& context);
// The way back: a path as wide text; empty when it is not valid UTF-8.
std::wstring ToWide(const std::filesystem::path& path, const std::string& context);

// --- Queries -------------------------------------------------------------
// Kinds follow links. A path exists when its status names anything.

bool IsFileExists(const std::string& path, const std::string& context);
bool IsFileExists(const std::wstring& path, const std::string& context);
bool IsFileExists(const std::filesystem::path& path, const std::string& context);

bool IsDirectory(const std::string& path, const std::string& context);
bool IsDirectory(const std::wstring& path, const std::string& context);
bool IsDirectory(const std::filesystem::path& path, const std::string& context);

bool IsRegularFile(const std::string& path, const std::string& context);
bool IsRegularFile(const std::wstring& path, const std::string& context);
bool IsRegularFile(const std::filesystem::path& path, const std::string& context);

// A folder without entries or a regular file of size 0; a missing path is an
// error (logged, false). The path-object form logs without the context.
bool IsEmpty(const std::string& path, const std::string& context);
bool IsEmpty(const std::wstring& path, const std::string& context);
bool IsEmpty(const std::filesystem::path& path, const std::string& context);

// Both paths name the same file. Two missing paths are an error (logged,
// false); one missing path is simply false.
bool IsEquivalent(const std::string& a, const std::string& b, const std::string& context);
bool IsEquivalent(const std::wstring& a, const std::wstring& b, const std::string& context);
bool IsEquivalent(const std::filesystem::path& a, const std::filesystem::path& b, const std::string& context);

// The Windows codes 5 (access denied), 32 (sharing violation), 33 (lock violation).
bool IsAccessOrLockError(const int& code);

// Path equality by text, as Windows compares paths: both must be rooted (a
// Windows root name and root folder such as "C:\" or "\\server\", or a native
// absolute path); when both exist they must name the same file, otherwise
// their texts, with "/" made "\", must match ignoring ASCII letter case.
bool IsPathEquivalent(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `base` is `path` or one of its ancestors, element by element and
// case-sensitive. The context is not used.
bool IsSameOrSubPath(const std::filesystem::path& path, const std::filesystem::path& base,
                     const std::string& context);

// The system temporary folder, which follows TMPDIR; the library's error
// reaches the caller.
std::filesystem::path GetTempDirectoryPath();

// --- Folders and removal ------------------------------------------------

// Makes the one folder named (its parent must exist) with mode 0755 plus the
// owner's write bit. False without a log line when it already existed.
bool CreateFolder(const std::string& path, const std::string& context);
bool CreateFolder(const std::wstring& path, const std::string& context);
bool CreateFolder(const std::filesystem::path& path, const std::string& context);

// Creates the missing levels of `folder` with mode 0755, so no new level is
// group- or world-writable whatever the umask; `error` tells why not.
void CreateFolderLevels(const std::filesystem::path& folder, std::error_code& error);

// Creates the folder with every missing parent; true when it exists afterwards.
bool CreateCompletePath(const std::wstring& path, const std::string& context);
bool CreateCompletePath(const std::filesystem::path& path, const std::string& context);

// Removes the path and everything below it (links are removed, never
// followed); true when at least one entry was removed.
bool RemoveAll(const std::string& path, const std::string& context);
bool RemoveAll(const std::wstring& path, const std::string& context);
bool RemoveAll(const std::filesystem::path& path, const std::string& context);

// As above, reporting in `message`. The UTF-8 form answers false (message
// untouched) when nothing was removed, else true with the text of the error
// that stopped it or the system's success text. The other forms answer true
// with the success text, also when nothing existed, and false on an error.
bool RemoveAll(const std::string& path, std::string& message, const std::string& context);
bool RemoveAll(const std::wstring& path, std::string& message, const std::string& context);
bool RemoveAll(const std::filesystem::path& path, std::string& message, const std::string& context);

// Removes a file, a link or an empty folder. 0 when removed or when nothing
// was there (logged), 2 when it failed, 28 when it failed because access was
// denied or the path is locked. `makeWritable` first adds the owner's write
// bit (not through a link).
int RemoveWithStatus(const std::string& path, const bool& makeWritable, const std::string& context);
int RemoveWithStatus(const std::wstring& path, const bool& makeWritable, const std::string& context);
int RemoveWithStatus(const std::filesystem::path& path, const bool& makeWritable, const std::string& context);

// RemoveWithStatus gave 0.
bool Remove(const std::string& path, const bool& makeWritable, const std::string& context);
bool Remove(const std::wstring& path, const bool& makeWritable, const std::string& context);
bool Remove(const std::filesystem::path& path, const bool& makeWritable, const std::string& context);

// Removes the folders above `path` that are empty, upward; never the root.
// A caller passes the path of something it has just removed.
void RemoveDirectoryIfEmpty(const std::filesystem::path& path, const std::string& context);

// --- Copy and move ------------------------------------------------------

// Copies one regular file: 0 (also when source and destination are the same
// file, or the destination exists and `overwrite` is false), 5 for a missing
// source, 451 when it cannot be copied. A copy denied access is retried once
// after SetFilePermissionForAdmin repaired the source. The copy gets the
// source's mode without group/other write or set-id bits; a link at the
// destination is refused, not written through. The destination's folder must exist.
int CopyFileToPath(const std::filesystem::path& source, const std::filesystem::path& destination,
                   const bool& overwrite, const std::string& context);

// Grants the administrators full access to one file or folder (and what a
// folder passes on), for an elevated process only; false when not elevated or
// on failure.
bool SetFilePermissionForAdmin(const std::filesystem::path& path, const std::string& context);

// Moves a file, creating the destination's folder. Across file systems it
// copies and then removes the source. 0 on success, 5 for a missing source,
// 28 when the move was denied or the source locked, 2 when the copy or the
// removal of the source failed; the fallback then removes only what it made.
int RenameFilePath(const std::filesystem::path& source, const std::filesystem::path& destination,
                   const std::string& context);

// --- Contents ---------------------------------------------------------------

// Writes `content` as UTF-8 and a CR LF line end, truncating or appending;
// new files are 0644 and a link at the path is refused. 0, or 454 when the
// file cannot be opened; later write failures do not change the result.
int CreateFileWithContentsAtPath(const std::filesystem::path& path, const std::wstring& content,
                                 const bool& append, const std::string& context);

// Writes `folder`/`fileName` afresh (an existing file is removed first, so
// `append` only matters to CreateFileWithContentsAtPath), creating `folder`
// when missing: 451 when it cannot be made, else as CreateFileWithContentsAtPath.
int CreateFileFromString(const std::filesystem::path& folder, const std::wstring& fileName,
                         const std::wstring& content, const bool& append, const std::string& context);

// Reads a file's bytes, at most `limit` of them unless `limit` is 0: 0, 5 for
// a missing path, 2 for an empty file or when it cannot be read. Sizes are
// 64-bit; a file that shrinks while read gives what it held.
int LoadContentOfFileAtPath(const std::filesystem::path& path, const std::uint32_t& limit,
                            std::vector<std::uint8_t>& content, const std::string& context);

// The largest text file LoadContentOfFileAtPath reads.
inline constexpr std::size_t kMaxTextFileBytes = std::size_t{64} << 20;
// Reads a UTF-8 text file (a leading byte-order mark skipped, CR LF made LF):
// 0, 5 for a missing path, 2 when it cannot be read, is no regular file (a
// FIFO is never waited for), is larger than kMaxTextFileBytes or is no valid UTF-8.
int LoadContentOfFileAtPath(const std::filesystem::path& path, std::wstring& content, const std::string& context);

// Whether the file was last written more than 2 seconds after it was created,
// on full 64-bit times: 0, or 2 (nothing written to `modified`) when the
// times cannot be read. Neither logs nor takes a context.
int IsFileModifiedAfterCreation(std::filesystem::path path, bool& modified);

// --- Folder trees ---------------------------------------------------------
// Below the folder named, links to folders are never followed.

// Copies a folder tree or one regular file: 0, 5 for a missing source, 452
// for an existing destination folder without `overwrite`, 451 when a folder
// cannot be made or a file copied, 4 when the destination lies inside the
// source folder or contains it, 2 on a listing error. A file always replaces
// its destination; entries' failures show only in the log.
int CopyFolder(const std::filesystem::path& source, const std::filesystem::path& destination,
               const bool& overwrite, const std::string& context);

// As CopyFolder, but into an existing tree, keeping what only it holds and
// never writing at or below a destination that `skipList` names; 4 only for
// a destination inside the source.
int MergeFolder(const std::filesystem::path& source, const std::filesystem::path& destination,
                const std::vector<std::filesystem::path>& skipList, const std::string& context);

// True when an entry of `skipList` has the text of `path` (separators
// compared as "\") and IsPathEquivalent accepts the pair. No log line.
bool IsPathInSkipList(const std::filesystem::path& path, const std::vector<std::filesystem::path>& skipList);

// Removes every file, link and folder tree directly inside `folder`, keeping
// the folder; an entry that cannot be removed is logged and skipped. A root
// folder is refused. Errors of the listing itself reach the caller.
void DeleteContentsOfDirectory(const std::filesystem::path& folder, const std::string& context);

// Appends the regular files below `folder` to `files`: 0, or 2 when the
// listing fails (what was found stays appended).
int GetFilesInFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files,
                     const std::string& context);

// --- Temporary working folder ------------------------------------------

// Makes the working folder for one package below "tarn_download_dest" in the
// system temporary folder: named after `suffix` (only letters, digits, "-",
// "_" and "." kept), or randomly (four groups of four hex digits) when the
// suffix is empty or unusable; directly in the temporary folder when the base
// is unusable. True when `folder` names a checked folder. `unused` is ignored.
// An error finding the temporary folder reaches the caller.
bool CreateTARNTempDirectory(std::filesystem::path& folder, const std::wstring& unused, const std::wstring& suffix,
                             const std::string& context);

// Checks an existing folder with ValidateR_W_EFolderPermissions, or makes it
// private (0700); true when it is usable.
bool CreateOrValidateFolderPermissions(const std::filesystem::path& path, const std::string& context);

// True for a real folder (not a link) owned by this process's user, not
// writable by group or others, which its owner may read and write.
bool ValidateR_W_EFolderPermissions(const std::filesystem::path& path, const std::string& context);

// --- Permissions --------------------------------------------------------

// Keys of the access-list map.
enum class UsersGroupPermission { FullControl = 0, Read = 1, Write = 2, Execute = 3 };

// The path's permission bits, as 13 masks (0777, 0700, 0400, 0200, 0100, 070,
// 040, 020, 010, 07, 04, 02, 01) each true when all its bits are set; empty
// for a missing path, all false after an error.
std::unordered_map<int, bool> GetPermissionsForFile(const std::filesystem::path& path, const std::string& context);

// Adds the owner's write bit to the path and everything below it (links are
// skipped): 0, or 5 after an error (what was changed stays).
int SetUserPermission(const std::filesystem::path& path, const std::string& context);

// SetUserReadWritePermissionsHelper on the path, or with `recursive` on
// everything below a folder (not the folder itself; links skipped): 0, or 2
// when the listing fails.
int SetUserReadWritePermissions(const std::filesystem::path& path, const bool& recursive, const std::string& context);

// Adds 0755 to a folder's bits or 0644 to a file's: 0, or 2 on an error.
int SetUserReadWritePermissionsHelper(const std::filesystem::path& path, const std::string& context);

// Which of full control, read, write and execute the "Users" group holds on
// the path by its access list; empty when the list cannot be read.
std::unordered_map<UsersGroupPermission, bool> GetUsersGroupPermissionsForFile(const std::wstring& path,
                                                                               const std::string& context);

// Grants the "Users" group read and write on the path, on top of what it
// holds, passed on to what a folder will hold: 0, 4 for an empty path, 2 when
// the list cannot be read, extended or written.
int SetUsersGroupReadWritePermissions(const std::wstring& path, const std::string& context);

// Makes the folder and lets the "Users" group read and write it: 0 when done
// or nothing was needed, 2 when the folder cannot be made or the grant failed.
int CreateAndSetUserPermissionForDir(const std::wstring& path);

}  // namespace Norvane::KWZUtils::FileSystemUtil
