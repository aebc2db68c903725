// Files that are no regular files, as a mistake or an attacker may put them
// where a program reads: a FIFO without a writer, a FIFO whose writer never
// writes, a listening socket and a character device. A reader of files named
// from outside refuses each at once, saying what it is; one that blocks
// hangs its test until the test's time-out.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "win/unique_fd.h"

namespace testkit {

class SpecialFiles {
 public:
  struct Entry {
    const char* name;             // for the test's messages
    std::filesystem::path path;
    std::string refusal;          // what a reader says of it: "it is a FIFO, not a regular file"
  };

  // Makes the files in `folder`, each named `stem` and a suffix of its kind
  // (a socket's path must stay short). Check `ready()`.
  SpecialFiles(const std::filesystem::path& folder, const std::string& stem);

  bool ready() const { return ready_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  Norvane::Win::UniqueFd silentWriter_;  // holds the second FIFO open for writing
  Norvane::Win::UniqueFd listening_;
  bool ready_ = false;
};

}  // namespace testkit
