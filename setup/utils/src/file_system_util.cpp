// FileSystemUtil: queries, folders and removal, copy and move, file contents.
#include "utils/file_system_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string_view>

#include "core/bs_constants.h"
#include "exception_line.h"
#include "logging/log_sink.h"
#include "utils/string_utils.h"
#include "win/bounded_read.h"
#include "win/file_faults.h"
#include "win/folder_levels.h"
#include "win/unique_fd.h"
#include "win/win_error.h"

namespace Norvane::KWZUtils::FileSystemUtil {

namespace fs = std::filesystem;
using Win::FileOperation;

namespace {

// These qualified names feed MakeLogTag. Overloads of one operation end in the same worker, so a
// line carries the same tag whichever path type the caller passed.
constexpr char kIsFileExists[] = "Norvane::KWZUtils::FileSystemUtil::IsFileExists";
constexpr char kIsDirectory[] = "Norvane::KWZUtils::FileSystemUtil::IsDirectory";
constexpr char kIsRegularFile[] = "Norvane::KWZUtils::FileSystemUtil::IsRegularFile";
constexpr char kIsEmpty[] = "Norvane::KWZUtils::FileSystemUtil::IsEmpty";
constexpr char kIsEquivalent[] = "Norvane::KWZUtils::FileSystemUtil::IsEquivalent";
constexpr char kIsPathEquivalent[] = "Norvane::KWZUtils::FileSystemUtil::IsPathEquivalent";
constexpr char kCreateFolder[] = "Norvane::KWZUtils::FileSystemUtil::CreateFolder";
constexpr char kCreateCompletePath[] = "Norvane::KWZUtils::FileSystemUtil::CreateCompletePath";
constexpr char kRemoveAll[] = "Norvane::KWZUtils::FileSystemUtil::RemoveAll";
constexpr char kRemoveWithStatus[] = "Norvane::KWZUtils::FileSystemUtil::RemoveWithStatus";
constexpr char kCopyFileToPath[] = "Norvane::KWZUtils::FileSystemUtil::CopyFileToPath";
constexpr char kRenameFilePath[] = "Norvane::KWZUtils::FileSystemUtil::RenameFilePath";
constexpr char kCreateFileWithContentsAtPath[] = "Norvane::KWZUtils::FileSystemUtil::CreateFileWithContentsAtPath";
constexpr char kLoadContentOfFileAtPath[] = "Norvane::KWZUtils::FileSystemUtil::LoadContentOfFileAtPath";

// A path locked by another program, or access to it denied; the status table
// has no name for this number.
constexpr int kLockedOrDenied = 28;

// The mode bits a copy keeps of its source: never group- or world-writable,
// never set-id.
constexpr mode_t kCopyModeMask = 0755;

// Files are read and copied in chunks of this size.
constexpr std::size_t kChunkSize = 1 << 16;

using Fd = Win::UniqueFd;

// Opens `path`, unless an open fault is armed for it; -1 with errno set on failure.
int OpenFile(const fs::path& path, int flags, mode_t mode = 0) {
  // An armed fault is handed over through errno, so callers handle it exactly as they do a failed
  // ::open.
  if (std::error_code fault = Win::CheckFileFault(FileOperation::kOpen, path)) {
    errno = fault.value();
    return -1;
  }
  // O_CLOEXEC is added here for every caller, so the descriptor does not pass to a program this
  // process starts.
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

// Reads until `count` bytes arrived or the file ended: the count read, or
// nothing (errno set) on a read error.
std::optional<std::size_t> ReadUpTo(int fd, char* data, std::size_t count) {
  std::size_t done = 0;
  // One ::read may deliver less than asked without the file having ended. Of 65536 bytes wanted,
  // 40000 may come first and 25536 on the next pass. A returned count below `count` therefore
  // means end of file, which CopyBytes relies on to stop.
  while (done < count) {
    const ssize_t got = ::read(fd, data + done, count - done);
    // A signal that interrupts the call before any byte arrived is no read error; the same read is
    // tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// The path's status, links followed, raising the library's error.
fs::file_status StatusOf(const fs::path& path) {
  Win::RaiseFileFault(FileOperation::kStatus, path, "status");
  // A missing path does not throw here: it comes back as the type not_found, so the queries answer
  // false for it without a log line.
  return fs::status(path);
}

// Common frame of IsFileExists, IsDirectory and IsRegularFile: the status is fetched once and
// judged by `query`. A filesystem_error becomes a warning line under the caller's tag and the
// answer false, so false means either "no" or "could not be found out".
template <typename Query>
bool AskStatus(const char* function, const fs::path& path, const std::string& context, Query query) {
  try {
    return query(StatusOf(path));
  } catch (const fs::filesystem_error& error) {
    LogException(function, context, error);
    return false;
  }
}

// True for a folder without entries and for a file of zero bytes. A path that is missing or cannot
// be read raises inside is_empty and ends as false with a warning line, so "not empty" is also the
// answer when nothing could be learned.
bool IsEmptyPath(const fs::path& path, const std::string& context) {
  try {
    return fs::is_empty(path);
  } catch (const fs::filesystem_error& error) {
    LogException(kIsEmpty, context, error);
    return false;
  }
}

// The text with every "/" made "\", the separator Windows-style texts compare on.
std::string WithBackslashes(const fs::path& path) {
  // Works on a copy, for comparing and logging; the path used for file access keeps its own
  // separators. "C:/Apps/x" gives "C:\Apps\x".
  std::string text = path.string();
  std::ranges::replace(text, '/', '\\');
  return text;
}

// Compares against ASCII ranges, so the result does not depend on the locale and the bytes of a
// multi-byte UTF-8 character are no letters.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes outside a to z pass unchanged, so letters beyond ASCII that differ in case stay different
// in IsPathEquivalent.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A root name (a drive "C:" or a server "\\server") followed by a root folder,
// in a text with "\" separators.
bool HasWindowsRoot(std::string_view text) {
  // "C:\x" passes; "C:" and "C:x" do not, because the root folder after the colon is missing.
  if (text.size() >= 3 && IsAsciiLetter(text[0]) && text[1] == ':' && text[2] == '\\') return true;
  if (!text.starts_with("\\\\")) return false;
  // The search starts behind the two leading separators. In "\\srv\x" the next one is at index 5,
  // so the server name has three characters. In "\\\x" it is at index 2, an empty name, and
  // "\\srv" has none; both are refused.
  const std::size_t server_end = text.find('\\', 2);
  return server_end != std::string_view::npos && server_end > 2;
}

// Removes the empty folders above `path`, upward, never the root; stops after
// removing `last` when it is given.
void RemoveEmptyFoldersAbove(const fs::path& path, const fs::path& last, const std::string& context) {
  // Starts with the parent of `path`; `path` itself is not looked at. With path /a/b/c/f and last
  // /a/b, the loop removes /a/b/c, then /a/b, and stops, provided each is empty when its turn
  // comes.
  for (fs::path level = path;;) {
    const fs::path parent = level.parent_path();
    // Ends the climb for relative paths too: the parent of "a" is the empty path, which equals its
    // empty root path. An empty `last` can therefore never match further down.
    if (parent == level.root_path()) return;
    // Emptiness is asked first so that a folder still in use ends the climb quietly instead of
    // through a failed removal. Each level must be gone before its parent can count as empty.
    if (!IsEmpty(parent, context) || !Remove(parent, true, context)) return;
    if (parent == last) return;
    level = parent;
  }
}

// The highest of `folder` and its ancestors that does not exist; empty when
// `folder` exists.
fs::path TopMissingFolder(const fs::path& folder) {
  // Climbs while levels are missing and remembers the latest one. For /a/b/c with just /a present,
  // `top` becomes /a/b/c, then /a/b, and the walk ends at /a with /a/b as the result.
  // symlink_status makes a link count as present even when its target is gone, and a level whose
  // status cannot be read ends the walk.
  fs::path top;
  std::error_code error;
  for (fs::path level = folder;
       !level.empty() && fs::symlink_status(level, error).type() == fs::file_type::not_found;
       level = level.parent_path()) {
    top = level;
  }
  return top;
}

// Result of one CopyBytes run. `error` supplies the text for the log; `code` is what
// CopyFileToPath looks at to decide whether a second attempt is worthwhile.
struct CopyOutcome {
  std::error_code error;                     // empty on success
  Win::ErrorCode code = Win::ERROR_SUCCESS;  // what a Windows copy reports for it

  // True means success, the reverse of std::error_code, where true means an error is present.
  explicit operator bool() const { return !error; }
};

// Builds the outcome from the errno of the call that just failed, so it must run before any other
// call that could change errno.
CopyOutcome CopyFailure() {
  const int error = errno;
  return {std::error_code(error, std::generic_category()), Win::ErrorFromErrno(error)};
}

// Copies the bytes of `from` over `to`; see CopyFileToPath for the mode. The
// bytes go to a new file beside `to` that replaces it only when complete, so
// a failed copy leaves the old destination as it was.
CopyOutcome CopyBytes(const fs::path& from, const fs::path& to) {
  // Both ends are checked before anything is opened, so an armed fault leaves no trace on disk.
  for (const fs::path* path : {&from, &to}) {
    if (std::error_code fault = Win::CheckFileFault(FileOperation::kCopy, *path)) {
      return {fault, Win::ErrorFromErrorCode(fault)};
    }
  }
  // Non-blocking, so a pipe given as the source cannot stall the copy.
  Fd source(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat status;
  // The status is taken from the open descriptor, not from the path, so type and mode belong to
  // the very file whose bytes are read, even if the path is replaced meanwhile.
  if (!source || ::fstat(source.get(), &status) != 0) return CopyFailure();
  // A folder can be opened for reading, so this check is what turns it away, along with pipes and
  // devices.
  if (!S_ISREG(status.st_mode)) {
    return {std::error_code(EINVAL, std::generic_category()), Win::ERROR_INVALID_PARAMETER};
  }
  // The mask drops the file-type bits as well as the unwanted permissions: 0664 becomes 0644, 0777
  // becomes 0755 and 04755 becomes 0755.
  const mode_t mode = status.st_mode & kCopyModeMask;
  // A link at the destination would take the bytes to a file the caller never named.
  struct stat existing;
  // lstat looks at the link itself. It fails for a destination that does not exist yet, the
  // ordinary case, and the copy goes on.
  if (::lstat(to.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
    return {std::error_code(ELOOP, std::generic_category()), Win::ErrorFromErrno(ELOOP)};
  }
  // Staging in the destination's own folder keeps both names on one file system, where rename can
  // replace the destination in a single step. mkostemp writes the chosen characters over the X's,
  // so afterwards `staged` holds the real name that unlink and rename need.
  std::string staged = to.string() + ".nvcopy-XXXXXX";
  Fd target(::mkostemp(staged.data(), O_CLOEXEC));
  if (!target && errno == ENOENT) {
    // Creating fails so only for a missing folder, which Windows calls path-not-found.
    return {std::error_code(ENOENT, std::generic_category()), Win::ERROR_PATH_NOT_FOUND};
  }
  if (!target) return CopyFailure();
  // For failures after the staged file exists. The outcome is recorded before unlink, which could
  // overwrite errno.
  auto give_up = [&staged] {
    CopyOutcome failure = CopyFailure();
    ::unlink(staged.c_str());
    return failure;
  };
  // mkostemp creates the file for its owner alone; fchmod sets the wanted bits exactly, without
  // the umask taking part.
  if (::fchmod(target.get(), mode) != 0) return give_up();
  std::array<char, kChunkSize> buffer;
  // A chunk shorter than the buffer marks the end. A file of 150000 bytes takes chunks of 65536,
  // 65536 and 18928. One of exactly 65536 bytes takes a second pass that reads and writes nothing.
  for (;;) {
    const std::optional<std::size_t> got = ReadUpTo(source.get(), buffer.data(), buffer.size());
    if (!got || !Win::WriteAll(target.get(), {buffer.data(), *got})) return give_up();
    if (*got < buffer.size()) break;
  }
  // Closing comes before the rename because a write error may first be reported at close; the
  // destination is then not replaced by an incomplete file.
  if (!target.Close() || ::rename(staged.c_str(), to.c_str()) != 0) return give_up();
  return {};
}

}  // namespace

// Text that cannot be converted gives an empty path, for which the status queries answer false.
fs::path ToPath(const std::wstring& path, const std::string& context) {
  return fs::path(StringUtils::WStringToString(path, context));
}

// Reads the path's native bytes as UTF-8; malformed bytes give the empty text and a warning line.
std::wstring ToWide(const fs::path& path, const std::string& context) {
  return StringUtils::StringToWString(path.native(), context);
}

// --- Queries -------------------------------------------------------------

bool IsFileExists(const fs::path& path, const std::string& context) {
  // A folder counts as existing too; IsRegularFile is the narrower test.
  return AskStatus(kIsFileExists, path, context, [](fs::file_status status) { return fs::exists(status); });
}

bool IsFileExists(const std::wstring& path, const std::string& context) {
  return IsFileExists(ToPath(path, context), context);
}

// The narrow overloads here go through wide text and then to a path. Malformed UTF-8 thus turns
// into an empty path instead of being passed to the file system byte for byte.
bool IsFileExists(const std::string& path, const std::string& context) {
  return IsFileExists(StringUtils::ToWideString(path, {}), context);
}

bool IsDirectory(const fs::path& path, const std::string& context) {
  return AskStatus(kIsDirectory, path, context, [](fs::file_status status) { return fs::is_directory(status); });
}

bool IsDirectory(const std::wstring& path, const std::string& context) {
  return IsDirectory(ToPath(path, context), context);
}

bool IsDirectory(const std::string& path, const std::string& context) {
  return IsDirectory(StringUtils::ToWideString(path, {}), context);
}

bool IsRegularFile(const fs::path& path, const std::string& context) {
  return AskStatus(kIsRegularFile, path, context,
                   [](fs::file_status status) { return fs::is_regular_file(status); });
}

bool IsRegularFile(const std::wstring& path, const std::string& context) {
  return IsRegularFile(ToPath(path, context), context);
}

bool IsRegularFile(const std::string& path, const std::string& context) {
  return IsRegularFile(StringUtils::ToWideString(path, {}), context);
}

bool IsEmpty(const fs::path& path, const std::string&) { return IsEmptyPath(path, {}); }

bool IsEmpty(const std::wstring& path, const std::string& context) {
  return IsEmptyPath(ToPath(path, context), context);
}

bool IsEmpty(const std::string& path, const std::string& context) {
  return IsEmpty(StringUtils::ToWideString(path, {}), context);
}

// Compares the identity of the files, not their names, so a link and its target, or two hard
// links, are equivalent. CopyFileToPath also calls this before its destination exists; that case
// must end in false, whether the library throws or not.
bool IsEquivalent(const fs::path& a, const fs::path& b, const std::string& context) {
  try {
    return fs::equivalent(a, b);
  } catch (const fs::filesystem_error& error) {
    LogException(kIsEquivalent, context, error);
    return false;
  }
}

bool IsEquivalent(const std::wstring& a, const std::wstring& b, const std::string& context) {
  return IsEquivalent(ToPath(a, context), ToPath(b, context), context);
}

bool IsEquivalent(const std::string& a, const std::string& b, const std::string& context) {
  return IsEquivalent(StringUtils::ToWideString(a, {}), StringUtils::ToWideString(b, {}), context);
}

bool IsAccessOrLockError(const int& code) {
  constexpr Win::ErrorCode kCodes[] = {Win::ERROR_ACCESS_DENIED, Win::ERROR_SHARING_VIOLATION,
                                       Win::ERROR_LOCK_VIOLATION};
  // Negative codes are turned away before the cast, which could otherwise change their value.
  return code >= 0 && std::ranges::find(kCodes, static_cast<Win::ErrorCode>(code)) != std::end(kCodes);
}

// Relative and empty paths are equivalent to nothing. When both paths exist, file identity
// decides; otherwise their texts are compared without regard to ASCII case. So two existing files
// /opt/A and /opt/a are different, while the same names count as equal as long as one of them is
// missing.
bool IsPathEquivalent(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  const std::string first = WithBackslashes(a);
  const std::string second = WithBackslashes(b);
  // A native absolute path has its root name and root folder in its leading "/".
  if (!(a.is_absolute() || HasWindowsRoot(first)) || !(b.is_absolute() || HasWindowsRoot(second))) return false;
  if (IsFileExists(a, {}) && IsFileExists(b, {})) return IsEquivalent(a, b, {});
  SendToLogSink(kLogDebug, JoinLogArgs(MakeLogTag(kIsPathEquivalent), "Comparing paths:", first, "and", second,
                                       "as case-insensitive"));
  // Nothing is normalised: "C:/Apps/x" equals "c:\apps\X", but "C:\a\..\b" does not equal "C:\b".
  // Texts of different length are unequal.
  return std::ranges::equal(first, second, [](char x, char y) { return AsciiUpper(x) == AsciiUpper(y); });
}

// An entry must match in text, case included, once separators are unified: "C:/Apps" matches
// "C:\Apps" but not "c:\apps". The text test comes first and spares most entries the file-system
// queries. IsPathEquivalent then rules out relative and empty paths, even when the texts agree.
bool IsPathInSkipList(const fs::path& path, const std::vector<fs::path>& skipList) {
  const std::string wanted = WithBackslashes(path);
  return std::ranges::any_of(skipList, [&](const fs::path& entry) {
    return WithBackslashes(entry) == wanted && IsPathEquivalent(entry, path);
  });
}

// Climbs from `path` and compares whole path elements, without asking the disk. /a/b/c lies under
// /a after two steps up, while /ab does not, although its text begins alike. A path is under
// itself; an empty path is under nothing.
bool IsSameOrSubPath(const fs::path& path, const fs::path& base, const std::string&) {
  for (fs::path level = path; !level.empty(); level = level.parent_path()) {
    if (level == base) return true;
    if (level == level.parent_path()) break;  // the root is its own parent
  }
  return false;
}

// Not caught here: the library raises filesystem_error when the temporary folder it finds is not a
// directory.
fs::path GetTempDirectoryPath() { return fs::temp_directory_path(); }

// --- Folders and removal ------------------------------------------------

bool CreateFolder(const fs::path& path, const std::string& context) {
  try {
    // Makes one level, so the parent must exist; CreateCompletePath is the call for a whole chain.
    // True means this call made the folder.
    if (::mkdir(path.c_str(), 0755) != 0) {
      const std::error_code error(errno, std::generic_category());
      // A folder that is already there answers false without a log line. Anything else of that
      // name, such as a file, is thrown to the handler below and logged like other failures.
      if (error == std::errc::file_exists && fs::is_directory(path)) return false;
      throw fs::filesystem_error("cannot create directory", path, error);
    }
    // What Windows does here only clears a read-only attribute: the owner's
    // write bit is its counterpart, whatever the umask took away.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    return true;
  } catch (const fs::filesystem_error& error) {
    LogException(kCreateFolder, context, error);
    return false;
  }
}

bool CreateFolder(const std::wstring& path, const std::string& context) {
  return CreateFolder(ToPath(path, context), context);
}

bool CreateFolder(const std::string& path, const std::string& context) {
  return CreateFolder(StringUtils::ToWideString(path, {}), context);
}

void CreateFolderLevels(const fs::path& folder, std::error_code& error) {
  Win::CreateFolderLevels(folder, 0755, error);
}

bool CreateCompletePath(const fs::path& path, const std::string& context) {
  std::error_code error;
  CreateFolderLevels(path, error);
  if (!error) return true;
  WriteJoinedLog(kLogWarning, MakeLogTag(kCreateCompletePath), context, "Exception occurred:", error.message());
  return false;
}

bool CreateCompletePath(const std::wstring& path, const std::string& context) {
  return CreateCompletePath(ToPath(path, context), context);
}

bool RemoveAll(const fs::path& path, const std::string& context) {
  try {
    // A missing path removes nothing, counts 0 and answers false without a line. The path overload
    // with `message` answers true in that case.
    return fs::remove_all(path) > 0;
  } catch (const fs::filesystem_error& error) {
    LogException(kRemoveAll, context, error);
    return false;
  }
}

bool RemoveAll(const std::wstring& path, const std::string& context) {
  return RemoveAll(ToPath(path, context), context);
}

bool RemoveAll(const std::string& path, const std::string& context) {
  return RemoveAll(StringUtils::ToWideString(path, {}), context);
}

bool RemoveAll(const fs::path& path, std::string& message, const std::string& context) {
  try {
    fs::remove_all(path);
    // On success the caller receives the system's text for "no error"; when the removal throws,
    // `message` keeps its old content.
    message = std::error_code().message();
    return true;
  } catch (const fs::filesystem_error& error) {
    LogException(kRemoveAll, context, error);
    return false;
  }
}

bool RemoveAll(const std::wstring& path, std::string& message, const std::string& context) {
  return RemoveAll(ToPath(path, context), message, context);
}

bool RemoveAll(const std::string& path, std::string& message, const std::string& context) {
  std::error_code error;
  // The library answers a removal that stopped at an error with a count that is not 0.
  if (fs::remove_all(ToPath(StringUtils::ToWideString(path, {}), context), error) == 0) return false;
  message = error.message();
  return true;
}

int RemoveWithStatus(const fs::path& path, const bool& makeWritable, const std::string& context) {
  // A path that is already gone counts as removed, so a clean-up can run twice without failing.
  if (!IsFileExists(path, {}) && !IsDirectory(path, {})) {
    WriteJoinedLog(kLogWarning, MakeLogTag(kRemoveWithStatus), context, "Path to remove does not exist", path);
    return KWZ_STATUS_SUCCESS;
  }
  try {
    // A link has no bits of its own here: changing them would change its target's.
    if (makeWritable && !fs::is_symlink(path)) {
      fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    }
    Win::RaiseFileFault(FileOperation::kRemove, path, "cannot remove");
    // Removes one file or one empty folder; a folder with entries raises an error. False means the
    // path vanished after the check above.
    return fs::remove(path) ? KWZ_STATUS_SUCCESS : KWZ_STATUS_FAILED;
  } catch (const fs::filesystem_error& error) {
    LogException(kRemoveWithStatus, context, error);
    // The error is translated to its Windows code so that a locked or denied path gets its own
    // status, 28, while other failures give KWZ_STATUS_FAILED.
    const auto code = static_cast<int>(Win::ErrorFromErrorCode(error.code()));
    return IsAccessOrLockError(code) ? kLockedOrDenied : KWZ_STATUS_FAILED;
  }
}

int RemoveWithStatus(const std::wstring& path, const bool& makeWritable, const std::string& context) {
  return RemoveWithStatus(ToPath(path, context), makeWritable, context);
}

int RemoveWithStatus(const std::string& path, const bool& makeWritable, const std::string& context) {
  return RemoveWithStatus(StringUtils::ToWideString(path, {}), makeWritable, context);
}

// Reduces the status to yes or no: a missing path gives true, and a locked one can no longer be
// told from other failures.
bool Remove(const fs::path& path, const bool& makeWritable, const std::string& context) {
  return RemoveWithStatus(path, makeWritable, context) == KWZ_STATUS_SUCCESS;
}

bool Remove(const std::wstring& path, const bool& makeWritable, const std::string& context) {
  return RemoveWithStatus(path, makeWritable, context) == KWZ_STATUS_SUCCESS;
}

bool Remove(const std::string& path, const bool& makeWritable, const std::string& context) {
  return RemoveWithStatus(path, makeWritable, context) == KWZ_STATUS_SUCCESS;
}

// `path` itself stays; the climb begins at its parent. Without a last folder it goes on to the
// first one that is not empty or cannot be removed, or to the root.
void RemoveDirectoryIfEmpty(const fs::path& path, const std::string& context) {
  RemoveEmptyFoldersAbove(path, {}, context);
}

// --- Copy and move ------------------------------------------------------

int CopyFileToPath(const fs::path& source, const fs::path& destination, const bool& overwrite,
                   const std::string& context) {
  if (!IsFileExists(source, context)) return KWZ_STATUS_FILE_NOT_FOUND;
  // Source and destination being the same file is success, and must be settled before the copy
  // would replace the file with itself.
  if (IsEquivalent(source, destination, context)) return KWZ_STATUS_SUCCESS;
  // An existing destination keeps its content and the call still reports success, so the status
  // does not tell the caller whether bytes were copied.
  if (!overwrite && IsFileExists(destination, context)) return KWZ_STATUS_SUCCESS;
  const std::string tag = MakeLogTag(kCopyFileToPath);
  if (!IsRegularFile(source, context)) {
    WriteJoinedLog(kLogWarning, tag, context, "Input file is not identified as a regular file", source);
    return KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
  }
  CopyOutcome copied = CopyBytes(source, destination);
  if (copied) return KWZ_STATUS_SUCCESS;
  WriteJoinedLog(kLogWarning, tag, context, "CopyFile failed. Error code:", copied.code, "message:",
                 copied.error.message());
  // Just an access-denied failure is worth a second attempt, since changed permissions can cure
  // it. There is one retry, after which the failure is final.
  if (copied.code != Win::ERROR_ACCESS_DENIED) return KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
  WriteJoinedLog(kLogDebug, tag, context, "Trying to fix source file permissions for Access Denied error.");
  if (!SetFilePermissionForAdmin(source, {})) return KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
  copied = CopyBytes(source, destination);
  if (copied) return KWZ_STATUS_SUCCESS;
  WriteJoinedLog(kLogWarning, tag, context, "CopyFile retry operation is failed. Error code:", copied.code,
                 "message:", copied.error.message());
  return KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
}

int RenameFilePath(const fs::path& source, const fs::path& destination, const std::string& context) {
  if (!IsFileExists(source, context)) return KWZ_STATUS_FILE_NOT_FOUND;
  const fs::path folder = destination.parent_path();
  // Must be noted before the folders are created: afterwards nothing would be missing, and a
  // failed move could not tell its own folders from older ones.
  const fs::path made = TopMissingFolder(folder);
  // The result is not looked at; if the folder could not be made, the rename below fails and
  // reports it.
  if (!IsDirectory(folder, context)) CreateCompletePath(folder, context);
  try {
    Win::RaiseFileFault(FileOperation::kRename, source, "cannot rename");
    // Replaces an existing destination. A rename cannot cross file systems, and the copy and
    // delete below serve that case.
    fs::rename(source, destination);
    return KWZ_STATUS_SUCCESS;
  } catch (const fs::filesystem_error& error) {
    const auto code = static_cast<int>(Win::ErrorFromErrorCode(error.code()));
    WriteJoinedLog(kLogWarning, MakeLogTag(kRenameFilePath), context, "Exception occurred in Move Operation:",
                   error.what(), ". Trying copy/delete operation. Error code:", code);
    // A locked or denied path ends the move here, without the copy fallback, so the caller can
    // recognise the status.
    if (IsAccessOrLockError(code)) return kLockedOrDenied;
  }
  // The fallback removes only what it made: a destination that was there
  // before, and folders that were, stay.
  const bool replacing = IsFileExists(destination, {});
  if (CopyFileToPath(source, destination, true, context) != KWZ_STATUS_SUCCESS) {
    if (!replacing) Remove(destination, true, context);
    // For destination /d/x/y/f with just /d present at the start, `made` is /d/x: y and x are
    // removed again and /d stays. An empty `made` means all folders were there before, and none is
    // touched.
    if (!made.empty()) RemoveEmptyFoldersAbove(destination, made, context);
    return KWZ_STATUS_FAILED;
  }
  // The source goes last, when the copy is complete, so a failure on the way leaves the source in
  // place.
  if (Remove(source, true, context)) return KWZ_STATUS_SUCCESS;
  WriteJoinedLog(kLogWarning, MakeLogTag(kRenameFilePath), context, "Unable to remove source file copy:", source,
                 ". Removing Destination Copy:", destination);
  // Without this a failed move would leave the file in both places.
  if (!replacing) Remove(destination, true, context);
  return KWZ_STATUS_FAILED;
}

// --- Contents ---------------------------------------------------------------

int CreateFileWithContentsAtPath(const fs::path& path, const std::wstring& content, const bool& append,
                                 const std::string& context) {
  // A link at the path would take the text to a file the caller never named.
  Fd file(OpenFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0644));
  if (!file) {
    WriteJoinedLog(kLogWarning, MakeLogTag(kCreateFileWithContentsAtPath), context, "Unable to open file:", path);
    return KWZ_STATUS_FILE_OPEN_FAILED;
  }
  // Each call ends its text with a line break, so appended texts stand on lines of their own and
  // an empty content writes a blank line.
  const std::string text = StringUtils::WStringToString(content, context) + "\r\n";
  Win::WriteAll(file.get(), text);  // the result stands whatever the write gives
  return KWZ_STATUS_SUCCESS;
}

int CreateFileFromString(const fs::path& folder, const std::wstring& fileName, const std::wstring& content,
                         const bool& append, const std::string& context) {
  // Existence is asked first because CreateFolder answers false for a folder that is already
  // there. It makes one level, so a missing parent ends in this status.
  if (!IsFileExists(folder, context) && !CreateFolder(folder, context)) {
    return KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER;
  }
  const fs::path file = folder / ToPath(fileName, context);
  if (IsFileExists(file, {})) Remove(file, false, {});
  return CreateFileWithContentsAtPath(file, content, append, context);
}

int LoadContentOfFileAtPath(const fs::path& path, const std::uint32_t& limit, std::vector<std::uint8_t>& content,
                            const std::string& context) {
  // Returning before the clear leaves `content` as it was for a missing file; later failures have
  // already dropped the old bytes.
  if (!IsFileExists(path, context)) return KWZ_STATUS_FILE_NOT_FOUND;
  content.clear();
  Fd file;
  try {
    // Never waits on a FIFO, and reads nothing but a regular file.
    file.Reset(OpenFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    struct stat status;
    // An empty file is a failure here, unlike in the text overload below.
    if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
      return KWZ_STATUS_FAILED;
    }
    std::uint64_t count = static_cast<std::uint64_t>(status.st_size);
    // A limit of 0 means the whole file. With limit 100, a file of 4096 bytes gives its first 100
    // and the call succeeds.
    if (limit != 0 && limit < count) count = limit;
    // Allocating for a large file can throw; the handler below turns that into a status.
    content.resize(count);
    const std::optional<std::size_t> got =
        ReadUpTo(file.get(), reinterpret_cast<char*>(content.data()), content.size());
    if (!got) return KWZ_STATUS_FAILED;
    // The file may have shrunk since its size was taken; the cut removes the zero bytes that no
    // read filled.
    content.resize(*got);
    return KWZ_STATUS_SUCCESS;
  } catch (...) {
    if (file) {
      const Win::ErrorCode code = Win::ErrorFromErrno(errno);
      file.Close();
      WriteJoinedLog(kLogWarning, MakeLogTag(kLoadContentOfFileAtPath), context,
                     "Error occured while reading file:", path, "ErrorCode:", code);
    }
    return KWZ_STATUS_FAILED;
  }
}

int LoadContentOfFileAtPath(const fs::path& path, std::wstring& content, const std::string& context) {
  if (!IsFileExists(path, context)) return KWZ_STATUS_FILE_NOT_FOUND;
  content.clear();
  std::string bytes;
  std::string reason;
  if (Win::ReadLimitedFile(path, kMaxTextFileBytes, bytes, reason) != Win::LimitedRead::kRead) {
    return KWZ_STATUS_FAILED;
  }
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Left in place, the mark would become the first character of the converted text.
  if (bytes.starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
  // "a\r\nb" becomes "a\nb"; a carriage return without a line feed after it stays.
  StringUtils::ReplaceAll(bytes, "\r\n", "\n");
  content = StringUtils::StringToWString(bytes, context);
  // A failed conversion gives an empty text, so empty text from bytes that were not empty means
  // malformed UTF-8. An empty file, or one holding just the byte-order mark, is a success.
  return bytes.empty() || !content.empty() ? KWZ_STATUS_SUCCESS : KWZ_STATUS_FAILED;
}

int IsFileModifiedAfterCreation(fs::path path, bool& modified) {
  struct statx times;
  // statx is used because plain stat has no creation time. The call can succeed on a file system
  // that does not record one, so the mask is checked as well; `modified` is untouched on failure.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &times) != 0 ||
      (times.stx_mask & STATX_BTIME) == 0) {
    return KWZ_STATUS_FAILED;
  }
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  constexpr std::int64_t kSlack = 2 * kNanosecondsPerSecond;
  // The nanosecond parts are unsigned and are cast first, since their difference may be negative.
  // Created at 10.9 s and written at 12.1 s gives 2000000000 - 800000000 = 1200000000, within the
  // slack, so not modified.
  const std::int64_t written_after =
      (times.stx_mtime.tv_sec - times.stx_btime.tv_sec) * kNanosecondsPerSecond +
      (static_cast<std::int64_t>(times.stx_mtime.tv_nsec) - static_cast<std::int64_t>(times.stx_btime.tv_nsec));
  // Writing that ends within two seconds of creation counts as part of creating the file; exactly
  // two seconds is still unmodified.
  modified = written_after > kSlack;
  return KWZ_STATUS_SUCCESS;
}

}  // namespace Norvane::KWZUtils::FileSystemUtil
