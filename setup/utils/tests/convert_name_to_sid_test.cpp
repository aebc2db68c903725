/*
 * Runs the name lookup against the machine's real user and group databases and compares the
 * principal it fills in with what getpwnam or getgrnam report. Table rows that should succeed say
 * which database entry to compare with; rows that should fail expect an error code and an output
 * left alone. A second test fixes the text made from an error code.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>

#include <optional>
#include <string>
#include <vector>

#include "testkit/scoped_settings.h"
#include "utils/os_access_rights.h"
#include "win/access_list.h"
#include "win/win_error.h"

namespace {

namespace Win = Norvane::Win;
using Norvane::KWZUtils::ConvertNameToSID;
using Norvane::KWZUtils::ConvertNameToSIDErrorText;

// Who the account database says the name is: a user with the primary group
// first among their groups, or a group alone.
std::optional<Win::Principal> FromAccountDatabase(const char* user, const char* groupName) {
  // A user yields a uid and the primary gid, a group alone yields no uid, so comparing the user
  // field also shows that a group was not taken for a user.
  if (user != nullptr) {
    const passwd* entry = ::getpwnam(user);
    if (entry == nullptr) return std::nullopt;
    return Win::Principal{entry->pw_uid, {entry->pw_gid}};
  }
  const ::group* entry = ::getgrnam(groupName);
  if (entry == nullptr) return std::nullopt;
  return Win::Principal{std::nullopt, {entry->gr_gid}};
}

TEST(ConvertNameToSID, NamesBecomeTheAccountsTheSystemKnowsAndUnknownNamesAnError) {
  // Makes the name Users stand for nogroup, which the "uSERS" row relies on.
  testkit::ScopedEnv users("NORVANE_USERS_GROUP", "nogroup");
  const Win::Principal untouched{4242, {4243}};
  const struct {
    const char* name;
    const wchar_t* account;
    Win::ErrorCode code;
    const char* user;   // the account database's user the identifier must be, or
    const char* group;  // its group when no user has the name
  } rows[] = {
      {"a user", L"root", Win::ERROR_SUCCESS, "root", nullptr},
      {"another user", L"nobody", Win::ERROR_SUCCESS, "nobody", nullptr},
      {"a group no user is called", L"nogroup", Win::ERROR_SUCCESS, nullptr, "nogroup"},
      {"Users is the configured group, in any case", L"uSERS", Win::ERROR_SUCCESS, nullptr, "nogroup"},
      {"an unknown name", L"no-such-account-7f3a", Win::ERROR_NONE_MAPPED, nullptr, nullptr},
      {"an empty name", L"", Win::ERROR_NONE_MAPPED, nullptr, nullptr},
      {"no name at all", nullptr, Win::ERROR_NONE_MAPPED, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    Win::Principal sid = untouched;
    // Reset so that the error checked below comes from this call and not from an earlier row.
    Win::SetLastError(Win::ERROR_SUCCESS);
    EXPECT_EQ(ConvertNameToSID(row.account, sid), row.code) << row.name;
    if (row.code != Win::ERROR_SUCCESS) {
      EXPECT_EQ(Win::GetLastError(), row.code) << row.name;
      EXPECT_EQ(sid.user, untouched.user) << row.name << ": left as it was";
      EXPECT_EQ(sid.groups, untouched.groups) << row.name;
      continue;
    }
    const std::optional<Win::Principal> expected = FromAccountDatabase(row.user, row.group);
    ASSERT_TRUE(expected) << row.name << ": the test system lacks the account";
    EXPECT_EQ(sid.user, expected->user) << row.name;
    ASSERT_FALSE(sid.groups.empty()) << row.name;
    // The front is enough: the expected principal holds one group, while the lookup may list more
    // after it.
    EXPECT_EQ(sid.groups.front(), expected->groups.front()) << row.name;
  }
}

TEST(ConvertNameToSID, FailuresAreNamedAsTheAccessQueryLogsThem) {
  EXPECT_EQ(ConvertNameToSIDErrorText(Win::ERROR_NONE_MAPPED), "ConvertNameToSID error - ERROR_NONE_MAPPED");
  // A code without a name of its own appears as its decimal value.
  EXPECT_EQ(ConvertNameToSIDErrorText(Win::ERROR_CANTREAD), "ConvertNameToSID unknown error: 1012");
}

}  // namespace
