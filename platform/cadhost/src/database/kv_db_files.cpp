// Reading and saving drawing files. A save writes a temporary file beside
// the target and renames it into place, so a failed save never leaves a
// half-written drawing where a good one was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_rx_event_reactor.h"
#include "database/kv_db_internal.h"
#include "dxf/dxf_values.h"
#include "win/unique_fd.h"

namespace {

constexpr int kTemporaryNameAttempts = 100;

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A temporary file in the target's folder, created exclusively, removed
// again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target) : target_(target) {}
  ~TemporaryFile() {
    fd_.Reset();
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool create(std::string& reason) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kLetters) - 2);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::string suffix;
      for (int i = 0; i < 8; ++i) suffix += kLetters[pick(random)];
      std::filesystem::path candidate = target_;
      candidate.replace_filename("." + target_.filename().string() + "." + suffix + ".tmp");
      // 0644 before the umask: a drawing is the user's document, readable as usual.
      fd_.Reset(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
      if (fd_) {
        path_ = candidate;
        return true;
      }
      if (errno != EEXIST) {
        reason = errnoText("cannot create a temporary file beside it");
        return false;
      }
    }
    reason = "cannot find a free name for a temporary file beside it";
    return false;
  }

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  bool close() { return fd_.Close(); }
  // Renamed into place: nothing left to remove.
  void release() { path_.clear(); }

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  Norvane::Win::UniqueFd fd_;
};

bool isRegularFile(const std::filesystem::path& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A drawing saved over an earlier one keeps who may read it: the new file
// takes the old one's permission bits (never group or world write), so a
// private drawing does not become readable by others. Done before a byte
// is written; the owner stays ours, as only a privileged process could
// give the file away.
bool takeTargetPermissions(const std::filesystem::path& target, int fd, std::string& reason) {
  struct stat status;
  if (::lstat(target.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return true;
  const mode_t permissions = status.st_mode & 0777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
  if (::fchmod(fd, permissions) == 0) return true;
  reason = errnoText("cannot give the temporary file the drawing's permissions");
  return false;
}

// Keeps the previous drawing as name.bak: a second link where one is
// possible, so the target never goes missing; otherwise a rename.
bool keepBackup(const std::filesystem::path& target, bool& renamed, std::string& reason) {
  renamed = false;
  std::filesystem::path backup = target;
  backup.replace_extension(".bak");
  if (backup == target || !isRegularFile(target)) return true;
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
    reason = errnoText("cannot replace the backup file");
    return false;
  }
  if (::link(target.c_str(), backup.c_str()) == 0) return true;
  if (::rename(target.c_str(), backup.c_str()) != 0) {
    reason = errnoText("cannot keep the backup file");
    return false;
  }
  renamed = true;
  return true;
}

void syncFolder(const std::filesystem::path& target) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  Norvane::Win::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

Kv::ErrorStatus KvDbDatabase::readDwgFile(const KvChar* fileName, int /*openMode*/, bool /*allowCodePageConversion*/,
                                          const KvChar* /*password*/) {
  if (KvDbFaults::takeThrowOnRead()) throw KvError(Kv::eFaultInjected);
  KvDbDatabaseData& data = *data_;
  const std::string path = kvStringToUtf8(fileName);
  const auto failWith = [&](Kv::ErrorStatus status, const std::string& reason) {
    data.lastFileMessage = kvStringFromUtf8("cannot open drawing " + path + ": " + reason);
    return status;
  };
  if (fileName == nullptr || fileName[0] == 0) return failWith(Kv::eInvalidInput, "no file name was given");
  if (!data.stubs.empty()) return failWith(Kv::eInvalidInput, "the database already holds a drawing");
  std::string message;
  // Objects that name files beside the drawing find them while it is read.
  data.fileName = fileName;
  const Kv::ErrorStatus status = kvdbReadDxf(*this, path, message);
  if (status != Kv::eOk) {
    data.fileName = KvString();
    return failWith(status, message);
  }
  data.lastFileMessage = message.empty() ? KvString() : kvStringFromUtf8("drawing " + path + ": " + message);
  return Kv::eOk;
}

std::string_view KvDbDatabase::acadVer(KvDb::KvDbDwgVersion version) { return dxfAcadVer(version); }

namespace {

// Writes the drawing into place: eOk, or the failure with its reason, the
// temporary file removed and any earlier file (and its backup) as it was.
Kv::ErrorStatus writeDrawingFile(const KvDbDatabase& database, const std::filesystem::path& target,
                                 bool backupAndRename, KvDb::KvDbDwgVersion version, std::string& reason) {
  TemporaryFile temporary(target);
  if (!temporary.create(reason)) return Kv::eFileAccessErr;
  if (!takeTargetPermissions(target, temporary.fd(), reason)) return Kv::eFileAccessErr;
  if (const Kv::ErrorStatus status = kvdbWriteDxf(database, temporary.fd(), version, reason); status != Kv::eOk) {
    return status;
  }
  if (const Kv::ErrorStatus injected = KvDbFaults::takeSaveFailure(); injected != Kv::eOk) {
    // As a full disk would: part of the file is on disk when the save fails.
    struct stat status;
    if (::fstat(temporary.fd(), &status) == 0) (void)::ftruncate(temporary.fd(), status.st_size / 2);
    reason = "writing failed: an injected fault";
    return injected;
  }
  if (::fsync(temporary.fd()) != 0 || !temporary.close()) {
    reason = errnoText("writing failed");
    return Kv::eFileWriteError;
  }
  bool backupRenamed = false;
  if (backupAndRename && !keepBackup(target, backupRenamed, reason)) return Kv::eFileWriteError;
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    reason = errnoText("cannot put the new file in place");
    if (backupRenamed) {
      std::filesystem::path backup = target;
      backup.replace_extension(".bak");
      ::rename(backup.c_str(), target.c_str());
    }
    return Kv::eFileWriteError;
  }
  temporary.release();
  syncFolder(target);
  return Kv::eOk;
}

}  // namespace

Kv::ErrorStatus KvDbDatabase::saveAs(const KvChar* fileName, bool backupAndRename, KvDb::KvDbDwgVersion version,
                                     const void* securityParams) {
  KvDbDatabaseData& data = *data_;
  const std::string path = kvStringToUtf8(fileName);
  const auto failWith = [&](Kv::ErrorStatus status, const std::string& reason) {
    data.lastFileMessage = kvStringFromUtf8("cannot save drawing " + path + ": " + reason);
    return status;
  };
  if (dxfAcadVer(version).empty()) {
    return failWith(Kv::eInvalidDwgVersion,
                    "release code " + std::to_string(static_cast<int>(version)) + " is not one the host writes");
  }
  if (fileName == nullptr || fileName[0] == 0) return failWith(Kv::eInvalidInput, "no file name was given");
  // A drawing file of this host has no password protection to apply.
  if (securityParams != nullptr) return failWith(Kv::eNotImplementedYet, "security parameters are not supported");

  // The caller's text may be the database's own file name, which a
  // successful save replaces.
  const KvString name(fileName);
  kvrxEvent()->sendBeginSave(this, name.text());
  std::string reason;
  if (const Kv::ErrorStatus status = writeDrawingFile(*this, std::filesystem::path(path), backupAndRename, version,
                                                      reason);
      status != Kv::eOk) {
    failWith(status, reason);
    kvrxEvent()->sendAbortSave(this);
    return status;
  }
  data.fileName = name;
  data.lastFileMessage = KvString();
  kvrxEvent()->sendSaveComplete(this, name.text());
  return Kv::eOk;
}
