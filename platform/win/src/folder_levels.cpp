/*
 * Creates a folder and its missing parents from the top down, giving each new level the requested
 * mode.
 */
#include "win/folder_levels.h"

#include <sys/stat.h>

#include <cerrno>

namespace Norvane::Win {

void CreateFolderLevels(const std::filesystem::path& folder, mode_t mode, std::error_code& error) {
  error.clear();
  std::filesystem::path level;
  for (const auto& part : folder) {
    level /= part;
    if (std::filesystem::is_directory(level, error)) continue;
    // Another process may create the level after the check above, so EEXIST passes here and the
    // next check decides.
    if (::mkdir(level.c_str(), mode) != 0 && errno != EEXIST) {
      error.assign(errno, std::generic_category());
      return;
    }
    if (!std::filesystem::is_directory(level, error)) {
      if (!error) error = std::make_error_code(std::errc::not_a_directory);
      return;
    }
  }
}

}  // namespace Norvane::Win
