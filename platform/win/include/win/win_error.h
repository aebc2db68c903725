// Windows error codes, the per-thread last error, and their derivation from
// errno and std::error_code, so the utilities report failures in the codes
// their callers compare against.
#pragma once

#include <cstdint>
#include <system_error>

namespace Norvane::Win {

using ErrorCode = std::uint32_t;

inline constexpr ErrorCode ERROR_SUCCESS = 0;
inline constexpr ErrorCode ERROR_INVALID_FUNCTION = 1;
inline constexpr ErrorCode ERROR_FILE_NOT_FOUND = 2;
inline constexpr ErrorCode ERROR_PATH_NOT_FOUND = 3;
inline constexpr ErrorCode ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr ErrorCode ERROR_ACCESS_DENIED = 5;
inline constexpr ErrorCode ERROR_INVALID_HANDLE = 6;
inline constexpr ErrorCode ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr ErrorCode ERROR_INVALID_DATA = 13;
inline constexpr ErrorCode ERROR_NOT_SAME_DEVICE = 17;
inline constexpr ErrorCode ERROR_NO_MORE_FILES = 18;
inline constexpr ErrorCode ERROR_WRITE_PROTECT = 19;
inline constexpr ErrorCode ERROR_GEN_FAILURE = 31;
inline constexpr ErrorCode ERROR_SHARING_VIOLATION = 32;
inline constexpr ErrorCode ERROR_LOCK_VIOLATION = 33;
inline constexpr ErrorCode ERROR_NOT_SUPPORTED = 50;
inline constexpr ErrorCode ERROR_FILE_EXISTS = 80;
inline constexpr ErrorCode ERROR_INVALID_PARAMETER = 87;
inline constexpr ErrorCode ERROR_BROKEN_PIPE = 109;
inline constexpr ErrorCode ERROR_DISK_FULL = 112;
inline constexpr ErrorCode ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr ErrorCode ERROR_INVALID_NAME = 123;
inline constexpr ErrorCode ERROR_DIR_NOT_EMPTY = 145;
inline constexpr ErrorCode ERROR_BUSY = 170;
inline constexpr ErrorCode ERROR_ALREADY_EXISTS = 183;
inline constexpr ErrorCode ERROR_BAD_EXE_FORMAT = 193;
inline constexpr ErrorCode ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr ErrorCode ERROR_MORE_DATA = 234;
inline constexpr ErrorCode ERROR_NO_MORE_ITEMS = 259;
inline constexpr ErrorCode ERROR_DIRECTORY = 267;
inline constexpr ErrorCode ERROR_ELEVATION_REQUIRED = 740;
inline constexpr ErrorCode ERROR_BADDB = 1009;
inline constexpr ErrorCode ERROR_BADKEY = 1010;
inline constexpr ErrorCode ERROR_CANTOPEN = 1011;
inline constexpr ErrorCode ERROR_CANTREAD = 1012;
inline constexpr ErrorCode ERROR_CANTWRITE = 1013;
inline constexpr ErrorCode ERROR_KEY_DELETED = 1018;
inline constexpr ErrorCode ERROR_KEY_HAS_CHILDREN = 1020;
inline constexpr ErrorCode ERROR_CHILD_MUST_BE_VOLATILE = 1021;
inline constexpr ErrorCode ERROR_NOT_FOUND = 1168;
inline constexpr ErrorCode ERROR_CANCELLED = 1223;
inline constexpr ErrorCode ERROR_PRIVILEGE_NOT_HELD = 1314;
inline constexpr ErrorCode ERROR_NONE_MAPPED = 1332;
inline constexpr ErrorCode ERROR_TIMEOUT = 1460;
inline constexpr ErrorCode ERROR_CANT_RESOLVE_FILENAME = 1921;

// The calling thread's last error, as the Windows functions leave it.
ErrorCode GetLastError();
void SetLastError(ErrorCode code);

// The Windows code that stands for an errno value; unknown values give
// ERROR_GEN_FAILURE, 0 gives ERROR_SUCCESS.
ErrorCode ErrorFromErrno(int error);
// The same for an error code of the system or generic category.
ErrorCode ErrorFromErrorCode(const std::error_code& error);

}  // namespace Norvane::Win
