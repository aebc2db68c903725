// A private folder under the temporary folder, removed with everything in it
// when the object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace testkit {

// Every byte of the file at `path`; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// The permission bits (with set-id and sticky) of `path` itself, not of what
// a link names; all bits set when it cannot be examined.
mode_t ModeBits(const std::filesystem::path& path);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to the file `name` inside the folder and answers its path.
  std::filesystem::path WriteFile(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testkit
