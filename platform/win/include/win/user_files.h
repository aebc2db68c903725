// File access on behalf of the desktop user. An elevated process that writes
// into the user's own folders must not let the user steer it elsewhere with a
// link: while a DesktopUserFileAccess lives, this thread's file-system checks
// are made as the desktop user, and what it creates belongs to that user.
// For any other identity it changes nothing.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace Norvane::Win {

class DesktopUserFileAccess {
 public:
  DesktopUserFileAccess();
  ~DesktopUserFileAccess();
  DesktopUserFileAccess(const DesktopUserFileAccess&) = delete;
  DesktopUserFileAccess& operator=(const DesktopUserFileAccess&) = delete;

 private:
  bool switched_ = false;
  uid_t saved_uid_ = 0;
  gid_t saved_gid_ = 0;
};

// Opens `path` as the desktop user (see above), never following a link in its
// last component; `flags` are open(2) flags. Answers the descriptor or -1 with errno.
int OpenAsDesktopUser(const std::filesystem::path& path, int flags, mode_t mode);

}  // namespace Norvane::Win
