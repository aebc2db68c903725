// Creating the missing folders of a path, each with a given mode, so a new
// folder is never more open than asked whatever the umask allows.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <system_error>

namespace Norvane::Win {

// Creates each missing level of `folder` with `mode`; `error` tells why not
// (a level that is not a folder gives not_a_directory).
void CreateFolderLevels(const std::filesystem::path& folder, mode_t mode, std::error_code& error);

}  // namespace Norvane::Win
