#include "win/win_error.h"

#include <cerrno>

namespace Norvane::Win {
namespace {

thread_local ErrorCode last_error = ERROR_SUCCESS;

struct ErrnoMapping {
  int error;
  ErrorCode code;
};

constexpr ErrnoMapping kErrnoMappings[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},      {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},       {EPERM, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_ALREADY_EXISTS},      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_SHARING_VIOLATION},    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EXDEV, ERROR_NOT_SAME_DEVICE},      {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},           {EROFS, ERROR_WRITE_PROTECT},
    {EINVAL, ERROR_INVALID_PARAMETER},   {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EISDIR, ERROR_DIRECTORY},           {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES}, {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EBADF, ERROR_INVALID_HANDLE},       {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME}, {EPIPE, ERROR_BROKEN_PIPE},
    {ETIMEDOUT, ERROR_TIMEOUT},          {ENOEXEC, ERROR_BAD_EXE_FORMAT},
    {EAGAIN, ERROR_LOCK_VIOLATION},      {ECANCELED, ERROR_CANCELLED},
};

}  // namespace

ErrorCode GetLastError() { return last_error; }

void SetLastError(ErrorCode code) { last_error = code; }

ErrorCode ErrorFromErrno(int error) {
  if (error == 0) return ERROR_SUCCESS;
  for (const auto& mapping : kErrnoMappings) {
    if (mapping.error == error) return mapping.code;
  }
  return ERROR_GEN_FAILURE;
}

ErrorCode ErrorFromErrorCode(const std::error_code& error) {
  if (!error) return ERROR_SUCCESS;
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return ErrorFromErrno(error.value());
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace Norvane::Win
