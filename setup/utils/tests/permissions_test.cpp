/*
 * Exercises the permission helpers on real files: each test makes a temporary folder, sets modes
 * or access lists, calls a helper, then reads back the file and the captured log. Mode bits, POSIX
 * access lists and Windows-style rights are three views of the same state here, so many expected
 * values are translations from one to another. The tests count on running as root, because they
 * change file owners and expect root to own what they create. The Users group is expected as group
 * 100 unless an environment variable names another one for a while.
 */
#include <acl/libacl.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "log_capture.h"
#include "testkit/access_lists.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"
#include "utils/file_system_util.h"
#include "utils/os_access_rights.h"
#include "utils/string_utils.h"
#include "win/access_list.h"
#include "win/file_faults.h"

namespace {

namespace FSU = Norvane::KWZUtils::FileSystemUtil;
namespace OS = Norvane::KWZUtils::OSUtils;
namespace W = Norvane::Win;
namespace fs = std::filesystem;
using Key = FSU::UsersGroupPermission;

// Used as both user and group id, to give a folder an owner other than root.
constexpr uid_t kNobody = 65534;

std::wstring Wide(const fs::path& path) { return Norvane::KWZUtils::StringUtils::StringToWString(path.string(), ""); }

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 drops the file
// type and keeps the permission, set-id and sticky bits. If lstat fails, the test is marked failed
// and the zeroed struct gives mode 0.
mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

using testkit::AclText;

// A failed ASSERT_TRUE returns from this helper only; the calling test carries on to its next
// line.
void SetAcl(const fs::path& path, const char* text) { ASSERT_TRUE(testkit::SetAcl(path, text)) << text; }

// Counts matching lines, not matches: a line that holds the part twice still counts once.
int CountLines(const std::vector<LoggedLine>& lines, const std::string& part) {
  return static_cast<int>(std::ranges::count_if(
      lines, [&](const LoggedLine& line) { return line.text.find(part) != std::string::npos; }));
}

// Armed faults live outside the fixture and would reach the next test. TearDown also runs after a
// fatal assertion, so clearing them there covers a test that stops early.
class FaultsCleared : public ::testing::Test {
 protected:
  void TearDown() override { W::ClearFileFaults(); }
};

// --- Permission bits ---------------------------------------------------------

using PermissionBits = FaultsCleared;

// A mask with several bits is true only if the mode has all of them. For 0750 the mask 070 is
// false, since 0750 & 070 is 050, while 040 and 010 are each true.
TEST_F(PermissionBits, EachMaskIsTrueWhenAllItsBitsAreSet) {
  testkit::TempDir dir;
  const struct {
    mode_t mode;
    // The masks expected to be true; the rest of the 13 must be present and false.
    std::vector<int> set;
  } rows[] = {
      {0444, {0400, 040, 04}},
      {0750, {0700, 0400, 0200, 0100, 040, 010}},
      {0777, {0777, 0700, 0400, 0200, 0100, 070, 040, 020, 010, 07, 04, 02, 01}},
      {0, {}},
  };
  for (const auto& row : rows) {
    const auto file = dir.WriteFile("f", "x");
    ::chmod(file.c_str(), row.mode);
    const auto bits = FSU::GetPermissionsForFile(file, "");
    // The map has its full size even for mode 0, so an empty map can stand for a missing file.
    EXPECT_EQ(bits.size(), 13u) << std::oct << row.mode;
    for (const auto& [mask, set] : bits) {
      EXPECT_EQ(set, std::ranges::find(row.set, mask) != row.set.end()) << std::oct << row.mode << " mask " << mask;
    }
  }
  EXPECT_TRUE(FSU::GetPermissionsForFile(dir.path() / "missing", "").empty());

  // The file is still there from the last row; the fault makes reading its status fail with access
  // denied. Unlike a missing file, this gives the full map with every mask false, plus one logged
  // line.
  W::ArmFileFault(W::FileOperation::kStatus, W::ERROR_ACCESS_DENIED, dir.path() / "f");
  LogCapture log;
  const auto bits = FSU::GetPermissionsForFile(dir.path() / "f", "ctx");
  EXPECT_EQ(bits.size(), 13u);
  EXPECT_TRUE(std::ranges::none_of(bits, [](const auto& entry) { return entry.second; }));
  EXPECT_EQ(CountLines(log.lines(), "ctx Exception occurred:"), 1);
}

// Only the owner's write bit is added and the other bits stay: 0555 becomes 0755, 0444 becomes
// 0644 and 0400 becomes 0600.
TEST_F(PermissionBits, SetUserPermissionGivesTheOwnerWriteAccessToAWholeTree) {
  testkit::TempDir dir;
  const fs::path tree = dir.path() / "tree";
  fs::create_directories(tree / "sub");
  const auto file = dir.WriteFile("tree/f", "x");
  const auto inner = dir.WriteFile("tree/sub/g", "x");
  const auto outside = dir.WriteFile("outside", "x");
  // If the walk followed this link, the outside file would go from 0444 to 0644.
  fs::create_symlink(outside, tree / "link");
  for (const fs::path& path : {file, outside}) ::chmod(path.c_str(), 0444);
  ::chmod(inner.c_str(), 0400);
  // The folders lose their write bit last, after everything inside them has been created.
  for (const fs::path& path : {tree / "sub", tree}) ::chmod(path.c_str(), 0555);

  EXPECT_EQ(FSU::SetUserPermission(tree, ""), 0);
  EXPECT_EQ(ModeOf(tree), 0755u);
  EXPECT_EQ(ModeOf(tree / "sub"), 0755u);
  EXPECT_EQ(ModeOf(file), 0644u);
  EXPECT_EQ(ModeOf(inner), 0600u);
  EXPECT_EQ(ModeOf(outside), 0444u) << "a link's target outside the tree is left alone";

  LogCapture log;
  // A missing path gives 5 here, but 2 from SetUserReadWritePermissionsHelper, so the two codes
  // cannot be compared with each other.
  EXPECT_EQ(FSU::SetUserPermission(dir.path() / "missing", "ctx"), 5);
  EXPECT_EQ(CountLines(log.lines(), "ctx Exception occurred:"), 1);
}

// A file that is reached ends at 0644 and a folder at 0755, whatever little they had before: 0400
// and 0 both become 0644, and 0500 becomes 0755.
TEST_F(PermissionBits, ReadWritePermissionsAreAddedToTheTreeOrThePath) {
  const struct {
    const char* name;
    // An empty string means the folder itself, as joining it only adds a trailing slash.
    const char* path;  // in the tree
    bool recursive;
    // The starting modes are 0555, 0400, 0500 and 0, so a row that repeats one of these says that
    // entry was not touched.
    mode_t folder, file, sub, inner;  // afterwards
  } rows[] = {
      {"a folder's contents, not the folder", "", true, 0555, 0644, 0755, 0644},
      {"the folder alone", "", false, 0755, 0400, 0500, 0},
      {"one file, recursive or not", "f", true, 0555, 0644, 0500, 0},
  };
  for (const auto& row : rows) {
    // Each row needs a new tree, because the modes changed by one row would hide what the next one
    // does.
    testkit::TempDir dir;
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree / "sub");
    const auto file = dir.WriteFile("tree/f", "x");
    const auto inner = dir.WriteFile("tree/sub/g", "x");
    ::chmod(file.c_str(), 0400);
    ::chmod(inner.c_str(), 0);
    ::chmod((tree / "sub").c_str(), 0500);
    ::chmod(tree.c_str(), 0555);
    EXPECT_EQ(FSU::SetUserReadWritePermissions(tree / row.path, row.recursive, ""), 0) << row.name;
    EXPECT_EQ(ModeOf(tree), row.folder) << row.name;
    EXPECT_EQ(ModeOf(file), row.file) << row.name;
    EXPECT_EQ(ModeOf(tree / "sub"), row.sub) << row.name;
    EXPECT_EQ(ModeOf(inner), row.inner) << row.name;
  }

  testkit::TempDir dir;
  LogCapture log;
  // The helper reports the missing path as 2, while the public function returns 0 for the same
  // path; only the log shows that failure.
  EXPECT_EQ(FSU::SetUserReadWritePermissionsHelper(dir.path() / "missing", "ctx"), 2);
  EXPECT_EQ(FSU::SetUserReadWritePermissions(dir.path() / "missing", false, "ctx"), 0)
      << "the single application's result is not passed on";
  // Both calls log under the helper's name, which shows that the public function goes through it.
  EXPECT_EQ(CountLines(log.lines(), "SetUserReadWritePermissionsHelper ]  ctx Exception occurred:"), 2);
}

// --- Access rights -------------------------------------------------------------

TEST(AccessRights, TheAccountsBitsAndOwnershipMakeItsWindowsRights) {
  // Expected along with FILE_GENERIC_WRITE in the rows where the Users entry has w.
  constexpr std::uint32_t kDeleteChild = 0x40;
  // The owner holds these four bits even when its entry has read alone; Users with rwx does not
  // get them, and so falls short of FILE_ALL_ACCESS.
  constexpr std::uint32_t kOwnerOnly = 0xF0000;  // delete, read and write the access list, take ownership
  testkit::TempDir dir;
  // One entry decides for each account. The owner with r-- gains nothing from rwx for group and
  // others, and daemon, neither owner nor group member, gets just the --x of the others.
  const struct {
    const char* name;
    const char* acl;
    // Both L"Users" and L"users" appear, so the account lookup must ignore case.
    const wchar_t* account;
    std::uint32_t rights;
  } rows[] = {
      {"the owner with every bit holds full control", "u::rwx,g::r-x,o::r--", L"root", OS::FILE_ALL_ACCESS},
      {"the owner with read alone", "u::r--,g::rwx,o::rwx", L"root", OS::FILE_GENERIC_READ | kOwnerOnly},
      {"Users through the others' entry", "u::rwx,g::r-x,o::r--", L"Users", OS::FILE_GENERIC_READ},
      {"Users through a named entry", "u::rw-,g::---,g:100:rw-,m::rw-,o::---", L"Users",
       OS::FILE_GENERIC_READ | OS::FILE_GENERIC_WRITE | kDeleteChild},
      {"Users with every bit holds no full control", "u::rw-,g::---,g:100:rwx,m::rwx,o::---", L"users",
       OS::FILE_GENERIC_READ | OS::FILE_GENERIC_WRITE | kDeleteChild | OS::FILE_GENERIC_EXECUTE},
      {"another user", "u::rw-,g::r--,o::--x", L"daemon", OS::FILE_GENERIC_EXECUTE},
  };
  for (const auto& row : rows) {
    const auto file = dir.WriteFile("f", "x");
    SetAcl(file, row.acl);
    const auto list = W::AccessList::Read(file);
    // The list is dereferenced below, so a failed read has to end the test here.
    ASSERT_TRUE(list) << row.name;
    LogCapture log;
    EXPECT_EQ(OS::GetAccessRightsFromSecurityDescriptor(&*list, row.account), row.rights) << row.name;
    // A successful lookup writes nothing to the log.
    EXPECT_TRUE(log.lines().empty()) << row.name;
  }
}

TEST(AccessRights, FailuresGiveNoRightsAndOneWarningWithoutContext) {
  testkit::TempDir dir;
  // A readable list, so that in the first two rows the account name alone can cause the failure.
  const auto list = W::AccessList::Read(dir.WriteFile("f", "x"));
  ASSERT_TRUE(list);
  // The function takes no context argument, so the message follows the tag's two spaces directly.
  const std::string tag = "[ Norvane::KWZUtils::OSUtils::GetAccessRightsFromSecurityDescriptor ]  ";
  const struct {
    const char* name;
    // The row with a null descriptor uses a valid account, so its error 87 cannot come from the
    // name lookup. A null name ends like an unknown one, with 1332.
    const W::AccessList* descriptor;
    const wchar_t* account;
    std::string line;
  } rows[] = {
      {"an unknown account", &*list, L"no-such-account-here",
       tag + "GetAccessRightsFromSecurityDescriptor error when converting name to SID:  ConvertNameToSID error - "
             "ERROR_NONE_MAPPED  GetLastError returned:  1332 "},
      {"no account name", &*list, nullptr,
       tag + "GetAccessRightsFromSecurityDescriptor error when converting name to SID:  ConvertNameToSID error - "
             "ERROR_NONE_MAPPED  GetLastError returned:  1332 "},
      {"no descriptor", nullptr, L"Users", tag + "GetAccess error when checking for permissions 87 "},
  };
  for (const auto& row : rows) {
    LogCapture log;
    // Zero is also what an account without rights would get, so the warning is what marks a
    // failure.
    EXPECT_EQ(OS::GetAccessRightsFromSecurityDescriptor(row.descriptor, row.account), 0u) << row.name;
    EXPECT_EQ(log.lines(), (std::vector<LoggedLine>{{Norvane::kLogWarning, row.line}})) << row.name;
  }
}

// --- The Users group ---------------------------------------------------------

TEST(UsersGroup, PermissionsReadFromTheAccessList) {
  testkit::TempDir dir;
  // A named entry is cut down by the mask: g:100:rwx with m::r-- leaves read alone, and the
  // others' rwx is not used because a group entry matched. In the last row the owning group is 0,
  // so its rwx does not count for Users.
  const struct {
    const char* name;
    const char* acl;
    // With 100 here, the plain g:: entry speaks for the Users group.
    gid_t group;  // the file's owning group
    // Full control stays false even in the row where the group has rwx.
    std::array<bool, 4> full_read_write_execute;
  } rows[] = {
      {"the others' entry", "u::rwx,g::r-x,o::r-x", 0, {false, true, false, true}},
      {"a named entry", "u::rw-,g::---,g:100:rw-,m::rw-,o::---", 0, {false, true, true, false}},
      {"a named entry limited by the mask, not widened by the others'", "u::rw-,g::---,g:100:rwx,m::r--,o::rwx", 0,
       {false, true, false, false}},
      {"the owning group", "u::---,g::rwx,o::---", 100, {false, true, true, true}},
      {"nothing at all", "u::rwx,g::rwx,o::---", 0, {false, false, false, false}},
  };
  for (const auto& row : rows) {
    const auto file = dir.WriteFile("f", "x");
    ASSERT_EQ(::chown(file.c_str(), 0, row.group), 0);
    SetAcl(file, row.acl);
    const auto permissions = FSU::GetUsersGroupPermissionsForFile(Wide(file), "");
    // The at() calls below throw on a missing key, so the size is settled first.
    ASSERT_EQ(permissions.size(), 4u) << row.name;
    EXPECT_EQ((std::array{permissions.at(Key::FullControl), permissions.at(Key::Read), permissions.at(Key::Write),
                          permissions.at(Key::Execute)}),
              row.full_read_write_execute)
        << row.name;
  }
}

// The two failures look different to a caller: an unreadable list gives no entries, while an
// unknown group gives all four entries set to false.
TEST(UsersGroup, AListThatCannotBeReadGivesAnEmptyMapAndAMissingGroupNoRights) {
  testkit::TempDir dir;
  {
    LogCapture log;
    EXPECT_TRUE(FSU::GetUsersGroupPermissionsForFile(Wide(dir.path() / "missing"), "ctx").empty());
    // Guards the index into the first line.
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0],
              (LoggedLine{Norvane::kLogWarning,
                          "[ Norvane::KWZUtils::FileSystemUtil::GetUsersGroupPermissionsForFile ]  ctx "
                          "GetNamedSecurityInfo Error "}));
    EXPECT_EQ(CountLines(log.lines(), "ctx ERROR: API        = GetNamedSecurityInfo "), 1);
    EXPECT_EQ(CountLines(log.lines(), "ctx error code        = 2 "), 1) << "the code of a missing file";
  }
  // Stays in force to the end of the test, so the group lookup below fails although the file can
  // be read.
  testkit::ScopedEnv group("NORVANE_USERS_GROUP", "no-such-group-here");
  LogCapture log;
  const auto permissions = FSU::GetUsersGroupPermissionsForFile(Wide(dir.WriteFile("f", "x")), "");
  EXPECT_EQ(permissions.size(), 4u) << "read, but the group holds nothing";
  EXPECT_TRUE(std::ranges::none_of(permissions, [](const auto& entry) { return entry.second; }));
  EXPECT_EQ(CountLines(log.lines(), "ERROR_NONE_MAPPED"), 1);
}

// The group gets r-- alone, although the function called is named for reading and writing.
TEST(UsersGroup, GrantingGivesTheGroupReadTheOwnerWriteAndNobodyElseAnything) {
  testkit::TempDir dir;
  const auto file = dir.WriteFile("f", "x");
  ::chmod(file.c_str(), 0640);
  LogCapture log;
  // An empty path is turned down with 4 and no log line; the failures below return 2 and do log.
  EXPECT_EQ(FSU::SetUsersGroupReadWritePermissions(L"", "ctx"), 4);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(FSU::SetUsersGroupReadWritePermissions(Wide(dir.path() / "missing"), "ctx"), 2);
  EXPECT_EQ(CountLines(log.Take(), "ctx GetNamedSecurityInfo Error: 2 "), 1);
  {
    testkit::ScopedEnv group("NORVANE_USERS_GROUP", "no-such-group-here");
    // The return value is the same 2 as for a missing path; the cause, 1332, is found only in the
    // log.
    EXPECT_EQ(FSU::SetUsersGroupReadWritePermissions(Wide(file), "ctx"), 2);
    EXPECT_EQ(CountLines(log.Take(), "ctx SetEntriesInAcl Error: 1332 "), 1);
    // A grant that fails leaves the list as it was.
    EXPECT_EQ(AclText(file), "u::rw-,g::r--,o::---");
  }

  EXPECT_EQ(FSU::SetUsersGroupReadWritePermissions(Wide(file), "ctx"), 0);
  EXPECT_TRUE(log.Take().empty());
  // The mask r-- is the union of the owning group's r-- and the new entry's r--.
  EXPECT_EQ(AclText(file), "u::rw-,g::r--,g:100:r--,m::r--,o::---") << "never group-writable";
  // Handing the file to the group or opening it to others would let Users read as well, so owner,
  // group and the others' bits are checked separately.
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_gid, 0u);
  EXPECT_EQ(status.st_mode & 07, 0u) << "the others gain nothing";
}

TEST(UsersGroup, CreateAndSetUserPermissionForDirMakesTheFolderAndGrantsOnce) {
  testkit::TempDir dir;
  const std::string tag = "[ Norvane::KWZUtils::FileSystemUtil::CreateAndSetUserPermissionForDir ]  ";
  LogCapture log;

  // A new folder (0755) already lets everyone read: nothing to grant.
  const fs::path fresh = dir.path() / "a" / "b";
  // Both missing levels, a and b, are created by one call.
  EXPECT_EQ(FSU::CreateAndSetUserPermissionForDir(Wide(fresh)), 0);
  EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{
                            {Norvane::kLogDebug, tag + "directoryPath: " + fresh.string() + " is created/present "},
                            {Norvane::kLogWarning, tag + "Directory already have user permissions "}}));
  EXPECT_EQ(AclText(fresh), "u::rwx,g::r-x,o::r-x");

  // A closed folder gets read for the group and for what it creates, never write.
  const fs::path closed = dir.path() / "closed";
  fs::create_directory(closed);
  ::chmod(closed.c_str(), 0750);
  EXPECT_EQ(FSU::CreateAndSetUserPermissionForDir(Wide(closed)), 0);
  EXPECT_EQ(CountLines(log.Take(), tag + "Successfully set permissions "), 1);
  EXPECT_EQ(AclText(closed), "u::rwx,g::r-x,g:100:r--,m::r-x,o::---");
  // The default list is what entries created in the folder later inherit.
  EXPECT_EQ(AclText(closed, ACL_TYPE_DEFAULT), "u::rwx,g::r-x,g:100:r--,m::r-x,o::---");
  // The named entry from the first call now counts as existing permission, so no second grant is
  // made.
  EXPECT_EQ(FSU::CreateAndSetUserPermissionForDir(Wide(closed)), 0);
  EXPECT_EQ(CountLines(log.Take(), tag + "Directory already have user permissions "), 1) << "granted once";

  {
    testkit::ScopedEnv group("NORVANE_USERS_GROUP", "no-such-group-here");
    // Like the first folder, this one starts without a grant, but a group that cannot be resolved
    // holds no rights, so the grant is tried and fails.
    EXPECT_EQ(FSU::CreateAndSetUserPermissionForDir(Wide(dir.path() / "c")), 2);
    EXPECT_EQ(CountLines(log.Take(), tag + "Failed to set permissions. KWZStatus:  2 "), 1);
  }
  // A plain file cannot hold a folder, so creation fails. The code is 2 again, and the absent
  // directoryPath line tells this case from a failed grant.
  EXPECT_EQ(FSU::CreateAndSetUserPermissionForDir(Wide(dir.WriteFile("plain", "") / "d")), 2);
  EXPECT_EQ(CountLines(log.Take(), "directoryPath:"), 0) << "a folder that cannot be made goes no further";
}

// --- The administrators ------------------------------------------------------

TEST(AdminRepair, OnlyAnElevatedProcessGrantsTheAdministratorsFullAccess) {
  testkit::TempDir dir;
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  ::chmod(folder.c_str(), 0700);
  // With another owner, root's access has to show up as a named entry of its own.
  ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
  {
    // The inner block ends this identity before the elevated one begins.
    testkit::ScopedTestIdentity identity("user");
    LogCapture log;
    EXPECT_FALSE(FSU::SetFilePermissionForAdmin(folder, "ctx"));
    EXPECT_EQ(CountLines(log.lines(), "ctx Process is not running with elevated privileges. Skipping operation!"), 1);
    // The refusal comes before any change to the list.
    EXPECT_EQ(AclText(folder), "u::rwx,g::---,o::---");
  }
  testkit::ScopedTestIdentity identity("elevated");
  EXPECT_TRUE(FSU::SetFilePermissionForAdmin(folder, "ctx"));
  // The owner's entry stays; user 0 is added beside it and the mask grows to rwx so that the new
  // entry takes full effect.
  EXPECT_EQ(AclText(folder), "u::rwx,u:0:rwx,g::---,m::rwx,o::---");
  EXPECT_EQ(AclText(folder, ACL_TYPE_DEFAULT), "u::rwx,u:0:rwx,g::---,m::rwx,o::---") << "passed on to new entries";

  LogCapture log;
  // The elevated identity still holds, so the missing path is the reason for this failure.
  EXPECT_FALSE(FSU::SetFilePermissionForAdmin(dir.path() / "missing", "ctx"));
  EXPECT_EQ(CountLines(log.lines(), "ctx Unable to set permissions. Error code: 2 "), 1);
}

}  // namespace
