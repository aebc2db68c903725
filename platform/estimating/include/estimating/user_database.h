// Users of a configuration (UserInfoDatabase, ZqwUser, UserDatabaseUI): the
// users table of "ZQW.DB" with salted PBKDF2-HMAC-SHA256 password hashes
// compared in constant time. A database without users is single-user.
#pragma once

#include <cstdint>
#include <string>

#include "win/unique_fd.h"

namespace Norvane::Estimating {

class Window;
class ZqwDatabase;

// The signed-in user. The password is held only while the sign-in dialog
// runs and is wiped afterwards.
struct ZqwUser {
  std::wstring name;
  std::wstring password;
  std::uint32_t access = 0;         // rights bits
  std::uint32_t access_mask = 0;
  std::uint32_t flags = 0;          // kUserHiddenInCaption, ...
  bool signed_in = false;
  // UserInfo::SetAccess
  void setAccess(std::uint32_t bits, std::uint32_t mask, const ZqwUser& record);
  // UserInfo::Can: whether the user holds every right of `rights`.
  bool can(std::uint32_t rights) const { return (access & rights) == rights; }
};

// Rights, as bits of ZqwUser::access.
inline constexpr std::uint32_t kRightEditSetup = 2;  // profiles, the database manager, item set-up
inline constexpr std::uint32_t kRightDesignReports = 4;
inline constexpr std::uint32_t kRightBreakLocks = 32;
inline constexpr std::uint32_t kRightManageDatabase = 64;

inline constexpr std::uint32_t kUserHiddenInCaption = 0x1;
// The template value of the single-user rights record.
inline constexpr std::uint32_t kSingleUserTemplate = 0x5A51;

ZqwUser& signedInUser();

class UserInfoDatabase {
 public:
  explicit UserInfoDatabase(ZqwDatabase& database) : database_(database) {}
  // True when the database holds no user.
  bool singleUser() const;
  // Adds or replaces a user; false when the name is empty or the password
  // is shorter than 8 characters. `iterations` of PBKDF2 (at least 100000).
  bool addUser(const std::wstring& name, const std::wstring& password, std::uint32_t access, std::uint32_t flags,
               std::uint32_t iterations = 210000);
  // True when the user exists and the password matches; fills `user` then.
  bool verify(const std::wstring& name, const std::wstring& password, ZqwUser& user) const;
  enum class PasswordChange { kChanged, kRefused, kTooShort, kFailed };
  // Gives the user `new_password` when `old_password` is theirs, stored as
  // addUser stores it (a fresh salt, the default count) with the user's
  // rights and flags kept. kRefused for an unknown user or a wrong old
  // password, kTooShort for a new one shorter than 8 characters, kFailed
  // when it cannot be stored (errorText() says why); the stored password is
  // unchanged unless kChanged.
  PasswordChange changePassword(const std::wstring& name, const std::wstring& old_password,
                                const std::wstring& new_password);
  // An advisory lock of the users table for the sign-in; true when taken
  // (or already held by this object), false while another holds it.
  bool lockUsers();
  void unlockUsers();
  // Logs the signed-in user out (emptied).
  static void logout(ZqwUser& user);
  // Why the last addUser or lockUsers failed; never holds a password.
  const std::string& errorText() const { return error_text_; }

 private:
  bool fail(std::string reason);

  ZqwDatabase& database_;
  Win::UniqueFd lock_;  // the held lock; closing it releases the lock
  std::string error_text_;
};

// UserDatabaseUI::Login: runs the "login" dialog up to `tries` times with
// `title`; a refused name or password shows dictionary text 1872 and asks
// again. Non-interactive with no scripted answer fails at once. True when
// `user` is signed in; its password is wiped whatever the outcome.
bool login(Window* owner, const std::wstring& title, UserInfoDatabase& users, ZqwUser& user, int tries,
           const std::wstring& program, bool interactive);

// UserDatabaseUI::ChangePassword: runs the "change-password" dialog
// (core_dialogs.h) for `user` with `title` and says how it went: dictionary
// text 1873 when changed, 1872 for a wrong old password, 1874 for a new one
// too short, 1877 when the two new ones differ, 1876 when it could not be
// stored, and 1875 (nothing asked) for a configuration without users. True
// when the password was changed; every copy of a typed password is wiped.
bool changePassword(Window* owner, const std::wstring& title, UserInfoDatabase& users, const ZqwUser& user);

}  // namespace Norvane::Estimating
