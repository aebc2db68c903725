#include "extraction_journal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ranges>

namespace Norvane::Update {

namespace fs = std::filesystem;

std::string FreshHiddenName(const std::string& prefix) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string name = prefix;
  std::uint32_t bits = ::arc4random();
  for (int digit = 0; digit < 8; ++digit, bits >>= 4) name += kDigits[bits & 0xF];
  return name;
}

ExtractionJournal::~ExtractionJournal() { Commit(); }

void ExtractionJournal::FolderCreated(const fs::path& folder) { steps_.push_back({Kind::kFolder, folder, {}}); }

void ExtractionJournal::FileCreated(const fs::path& file) { steps_.push_back({Kind::kFile, file, {}}); }

bool ExtractionJournal::KeepBeforeReplacing(int folder, const fs::path& folderPath, const std::string& leaf) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string kept = FreshHiddenName(".nvunzip-kept-");
    if (::linkat(folder, leaf.c_str(), folder, kept.c_str(), 0) == 0) {
      steps_.push_back({Kind::kKept, folderPath / leaf, folderPath / kept});
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void ExtractionJournal::Replaced() {
  if (!steps_.empty() && steps_.back().kind == Kind::kKept) steps_.back().kind = Kind::kReplaced;
}

void ExtractionJournal::RollBack() {
  for (const Step& step : std::views::reverse(steps_)) {
    switch (step.kind) {
      case Kind::kFolder:
        // Only an empty folder: whatever someone else put there stays.
        ::rmdir(step.path.c_str());
        break;
      case Kind::kFile:
        ::unlink(step.path.c_str());
        break;
      case Kind::kKept:
        ::unlink(step.kept.c_str());
        break;
      case Kind::kReplaced:
        ::rename(step.kept.c_str(), step.path.c_str());
        break;
    }
  }
  steps_.clear();
}

void ExtractionJournal::Commit() {
  for (const Step& step : steps_) {
    if (step.kind == Kind::kKept || step.kind == Kind::kReplaced) ::unlink(step.kept.c_str());
  }
  steps_.clear();
}

}  // namespace Norvane::Update
