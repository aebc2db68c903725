#include "estimating/user_database.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

#include "estimating/application.h"
#include "estimating/core_dialogs.h"
#include "estimating/zqw_database.h"
#include "sqlite_statement.h"
#include "win/utf8.h"
#include "wipe.h"

namespace Norvane::Estimating {
namespace {

constexpr std::size_t kMinPasswordLength = 8;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::uint32_t kMinIterations = 100000;
constexpr std::uint32_t kDefaultIterations = 210000;
// A stored row is outside input: its count bounds how long one check may take.
constexpr std::uint32_t kMaxIterations = 10000000;
constexpr int kRefusedText = 1872;
constexpr int kPasswordChangedText = 1873;
constexpr int kPasswordTooShortText = 1874;
constexpr int kNoUsersText = 1875;
constexpr int kPasswordNotStoredText = 1876;
constexpr int kPasswordsDifferText = 1877;
// Beside the database, so every program that opens the configuration finds it.
constexpr char kLockSuffix[] = "-userlock";

// The password's UTF-8 bytes in memory that is wiped when it goes; nothing
// when it is not Unicode. The codec's own string is wiped at once.
std::optional<CryptoPP::SecByteBlock> PasswordBytes(const std::wstring& password) {
  std::optional<std::string> utf8 = Text::WideToUtf8(password);
  if (!utf8) return std::nullopt;
  CryptoPP::SecByteBlock bytes(reinterpret_cast<const CryptoPP::byte*>(utf8->data()), utf8->size());
  wipe(*utf8);
  return bytes;
}

// PBKDF2-HMAC-SHA256 of the password; nothing when the library refuses.
std::optional<CryptoPP::SecByteBlock> Derive(const CryptoPP::SecByteBlock& password,
                                             std::span<const std::uint8_t> salt, std::uint32_t iterations) {
  try {
    CryptoPP::SecByteBlock hash(kHashBytes);
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256>().DeriveKey(hash.data(), hash.size(), 0, password.data(),
                                                              password.size(), salt.data(), salt.size(), iterations);
    return hash;
  } catch (const CryptoPP::Exception&) {
    return std::nullopt;
  }
}

std::optional<CryptoPP::SecByteBlock> RandomSalt() {
  try {
    CryptoPP::AutoSeededRandomPool random;
    CryptoPP::SecByteBlock salt(kSaltBytes);
    random.GenerateBlock(salt.data(), salt.size());
    return salt;
  } catch (const CryptoPP::Exception&) {
    return std::nullopt;
  }
}

struct StoredUser {
  std::wstring name;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> hash;
  std::int64_t iterations = 0;
  std::uint32_t access = 0;
  std::uint32_t flags = 0;

  bool wellFormed() const {
    return salt.size() == kSaltBytes && hash.size() == kHashBytes && iterations >= kMinIterations &&
           iterations <= kMaxIterations;
  }
};

std::optional<StoredUser> FindUser(sqlite3* db, const std::wstring& name) {
  sql::Statement row(db, "SELECT name, salt, hash, iterations, access, flags FROM users WHERE name = ?1");
  if (!row.bind(1, name).next()) return std::nullopt;
  return StoredUser{row.text(0), row.blob(1), row.blob(2), row.integer(3), static_cast<std::uint32_t>(row.integer(4)),
                    static_cast<std::uint32_t>(row.integer(5))};
}

bool Matches(const StoredUser& stored, const CryptoPP::SecByteBlock& password) {
  const std::optional<CryptoPP::SecByteBlock> hash =
      Derive(password, stored.salt, static_cast<std::uint32_t>(stored.iterations));
  return hash && CryptoPP::VerifyBufsEqual(hash->data(), stored.hash.data(), kHashBytes);
}

// Spends the time a real check takes, so an unknown name (or a password
// that cannot be checked) cannot be told from a wrong password by how long
// the answer takes. The time is that of a user stored with the default
// count; a user stored with another count takes its own time and so can
// still be told apart. Accepted: a name without a row has no count to copy.
void SpendCheckTime(const CryptoPP::SecByteBlock& password) {
  const std::uint8_t salt[kSaltBytes] = {};
  Derive(password, salt, kDefaultIterations);
}

enum class Attempt { kSignedIn, kRefused, kCancelled };

// One round of the dialog; every copy of the typed password is wiped
// before it returns.
Attempt AskOnce(Application& app, Window* owner, const std::wstring& title, const UserInfoDatabase& users,
                ZqwUser& user) {
  DialogAnswer answer = app.ui().runDialog(owner, DialogRequest{"login", title, {{"user", user.name}}});
  std::wstring& typed = answer.fields["password"];
  if (answer.result != kIdOk) {
    wipe(typed);
    return Attempt::kCancelled;
  }
  user.name = answer.fields["user"];
  user.password.swap(typed);
  wipe(typed);
  const bool verified = users.verify(user.name, user.password, user);
  wipe(user.password);
  return verified ? Attempt::kSignedIn : Attempt::kRefused;
}

}  // namespace

void ZqwUser::setAccess(std::uint32_t bits, std::uint32_t mask, const ZqwUser& record) {
  access = (record.access & ~mask) | (bits & mask);
  access_mask = mask;
  flags = record.flags;
}

ZqwUser& signedInUser() {
  static ZqwUser user;
  return user;
}

bool UserInfoDatabase::fail(std::string reason) {
  error_text_ = std::move(reason);
  return false;
}

// A table that cannot be read is not taken as empty: that would let anyone
// in without a password.
bool UserInfoDatabase::singleUser() const {
  sql::Statement any(database_.connection(), "SELECT EXISTS(SELECT 1 FROM users)");
  return any.next() && any.integer(0) == 0;
}

bool UserInfoDatabase::addUser(const std::wstring& name, const std::wstring& password, std::uint32_t access,
                               std::uint32_t flags, std::uint32_t iterations) {
  if (name.empty()) return fail("cannot add a user without a name");
  if (password.size() < kMinPasswordLength) return fail("cannot add a user: the password is shorter than 8 characters");
  if (iterations < kMinIterations || iterations > kMaxIterations)
    return fail("cannot add a user: the iteration count is outside 100000 to 10000000");
  const std::optional<CryptoPP::SecByteBlock> bytes = PasswordBytes(password);
  if (!bytes) return fail("cannot add a user: the password is not Unicode");
  const std::optional<CryptoPP::SecByteBlock> salt = RandomSalt();
  if (!salt) return fail("cannot add a user: no random salt could be made");
  const std::optional<CryptoPP::SecByteBlock> hash = Derive(*bytes, *salt, iterations);
  if (!hash) return fail("cannot add a user: the password could not be hashed");

  sql::Statement upsert(database_.connection(),
                        "INSERT INTO users(name, salt, hash, iterations, access, flags) VALUES(?1, ?2, ?3, ?4, ?5, ?6) "
                        "ON CONFLICT(name) DO UPDATE SET name = excluded.name, salt = excluded.salt, "
                        "hash = excluded.hash, iterations = excluded.iterations, access = excluded.access, "
                        "flags = excluded.flags");
  upsert.bind(1, name)
      .bind(2, std::span<const std::uint8_t>(salt->data(), salt->size()))
      .bind(3, std::span<const std::uint8_t>(hash->data(), hash->size()))
      .bind(4, std::int64_t{iterations})
      .bind(5, std::int64_t{access})
      .bind(6, std::int64_t{flags});
  if (!upsert.run()) return fail("cannot add user: " + upsert.error());
  error_text_.clear();
  return true;
}

bool UserInfoDatabase::verify(const std::wstring& name, const std::wstring& password, ZqwUser& user) const {
  const std::optional<CryptoPP::SecByteBlock> bytes = PasswordBytes(password);
  if (!bytes) {
    SpendCheckTime(CryptoPP::SecByteBlock());
    return false;
  }
  const std::optional<StoredUser> stored = FindUser(database_.connection(), name);
  if (!stored || !stored->wellFormed()) {
    SpendCheckTime(*bytes);
    return false;
  }
  if (!Matches(*stored, *bytes)) return false;
  user.name = stored->name;
  user.access = stored->access;
  user.flags = stored->flags;
  return true;
}

UserInfoDatabase::PasswordChange UserInfoDatabase::changePassword(const std::wstring& name,
                                                                  const std::wstring& old_password,
                                                                  const std::wstring& new_password) {
  ZqwUser stored;
  if (!verify(name, old_password, stored)) {
    fail("cannot change the password: the user name or the old password is not correct");
    return PasswordChange::kRefused;
  }
  if (new_password.size() < kMinPasswordLength) {
    fail("cannot change the password: the new one is shorter than 8 characters");
    return PasswordChange::kTooShort;
  }
  if (!addUser(stored.name, new_password, stored.access, stored.flags)) return PasswordChange::kFailed;
  return PasswordChange::kChanged;
}

// An open-file-description lock on a file beside the database: the kernel
// drops it when the holder ends, however it ends, so a crashed sign-in never
// leaves the users locked; and it does not touch the byte ranges SQLite
// locks, so the database stays usable while it is held.
bool UserInfoDatabase::lockUsers() {
  if (lock_) return true;
  if (!database_.isOpen()) return fail("cannot lock the users: the database is not open");
  const std::filesystem::path file = database_.file().string() + kLockSuffix;
  Win::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
    return fail("cannot lock the users with " + file.string() + ": " + (fd ? "not a regular file" : std::strerror(errno)));
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (::fcntl(fd.get(), F_OFD_SETLK, &whole) != 0) return fail("the users are locked by another sign-in");
  lock_ = std::move(fd);
  error_text_.clear();
  return true;
}

void UserInfoDatabase::unlockUsers() { lock_.Reset(); }

void UserInfoDatabase::logout(ZqwUser& user) {
  wipe(user.password);
  user.name.clear();
  user.access = 0;
  user.access_mask = 0;
  user.flags = 0;
  user.signed_in = false;
}

// The program's name is not needed: this layer keeps no sign-in state per
// program.
bool login(Window* owner, const std::wstring& title, UserInfoDatabase& users, ZqwUser& user, int tries,
           const std::wstring& /*program*/, bool interactive) {
  const auto finish = [&user](bool signed_in) {
    wipe(user.password);
    user.signed_in = signed_in;
    return signed_in;
  };
  Application* app = appVar();
  if (app == nullptr) return finish(false);
  // Only the headless back end answers nothing but its script; the other one
  // would put the dialog before a person, which a run without one must not.
  if (!interactive && std::string_view(app->ui().name()) != "headless") return finish(false);
  for (int attempt = 0; attempt < tries; ++attempt) {
    switch (AskOnce(*app, owner, title, users, user)) {
      case Attempt::kSignedIn:
        return finish(true);
      case Attempt::kCancelled:
        return finish(false);
      case Attempt::kRefused:
        app->message(owner, app->text(kRefusedText), title, kMbOk | kMbIconError);
        break;
    }
  }
  return finish(false);
}

bool changePassword(Window* owner, const std::wstring& title, UserInfoDatabase& users, const ZqwUser& user) {
  Application* app = appVar();
  if (app == nullptr) return false;
  const auto say = [&](int text, unsigned icon) { app->message(owner, app->text(text), title, kMbOk | icon); };
  if (users.singleUser()) {
    say(kNoUsersText, kMbIconInformation);
    return false;
  }
  DialogAnswer answer =
      app->ui().runDialog(owner, DialogRequest{CoreDialog::kChangePassword, title, {{CoreDialog::kUser, user.name}}});
  std::wstring& old_password = answer.fields[CoreDialog::kOldPassword];
  std::wstring& new_password = answer.fields[CoreDialog::kNewPassword];
  std::wstring& confirmed = answer.fields[CoreDialog::kConfirmPassword];
  struct WipeOnExit {
    std::wstring& a;
    std::wstring& b;
    std::wstring& c;
    ~WipeOnExit() { wipe(a), wipe(b), wipe(c); }
  } const wipe_on_exit{old_password, new_password, confirmed};
  if (answer.result != kIdOk) return false;
  if (new_password != confirmed) {
    say(kPasswordsDifferText, kMbIconError);
    return false;
  }
  switch (users.changePassword(user.name, old_password, new_password)) {
    case UserInfoDatabase::PasswordChange::kChanged:
      say(kPasswordChangedText, kMbIconInformation);
      return true;
    case UserInfoDatabase::PasswordChange::kRefused:
      say(kRefusedText, kMbIconError);
      return false;
    case UserInfoDatabase::PasswordChange::kTooShort:
      say(kPasswordTooShortText, kMbIconError);
      return false;
    case UserInfoDatabase::PasswordChange::kFailed:
      break;
  }
  say(kPasswordNotStoredText, kMbIconError);
  return false;
}

}  // namespace Norvane::Estimating
