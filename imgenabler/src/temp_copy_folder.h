// The folder that holds local copies of network images, and the files in
// it. The folder is private to the user; every operation on its files goes
// through the folder's descriptor, never follows a link, and never reaches
// a file outside the folder, so a link or a foreign file planted there can
// neither redirect a copy nor make the module delete something else.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "win/unique_fd.h"

namespace imgenabler {

// What a source file looked like when it was read: a copy is current while
// its source still looks the same.
struct SourceStamp {
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t size = -1;
  bool operator==(const SourceStamp&) const = default;
};

// The last component of a name written with either separator, as drawings
// name files whatever the system ("C:\\plans\\a.png" gives "a.png").
std::string lastNameComponent(const std::filesystem::path& name);

// The stamp of the file at `source` now (links followed); nothing when it
// is not a regular file or cannot be examined.
std::optional<SourceStamp> stampOf(const std::filesystem::path& source);

class TempCopyFolder {
 public:
  // The folder at `path`, made (mode 0700) when missing. Nothing when it
  // cannot be made or opened, or when what is there is a link, not a
  // folder, another user's, or writable by its group or by others.
  static std::optional<TempCopyFolder> open(const std::filesystem::path& path);

  // Absolute, without "." or ".." steps.
  const std::filesystem::path& path() const { return path_; }
  int descriptor() const { return fd_.get(); }

  // The name of `file` when it names an entry directly inside the folder
  // (judged by its text, "." and ".." steps resolved); nothing otherwise.
  std::optional<std::string> entryName(const std::filesystem::path& file) const;
  // True when the entry is a regular file (a link is not followed).
  bool holdsRegularFile(const std::string& name) const;
  // Deletes the entry when it is a regular file; a link, a folder or a
  // missing entry is left and answers false.
  bool removeRegularFile(const std::string& name) const;
  // Deletes every regular file whose last write lies more than `maxAge`
  // away from now, in either direction; links and folders are left.
  void removeFilesAgedBeyond(std::chrono::seconds maxAge) const;

 private:
  TempCopyFolder(std::filesystem::path path, Norvane::Win::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  Norvane::Win::UniqueFd fd_;
};

// A copy's name claimed in the folder: the file exists, empty, made by this
// claim. Unless kept, it is deleted again when the claim goes, and only if
// the name still holds the very file the claim made.
class TempCopyClaim {
 public:
  TempCopyClaim() = default;
  ~TempCopyClaim();
  TempCopyClaim(TempCopyClaim&& other) noexcept;
  TempCopyClaim& operator=(TempCopyClaim&& other) noexcept;
  TempCopyClaim(const TempCopyClaim&) = delete;
  TempCopyClaim& operator=(const TempCopyClaim&) = delete;

  // Claims the first free name of the source's copy: its stem, "$", the
  // smallest number n from 0 up whose name is not taken, "$" and its
  // extension ("a$0$.png", then "a$1$.png"). An empty claim when there is
  // no such name the folder accepts.
  static TempCopyClaim firstFreeName(const TempCopyFolder& folder, const std::filesystem::path& source);

  bool empty() const { return name_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  // Open for writing, for the copy's bytes.
  int descriptor() const { return file_.get(); }
  // Closes the file and keeps it; false (and the file goes) when closing
  // reports a write that failed.
  bool keep();

 private:
  void release();

  Norvane::Win::UniqueFd folder_;
  Norvane::Win::UniqueFd file_;
  std::string name_;
  std::filesystem::path path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// A finished copy: its path (empty when the copy failed) and the stamp of
// the source as it was read.
struct CopyOutcome {
  std::filesystem::path copy;
  SourceStamp stamp;
};

// Copies the regular file at `source` into the claimed file; on any failure
// (including no memory for the copy's buffer) the claimed file goes and the
// outcome has no copy; nothing is thrown. Touches nothing but the two
// files, so any thread may run it.
CopyOutcome copyIntoClaim(const std::filesystem::path& source, TempCopyClaim claim);

}  // namespace imgenabler
