#include "temp_copy_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cadhost/kv_pal.h"

namespace imgenabler {

namespace {

namespace fs = std::filesystem;
using Norvane::Win::UniqueFd;

// Far beyond any folder in use: it only keeps a folder full of taken names
// from holding the host's thread for long.
constexpr unsigned kMaxCopyNumber = 100000;
constexpr std::size_t kCopyChunk = 1 << 16;

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

SourceStamp stampOfStatus(const struct stat& status) {
  return {.modifiedNanoseconds = nanoseconds(status.st_mtim), .size = static_cast<std::int64_t>(status.st_size)};
}

std::string copyName(const std::string& stem, unsigned number, const std::string& extension) {
  char digits[16];
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), number);
  std::string name = stem;
  name += '$';
  name.append(digits, end);
  name += '$';
  name += extension;
  return name;
}

bool readChunk(int fd, std::vector<char>& buffer, std::size_t& got) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    got = static_cast<std::size_t>(count);
    return true;
  }
}

// The claim is kept only when every byte arrived.
CopyOutcome copyBytes(const fs::path& source, TempCopyClaim& claim) {
  if (claim.empty()) return {};
  const UniqueFd input = Norvane::Win::OpenRegularFileForReading(source.c_str());
  if (!input) return {};
  struct stat status {};
  if (::fstat(input.get(), &status) != 0) return {};
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    std::size_t got = 0;
    if (!readChunk(input.get(), buffer, got)) return {};
    if (got == 0) break;
    if (!Norvane::Win::WriteAll(claim.descriptor(), std::string_view(buffer.data(), got))) return {};
  }
  CopyOutcome outcome{.copy = claim.path(), .stamp = stampOfStatus(status)};
  if (!claim.keep()) return {};
  return outcome;
}

}  // namespace

std::string lastNameComponent(const fs::path& name) {
  const std::string text = name.string();
  const std::size_t separator = text.find_last_of("/\\");
  return separator == std::string::npos ? text : text.substr(separator + 1);
}

std::optional<SourceStamp> stampOf(const fs::path& source) {
  struct stat status {};
  if (::stat(source.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return stampOfStatus(status);
}

std::optional<TempCopyFolder> TempCopyFolder::open(const fs::path& path) {
  const fs::path folder = PAL::FileSystem::normalised(path);
  if (folder.empty() || !folder.has_relative_path()) return std::nullopt;
  const bool made = ::mkdir(folder.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return std::nullopt;
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return std::nullopt;
  // A folder made while the file-creation mask hid owner bits still has to
  // be usable; one made by us is never more than the owner's.
  if (made && ::fchmod(fd.get(), 0700) != 0) return std::nullopt;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  // Another user's folder, or one others may write in, could have its
  // copies swapped for what they choose before an image is read.
  if (status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::nullopt;
  return TempCopyFolder(folder, std::move(fd));
}

std::optional<std::string> TempCopyFolder::entryName(const fs::path& file) const {
  const fs::path full = PAL::FileSystem::normalised(file);
  if (full.empty() || full.parent_path() != path_) return std::nullopt;
  std::string name = full.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

bool TempCopyFolder::holdsRegularFile(const std::string& name) const {
  struct stat status {};
  return ::fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

// The folder is the user's alone, so the entry cannot change between the
// look and the deletion; and unlinkat never deletes what a link names.
bool TempCopyFolder::removeRegularFile(const std::string& name) const {
  return holdsRegularFile(name) && ::unlinkat(fd_.get(), name.c_str(), 0) == 0;
}

void TempCopyFolder::removeFilesAgedBeyond(std::chrono::seconds maxAge) const {
  // The listing gets its own descriptor: closedir closes the one it is given.
  UniqueFd listed(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!listed) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(listed.get()), &::closedir);
  if (directory == nullptr) return;
  listed.Release();
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (::fstatat(fd_.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
    const std::int64_t age = now - static_cast<std::int64_t>(status.st_mtim.tv_sec);
    if (age > maxAge.count() || -age > maxAge.count()) ::unlinkat(fd_.get(), entry->d_name, 0);
  }
}

TempCopyClaim::~TempCopyClaim() { release(); }

TempCopyClaim::TempCopyClaim(TempCopyClaim&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      name_(std::exchange(other.name_, {})),
      path_(std::exchange(other.path_, {})),
      device_(other.device_),
      inode_(other.inode_) {}

TempCopyClaim& TempCopyClaim::operator=(TempCopyClaim&& other) noexcept {
  if (this == &other) return *this;
  release();
  folder_ = std::move(other.folder_);
  file_ = std::move(other.file_);
  name_ = std::exchange(other.name_, {});
  path_ = std::exchange(other.path_, {});
  device_ = other.device_;
  inode_ = other.inode_;
  return *this;
}

TempCopyClaim TempCopyClaim::firstFreeName(const TempCopyFolder& folder, const fs::path& source) {
  const fs::path base(lastNameComponent(source));
  const std::string stem = base.stem().string();
  const std::string extension = base.extension().string();
  if (stem.empty()) return {};
  TempCopyClaim claim;
  claim.folder_.Reset(::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0));
  if (!claim.folder_) return {};
  for (unsigned number = 0; number < kMaxCopyNumber; ++number) {
    std::string name = copyName(stem, number, extension);
    // Exclusive and never through a link: the name is ours alone, and a
    // link planted under it (even a dangling one) only counts as taken.
    UniqueFd file(::openat(claim.folder_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600));
    if (!file && errno == EEXIST) continue;
    if (!file) return {};
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
      ::unlinkat(claim.folder_.get(), name.c_str(), 0);
      return {};
    }
    claim.file_ = std::move(file);
    claim.path_ = folder.path() / name;
    claim.name_ = std::move(name);
    claim.device_ = status.st_dev;
    claim.inode_ = status.st_ino;
    return claim;
  }
  return {};
}

bool TempCopyClaim::keep() {
  if (name_.empty()) return false;
  if (!file_.Close()) {
    release();
    return false;
  }
  name_.clear();
  folder_.Reset();
  return true;
}

void TempCopyClaim::release() {
  file_.Reset();
  if (name_.empty()) return;
  struct stat status {};
  if (::fstatat(folder_.get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == device_ &&
      status.st_ino == inode_) {
    ::unlinkat(folder_.get(), name_.c_str(), 0);
  }
  name_.clear();
  path_.clear();
  folder_.Reset();
}

CopyOutcome copyIntoClaim(const fs::path& source, TempCopyClaim claim) {
  try {
    return copyBytes(source, claim);
  } catch (const std::bad_alloc&) {
    return {};  // the claim takes its file with it
  }
}

}  // namespace imgenabler
