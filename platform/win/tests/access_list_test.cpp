#include "win/access_list.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "testkit/access_lists.h"
#include "testkit/temp_dir.h"

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;

constexpr gid_t kUsersGid = 100;  // Debian's "users"
constexpr gid_t kNogroupGid = 65534;

using testkit::AclText;

void SetAcl(const fs::path& path, const char* text) { ASSERT_TRUE(testkit::SetAcl(path, text)) << text; }

struct stat StatOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

W::Principal Group(gid_t gid) { return {std::nullopt, {gid}}; }

// Sets one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AccessCheck, FollowsThePosixOrderOfEntries) {
  testkit::TempDir dir;
  const auto file = dir.WriteFile("f", "x");
  ASSERT_EQ(::chown(file.c_str(), 1000, 1000), 0);
  SetAcl(file, "u::r--,u:2000:rwx,g::r--,g:3000:-wx,g:6000:---,m::rw-,o::--x");
  auto list = W::AccessList::Read(file);
  ASSERT_TRUE(list);

  const struct {
    const char* name;
    W::Principal who;
    unsigned bits;
  } cases[] = {
      {"the owner, even when a group would grant more", {1000, {3000}}, 4},
      {"a named user, limited by the mask", {2000, {2000}}, 6},
      {"a member of the owning group", {4000, {1000}}, 4},
      {"a member of a named group, limited by the mask", {4000, {3000}}, 2},
      {"a member of both groups holds their union", {4000, {1000, 3000}}, 6},
      {"a matched group without bits does not fall back to the others", {4000, {6000}}, 0},
      {"a user in no listed group holds the others' bits", {4000, {5000}}, 1},
      {"a named group on its own", Group(3000), 2},
      {"an unlisted group on its own", Group(5000), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list->GrantedTo(c.who), c.bits) << c.name;
  }
  EXPECT_TRUE(list->IsOwner({1000, {}}));
  EXPECT_FALSE(list->IsOwner(Group(1000))) << "a group owns nothing";
}

TEST(AccessGrant, AddsANamedEntryFromWhatTheGroupHeldAndLeavesTheRest) {
  const struct {
    const char* name;
    mode_t mode;
    unsigned grant;
    const char* list_after;
    mode_t mode_after;
  } cases[] = {
      {"read and write for a group that held nothing", 0640, W::kAccessRead | W::kAccessWrite,
       "u::rw-,g::r--,g:100:rw-,m::rw-,o::---", 0660},
      {"write on top of the others' read", 0604, W::kAccessWrite, "u::rw-,g::---,g:100:rw-,m::rw-,o::r--", 0664},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    const auto file = dir.WriteFile("f", "x");
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    auto list = W::AccessList::Read(file);
    ASSERT_TRUE(list) << c.name;
    ASSERT_EQ(list->Grant(Group(kUsersGid), c.grant), W::ERROR_SUCCESS) << c.name;
    ASSERT_EQ(list->WriteTo(file), W::ERROR_SUCCESS) << c.name;

    EXPECT_EQ(AclText(file), c.list_after) << c.name;
    const struct stat status = StatOf(file);
    EXPECT_EQ(status.st_mode & 07777, c.mode_after) << c.name << ": the mask shows as the group bits";
    EXPECT_EQ(status.st_uid, 0u) << c.name;
    EXPECT_EQ(status.st_gid, 0u) << c.name;

    auto reread = W::AccessList::Read(file);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->GrantedTo(Group(kUsersGid)), W::kAccessRead | W::kAccessWrite) << c.name;
    EXPECT_EQ(reread->GrantedTo(Group(0)), (c.mode >> 3) & 7u) << c.name << ": the owning group keeps its bits";
    EXPECT_EQ(reread->GrantedTo(Group(5000)), c.mode & 7u) << c.name << ": the others keep theirs";
  }
}

TEST(AccessGrant, TheOwnerGainsThroughTheOwnerEntryWithoutAMask) {
  testkit::TempDir dir;
  const auto file = dir.WriteFile("f", "x");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  auto list = W::AccessList::Read(file);
  ASSERT_TRUE(list);
  ASSERT_TRUE(list->IsOwner(W::Administrators()));
  ASSERT_EQ(list->Grant(W::Administrators(), W::kAccessRead | W::kAccessWrite | W::kAccessExecute),
            W::ERROR_SUCCESS);
  ASSERT_EQ(list->WriteTo(file), W::ERROR_SUCCESS);
  EXPECT_EQ(AclText(file), "u::rwx,g::r--,o::r--");
  EXPECT_EQ(StatOf(file).st_mode & 07777, 0744u);
}

TEST(AccessGrant, FoldersPassTheEntryOnButNewFilesStayCappedByTheirMode) {
  testkit::TempDir dir;
  const fs::path folder = dir.path() / "shared";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  auto list = W::AccessList::Read(folder);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Grant(Group(kUsersGid), W::kAccessRead | W::kAccessWrite), W::ERROR_SUCCESS);
  ASSERT_EQ(list->WriteTo(folder), W::ERROR_SUCCESS);
  EXPECT_EQ(AclText(folder), "u::rwx,g::r-x,g:100:rwx,m::rwx,o::r-x") << "the others' r-x plus rw";
  EXPECT_EQ(AclText(folder, ACL_TYPE_DEFAULT), "u::rwx,g::r-x,g:100:rwx,m::rwx,o::r-x");

  const fs::path inner = folder / "made-inside";
  const int fd = ::open(inner.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(AclText(inner), "u::rw-,g::r-x,g:100:rwx,m::r--,o::r--");
  auto inherited = W::AccessList::Read(inner);
  ASSERT_TRUE(inherited);
  EXPECT_EQ(inherited->GrantedTo(Group(kUsersGid)), W::kAccessRead);
  EXPECT_EQ(StatOf(inner).st_mode & 07777, 0644u);
}

TEST(AccessList, FailuresAreReportedAsWindowsCodes) {
  testkit::TempDir dir;
  W::SetLastError(W::ERROR_SUCCESS);
  EXPECT_FALSE(W::AccessList::Read(dir.path() / "missing"));
  EXPECT_EQ(W::GetLastError(), W::ERROR_FILE_NOT_FOUND);

  const auto file = dir.WriteFile("vanishing", "x");
  auto list = W::AccessList::Read(file);
  ASSERT_TRUE(list);
  fs::remove(file);
  EXPECT_EQ(list->WriteTo(file), W::ERROR_FILE_NOT_FOUND);
}

TEST(AccountLookup, NamesResolveToUsersAndGroups) {
  const struct {
    const char* name;
    const wchar_t* account;
    const char* users_group;  // NORVANE_USERS_GROUP, or nothing
    std::optional<uid_t> user;
    std::optional<gid_t> group;  // a group expected among the principal's groups
  } cases[] = {
      {"Users is the default users group", L"Users", nullptr, std::nullopt, kUsersGid},
      {"in any letter case", L"uSeRs", nullptr, std::nullopt, kUsersGid},
      {"or the group the setting names", L"Users", "nogroup", std::nullopt, kNogroupGid},
      {"a user brings their groups", L"daemon", nullptr, 1, 1},
      {"a name only a group has", L"nogroup", nullptr, std::nullopt, kNogroupGid},
  };
  for (const auto& c : cases) {
    std::optional<ScopedEnv> env;
    if (c.users_group) env.emplace("NORVANE_USERS_GROUP", c.users_group);
    const auto principal = W::LookupPrincipal(c.account);
    ASSERT_TRUE(principal) << c.name;
    EXPECT_EQ(principal->user, c.user) << c.name;
    EXPECT_NE(std::ranges::find(principal->groups, *c.group), principal->groups.end()) << c.name;
    if (!c.user) {
      EXPECT_EQ(principal->groups.size(), 1u) << c.name;
    }
  }
}

TEST(AccountLookup, UnknownNamesAreNotMapped) {
  const struct {
    const char* name;
    std::wstring account;
    const char* users_group;
  } cases[] = {
      {"no such account", L"no-such-account-here", nullptr},
      {"the empty name", L"", nullptr},
      {"a name that is no text", std::wstring(1, static_cast<wchar_t>(0xD800)), nullptr},
      {"a users group that does not exist", L"Users", "no-such-group-here"},
  };
  for (const auto& c : cases) {
    std::optional<ScopedEnv> env;
    if (c.users_group) env.emplace("NORVANE_USERS_GROUP", c.users_group);
    W::SetLastError(W::ERROR_SUCCESS);
    EXPECT_FALSE(W::LookupPrincipal(c.account)) << c.name;
    EXPECT_EQ(W::GetLastError(), W::ERROR_NONE_MAPPED) << c.name;
  }
}

}  // namespace
