/*
 * Looks up the fixed English text for a Windows error code by binary search in a table that is
 * built at compile time. The table has to stay sorted by code, because the search would miss
 * entries in a disordered one; the assertion below it stops the build in that case. A code without
 * an entry gives no text and sets the last error instead.
 */
#include "win/error_message.h"

#include <algorithm>
#include <iterator>

namespace Norvane::Win {
namespace {

// The text has no line end of its own, since SystemErrorMessage appends one. It points to a string
// literal, which lives as long as the program, so nothing has to free or copy it.
struct Message {
  ErrorCode code;
  const wchar_t* text;
};

// Sorted by code: the texts of every code that win_error.h names.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, L"The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, L"Incorrect function."},
    {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, L"The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, L"The system cannot open the file."},
    {ERROR_ACCESS_DENIED, L"Access is denied."},
    {ERROR_INVALID_HANDLE, L"The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, L"Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, L"The data is invalid."},
    {ERROR_NOT_SAME_DEVICE, L"The system cannot move the file to a different disk drive."},
    {ERROR_NO_MORE_FILES, L"There are no more files."},
    {ERROR_WRITE_PROTECT, L"The media is write protected."},
    {ERROR_GEN_FAILURE, L"A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, L"The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     L"The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_NOT_SUPPORTED, L"The request is not supported."},
    {ERROR_FILE_EXISTS, L"The file exists."},
    {ERROR_INVALID_PARAMETER, L"The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, L"The pipe has been ended."},
    {ERROR_DISK_FULL, L"There is not enough space on the disk."},
    {ERROR_INSUFFICIENT_BUFFER, L"The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, L"The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_DIR_NOT_EMPTY, L"The directory is not empty."},
    {ERROR_BUSY, L"The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, L"Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, L"%1 is not a valid Win32 application."},
    {ERROR_FILENAME_EXCED_RANGE, L"The filename or extension is too long."},
    {ERROR_MORE_DATA, L"More data is available."},
    {ERROR_NO_MORE_ITEMS, L"No more data is available."},
    {ERROR_DIRECTORY, L"The directory name is invalid."},
    {ERROR_ELEVATION_REQUIRED, L"The requested operation requires elevation."},
    {ERROR_BADDB, L"The configuration registry database is corrupt."},
    {ERROR_BADKEY, L"The configuration registry key is invalid."},
    {ERROR_CANTOPEN, L"The configuration registry key could not be opened."},
    {ERROR_CANTREAD, L"The configuration registry key could not be read."},
    {ERROR_CANTWRITE, L"The configuration registry key could not be written."},
    {ERROR_KEY_DELETED, L"Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_KEY_HAS_CHILDREN, L"Cannot create a symbolic link in a registry key that already has subkeys or values."},
    {ERROR_CHILD_MUST_BE_VOLATILE, L"Cannot create a stable subkey under a volatile parent key."},
    {ERROR_NOT_FOUND, L"Element not found."},
    {ERROR_CANCELLED, L"The operation was canceled by the user."},
    {ERROR_PRIVILEGE_NOT_HELD, L"A required privilege is not held by the client."},
    {ERROR_TIMEOUT, L"This operation returned because the timeout period expired."},
    {ERROR_CANT_RESOLVE_FILENAME, L"The name of the file cannot be resolved by the system."},
};

// This stops a new entry put in the wrong place from compiling. The comparison is strict, so two
// neighbours with the same code still pass, and the search would then return the first of them.
static_assert(std::is_sorted(std::begin(kMessages), std::end(kMessages),
                             [](const Message& a, const Message& b) { return a.code < b.code; }));

}  // namespace

std::optional<std::wstring> SystemErrorMessage(ErrorCode code) {
  // Finds the first entry whose code is not below the wanted one, which need not be a match: 7 has
  // no entry, so the search stops at ERROR_NOT_ENOUGH_MEMORY (8).
  const auto* found = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                                       [](const Message& message, ErrorCode wanted) { return message.code < wanted; });
  // The end test must come first, because a code above the last entry leaves nothing to
  // dereference. The second test turns away a mere neighbour, such as 8 found for 7.
  if (found == std::end(kMessages) || found->code != code) {
    // Only a failed lookup touches the last error; a successful one leaves it as it was.
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return std::nullopt;
  }
  // The text goes out as stored, so the %1 in the ERROR_BAD_EXE_FORMAT message stays for the
  // caller to fill in.
  return std::wstring(found->text) + L"\r\n";
}

}  // namespace Norvane::Win
