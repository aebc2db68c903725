#include "win/user_files.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <unistd.h>

#include <cerrno>

#include "win/identity.h"

namespace Norvane::Win {

DesktopUserFileAccess::DesktopUserFileAccess() {
  if (CurrentIdentity() != Identity::kElevated || ::geteuid() != 0) return;
  auto user = GetDesktopUser();
  if (!user) return;
  // The file-system ids are per thread, so other threads keep their rights.
  saved_gid_ = static_cast<gid_t>(::setfsgid(user->gid));
  saved_uid_ = static_cast<uid_t>(::setfsuid(user->uid));
  switched_ = true;
}

DesktopUserFileAccess::~DesktopUserFileAccess() {
  if (!switched_) return;
  ::setfsuid(saved_uid_);
  ::setfsgid(saved_gid_);
}

int OpenAsDesktopUser(const std::filesystem::path& path, int flags, mode_t mode) {
  int fd;
  int error;
  {
    DesktopUserFileAccess access;
    fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    error = errno;
  }
  errno = error;  // why the open failed, whatever restoring the ids did
  return fd;
}

}  // namespace Norvane::Win
