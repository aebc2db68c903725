// The add-in library: the numbering of loaded add-ins and the running of
// their commands, and the installation whose signed libraries it loads.
#include "estimating/addins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "estimating/image_list.h"
#include "testkit/addin_installation.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"
#include "win/utf8.h"

namespace {
namespace Plugdock = Norvane::Estimating::Plugdock;

// The loaded add-ins outlive a single test, so the list is emptied on both sides and numbering
// starts at 0 each time.
class AddinsTest : public ::testing::Test {
 protected:
  void SetUp() override { Plugdock::unloadAllAddins(); }
  void TearDown() override { Plugdock::unloadAllAddins(); }
};

// Numbers follow the order of registration from 0. An add-in without a command still takes a
// number, here 1, but executing it returns false just like the unused number 3.
TEST_F(AddinsTest, ExecuteRunsTheCommandOfTheAddinWithThatNumber) {
  std::vector<std::string> ran;
  Plugdock::registerLoadedAddin(L"Pricing", [&ran] { ran.push_back("pricing"); });
  Plugdock::registerLoadedAddin(L"No command");
  Plugdock::registerLoadedAddin(L"Export", [&ran] { ran.push_back("export"); });

  EXPECT_TRUE(Plugdock::execute(2));
  EXPECT_TRUE(Plugdock::execute(0));
  EXPECT_FALSE(Plugdock::execute(1));
  EXPECT_FALSE(Plugdock::execute(3));

  // Export comes first because 2 was executed before 0: the record follows the calls, not the
  // registration.
  EXPECT_EQ(ran, (std::vector<std::string>{"export", "pricing"}));
  EXPECT_EQ(Plugdock::loadedAddinCount(), 3u);
}

// The command runs outside the library's lock: an add-in that asks the
// library something from its command must not wait on itself.
TEST_F(AddinsTest, ACommandMayCallBackIntoTheLibrary) {
  // Starts at 0, so the 1 expected below shows both that the command ran and that the library
  // answered it.
  std::size_t seen = 0;
  Plugdock::registerLoadedAddin(L"Asks", [&seen] { seen = Plugdock::loadedAddinCount(); });

  EXPECT_TRUE(Plugdock::execute(0));

  EXPECT_EQ(seen, 1u);
}

// Checks the flag as well as the result, so a command that ran although execute() returned false
// would be noticed.
TEST_F(AddinsTest, UnloadedAddinsRunNothing) {
  bool ran = false;
  Plugdock::registerLoadedAddin(L"Pricing", [&ran] { ran = true; });
  Plugdock::unloadAllAddins();

  EXPECT_FALSE(Plugdock::execute(0));
  EXPECT_FALSE(ran);
}

}  // namespace

// --- The installation: which libraries load, and why the others do not ------

namespace {
namespace est = Norvane::Estimating;
namespace fs = std::filesystem;
using testkit::AddinSigning;

// Answers what it is told and counts the calls that reached it.
class FakeApp final : public est::AddInThreadHelperAppInterface {
 public:
  int IsAppEnabled() override { return enabled; }
  // Stores any nonzero flag as 1 and returns the stored value, so EnableApp(5) gives 1.
  int EnableApp(int flag) override { return enabled = flag != 0; }
  int CheckSignature(const std::wstring&) override { return 0; }
  void withdrawn() override { ++withdrawals; }
  // Starts at 1 to differ from the 0 the host answers without an interface; the recorded lines
  // thus show who answered.
  int enabled = 1;
  int withdrawals = 0;
};

// Each test gets its own program folder, deployment file and record file, with the two environment
// variables pointing at the files. Libraries added to the installation append their lines to the
// record, which the tests read back to see what really ran.
class AddinInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(temp_.path() / "deployment.json") << installation_.deployment();
  }
  // Runs before the members are destroyed, so a library that writes a line when it is unloaded
  // still finds the temporary folder and the variable in place.
  void TearDown() override {
    est::Plugdock::setAppInterface(nullptr);
    est::Plugdock::unloadAllAddins();
  }

  // The order of these members matters: the ones below build their paths from temp_, and
  // installation_ needs program_. Destruction runs in reverse, so the folder goes last.
  testkit::TempDir temp_;
  fs::path program_ = temp_.path() / "program";
  testkit::AddinInstallation installation_{program_};
  testkit::ScopedEnv deployment_{"NORVANE_DEPLOYMENT", (temp_.path() / "deployment.json").string()};
  testkit::ScopedEnv record_{"NORVANE_TEST_ADDIN_RECORD", (temp_.path() / "record.txt").string()};
};

// One installation mixes good and bad libraries, so the test covers the verdict on each library
// and also that a refusal does not stop the ones after it.
TEST_F(AddinInstallationTest, OnlyLibrariesSignedByTheNamedTrustedSignerLoad) {
  struct Row {
    const char* name;
    AddinSigning signing;
    const wchar_t* reason;  // empty: it loads
  };
  // The loadable rows stand first and last, with the four refused ones between them. The row order
  // is also the order expected of the loaded names and of the refusals.
  const Row rows[] = {
      {"trusted", AddinSigning::kTrusted, L""},
      {"unsigned", AddinSigning::kUnsigned, L"is not signed"},
      {"foreign", AddinSigning::kOtherRoot, L"does not trust"},
      {"tampered", AddinSigning::kTampered, L"changed after it was signed"},
      {"unnamed", AddinSigning::kUnnamedSigner, L"a signer this deployment does not name"},
      {"second", AddinSigning::kTrusted, L""},
  };
  std::vector<std::wstring> paths;
  for (const Row& row : rows) {
    const fs::path library = installation_.add(row.name, TEST_ADDIN_PLAIN, row.signing);
    if (std::wstring(row.reason).empty()) paths.push_back(library.wstring());
  }

  ASSERT_TRUE(est::Plugdock::exists(program_));
  const est::Plugdock::LoadResult result = est::Plugdock::load(program_);

  // Refused libraries do not make the load fail; they are reported one by one in result.refused.
  ASSERT_TRUE(result.ok) << Norvane::Text::WideToUtf8Lossy(result.error);
  EXPECT_EQ(est::Plugdock::enumerate(), (std::vector<std::wstring>{L"trusted", L"second"}));
  EXPECT_EQ(est::Plugdock::enumerateAssembly(), paths);
  ASSERT_EQ(result.refused.size(), 4u);
  // Advances only on rows with a reason, pairing "unsigned" with refusal 0 and "unnamed" with
  // refusal 3. The size assertion above keeps the index in range.
  std::size_t refused = 0;
  for (const Row& row : rows) {
    if (std::wstring(row.reason).empty()) continue;
    const std::wstring& text = result.refused[refused++];
    SCOPED_TRACE(row.name);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test,
    // for example for "unsigned: ".
    EXPECT_EQ(text.rfind(Norvane::Text::Utf8ToWideLossy(row.name) + L": ", 0), 0u);
    EXPECT_NE(text.find(row.reason), std::wstring::npos) << Norvane::Text::WideToUtf8Lossy(text);
  }
}

// The two libraries write different words, "plain" for number 0 and "icon" for number 1, so the
// record shows which one a number reached.
TEST_F(AddinInstallationTest, ExecuteRunsTheLibrarysCommandWithTheHostAnsweringThroughTheInterface) {
  installation_.add("first", TEST_ADDIN_PLAIN, AddinSigning::kTrusted);
  installation_.add("second", TEST_ADDIN_ICON, AddinSigning::kTrusted);
  ASSERT_TRUE(est::Plugdock::load(program_).ok);
  FakeApp app;

  // Executed before an interface is set, which gives the first recorded line its enabled=0.
  EXPECT_TRUE(est::Plugdock::execute(1));
  est::Plugdock::setAppInterface(&app);
  EXPECT_TRUE(est::Plugdock::execute(1));
  EXPECT_TRUE(est::Plugdock::execute(0));
  EXPECT_FALSE(est::Plugdock::execute(2));
  // Taking the interface away is what the single withdrawal counted below stands for.
  est::Plugdock::setAppInterface(nullptr);
  // Unloaded here rather than left to TearDown, so that the unload lines are in the record before
  // it is compared.
  est::Plugdock::unloadAllAddins();

  // Without an interface the host answers 0, with one it answers what the interface says.
  EXPECT_EQ(testkit::RecordedLines(temp_.path() / "record.txt"),
            (std::vector<std::string>{"icon executed, enabled=0", "icon executed, enabled=1",
                                      "plain executed, enabled=1", "plain unloaded", "icon unloaded"}));
  EXPECT_EQ(app.withdrawals, 1);
  EXPECT_EQ(est::Plugdock::loadedAddinCount(), 0u);
}

// A library the loader keeps mapped after it was closed must not stand in
// for the next library that is opened under the same descriptor number.
TEST_F(AddinInstallationTest, TheNextLoadRunsTheNewLibraryNotOneLoadedBefore) {
  // Has a deployment text of its own, so the file the environment variable names is rewritten for
  // it, and again for the installation built later.
  testkit::AddinInstallation later(temp_.path() / "later");
  std::ofstream(temp_.path() / "deployment.json", std::ios::trunc) << later.deployment();
  later.add("first", TEST_ADDIN_ICON, AddinSigning::kTrusted);
  ASSERT_TRUE(est::Plugdock::load(temp_.path() / "later").ok);
  EXPECT_TRUE(est::Plugdock::execute(0));
  est::Plugdock::unloadAllAddins();
  // The second installation is built at the same path, with a different library in it. Were the
  // first one still answering, the last recorded line would say "icon".
  fs::remove_all(later.folder());
  testkit::AddinInstallation again(temp_.path() / "later");
  std::ofstream(temp_.path() / "deployment.json", std::ios::trunc) << again.deployment();
  again.add("second", TEST_ADDIN_PLAIN, AddinSigning::kTrusted);

  ASSERT_TRUE(est::Plugdock::load(temp_.path() / "later").ok);
  EXPECT_TRUE(est::Plugdock::execute(0));

  // No "plain unloaded" line is expected, because the second library is still loaded at this point
  // and goes only in TearDown.
  EXPECT_EQ(testkit::RecordedLines(temp_.path() / "record.txt"),
            (std::vector<std::string>{"icon executed, enabled=0", "icon unloaded", "plain executed, enabled=0"}));
}

// Someone who may write a signed library can rewrite it in place once it
// passed the check; what runs must stay the bytes that were verified, not
// whatever the file holds now.
TEST_F(AddinInstallationTest, RewritingALoadedLibraryInPlaceChangesNothingThatRuns) {
  const fs::path library = installation_.add("plain", TEST_ADDIN_PLAIN, AddinSigning::kTrusted);
  ASSERT_TRUE(est::Plugdock::load(program_).ok);
  {
    // Same file, same inode: every byte zeroed through a write, not a replacement.
    std::fstream rewrite(library, std::ios::in | std::ios::out | std::ios::binary);
    // Without this check a rewrite that never opened would leave the file unchanged and the test
    // would pass for nothing.
    ASSERT_TRUE(rewrite.is_open());
    // As many zeros as the file has bytes, so its size stays the same and only the content
    // changes.
    rewrite << std::string(fs::file_size(library), '\0');
  }

  // The stream was closed at the end of the block above, so the zeros have been handed to the file
  // before the command runs.
  EXPECT_TRUE(est::Plugdock::execute(0));
  est::Plugdock::unloadAllAddins();

  EXPECT_EQ(testkit::RecordedLines(temp_.path() / "record.txt"),
            (std::vector<std::string>{"plain executed, enabled=0", "plain unloaded"}));
}

// Refused from its size alone, before a byte of it is read.
TEST_F(AddinInstallationTest, ALibraryLargerThanTheBoundIsRefused) {
  const fs::path library = installation_.add("huge", TEST_ADDIN_PLAIN, AddinSigning::kTrusted);
  // One byte over the bound is the smallest size that must be refused; growing the file this way
  // fills the added part with zeros.
  fs::resize_file(library, est::Plugdock::kMaxLibraryBytes + 1);

  const est::Plugdock::LoadResult result = est::Plugdock::load(program_);

  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(est::Plugdock::enumerate().empty());
  ASSERT_EQ(result.refused.size(), 1u);
  EXPECT_NE(result.refused[0].find(L"more than an add-in may be"), std::wstring::npos)
      << Norvane::Text::WideToUtf8Lossy(result.refused[0]);
}

// A bad manifest fails the whole load, unlike a bad library, and must leave the earlier add-in in
// place after every row.
TEST_F(AddinInstallationTest, ABrokenManifestFailsAndKeepsWhatWasLoaded) {
  installation_.add("kept", TEST_ADDIN_PLAIN, AddinSigning::kTrusted);
  ASSERT_TRUE(est::Plugdock::load(program_).ok);
  struct Row {
    const char* name;
    std::string manifest;
    const wchar_t* reason;
  };
  const Row rows[] = {
      {"climbs out", R"({"addins": [{"name": "x", "library": "../x.so"}]})", L"outside the add-in folder"},
      {"absolute", R"({"addins": [{"name": "x", "library": "/lib/x.so"}]})", L"outside the add-in folder"},
      {"no list", R"({"addons": []})", L"no list"},
      {"not json", "{\"addins\": [", L"JSON"},
      {"empty name", R"({"addins": [{"name": "", "library": "x.so"}]})", L"name"},
      {"control character", R"({"addins": [{"name": "a\u0007", "library": "x.so"}]})", L"name"},
      {"too big", std::string(est::Plugdock::kMaxManifestBytes + 1, ' '), L"cannot read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The temporary stream closes at the end of this statement, so the load sees the complete
    // text.
    std::ofstream(installation_.folder() / "addins.json", std::ios::trunc) << row.manifest;
    const est::Plugdock::LoadResult result = est::Plugdock::load(program_);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(row.reason), std::wstring::npos) << Norvane::Text::WideToUtf8Lossy(result.error);
    EXPECT_EQ(est::Plugdock::enumerate(), std::vector<std::wstring>{L"kept"});
  }
}

// The loop includes the bound itself and so lists one add-in too many: a bound of 3 would give a0
// to a3. The names differ, which rules out a repeated name as the cause.
TEST_F(AddinInstallationTest, TooManyAddinsAreRefusedAsAWhole) {
  for (std::size_t i = 0; i <= est::Plugdock::kMaxAddins; ++i) installation_.list("a" + std::to_string(i), "a.so");
  const est::Plugdock::LoadResult result = est::Plugdock::load(program_);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find(L"more than"), std::wstring::npos);
}

TEST_F(AddinInstallationTest, ALinkInPlaceOfTheLibraryIsNotFollowed) {
  const fs::path library = installation_.add("linked", TEST_ADDIN_PLAIN, AddinSigning::kTrusted);
  // The signed library is only moved and its bytes stay the same, so the signature cannot be the
  // reason for the refusal.
  fs::rename(library, temp_.path() / "real.so");
  fs::create_symlink(temp_.path() / "real.so", library);

  const est::Plugdock::LoadResult result = est::Plugdock::load(program_);

  ASSERT_TRUE(result.ok);
  EXPECT_TRUE(est::Plugdock::enumerate().empty());
  ASSERT_EQ(result.refused.size(), 1u);
  EXPECT_NE(result.refused[0].find(L"cannot be opened"), std::wstring::npos);
}

// The folder "elsewhere" is never created, so both the question and the load itself have to cope
// with a missing path.
TEST_F(AddinInstallationTest, WithoutAManifestThereIsNoInstallation) {
  EXPECT_FALSE(est::Plugdock::exists(temp_.path() / "elsewhere"));
  EXPECT_FALSE(est::Plugdock::load(temp_.path() / "elsewhere").ok);
}

// Covers a library with a picture, one without, and one whose .png file holds something else. Icon
// number 1 is found and number 2 is not, even where there is a picture.
TEST_F(AddinInstallationTest, TheIconIsThePictureBesideTheLibrary) {
  const fs::path with = installation_.add("icon", TEST_ADDIN_ICON, AddinSigning::kTrusted, TEST_ADDIN_PICTURE);
  const fs::path without = installation_.add("plain", TEST_ADDIN_PLAIN, AddinSigning::kTrusted);
  const fs::path not_png = installation_.add("fake", TEST_ADDIN_PLAIN, AddinSigning::kTrusted);
  // Holds the opening bytes of a GIF under a .png name, so the extension alone must not be enough.
  // The path is copied first because replace_extension changes the object it is called on.
  std::ofstream(fs::path(not_png).replace_extension(".png")) << "GIF89a";

  const std::optional<est::Icon> icon = est::extractIconFrom(with, 1);
  ASSERT_TRUE(icon.has_value());
  // Equal sizes show that the picture was read to its end, not cut short.
  EXPECT_EQ(icon->png.size(), fs::file_size(TEST_ADDIN_PICTURE));
  EXPECT_FALSE(est::extractIconFrom(with, 2).has_value());
  EXPECT_FALSE(est::extractIconFrom(without, 1).has_value());
  EXPECT_FALSE(est::extractIconFrom(not_png, 1).has_value());
}

}  // namespace
