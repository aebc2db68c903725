/*
 * Runs protectSecret and unprotectSecret against a real key file in a temporary folder, which the
 * fixture selects through XDG_DATA_HOME. Most tests protect a secret first, which also creates the
 * key, then change the stored text, the key or its folders and read the text back. The status
 * tells the outcomes apart: kPlain for text without the prefix, kUnreadable for a protected value
 * that does not open, kNoKey when the key itself is refused. Whenever reading fails, the returned
 * secret must be empty.
 */
#include "estimating/secret_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "estimating/ini_file.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"
#include "win/utf8.h"

namespace {

using Norvane::Estimating::protectSecret;
using Norvane::Estimating::SecretStatus;
using Norvane::Estimating::unprotectSecret;

constexpr uid_t kNobody = 65534;

class SecretProtection : public ::testing::Test {
 protected:
  std::filesystem::path Data() const { return dir_.path() / "data"; }
  std::filesystem::path Keys() const { return Data() / "Norvane" / "keys"; }
  std::filesystem::path KeyFile() const { return Keys() / "secret.key"; }

  // A failed expectation here does not end the test, so callers go on with whatever protectSecret
  // left in the string.
  std::wstring Protected(std::wstring_view secret) {
    std::wstring stored;
    EXPECT_EQ(protectSecret(secret, stored), SecretStatus::kOk);
    return stored;
  }

  // Must stay the first member: the initialiser of data_ calls Data(), which reads dir_. Members
  // are destroyed in reverse order, so the folder also outlives the other two.
  testkit::TempDir dir_;
  testkit::ScopedTestIdentity identity_{"user"};
  testkit::ScopedEnv data_{"XDG_DATA_HOME", Data().string()};
};

TEST_F(SecretProtection, ProtectedSecretsReadBackAndNeverShowInClear) {
  const std::wstring secrets[] = {L"", L"hunter2", L"p\u00E4ssw\u00F6rd \u2713 \U0001F511", std::wstring(1000, L'k')};
  for (const std::wstring& secret : secrets) {
    const std::wstring stored = Protected(secret);
    EXPECT_TRUE(stored.starts_with(L"nvprot1:")) << "the protected form is recognisable";
    // find() reports an empty string at position 0 of any text, so the search would fail for the
    // empty secret.
    if (!secret.empty()) {
      EXPECT_EQ(stored.find(secret), std::wstring::npos);
    }
    EXPECT_NE(Protected(secret), stored) << "every value has a nonce of its own";
    const auto read = unprotectSecret(stored);
    EXPECT_EQ(read.status, SecretStatus::kOk);
    EXPECT_EQ(read.secret, secret);
  }
}

TEST_F(SecretProtection, MakesAPrivateKeyOnFirstUse) {
  // Without this check, a key already there would make the test pass without showing that the
  // first use creates it.
  ASSERT_FALSE(std::filesystem::exists(KeyFile()));
  const std::wstring stored = Protected(L"hunter2");
  EXPECT_EQ(testkit::ModeBits(KeyFile()), 0600u);
  EXPECT_EQ(testkit::ModeBits(Keys()), 0700u);
  EXPECT_EQ(std::filesystem::file_size(KeyFile()), 32u);
  const std::string key = testkit::ReadFile(KeyFile());
  Protected(L"again");
  EXPECT_EQ(testkit::ReadFile(KeyFile()), key) << "the key is made once";
  // A default-constructed iterator marks the end, so the distance is the number of entries:
  // secret.key and nothing else.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Keys()), {}), 1) << "no temporary key is left";
}

TEST_F(SecretProtection, AnotherKeyCannotReadIt) {
  const std::wstring stored = Protected(L"hunter2");
  // Hides the fixture's setting until the test ends. No key has been made under this folder, yet
  // the result is kUnreadable, not the kNoKey that a refused key gives.
  testkit::ScopedEnv other_user("XDG_DATA_HOME", (dir_.path() / "other").string());
  const auto read = unprotectSecret(stored);
  EXPECT_EQ(read.status, SecretStatus::kUnreadable);
  EXPECT_EQ(read.secret, L"");
}

TEST_F(SecretProtection, TamperedValuesReadAsNoSecret) {
  const std::wstring stored = Protected(L"hunter2");
  // The prefix takes eight characters, so the middle falls behind it once the stored text has at
  // least 16. Changes made there leave the prefix whole, and the value still counts as protected.
  const std::size_t middle = stored.size() / 2;
  std::wstring flipped = stored;
  // Writing L'A' over an L'A' would change nothing, hence the second choice.
  flipped[middle] = flipped[middle] == L'A' ? L'B' : L'A';
  // Four base64 characters stand for three bytes: the shortened value loses one such group, and
  // AAAA decodes to just three bytes.
  const struct {
    const char* name;
    std::wstring value;
  } cases[] = {
      {"a flipped character", flipped},
      {"cut short", stored.substr(0, stored.size() - 4)},
      {"a character added", stored + L"A"},
      {"characters base64 does not know", stored.substr(0, middle) + L"!" + stored.substr(middle)},
      {"not ASCII", stored.substr(0, middle) + L"\u00E9" + stored.substr(middle + 1)},
      {"too short for nonce and tag", L"nvprot1:AAAA"},
      {"the prefix alone", L"nvprot1:"},
  };
  for (const auto& c : cases) {
    const auto read = unprotectSecret(c.value);
    EXPECT_EQ(read.status, SecretStatus::kUnreadable) << c.name;
    EXPECT_EQ(read.secret, L"") << c.name;
  }
}

TEST_F(SecretProtection, ValuesNotInTheProtectedFormArePlain) {
  // The near misses show that the prefix is matched exactly, at the very start and with regard to
  // case. Such text comes back unchanged.
  for (const std::wstring plain : {L"", L"hunter2", L"NVPROT1:abc", L"nvprot:abc", L" nvprot1:abc"}) {
    const auto read = unprotectSecret(plain);
    EXPECT_EQ(read.status, SecretStatus::kPlain);
    EXPECT_EQ(read.secret, plain);
  }
  EXPECT_FALSE(std::filesystem::exists(Data())) << "plain values need no key";
}

TEST_F(SecretProtection, RefusesAKeyThatIsNotTheUsersAlone) {
  // Only the rows that use chown need root, but the whole table is skipped without it.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to another user";
  // Each arrange step spoils one thing about a key that worked a moment before, so the refusal can
  // only come from that change.
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& keys, const std::filesystem::path& key)> arrange;
  } cases[] = {
      {"key readable by the group", [](auto&, auto& key) { ::chmod(key.c_str(), 0640); }},
      {"key readable by others", [](auto&, auto& key) { ::chmod(key.c_str(), 0604); }},
      {"key of another user", [](auto&, auto& key) { ::chown(key.c_str(), kNobody, kNobody); }},
      {"key is a link",
       [](auto& keys, auto& key) {
         // Renaming keeps the content, owner and mode, so the link is the only thing wrong. Its
         // relative target is resolved from the folder that holds the link.
         std::filesystem::rename(key, keys / "elsewhere.key");
         std::filesystem::create_symlink("elsewhere.key", key);
       }},
      {"key cut short", [](auto&, auto& key) { std::filesystem::resize_file(key, 16); }},
      {"keys folder open to the group", [](auto& keys, auto&) { ::chmod(keys.c_str(), 0750); }},
      {"keys folder of another user", [](auto& keys, auto&) { ::chown(keys.c_str(), kNobody, kNobody); }},
      {"keys folder is a link",
       [](auto& keys, auto&) {
         // The real folder stays under Data(), so the next row's remove_all clears it together
         // with the link.
         std::filesystem::rename(keys, keys.parent_path() / "real-keys");
         std::filesystem::create_symlink("real-keys", keys);
       }},
      {"parent folder writable by others", [](auto& keys, auto&) { ::chmod(keys.parent_path().c_str(), 0777); }},
  };
  for (const auto& c : cases) {
    // Drops the key and folders the previous row spoiled; otherwise Protected() below would meet
    // them and fail.
    std::filesystem::remove_all(Data());
    const std::wstring stored = Protected(L"hunter2");
    c.arrange(Keys(), KeyFile());
    // Starts filled to show that a refusal empties the output and does not merely leave it alone.
    std::wstring again = L"left over";
    EXPECT_EQ(protectSecret(L"hunter2", again), SecretStatus::kNoKey) << c.name;
    EXPECT_EQ(again, L"") << c.name;
    const auto read = unprotectSecret(stored);
    EXPECT_EQ(read.status, SecretStatus::kNoKey) << c.name;
    EXPECT_EQ(read.secret, L"") << c.name;
  }
}

TEST_F(SecretProtection, TheSettingsFileHoldsOnlyTheProtectedForm) {
  const std::wstring password = L"s3cr\u00EBt-pass";
  // The item registered below holds the address of this string: write() takes the value from it
  // and read() puts it back, so it has to outlive those calls.
  std::wstring field = Protected(password);
  const auto ini = dir_.path() / "ZQW.INI";
  Norvane::Estimating::IniFile file(ini);
  ASSERT_EQ(file.defineItem(Norvane::Estimating::IniString{L"CONTENT", L"PWD", &field, L""}),
            Norvane::Estimating::IniStatus::kOk);
  ASSERT_EQ(file.write(), Norvane::Estimating::IniStatus::kOk);
  const std::string bytes = testkit::ReadFile(ini);
  // The password has a non-ASCII letter, so the search must use its UTF-8 bytes. The next check
  // shows that the item was written at all, as an empty file would pass this one.
  EXPECT_EQ(bytes.find(*Norvane::Text::WideToUtf8(password)), std::string::npos);
  EXPECT_NE(bytes.find("PWD=nvprot1:"), std::string::npos);

  // Emptied so that the value checked below can only have come from the file.
  field.clear();
  ASSERT_EQ(file.read(), Norvane::Estimating::IniStatus::kOk);
  const auto read = unprotectSecret(field);
  EXPECT_EQ(read.status, SecretStatus::kOk);
  EXPECT_EQ(read.secret, password);
}

}  // namespace
