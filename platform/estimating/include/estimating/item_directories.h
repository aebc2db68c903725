// Item folders of a configuration (ItemDirectories): every folder below the
// configuration's folder of kind 38 ("ITEMS") is one item folder, in name
// order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Norvane::Estimating {

class ItemDirectories {
 public:
  explicit ItemDirectories(std::filesystem::path root) : root_(std::move(root)) {}
  // Reads the folders; a missing root gives none. False when it cannot be listed.
  bool read();
  const std::vector<std::filesystem::path>& folders() const { return folders_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::vector<std::filesystem::path> folders_;
};

// SetCurrentItemFolders: the item folders the core works with; null for none.
void setCurrentItemFolders(ItemDirectories* folders);
ItemDirectories* currentItemFolders();

}  // namespace Norvane::Estimating
