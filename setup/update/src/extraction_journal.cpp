#include "extraction_journal.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string_view>

#include "win/unique_fd.h"

namespace Norvane::Update {

namespace fs = std::filesystem;

namespace {

// The folder `levels` names below `root`, each level opened without
// following a link; nothing when a level is missing or no real folder.
Win::UniqueFd OpenLevels(const fs::path& root, std::string_view levels) {
  Win::UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  while (folder && !levels.empty()) {
    const std::size_t end = std::min(levels.find('/'), levels.size());
    const std::string level(levels.substr(0, end));
    levels.remove_prefix(std::min(end + 1, levels.size()));
    if (level.empty() || level == ".") continue;
    folder.Reset(::openat(folder.get(), level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return folder;
}

}  // namespace

std::string FreshHiddenName(const std::string& prefix) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string name = prefix;
  std::uint32_t bits = ::arc4random();
  for (int digit = 0; digit < 8; ++digit, bits >>= 4) name += kDigits[bits & 0xF];
  return name;
}

ExtractionJournal::~ExtractionJournal() { RollBack(); }

void ExtractionJournal::FolderCreated(const fs::path& root, const std::string& levels, const std::string& leaf) {
  steps_.push_back({Kind::kFolder, root, levels, leaf, {}});
}

void ExtractionJournal::FileCreated(const fs::path& root, const std::string& levels, const std::string& leaf) {
  steps_.push_back({Kind::kFile, root, levels, leaf, {}});
}

void ExtractionJournal::FileReplaced(const fs::path& root, const std::string& levels, const std::string& leaf,
                                     const std::string& kept) {
  steps_.push_back({Kind::kReplaced, root, levels, leaf, kept});
}

void ExtractionJournal::RollBack() {
  // Reverse iterators rather than a reversed view: clang 14, which builds the
  // fuzz targets, cannot compile the standard library's ranges.
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    const Step& step = *it;
    const Win::UniqueFd folder = OpenLevels(step.root, step.levels);
    if (!folder) continue;
    switch (step.kind) {
      case Kind::kFolder:
        // Only an empty folder: whatever someone else put there stays.
        ::unlinkat(folder.get(), step.leaf.c_str(), AT_REMOVEDIR);
        break;
      case Kind::kFile:
        ::unlinkat(folder.get(), step.leaf.c_str(), 0);
        break;
      case Kind::kReplaced:
        ::renameat(folder.get(), step.kept.c_str(), folder.get(), step.leaf.c_str());
        break;
    }
  }
  steps_.clear();
}

void ExtractionJournal::Commit() {
  for (const Step& step : steps_) {
    if (step.kind != Kind::kReplaced) continue;
    if (const Win::UniqueFd folder = OpenLevels(step.root, step.levels)) ::unlinkat(folder.get(), step.kept.c_str(), 0);
  }
  steps_.clear();
}

}  // namespace Norvane::Update
