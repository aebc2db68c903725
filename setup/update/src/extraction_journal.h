// What one extraction created or replaced below its destination, so that an
// extraction that fails (or is stopped) can leave the destination as it found
// it: created files and folders go, replaced files come back.
//
// Every step is named by a root folder, the levels below it and a leaf. The
// rollback opens the root again and each level without following a link, as
// the extraction did, so a link planted meanwhile never steers a removal
// outside the destination.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Norvane::Update {

// A hidden name, `prefix` and eight random hex digits, for a file the
// extraction keeps beside its target: unpredictable, so no entry of the
// archive can take the name first.
std::string FreshHiddenName(const std::string& prefix);

class ExtractionJournal {
 public:
  ExtractionJournal() = default;
  ExtractionJournal(const ExtractionJournal&) = delete;
  ExtractionJournal& operator=(const ExtractionJournal&) = delete;
  // Neither committed nor rolled back (an exception left the extraction):
  // rolled back.
  ~ExtractionJournal();

  // `levels` are '/'-separated, empty for the root itself.
  void FolderCreated(const std::filesystem::path& root, const std::string& levels, const std::string& leaf);
  void FileCreated(const std::filesystem::path& root, const std::string& levels, const std::string& leaf);
  // The file `leaf` was replaced; its earlier content is kept under `kept`
  // in the same folder until the extraction ends.
  void FileReplaced(const std::filesystem::path& root, const std::string& levels, const std::string& leaf,
                    const std::string& kept);

  // Undoes every step, the latest first: files removed, replaced files put
  // back, created folders removed when empty.
  void RollBack();
  // Drops the kept files; what was written stays.
  void Commit();

 private:
  enum class Kind { kFolder, kFile, kReplaced };
  struct Step {
    Kind kind;
    std::filesystem::path root;
    std::string levels;
    std::string leaf;
    std::string kept;  // for kReplaced
  };

  std::vector<Step> steps_;
};

}  // namespace Norvane::Update
