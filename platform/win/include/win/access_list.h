// Access lists of files, in place of Windows security descriptors: the POSIX
// access control list of a file (and, for a folder, the default list that
// entries made inside it inherit), read, checked and extended through libacl.
//
// Accounts are named as on Windows. The group Windows calls "Users" stands for
// a group of this system chosen by NORVANE_USERS_GROUP (default "users"); the
// administrators are the superuser, whom an elevated process runs as.
//
// Failures are reported as Windows error codes, either returned or left as
// the thread's last error (win_error.h), as each function says.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/win_error.h"

namespace Norvane::Win {


// Access bits, as in one triplet of a mode.
inline constexpr unsigned kAccessRead = 4;
inline constexpr unsigned kAccessWrite = 2;
inline constexpr unsigned kAccessExecute = 1;

// Whom an access question is about: a user with every group they belong to,
// or a group alone (no user).
struct Principal {
  std::optional<uid_t> user;
  std::vector<gid_t> groups;
};

// The name of the group that stands for "Users".
std::string UsersGroupName();

// The account called `name`: "Users" (in any letter case) is the users group;
// any other name is looked up as a user first, then as a group. Nothing when
// no account has the name (last error ERROR_NONE_MAPPED) or when the account
// database cannot be read (last error from its errno).
std::optional<Principal> LookupPrincipal(std::wstring_view name);

// The administrators' account.
Principal Administrators();

// The owner and access lists of one file or folder, as read at one moment.
// Movable, not copyable.
class AccessList {
 public:
  // Reads the lists of `path`, following links. Nothing on failure, with the
  // last error set (ERROR_FILE_NOT_FOUND for a missing path).
  static std::optional<AccessList> Read(const std::filesystem::path& path);

  ~AccessList();
  AccessList(AccessList&&) noexcept;
  AccessList& operator=(AccessList&&) noexcept;

  bool IsOwner(const Principal& who) const;

  // The access bits `who` holds, by the POSIX access check: the owner's entry
  // for the owner; else a named user entry; else the union of the owning
  // group's and the named groups' entries that match any of their groups;
  // else the others' entry. All but the owner's and the others' entries are
  // limited by the mask.
  unsigned GrantedTo(const Principal& who) const;

  // Adds `bits` to what `who` holds, keeping every other entry: the owner
  // gains through the owner's entry, anyone else through a named entry that
  // starts from what they held so far, and the mask widens to let it through.
  // A folder's default list gains the same named entry, so what is made inside
  // inherits it. Changes this object only; ERROR_SUCCESS or the failure.
  ErrorCode Grant(const Principal& who, unsigned bits);

  // Writes the lists back to `path`; ERROR_SUCCESS or the failure.
  ErrorCode WriteTo(const std::filesystem::path& path) const;

 private:
  struct AclDeleter {
    void operator()(void* acl) const;
  };
  using Acl = std::unique_ptr<void, AclDeleter>;

  AccessList(uid_t owner, gid_t group, bool folder, Acl access, Acl inherited);

  uid_t owner_;
  gid_t group_;
  bool folder_;
  Acl access_;
  Acl inherited_;  // a folder's default list; empty (no entries) when it has none
};

}  // namespace Norvane::Win
