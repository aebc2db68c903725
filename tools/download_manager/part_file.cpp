#include "part_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "win/folder_levels.h"

namespace download_manager {
namespace {

std::string Reason(int error) { return std::generic_category().message(error); }

// Makes the rename durable: without it a crash could lose the new name.
void SyncFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const Norvane::Win::UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle) ::fsync(handle.get());
}

}  // namespace

PartFile::~PartFile() {
  if (!committed_) RemoveIfStillOurs();
}

bool PartFile::Open(const std::string& target, std::string& error) {
  target_ = target;
  part_ = target + ".part";
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  if (!folder.empty()) {
    std::error_code made;
    // Download working folders are private: no one else may see or swap what lands there.
    Norvane::Win::CreateFolderLevels(folder, 0700, made);
    if (made) {
      error = "cannot create the folder " + folder.string() + ": " + made.message();
      return false;
    }
  }
  if (::unlink(part_.c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove the stale " + part_ + ": " + Reason(errno);
    return false;
  }
  // O_EXCL with O_NOFOLLOW: whatever appears at the name after the removal
  // above is refused, never written through.
  file_.Reset(::open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!file_) {
    error = "cannot create " + part_ + ": " + Reason(errno);
    return false;
  }
  struct stat status;
  if (::fstat(file_.get(), &status) != 0) {
    error = "cannot set up " + part_ + ": " + Reason(errno);
    ::unlink(part_.c_str());
    return false;
  }
  created_ = true;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  // The mode is asked for exactly, whatever the umask.
  if (::fchmod(file_.get(), 0644) != 0) {
    error = "cannot set up " + part_ + ": " + Reason(errno);
    return false;
  }
  return true;
}

bool PartFile::Write(const char* data, std::size_t size) {
  errno = 0;
  if (Norvane::Win::WriteAll(file_.get(), std::string_view(data, size))) return true;
  // A write that made no progress sets no errno of its own.
  if (errno == 0) errno = EIO;
  return false;
}

bool PartFile::Commit(std::string& error) {
  if (::fsync(file_.get()) != 0 || !file_.Close()) {
    error = "cannot write " + part_ + ": " + Reason(errno);
    return false;
  }
  if (std::rename(part_.c_str(), target_.c_str()) != 0) {
    error = "cannot rename " + part_ + " to " + target_ + ": " + Reason(errno);
    return false;
  }
  committed_ = true;
  SyncFolderOf(target_);
  return true;
}

// Only the file this object created is removed: a file someone put at the
// name since is left alone.
void PartFile::RemoveIfStillOurs() {
  file_.Reset();
  if (!created_) return;
  struct stat status;
  if (::lstat(part_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_)
    ::unlink(part_.c_str());
}

}  // namespace download_manager
