/*
 * Checks how personal data is masked in text, and the smaller helpers for path spellings, user
 * name forms, URLs and the configuration file's place. The masking tests share a fixture that
 * points HOME and TMPDIR at fresh folders before a masking call, so a test knows in advance which
 * paths must vanish. Environment and current folder belong to the whole process, so a test that
 * depends on them sets them first.
 */
#include "process/privacy_utils.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testkit/temp_dir.h"
#include "testkit/test_identity.h"

namespace {

namespace PU = Norvane::KWZUtils::PrivacyUtils;
namespace fs = std::filesystem;

std::string Upper(std::string text) {
  // toupper is undefined for negative values other than EOF, and a plain char may hold them for
  // bytes above 0x7F, hence the cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Backslashed(std::string text) {
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

// A home folder with the temporary folder inside it, as on a desktop.
class PersonalDataMasking : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(temp_);
    ::setenv("HOME", home_.path().c_str(), 1);
    ::setenv("TMPDIR", temp_.c_str(), 1);
  }
  testkit::TempDir home_;
  fs::path temp_ = home_.path() / "tmp";
};

TEST_F(PersonalDataMasking, FoldersAndNameBecomeNeutralWordsWhateverTheirSpelling) {
  const std::string home = home_.path().string();
  const std::string user = PU::GetUsername("");
  // A one-byte user name never becomes a rule, so the row with the name inside a word could not
  // pass.
  ASSERT_GE(user.size(), 2u);
  struct Case {
    const char* name;
    std::string text;
    bool exact;
    std::string masked;
  };
  // The temporary folder lies inside the home folder, so its rule has to win: home first would
  // turn the first row into %HOME%/tmp/a.log.
  const Case cases[] = {
      {"temporary folder before home", temp_.string() + "/a.log", true, "%TEMP%/a.log"},
      {"home folder", "cd " + home + "/docs", true, "cd %HOME%/docs"},
      {"backslashed, other case, inexact", Upper(Backslashed(home)) + "\\x", false, "%HOME%\\x"},
      {"other case stays when exact", Upper(home) + "/x", true, Upper(home) + "/x"},
      {"inside a JSON string", "{\"p\":\"" + [&] {
         std::string doubled;
         for (char c : home) doubled += c == '/' ? std::string("\\\\") : std::string(1, c);
         return doubled;
       }() + "\"}", true, "{\"p\":\"%HOME%\"}"},
      {"user name inside a word", "x" + user + "y", true, "x%USERNAME%y"},
      {"nothing personal", "plain text", false, "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(PU::MaskPersonalData(c.text, c.exact, ""), c.masked) << c.name;
}

TEST_F(PersonalDataMasking, WithoutAHomeThereIsNoHomeRuleAndMaskingStillWorks) {
  ::unsetenv("HOME");
  EXPECT_EQ(PU::MaskPersonalData(temp_.string() + "/f", true, ""), "%TEMP%/f");
  EXPECT_EQ(PU::MaskPersonalData(home_.path().string() + "/f", true, ""), home_.path().string() + "/f");
}

TEST_F(PersonalDataMasking, PatternsShorterThanTwoBytesNeverBecomeRules) {
  // The one-byte q is dropped while zz from the same call is kept; the rule with an empty name
  // masks with asterisks.
  PU::AddPersonalDataRules("ONE", {"q", "zz"});
  PU::AddPersonalDataRule("", "ww");
  EXPECT_EQ(PU::MaskPersonalData("q zz ww", true, ""), "q %ONE% ******");
}

TEST_F(PersonalDataMasking, FirstCallsFromManyThreadsBuildTheRulesOnce) {
  const std::string text = temp_.string() + "/x";
  // Sized before the threads start: each thread writes its own element through a reference that
  // growth would invalidate, so no lock is needed.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&result, &text] { result = PU::MaskPersonalData(text, false, ""); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, "%TEMP%/x");
}

TEST(PersonalDataMaskingElevated, HidesTheDesktopUsersNameNotTheAdministrators) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  testkit::SetTestIdentity("elevated");
  ::setenv("SUDO_UID", "65534", 1);
  passwd* nobody = ::getpwuid(65534);
  ASSERT_NE(nobody, nullptr);
  const std::string name = nobody->pw_name;
  EXPECT_EQ(PU::GetUsername(""), name);
  EXPECT_EQ(PU::MaskPersonalData("by " + name + " in " + std::string(nobody->pw_dir) + "/x", true, ""),
            "by %USERNAME% in %HOME%/x");
}

TEST(PathVariants, EveryWayAPathIsWritten) {
  // The order is: as given, all backslashes, all slashes, doubled backslashes. Duplicates are
  // kept, so a path with slashes only appears twice.
  EXPECT_EQ(PU::GetPathVariants("/home/ann"),
            (std::vector<std::string>{"/home/ann", "\\home\\ann", "/home/ann", "\\\\home\\\\ann"}));
  EXPECT_EQ(PU::GetPathVariants("C:\\Users/ann"),
            (std::vector<std::string>{"C:\\Users/ann", "C:\\Users\\ann", "C:/Users/ann", "C:\\\\Users\\\\ann"}));
}

TEST(UsernameVariants, LongNamesGetTheirNineShortForms) {
  const std::string user = PU::GetUsername("");
  ASSERT_FALSE(user.empty());
  auto variants = PU::GetUsernameVariants();
  ASSERT_FALSE(variants.empty());
  EXPECT_EQ(variants.front(), user);
  // A seven-byte name gives itself plus nine short forms, ten in all; six bytes or fewer give the
  // name alone.
  EXPECT_EQ(variants.size(), user.size() > 6 ? 10u : 1u);
}

TEST(Urls, OnlyHttpAndHttpsWithSomethingAfterTheScheme) {
  // The shortest accepted rows have nine characters; the refused http one with a single letter
  // after the scheme has eight.
  const std::pair<const char*, bool> cases[] = {
      {"https://a", true},   {"http://ab", true},        {"http://a", false},  {"HTTPS://HOST/x", true},
      {"ftp://host/x", false}, {"http:/host/x", false}, {"https://\nx", false}, {"payload/file.zip", false},
  };
  for (const auto& [text, url] : cases) EXPECT_EQ(PU::IsUrl(text), url) << text;
}

TEST(ConfigurationPath, SitsInSetupResUnderTheAbsoluteBase) {
  testkit::TempDir dir;
  EXPECT_EQ(PU::GetConfigurationJsonPath(dir.path(), ""), dir.path() / "SetupRes" / "configuration.json");
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  fs::create_directory("media");
  // A relative base is resolved against the current folder; canonical gives the same spelling when
  // the temporary folder is reached through a link.
  EXPECT_EQ(PU::GetConfigurationJsonPath("media", ""),
            fs::canonical(dir.path()) / "media" / "SetupRes" / "configuration.json");
  fs::current_path(old);
}

}  // namespace
