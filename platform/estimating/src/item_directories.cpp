#include "estimating/item_directories.h"

#include <algorithm>
#include <system_error>

namespace Norvane::Estimating {
namespace {

// Not owned: the frame that made the folders keeps them.
ItemDirectories* current_item_folders = nullptr;

}  // namespace

// Links are left out: an item folder must lie inside the configuration.
bool ItemDirectories::read() {
  folders_.clear();
  std::error_code error;
  if (std::filesystem::symlink_status(root_, error).type() == std::filesystem::file_type::not_found) return true;
  std::filesystem::directory_iterator entries(root_, error);
  std::vector<std::filesystem::path> found;
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (entries->symlink_status(error).type() == std::filesystem::file_type::directory) found.push_back(entries->path());
  }
  if (error) return false;
  std::sort(found.begin(), found.end(), [](const std::filesystem::path& a, const std::filesystem::path& b) {
    return a.filename() < b.filename();
  });
  folders_ = std::move(found);
  return true;
}

void setCurrentItemFolders(ItemDirectories* folders) { current_item_folders = folders; }

ItemDirectories* currentItemFolders() { return current_item_folders; }

}  // namespace Norvane::Estimating
