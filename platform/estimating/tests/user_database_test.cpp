/*
 * Tests the users table, its password check, its lock, and the dialogs for signing in and changing
 * a password, against real database files in temporary folders. The table tests go through
 * UserInfoDatabase and then, where storage itself matters, open the same file with plain SQLite to
 * read or damage the rows. The dialog tests queue scripted answers in a headless back end, run
 * login or changePassword, and read back the JSON lines the back end recorded. Their SetUp has to
 * keep its order: the database is initialised, a user is added where the case has one, and the
 * application starts last with the finished script.
 */
#include "estimating/user_database.h"

#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "estimating/application.h"
#include "estimating/ui_backend.h"
#include "estimating/zqw_database.h"
#include "testkit/json_text.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

namespace fs = std::filesystem;

// The smallest count addUser accepts: the refusal table below tries one less and expects an error.
// Lowering this value makes the fixtures fail before their tests begin.
constexpr std::uint32_t kFastIterations = 100000;
constexpr wchar_t kRight[] = L"Right-Pa55word";
constexpr wchar_t kWrong[] = L"Wrong-Pa55word";
// These must spell the same text as the wide constants above. They are hashed and searched for as
// bytes, and a copy that drifted apart would let the searches for a leaked password succeed by
// finding nothing.
constexpr char kRightUtf8[] = "Right-Pa55word";
constexpr char kWrongUtf8[] = "Wrong-Pa55word";

struct UserRow {
  std::string name;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> hash;
  std::int64_t iterations = 0;
};

// The users table as another program reads it, straight from the file.
std::vector<UserRow> ReadUsers(const fs::path& file) {
  sqlite3* opened = nullptr;
  sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READONLY, nullptr);
  // The handle gets its owner whatever the open returned, because SQLite can hand back a handle
  // for a failed open and that one needs closing too. A null handle is not passed to the deleter.
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, sqlite3_close);
  sqlite3_stmt* statement = nullptr;
  // If the prepare fails, statement stays null, the loop is skipped and the caller gets no rows,
  // which shows up as a wrong size. Sorting by name is what lets a test take rows[0] for ann and
  // rows[1] for bob.
  sqlite3_prepare_v2(db.get(), "SELECT name, salt, hash, iterations FROM users ORDER BY name", -1, &statement, nullptr);
  std::vector<UserRow> rows;
  // Copies the blob at once, since SQLite's pointer is good only until the next step or finalize.
  // The statement is captured by value, so this lambda has to come after the prepare.
  const auto bytes = [statement](int column) {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
    return std::vector<std::uint8_t>(data, data + sqlite3_column_bytes(statement, column));
  };
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    rows.push_back(UserRow{reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), bytes(1), bytes(2),
                           sqlite3_column_int64(statement, 3)});
  }
  // Has to run before db goes out of scope: sqlite3_close refuses to close a connection that still
  // has an open statement.
  sqlite3_finalize(statement);
  return rows;
}

// Changes the file over a second connection, so a test can store values that addUser would not
// write. With no transaction open, the change is committed on return and the next verify can read
// it. An UPDATE that matches no row still counts as SQLITE_OK, so the names in the SQL must match
// the users added.
void Exec(const fs::path& file, const char* sql) {
  sqlite3* opened = nullptr;
  sqlite3_open_v2(file.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(opened, sqlite3_close);
  EXPECT_EQ(sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

class UsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(database.initialise(configuration.path(), error)) << error;
  }

  // Declaration order matters here: users is built from database, and the folder, declared first,
  // is removed only after both are destroyed.
  testkit::TempDir configuration;
  ZqwDatabase database;
  UserInfoDatabase users{database};
};

TEST_F(UsersTest, ADatabaseWithoutUsersIsSingleUser) {
  EXPECT_TRUE(users.singleUser());
  // The two zeros are the access bits and the flags. One stored user is enough to end single-user
  // mode.
  ASSERT_TRUE(users.addUser(L"ann", kRight, 0, 0, kFastIterations)) << users.errorText();
  EXPECT_FALSE(users.singleUser());
}

TEST(Users, AnUnreadableDatabaseIsNotTakenForSingleUser) {
  // Left uninitialised on purpose, so there is no table to read. A failed read must not look like
  // an empty table, which would answer true.
  ZqwDatabase closed;
  UserInfoDatabase users(closed);
  EXPECT_FALSE(users.singleUser());
  ZqwUser user;
  EXPECT_FALSE(users.verify(L"ann", kRight, user));
}

TEST_F(UsersTest, VerifyAcceptsOnlyTheRightPasswordOfAKnownUser) {
  // Stored with a capital A, so the accepted rows can show that verify returns the stored spelling
  // and not the one typed: asking for "aNN" yields "Ann".
  ASSERT_TRUE(users.addUser(L"Ann", kRight, 0x24, kUserHiddenInCaption, kFastIterations)) << users.errorText();
  struct Case {
    const char* what;
    std::wstring name;
    std::wstring password;
    bool accepted;
  };
  // Names match without regard to case while passwords must match exactly. The value 0xDC00 is
  // half of a surrogate pair on its own, which has no UTF-8 form, so that password has to be
  // refused without being hashed as something else.
  const Case cases[] = {
      {"right password", L"Ann", kRight, true},
      {"name in another case", L"aNN", kRight, true},
      {"wrong password", L"Ann", kWrong, false},
      {"password in another case", L"Ann", L"right-pa55word", false},
      {"password with one more character", L"Ann", std::wstring(kRight) + L"!", false},
      {"empty password", L"Ann", L"", false},
      {"password that is not Unicode", L"Ann", std::wstring(1, static_cast<wchar_t>(0xDC00)), false},
      {"unknown user", L"bob", kRight, false},
      {"empty name", L"", kRight, false},
  };
  for (const Case& c : cases) {
    // A fresh user for each row, so a name left by an accepted row cannot hide what a refusal
    // does.
    ZqwUser user;
    EXPECT_EQ(users.verify(c.name, c.password, user), c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_TRUE(user.name.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(user.name, L"Ann") << c.what;
    EXPECT_EQ(user.access, 0x24u) << c.what;
    EXPECT_EQ(user.flags, kUserHiddenInCaption) << c.what;
    // The typed password must not travel on in the result, even when it was right.
    EXPECT_TRUE(user.password.empty()) << c.what;
  }
}

TEST_F(UsersTest, AddUserRefusesBadInputAndStoresNothing) {
  struct Case {
    const char* what;
    std::wstring name;
    std::wstring password;
    std::uint32_t iterations;
    const char* reason;
  };
  // Each row breaks one rule and keeps the others, so the reason shows which check answered. For
  // example, "abcdefg" plus a lone surrogate is eight characters long, so it passes the length
  // check and fails only as Unicode. The name 0x110000 lies one past the last code point.
  const Case cases[] = {
      {"empty name", L"", kRight, kFastIterations, "name"},
      {"seven-character password", L"ann", L"1234567", kFastIterations, "shorter than 8"},
      {"too few iterations", L"ann", kRight, kFastIterations - 1, "iteration"},
      {"password that is not Unicode", L"ann", L"abcdefg" + std::wstring(1, static_cast<wchar_t>(0xD800)),
       kFastIterations, "Unicode"},
      {"name that is not Unicode", std::wstring(1, static_cast<wchar_t>(0x110000)), kRight, kFastIterations, "add"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(users.addUser(c.name, c.password, 0, 0, c.iterations)) << c.what;
    EXPECT_NE(users.errorText().find(c.reason), std::string::npos) << c.what << ": " << users.errorText();
  }
  // Has to come before the accepted call below: an empty table after the five refusals shows that
  // none of them left a row.
  EXPECT_TRUE(users.singleUser());
  EXPECT_TRUE(users.addUser(L"ann", L"12345678", 0, 0, kFastIterations)) << "eight characters are enough";
}

TEST_F(UsersTest, StoresOnlySaltedHashesThatDifferBetweenUsers) {
  ASSERT_TRUE(users.addUser(L"ann", kRight, 0, 0, kFastIterations)) << users.errorText();
  // One iteration more than ann, so the checks below can tell that each row keeps its own count
  // and not a shared constant.
  ASSERT_TRUE(users.addUser(L"bob", kRight, 0, 0, kFastIterations + 1)) << users.errorText();

  const std::vector<UserRow> rows = ReadUsers(database.file());
  ASSERT_EQ(rows.size(), 2u);
  for (const UserRow& row : rows) {
    EXPECT_EQ(row.salt.size(), 16u) << row.name;
    // Fatal on a wrong length, because the comparison below runs over the whole stored hash and
    // expected holds just 32 bytes.
    ASSERT_EQ(row.hash.size(), 32u) << row.name;
    // The stored hash is PBKDF2-HMAC-SHA256 of the UTF-8 password, so any
    // tool that knows the format can check a password.
    std::uint8_t expected[32];
    // The 0 is a purpose byte that PBKDF2 does not use. Subtracting 1 from sizeof drops the
    // closing null, so 14 bytes are hashed and not 15.
    CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256>().DeriveKey(
        expected, sizeof expected, 0, reinterpret_cast<const CryptoPP::byte*>(kRightUtf8), sizeof kRightUtf8 - 1,
        row.salt.data(), row.salt.size(), static_cast<unsigned>(row.iterations));
    EXPECT_TRUE(std::equal(row.hash.begin(), row.hash.end(), expected)) << row.name;
  }
  EXPECT_EQ(rows[0].iterations, kFastIterations);
  EXPECT_EQ(rows[1].iterations, kFastIterations + 1);
  // Both users have the same password. Their hashes would differ through the iteration counts
  // alone, so it is this comparison that shows each user got a salt of its own.
  EXPECT_NE(rows[0].salt, rows[1].salt);
  EXPECT_NE(rows[0].hash, rows[1].hash);
  EXPECT_EQ(testkit::ReadFile(database.file()).find(kRightUtf8), std::string::npos);
}

TEST_F(UsersTest, ReplacingAUserChangesItsPasswordAndSpelling) {
  ASSERT_TRUE(users.addUser(L"ann", kRight, 1, 0, kFastIterations));
  // The name differs only in case, so this replaces ann's row: password, access and spelling all
  // change and the table still holds one user.
  ASSERT_TRUE(users.addUser(L"ANN", kWrong, 2, 0, kFastIterations));
  ZqwUser user;
  EXPECT_FALSE(users.verify(L"ann", kRight, user));
  ASSERT_TRUE(users.verify(L"ann", kWrong, user));
  EXPECT_EQ(user.name, L"ANN");
  EXPECT_EQ(user.access, 2u);
  EXPECT_EQ(ReadUsers(database.file()).size(), 1u);
}

TEST_F(UsersTest, ARowWithOutOfBoundsFieldsNeverVerifies) {
  ASSERT_TRUE(users.addUser(L"ann", kRight, 0, 0, kFastIterations));
  ASSERT_TRUE(users.addUser(L"bob", kRight, 0, 0, kFastIterations));
  // Three users with the same password, each damaged in one field below, so every refusal belongs
  // to one bound.
  ASSERT_TRUE(users.addUser(L"cy", kRight, 0, 0, kFastIterations));
  // An iteration count this large would take hours if it were honoured.
  Exec(database.file(), "UPDATE users SET iterations = 4000000000000 WHERE name = 'ann'");
  // One byte of salt in place of the 16 that addUser stores.
  Exec(database.file(), "UPDATE users SET salt = x'00' WHERE name = 'bob'");
  // Keeps the first 16 of 32 bytes, all of them correct. A comparison that ran only over the
  // stored length would accept this row.
  Exec(database.file(), "UPDATE users SET hash = substr(hash, 1, 16) WHERE name = 'cy'");
  for (const wchar_t* name : {L"ann", L"bob", L"cy"}) {
    ZqwUser user;
    // The password is the right one, so only the damaged field can cause the refusal.
    EXPECT_FALSE(users.verify(name, kRight, user)) << testing::PrintToString(name);
  }
}

TEST_F(UsersTest, OnlyOneSignInHoldsTheUsersLock) {
  // A second database object on the same folder plays the part of another running program that
  // wants to sign in.
  ZqwDatabase other_database;
  std::string error;
  ASSERT_TRUE(other_database.initialise(configuration.path(), error)) << error;
  UserInfoDatabase other(other_database);

  ASSERT_TRUE(users.lockUsers()) << users.errorText();
  EXPECT_TRUE(users.lockUsers()) << "a holder may ask again";
  EXPECT_FALSE(other.lockUsers());
  EXPECT_NE(other.errorText().find("locked"), std::string::npos) << other.errorText();
  EXPECT_EQ(testkit::ModeBits(configuration.path() / "ZQW.DB-userlock"), 0600u);

  users.unlockUsers();
  // Once released, the lock changes hands, and the former holder is refused in its turn.
  EXPECT_TRUE(other.lockUsers()) << other.errorText();
  EXPECT_FALSE(users.lockUsers());

  ZqwDatabase closed;
  UserInfoDatabase none(closed);
  EXPECT_FALSE(none.lockUsers());
}

TEST(SignedInUser, SetAccessTakesTheRecordOutsideTheMask) {
  struct Case {
    std::uint32_t bits;
    std::uint32_t mask;
    std::uint32_t record;
    std::uint32_t expected;
  };
  // The result is (bits & mask) | (record & ~mask). In the last row the mask 0x01 takes bit 0 from
  // bits, which is 0, and the rest from 0x5A51, giving 0x5A50. In the third row bits 0x0F lies
  // wholly outside the mask 0xF0 and is dropped.
  const Case cases[] = {
      {0xFFFFFFFF, 0xFFFFFFFF, kSingleUserTemplate, 0xFFFFFFFF},
      {0x0, 0x0, kSingleUserTemplate, kSingleUserTemplate},
      {0x0F, 0xF0, 0x00, 0x00},
      {0xF0, 0xF0, 0x0F, 0xFF},
      {0x00, 0x01, 0x5A51, 0x5A50},
  };
  for (const Case& c : cases) {
    ZqwUser record;
    record.access = c.record;
    record.flags = kUserHiddenInCaption;
    ZqwUser user;
    user.setAccess(c.bits, c.mask, record);
    EXPECT_EQ(user.access, c.expected) << std::hex << c.bits << " " << c.mask << " " << c.record;
    EXPECT_EQ(user.access_mask, c.mask);
    EXPECT_EQ(user.flags, kUserHiddenInCaption);
  }
}

TEST(SignedInUser, LogoutEmptiesTheUser) {
  ZqwUser& user = signedInUser();
  // Fills the fields first, so that each emptiness check below shows logout at work and not a
  // default value. The reference is to the shared signed-in user, and logout has to clear it in
  // place, as the last check shows.
  user = ZqwUser{L"ann", L"secret-text", 7, 7, kUserHiddenInCaption, true};
  UserInfoDatabase::logout(user);
  EXPECT_TRUE(user.name.empty());
  EXPECT_TRUE(user.password.empty());
  EXPECT_EQ(user.access, 0u);
  EXPECT_EQ(user.flags, 0u);
  EXPECT_FALSE(user.signed_in);
  EXPECT_EQ(&signedInUser(), &user);
}

// --- the sign-in dialog ------------------------------------------------------

struct Answer {
  int result;
  const wchar_t* user;
  const wchar_t* password;
};

// A headless application over a private program folder whose dialogs are
// recorded beside a configuration's database, for the tests that sign in
// and change passwords through the dialogs.
class RecordedDialogs {
 protected:
  // A failed ASSERT leaves only this function. That is enough when SetUp calls it last, since
  // GoogleTest skips the test body after a fatal failure in SetUp.
  void startApp(UiScript script) {
    AppOptions options;
    options.program_name = L"Costra";
    options.program_folder = program.path();
    options.backend = makeHeadlessBackend(std::move(script));
    std::string error;
    ASSERT_TRUE(initialiseAppUI(std::move(options), error)) << error;
  }
  // Every recorded dialog and message box, oldest first.
  std::vector<Json::Value> recorded() const {
    std::vector<Json::Value> entries;
    std::istringstream lines(testkit::ReadFile(record));
    for (std::string line; std::getline(lines, line);) entries.push_back(testkit::ParseJson(line));
    return entries;
  }

  testkit::TempDir program;
  testkit::TempDir configuration;
  // The order of these members counts: record is made from configuration's path and the
  // environment variable from record. The variable is therefore set before SetUp starts the
  // application, and it goes before the folders do.
  fs::path record = configuration.path() / "dialogs.jsonl";
  testkit::ScopedEnv record_setting{"NORVANE_DIALOG_RECORD", record.string()};
  ZqwDatabase database;
  UserInfoDatabase users{database};
};

// The script may hold more answers than the program should use. The number of dialogs recorded,
// and not the number scripted, tells when login stopped asking.
struct LoginCase {
  const char* name;
  std::vector<Answer> answers;
  bool interactive;
  bool signed_in;
  std::size_t dialogs;   // sign-in dialogs the program ran
  std::size_t refusals;  // refusal messages it showed
  const wchar_t* signed_in_name;
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

class Login : public ::testing::TestWithParam<LoginCase>, protected RecordedDialogs {
 protected:
  void SetUp() override {
    // Text 1872 reads "T1872", so a recorded message box can be recognised by the number of its
    // text.
    program.WriteFile("costra.dic", "1870\tSign in\n1872\tT1872\n");
    std::string error;
    ASSERT_TRUE(database.initialise(configuration.path(), error)) << error;
    ASSERT_TRUE(users.addUser(L"ann", kRight, 0x24, 0, kFastIterations)) << users.errorText();

    UiScript script;
    for (const Answer& answer : GetParam().answers) {
      ScriptStep dialog;
      dialog.type = "dialog";
      dialog.dialog_kind = "login";
      dialog.result = answer.result;
      dialog.fields = {{"user", answer.user}, {"password", answer.password}};
      script.add(dialog);
      // Each sign-in answer is followed by an OK for the refusal box it may cause. After a right
      // answer login is done and this step is left over.
      ScriptStep message;
      message.type = "message";
      message.result = kIdOk;
      script.add(message);
    }
    startApp(std::move(script));
  }
  void TearDown() override { closeApp(); }

  // The dialogs of `kind` in the record whose fields hold `text` (any text
  // when empty).
  std::size_t Recorded(const std::string& kind, const std::string& text = "") const {
    std::size_t count = 0;
    for (const Json::Value& entry : recorded()) {
      if (entry["dialog"].asString() != kind) continue;
      // The comparison adds 1 for a match and 0 otherwise. An empty text counts each entry of the
      // kind.
      count += text.empty() || entry["fields"]["text"].asString() == text;
    }
    return count;
  }
};

TEST_P(Login, AsksUntilSignedInOrOutOfTries) {
  const LoginCase& c = GetParam();
  ZqwUser user;
  // Planted so the check after login can show that the password is cleared on failure as well as
  // on success.
  user.password = L"left over";
  EXPECT_EQ(login(nullptr, L"Costra Sign in", users, user, 3, L"Costra", c.interactive), c.signed_in);
  EXPECT_EQ(user.signed_in, c.signed_in);
  EXPECT_TRUE(user.password.empty());
  if (c.signed_in) {
    EXPECT_EQ(user.name, c.signed_in_name);
    EXPECT_EQ(user.access, 0x24u);
  }
  EXPECT_EQ(Recorded("login"), c.dialogs);
  EXPECT_EQ(Recorded("message", "T1872"), c.refusals);
  // The total equals the number of refusals, so no other message box appeared beside them.
  EXPECT_EQ(Recorded("message"), c.refusals);
  // The dialogs' typed fields pass through the recording back end, so the raw record is searched
  // for both passwords.
  const std::string recorded = testkit::ReadFile(record);
  EXPECT_EQ(recorded.find(kRightUtf8), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find(kWrongUtf8), std::string::npos) << recorded;
}

// ThreeWrong scripts a fourth, right answer that must stay unused, because login is called with 3
// tries. Cancelled likewise scripts a right answer after the cancel. An unknown user gets the same
// refusal text as a wrong password.
INSTANTIATE_TEST_SUITE_P(
    Scripted, Login,
    ::testing::Values(
        LoginCase{"RightFirstTime", {{kIdOk, L"ann", kRight}}, true, true, 1, 0, L"ann"},
        LoginCase{"WrongThenRight", {{kIdOk, L"ann", kWrong}, {kIdOk, L"ANN", kRight}}, true, true, 2, 1, L"ann"},
        LoginCase{"UnknownUserThenRight", {{kIdOk, L"bob", kRight}, {kIdOk, L"ann", kRight}}, true, true, 2, 1, L"ann"},
        LoginCase{"ThreeWrong",
                  {{kIdOk, L"ann", kWrong}, {kIdOk, L"ann", kWrong}, {kIdOk, L"ann", kWrong}, {kIdOk, L"ann", kRight}},
                  true,
                  false,
                  3,
                  3,
                  L""},
        LoginCase{"Cancelled", {{kIdCancel, L"ann", kRight}, {kIdOk, L"ann", kRight}}, true, false, 1, 0, L""},
        LoginCase{"NonInteractiveScripted", {{kIdOk, L"ann", kRight}}, false, true, 1, 0, L"ann"}),
    [](const ::testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

// A suite of its own, since GoogleTest runs each TEST_P of a suite with all of that suite's
// parameters. It reuses Login's SetUp, which scripts nothing when answers is empty.
class LoginWithoutScript : public Login {};

TEST_P(LoginWithoutScript, FailsAtOnce) {
  ZqwUser user;
  EXPECT_FALSE(login(nullptr, L"Costra Sign in", users, user, 3, L"Costra", GetParam().interactive));
  EXPECT_FALSE(user.signed_in);
  EXPECT_EQ(Recorded("message"), 0u);
  // One dialog and not three: an unanswered dialog ends the sign-in instead of using up the tries.
  EXPECT_EQ(Recorded("login"), GetParam().dialogs);
}

// The headless back end records the one dialog it could not answer, and the
// sign-in takes that unanswered dialog for a cancel.
INSTANTIATE_TEST_SUITE_P(Unscripted, LoginWithoutScript,
                         ::testing::Values(LoginCase{"Interactive", {}, true, false, 1, 0, L""},
                                           LoginCase{"NonInteractive", {}, false, false, 1, 0, L""}),
                         [](const ::testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

// --- changing the password ---------------------------------------------------

constexpr wchar_t kNew[] = L"New-Pa55word";
constexpr char kNewUtf8[] = "New-Pa55word";

// The defaults let a row name only what sets it apart. Designated initialisers must follow the
// order of these fields, so moving one means reordering the rows.
struct ChangeCase {
  const char* name;
  bool with_users = true;
  int result = kIdOk;
  std::wstring old_password{};
  std::wstring new_password{};
  std::wstring confirmed{};
  bool changed;
  const char* message;  // the text shown; null for none
  std::size_t dialogs = 1;
};

// Each refused row breaks a single rule: "short" is confirmed correctly and fails on length alone,
// and the differing pair comes with the right old password. Without users no dialog opens, only
// message T1875.
const ChangeCase kChangeCases[] = {
    {.name = "RightOldPassword",
     .old_password = kRight,
     .new_password = kNew,
     .confirmed = kNew,
     .changed = true,
     .message = "T1873"},
    {.name = "WrongOldPassword",
     .old_password = kWrong,
     .new_password = kNew,
     .confirmed = kNew,
     .changed = false,
     .message = "T1872"},
    {.name = "NewPasswordTooShort",
     .old_password = kRight,
     .new_password = L"short",
     .confirmed = L"short",
     .changed = false,
     .message = "T1874"},
    {.name = "NewPasswordsDiffer",
     .old_password = kRight,
     .new_password = kNew,
     .confirmed = L"New-Pa55wordX",
     .changed = false,
     .message = "T1877"},
    {.name = "Cancelled",
     .result = kIdCancel,
     .old_password = kRight,
     .new_password = kNew,
     .confirmed = kNew,
     .changed = false,
     .message = nullptr},
    {.name = "ConfigurationWithoutUsers", .with_users = false, .changed = false, .message = "T1875", .dialogs = 0},
};

class ChangePassword : public ::testing::TestWithParam<ChangeCase>, protected RecordedDialogs {
 protected:
  void SetUp() override {
    const ChangeCase& c = GetParam();
    program.WriteFile("costra.dic", "1872\tT1872\n1873\tT1873\n1874\tT1874\n1875\tT1875\n1876\tT1876\n1877\tT1877\n");
    std::string error;
    ASSERT_TRUE(database.initialise(configuration.path(), error)) << error;
    if (c.with_users) {
      ASSERT_TRUE(users.addUser(L"ann", kRight, 0x24, kUserHiddenInCaption, kFastIterations)) << users.errorText();
    }
    ScriptStep dialog;
    dialog.type = "dialog";
    dialog.dialog_kind = "change-password";
    dialog.result = c.result;
    dialog.fields = {
        {"old_password", c.old_password}, {"new_password", c.new_password}, {"confirm_password", c.confirmed}};
    ScriptStep message;
    message.type = "message";
    message.result = kIdOk;
    startApp(UiScript({dialog, message}));
  }
  void TearDown() override { closeApp(); }

  std::vector<Json::Value> Recorded() const { return recorded(); }
};

TEST_P(ChangePassword, StoresTheNewPasswordOnlyWhenTheOldOneIsRight) {
  const ChangeCase& c = GetParam();
  ZqwUser signed_in;
  // Only the name is set: changePassword has to name this user in its request and check the old
  // password against the database.
  signed_in.name = L"ann";

  EXPECT_EQ(changePassword(nullptr, L"Password", users, signed_in), c.changed);

  const std::vector<Json::Value> recorded = Recorded();
  std::size_t dialogs = 0;
  std::vector<std::string> messages;
  for (const Json::Value& entry : recorded) {
    if (entry["dialog"] == "change-password") {
      ++dialogs;
      EXPECT_EQ(entry["request"]["user"], "ann");
    }
    if (entry["dialog"] == "message") messages.push_back(entry["fields"]["text"].asString());
  }
  EXPECT_EQ(dialogs, c.dialogs);
  EXPECT_EQ(messages, c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
  const std::string text = testkit::ReadFile(record);
  for (const char* secret : {kRightUtf8, kWrongUtf8, kNewUtf8}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
  // Without users there is no row to verify, so the storage checks below do not apply.
  if (!c.with_users) return;
  ZqwUser after;
  // Exactly one of the two passwords works afterwards. After a change the second verify is
  // refused, so the checks of access and flags below also need a refused verify to leave the user
  // it was given untouched.
  EXPECT_EQ(users.verify(L"ann", kNew, after), c.changed);
  EXPECT_EQ(users.verify(L"ann", kRight, after), !c.changed);
  EXPECT_EQ(after.access, 0x24u) << "the rights are kept";
  EXPECT_EQ(after.flags, kUserHiddenInCaption);
  // The row was replaced; a second one would mean the change had added a user.
  EXPECT_EQ(ReadUsers(configuration.path() / "ZQW.DB").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Scripted, ChangePassword, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST(SignedInUser, CanOnlyWithEveryRightAsked) {
  ZqwUser user;
  user.access = kRightEditSetup | kRightDesignReports;
  EXPECT_TRUE(user.can(kRightEditSetup));
  EXPECT_TRUE(user.can(kRightEditSetup | kRightDesignReports));
  // One of the two rights asked for is held, which is not enough: can needs every bit of its
  // argument.
  EXPECT_FALSE(user.can(kRightEditSetup | kRightManageDatabase));
  EXPECT_FALSE(user.can(kRightBreakLocks));
}

}  // namespace
}  // namespace Norvane::Estimating
