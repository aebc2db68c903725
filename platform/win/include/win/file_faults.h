// Fault injection for file operations. A test arms a Windows error for one
// kind of operation, on one path or on every path, and the file utilities ask
// here just before the real operation, so sharing violations, lock conflicts
// and access errors that a test running as root never meets happen on purpose.
//
// Nothing but tests arms a fault; with none armed a check is a lookup in an
// empty list. Every function may be called from any thread.
#pragma once

#include <filesystem>
#include <limits>
#include <system_error>

#include "win/win_error.h"

namespace Norvane::Win {

enum class FileOperation { kRemove, kRename, kCopy, kOpen, kStatus };

inline constexpr unsigned kUntilCleared = std::numeric_limits<unsigned>::max();

// Makes the next `times` checks of `operation` fail with `code`: checks on
// `path` only, or on any path when `path` is empty. Faults armed earlier are
// asked first. Throws std::invalid_argument for a code that no errno value
// stands for (see ErrorFromErrno), since the failure is reported as one.
void ArmFileFault(FileOperation operation, ErrorCode code, const std::filesystem::path& path = {},
                  unsigned times = kUntilCleared);

// Disarms every fault.
void ClearFileFaults();

// The armed failure of `operation` on `path`, as the system error a real
// failure would carry (ErrorFromErrorCode gives back the armed code); the
// empty error when none is armed. A matching check uses up one of its times.
std::error_code CheckFileFault(FileOperation operation, const std::filesystem::path& path);

// As CheckFileFault, but an armed failure is raised as the file-system
// library's error, with `what` as its message.
void RaiseFileFault(FileOperation operation, const std::filesystem::path& path, const char* what);

}  // namespace Norvane::Win
