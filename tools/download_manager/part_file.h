// The file a download is written to, beside its target as "<target>.part".
// It is renamed over the target only once it is whole and on disk; on every
// other path it is removed, so the target holds either its old bytes or the
// whole new file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "win/unique_fd.h"

namespace download_manager {

class PartFile {
 public:
  PartFile() = default;
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  // Creates the target's missing folders (0700), removes a stale part file
  // (a link is removed, never followed) and creates the part file fresh, 0644.
  // False with `error` set.
  bool Open(const std::string& target, std::string& error);

  // False with errno set when not every byte could be written.
  bool Write(const char* data, std::size_t size);

  // Flushes the part file to disk and renames it over the target. False with
  // `error` set; the part file is then removed when this object goes.
  bool Commit(std::string& error);

 private:
  void RemoveIfStillOurs();

  std::string target_;
  std::string part_;
  Norvane::Win::UniqueFd file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool created_ = false;
  bool committed_ = false;
};

}  // namespace download_manager
