// What one extraction created or replaced below its destination, so that an
// extraction that fails (or is stopped) can leave the destination as it found
// it: created files and folders go, replaced files come back.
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
  // Neither committed nor rolled back: the kept copies go, as on Commit.
  ~ExtractionJournal();

  void FolderCreated(const std::filesystem::path& folder);
  void FileCreated(const std::filesystem::path& file);
  // Keeps the file `leaf` of the open folder `folder` (at `folderPath`) under a
  // hidden name beside it, as a second link, before the extraction replaces it.
  // False, errno set, when no such link can be made.
  bool KeepBeforeReplacing(int folder, const std::filesystem::path& folderPath, const std::string& leaf);
  // The replacement of the kept file happened; before this, the kept copy is
  // only dropped on rollback.
  void Replaced();

  // Undoes every step, the latest first: files removed, kept files put back,
  // created folders removed when empty.
  void RollBack();
  // Drops the kept copies; what was written stays.
  void Commit();

 private:
  enum class Kind { kFolder, kFile, kKept, kReplaced };
  struct Step {
    Kind kind;
    std::filesystem::path path;  // the folder, the file, or the replaced file
    std::filesystem::path kept;  // for kKept and kReplaced
  };

  std::vector<Step> steps_;
};

}  // namespace Norvane::Update
