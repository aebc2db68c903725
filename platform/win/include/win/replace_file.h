// Replacing a file's bytes so that a reader, or a crash, meets the old file or
// the new one and never a half-written one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace Norvane::Win {

// Writes `bytes` to a temporary file created exclusively beside `target`,
// syncs it and renames it over `target`. An existing target keeps its
// permission bits, a new one gets `new_file_mode`; either way without set-id
// bits and without write access for group and others.
// A target that is a link or not a regular file is refused, since renaming
// would replace the link rather than what it points to. On failure the target
// is untouched, the temporary is gone, and the error is returned. The rename
// asks the file faults (FileOperation::kRename on `target`) first.
std::error_code ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes, mode_t new_file_mode);

}  // namespace Norvane::Win
