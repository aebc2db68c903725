#include "win/access_list.h"

#include <acl/libacl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <utility>

#include "win/utf8.h"

namespace Norvane::Win {
namespace {

// The access bits an entry holds.
unsigned BitsOf(acl_entry_t entry) {
  acl_permset_t permissions;
  if (acl_get_permset(entry, &permissions) != 0) return 0;
  return (acl_get_perm(permissions, ACL_READ) == 1 ? kAccessRead : 0) |
         (acl_get_perm(permissions, ACL_WRITE) == 1 ? kAccessWrite : 0) |
         (acl_get_perm(permissions, ACL_EXECUTE) == 1 ? kAccessExecute : 0);
}

// The user or group a named entry is about.
id_t QualifierOf(acl_entry_t entry) {
  void* qualifier = acl_get_qualifier(entry);
  if (qualifier == nullptr) return static_cast<id_t>(-1);
  const id_t id = *static_cast<id_t*>(qualifier);
  acl_free(qualifier);
  return id;
}

// Calls `visit` with each entry and its tag.
void ForEachEntry(acl_t acl, const std::function<void(acl_entry_t, acl_tag_t)>& visit) {
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) == 0) visit(entry, tag);
  }
}

// The entry with `tag` (and, for a named entry, `id`); made when missing,
// with no access. Nothing, with errno set, when it cannot be made.
std::optional<acl_entry_t> EntryFor(acl_t* acl, acl_tag_t tag, std::optional<id_t> id) {
  std::optional<acl_entry_t> found;
  ForEachEntry(*acl, [&](acl_entry_t entry, acl_tag_t entry_tag) {
    if (!found && entry_tag == tag && (!id || QualifierOf(entry) == *id)) found = entry;
  });
  if (found) return found;
  acl_entry_t entry;
  if (acl_create_entry(acl, &entry) != 0 || acl_set_tag_type(entry, tag) != 0) return std::nullopt;
  if (id && acl_set_qualifier(entry, &*id) != 0) return std::nullopt;
  return entry;
}

bool AddBits(acl_entry_t entry, unsigned bits) {
  acl_permset_t permissions;
  if (acl_get_permset(entry, &permissions) != 0) return false;
  for (auto [bit, permission] : {std::pair{kAccessRead, ACL_READ}, std::pair{kAccessWrite, ACL_WRITE},
                                 std::pair{kAccessExecute, ACL_EXECUTE}}) {
    if ((bits & bit) != 0 && acl_add_perm(permissions, permission) != 0) return false;
  }
  return acl_set_permset(entry, permissions) == 0;
}

// Gives the entry with `tag` and `id` at least `bits`, widening the mask after
// a named entry; false, with errno set, on failure.
bool Extend(acl_t* acl, acl_tag_t tag, std::optional<id_t> id, unsigned bits) {
  const auto entry = EntryFor(acl, tag, id);
  if (!entry || !AddBits(*entry, bits)) return false;
  return tag == ACL_USER_OBJ || acl_calc_mask(acl) == 0;
}

// Copies the owner's, owning group's and others' entries of `from` into the
// empty list `to`, which a folder's default list starts from.
bool CopyBaseEntries(acl_t from, acl_t* to) {
  bool copied = true;
  ForEachEntry(from, [&](acl_entry_t entry, acl_tag_t tag) {
    if (tag != ACL_USER_OBJ && tag != ACL_GROUP_OBJ && tag != ACL_OTHER) return;
    acl_entry_t copy;
    copied = copied && acl_create_entry(to, &copy) == 0 && acl_copy_entry(copy, entry) == 0;
  });
  return copied;
}

bool IsUsersName(std::wstring_view name) {
  constexpr std::wstring_view kUsers = L"users";
  return std::ranges::equal(name, kUsers, [](wchar_t a, wchar_t b) {
    return (a >= L'A' && a <= L'Z' ? a - L'A' + L'a' : a) == b;
  });
}

// Account-database lookups report "no such entry" as 0 with no result or as
// one of these codes; anything else is a failure to read the database.
int FailureOf(int error) { return error == ENOENT || error == ESRCH ? 0 : error; }

std::optional<Principal> UserNamed(const std::string& name, int& error) {
  std::vector<char> buffer(1024);
  passwd entry;
  passwd* found = nullptr;
  while ((error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  error = FailureOf(error);
  if (found == nullptr) return std::nullopt;
  int count = 16;
  std::vector<gid_t> groups(count);
  while (::getgrouplist(name.c_str(), entry.pw_gid, groups.data(), &count) < 0) groups.resize(count);
  groups.resize(count);
  return Principal{entry.pw_uid, std::move(groups)};
}

std::optional<Principal> GroupNamed(const std::string& name, int& error) {
  std::vector<char> buffer(1024);
  group entry;
  group* found = nullptr;
  while ((error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  error = FailureOf(error);
  if (found == nullptr) return std::nullopt;
  return Principal{std::nullopt, {entry.gr_gid}};
}

}  // namespace

std::string UsersGroupName() {
  const char* name = std::getenv("NORVANE_USERS_GROUP");
  return name != nullptr && *name != '\0' ? name : "users";
}

std::optional<Principal> LookupPrincipal(std::wstring_view name) {
  const std::optional<std::string> utf8 = Text::WideToUtf8(name);
  int error = 0;
  std::optional<Principal> found;
  if (utf8 && !utf8->empty()) {
    if (IsUsersName(name)) {
      found = GroupNamed(UsersGroupName(), error);
    } else {
      found = UserNamed(*utf8, error);
      if (!found && error == 0) found = GroupNamed(*utf8, error);
    }
  }
  if (!found) SetLastError(error != 0 ? ErrorFromErrno(error) : ERROR_NONE_MAPPED);
  return found;
}

Principal Administrators() { return Principal{0, {0}}; }

void AccessList::AclDeleter::operator()(void* acl) const { acl_free(acl); }

AccessList::AccessList(uid_t owner, gid_t group, bool folder, Acl access, Acl inherited)
    : owner_(owner), group_(group), folder_(folder), access_(std::move(access)), inherited_(std::move(inherited)) {}

AccessList::~AccessList() = default;
AccessList::AccessList(AccessList&&) noexcept = default;
AccessList& AccessList::operator=(AccessList&&) noexcept = default;

std::optional<AccessList> AccessList::Read(const std::filesystem::path& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) {
    SetLastError(ErrorFromErrno(errno));
    return std::nullopt;
  }
  const bool folder = S_ISDIR(status.st_mode);
  Acl access(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  Acl inherited(folder ? acl_get_file(path.c_str(), ACL_TYPE_DEFAULT) : acl_init(0));
  if (!access || !inherited) {
    SetLastError(ErrorFromErrno(errno));
    return std::nullopt;
  }
  return AccessList(status.st_uid, status.st_gid, folder, std::move(access), std::move(inherited));
}

bool AccessList::IsOwner(const Principal& who) const { return who.user == owner_; }

unsigned AccessList::GrantedTo(const Principal& who) const {
  const auto member = [&](id_t group) { return std::ranges::find(who.groups, group) != who.groups.end(); };
  unsigned owner = 0, mask = kAccessRead | kAccessWrite | kAccessExecute, groups = 0, others = 0;
  std::optional<unsigned> named_user;
  bool group_matched = false;
  ForEachEntry(static_cast<acl_t>(access_.get()), [&](acl_entry_t entry, acl_tag_t tag) {
    switch (tag) {
      case ACL_USER_OBJ:
        owner = BitsOf(entry);
        break;
      case ACL_USER:
        if (who.user && QualifierOf(entry) == *who.user) named_user = BitsOf(entry);
        break;
      case ACL_GROUP_OBJ:
      case ACL_GROUP:
        if (member(tag == ACL_GROUP_OBJ ? group_ : QualifierOf(entry))) {
          group_matched = true;
          groups |= BitsOf(entry);
        }
        break;
      case ACL_MASK:
        mask = BitsOf(entry);
        break;
      case ACL_OTHER:
        others = BitsOf(entry);
        break;
    }
  });
  if (IsOwner(who)) return owner;
  if (named_user) return *named_user & mask;
  if (group_matched) return groups & mask;
  return others;
}

ErrorCode AccessList::Grant(const Principal& who, unsigned bits) {
  const bool owner = IsOwner(who);
  if (!owner && !who.user && who.groups.empty()) return ERROR_INVALID_PARAMETER;
  const acl_tag_t named_tag = who.user ? ACL_USER : ACL_GROUP;
  const id_t id = who.user ? *who.user : who.groups.front();
  const unsigned granted = GrantedTo(who) | bits;

  acl_t access = static_cast<acl_t>(access_.release());
  const bool extended = owner ? Extend(&access, ACL_USER_OBJ, std::nullopt, granted)
                              : Extend(&access, named_tag, id, granted);
  const int access_error = errno;
  access_.reset(access);
  if (!extended) return ErrorFromErrno(access_error);
  if (!folder_) return ERROR_SUCCESS;

  acl_t inherited = static_cast<acl_t>(inherited_.release());
  const bool inheritable = (acl_entries(inherited) > 0 || CopyBaseEntries(access, &inherited)) &&
                           Extend(&inherited, named_tag, id, granted);
  const int inherited_error = errno;
  inherited_.reset(inherited);
  return inheritable ? ERROR_SUCCESS : ErrorFromErrno(inherited_error);
}

ErrorCode AccessList::WriteTo(const std::filesystem::path& path) const {
  if (acl_set_file(path.c_str(), ACL_TYPE_ACCESS, static_cast<acl_t>(access_.get())) != 0) {
    return ErrorFromErrno(errno);
  }
  acl_t inherited = static_cast<acl_t>(inherited_.get());
  if (folder_ && acl_entries(inherited) > 0 && acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, inherited) != 0) {
    return ErrorFromErrno(errno);
  }
  return ERROR_SUCCESS;
}

}  // namespace Norvane::Win
