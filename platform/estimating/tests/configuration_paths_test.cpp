/*
 * Checks how a configuration's folders, path texts and settings file are worked out. The first
 * tests are plain calculations on made-up paths. The fixture tests use a temporary folder with
 * real settings files and a registry store of their own, and follow useIniFile through its
 * sources: a file given by the caller, then the remembered LastConfig, then a dialog. A successful
 * choice is resolved, kept in ZqwPaths and written back to LastConfig, while a failed one must
 * leave both as they were.
 */
#include "estimating/configuration_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "estimating/application.h"
#include "estimating/registry_key.h"
#include "estimating/ui_backend.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace E = Norvane::Estimating;

// Turns each byte into one wide character, which is right for ASCII only, so the folders made by
// these tests need ASCII names.
std::wstring Wide(const fs::path& path) {
  const std::string text = path.string();
  return std::wstring(text.begin(), text.end());
}

TEST(ConfigurationFolders, EachKnownKindHasItsFolder) {
  const struct {
    int kind;
    const char* folder;
  } kinds[] = {{3, ""},          {4, "JOBS"},   {9, "DATA"},    {34, "NUMPAD"}, {35, "REPORTS"}, {36, "TEMPLATES"},
               {37, "PROFILES"}, {38, "ITEMS"}, {39, "EXPORT"}, {40, "BACKUP"}, {41, "LOGS"},    {42, "CONTENT"}};
  const fs::path configuration = "/c/conf";
  for (const auto& entry : kinds) {
    // An empty name means the configuration folder itself. It is not appended, because joining an
    // empty path gives "/c/conf/", which does not compare equal to "/c/conf".
    const fs::path expected = *entry.folder ? configuration / entry.folder : configuration;
    EXPECT_EQ(E::configurationFolder(configuration, entry.kind), expected) << entry.kind;
  }
  // Numbers beside the known ones must give no folder at all, not fall back to the configuration
  // folder.
  for (const int unknown : {-1, 0, 1, 5, 33, 43})
    EXPECT_EQ(E::configurationFolder(configuration, unknown), std::nullopt);
}

// Serves both directions: `value` is the text to convert and `base` the folder it is measured
// against.
struct PathCase {
  const char* name;
  std::wstring value;
  fs::path base;
  std::wstring expected;
};

// A relative value is joined to the base and then tidied: "../shared/x" becomes
// "/c/conf/../shared/x" and so "/c/shared/x". An absolute value is returned untouched, even when
// it contains "..".
TEST(ConfigurationPathText, RelativeValuesBecomeAbsoluteAgainstTheBase) {
  const PathCase cases[] = {
      {"relative", L"JOBS/a.job", "/c/conf", L"/c/conf/JOBS/a.job"},
      {"climbing", L"../shared/x", "/c/conf", L"/c/shared/x"},
      {"dot segments", L"./a/./b//c", "/c/conf", L"/c/conf/a/b/c"},
      {"base with separator", L"a", "/c/conf/", L"/c/conf/a"},
      {"absolute stays as given", L"/other/../x", "/c/conf", L"/other/../x"},
      {"empty stays empty", L"", "/c/conf", L""},
  };
  for (const PathCase& c : cases) EXPECT_EQ(E::relToAbsPath(c.value, c.base), c.expected) << c.name;
}

// Being inside is decided by whole path components after tidying, not by leading characters.
// "/c/conference/a" begins with "/c/conf" but is a sibling, and "/c/conf/../x" really means
// "/c/x"; both come back exactly as given.
TEST(ConfigurationPathText, AbsoluteValuesInsideTheBaseBecomeRelative) {
  const PathCase cases[] = {
      {"inside", L"/c/conf/JOBS/a.job", "/c/conf", L"JOBS/a.job"},
      {"inside, untidy", L"/c/conf/./JOBS//a.job", "/c/conf", L"JOBS/a.job"},
      {"base with separator", L"/c/conf/a", "/c/conf/", L"a"},
      {"the base itself", L"/c/conf", "/c/conf", L"."},
      {"outside stays as given", L"/c/other//a.job", "/c/conf", L"/c/other//a.job"},
      {"a sibling sharing the prefix", L"/c/conference/a", "/c/conf", L"/c/conference/a"},
      {"climbing out of the base", L"/c/conf/../x", "/c/conf", L"/c/conf/../x"},
      {"relative stays as given", L"JOBS/a.job", "/c/conf", L"JOBS/a.job"},
      {"empty stays empty", L"", "/c/conf", L""},
  };
  for (const PathCase& c : cases) EXPECT_EQ(E::absToRelPath(c.value, c.base), c.expected) << c.name;
}

// The round trip holds for tidy values only: "/c/conf/./JOBS//a.job" would come back as
// "/c/conf/JOBS/a.job".
TEST(ConfigurationPathText, InsideValuesSurviveTheRoundTrip) {
  for (const std::wstring value : {L"/c/conf/JOBS/a.job", L"/c/conf/a/b/c", L"/c/conf/Küche.job"}) {
    EXPECT_EQ(E::relToAbsPath(E::absToRelPath(value, "/c/conf"), "/c/conf"), value);
  }
}

// The root keeps its single separator, and an empty path stays empty because adding one would turn
// it into the root.
TEST(ConfigurationPathText, TerminateEndsWithExactlyOneSeparator) {
  const struct {
    std::wstring path;
    std::wstring expected;
  } cases[] = {{L"/c/conf", L"/c/conf/"},
               {L"/c/conf/", L"/c/conf/"},
               {L"/c/conf///", L"/c/conf/"},
               {L"JOBS", L"JOBS/"},
               {L"/", L"/"},
               {L"", L""}};
  for (const auto& c : cases)
    EXPECT_EQ(E::terminatePath(c.path), c.expected) << std::string(c.path.begin(), c.path.end());
}

// Gives each test its own folder and its own registry store, so a remembered LastConfig cannot
// pass from one test to another.
class ConfigurationFiles : public ::testing::Test {
 protected:
  // A configuration folder holding its settings file.
  fs::path MakeConfiguration(const fs::path& folder) const {
    // Missing parents are created as well, so a nested folder such as "conf/1/2" needs one call.
    fs::create_directories(dir_.path() / folder);
    return dir_.WriteFile((folder / "ZQW.INI").string(), "[General]\n");
  }

  // Opens the key anew on each call, so it sees what was really stored and not what a ZqwPaths
  // object remembers. It gives nullopt when nothing has been written.
  std::optional<std::wstring> LastConfig() const {
    return E::RegistryKey(E::appRegKey(L"Costra"), E::kRegistryRead).readText(L"LastConfig");
  }

  // The assertion leaves only this helper when it fails; the calling test records the failure but
  // runs on.
  void SetLastConfig(const std::wstring& value) const {
    ASSERT_TRUE(E::RegistryKey(E::appRegKey(L"Costra"), E::kRegistryWrite).writeText(L"LastConfig", value));
  }

  // Must stay declared before `store_`, whose initialiser uses this folder's path; members are
  // initialised in the order of declaration.
  testkit::TempDir dir_;
  testkit::ScopedEnv store_{"NORVANE_REGISTRY", (dir_.path() / "registry.sqlite").string()};
};

TEST_F(ConfigurationFiles, DetectFindsTheNearestSettingsFileUpToEightLevelsAbove) {
  const fs::path top = MakeConfiguration("conf");
  // Eight steps up from conf/1/.../8 reach conf, so that folder still finds the file, while this
  // one would need nine and must find nothing.
  const fs::path nine_below = dir_.path() / "conf/1/2/3/4/5/6/7/8/9";
  fs::create_directories(nine_below);
  EXPECT_EQ(E::detectConfigFromPath(dir_.path() / "conf"), Wide(top));
  EXPECT_EQ(E::detectConfigFromPath(dir_.path() / "conf/1/2/3/4/5/6/7/8"), Wide(top));
  // A trailing separator must not count as a level of its own, or the search would end one folder
  // short.
  EXPECT_EQ(E::detectConfigFromPath(dir_.path() / "conf/1/2/3/4/5/6/7/8/"), Wide(top));
  EXPECT_EQ(E::detectConfigFromPath(nine_below), L"");
  // The ".." is resolved before levels are counted, so this is the folder eight levels down and
  // back within reach.
  EXPECT_EQ(E::detectConfigFromPath(nine_below / ".."), Wide(top));

  const fs::path nearer = MakeConfiguration("conf/1/2");
  // The file one level up wins over the one three levels up.
  EXPECT_EQ(E::detectConfigFromPath(dir_.path() / "conf/1/2/3"), Wide(nearer));
  // Only a file of exactly that name counts.
  fs::create_directories(dir_.path() / "other/ZQW.INI");
  // The folder above holds a directory named ZQW.INI and this one a lower-case file, so neither
  // may match. The second check relies on a file system that distinguishes case.
  fs::create_directories(dir_.path() / "other/sub");
  dir_.WriteFile("other/sub/zqw.ini", "");
  EXPECT_EQ(E::detectConfigFromPath(dir_.path() / "other/sub"), L"");
}

TEST_F(ConfigurationFiles, ACachedConfigurationHoldsAFileNamedCached) {
  MakeConfiguration("plain");
  MakeConfiguration("cached");
  MakeConfiguration("folder");
  dir_.WriteFile("cached/CACHED", "");
  // The name alone is not enough: a directory called CACHED does not mark the configuration as
  // cached.
  fs::create_directory(dir_.path() / "folder/CACHED");
  EXPECT_FALSE(E::detectIsCachedConfig(dir_.path() / "plain"));
  EXPECT_TRUE(E::detectIsCachedConfig(dir_.path() / "cached"));
  EXPECT_FALSE(E::detectIsCachedConfig(dir_.path() / "folder"));
}

TEST_F(ConfigurationFiles, AGivenSettingsFileIsResolvedChosenAndRemembered) {
  const fs::path file = MakeConfiguration("conf");
  // The file is given through a link, so the path as given differs from the resolved one and the
  // checks below can tell which was kept.
  fs::create_symlink(dir_.path() / "conf", dir_.path() / "link");
  E::ZqwPaths paths;
  std::string error;
  ASSERT_TRUE(paths.useIniFile(nullptr, L"ZQW.INI", {3, 4, 38}, L"Costra", Wide(dir_.path() / "link/ZQW.INI"), error))
      << error;
  const fs::path resolved = fs::canonical(file);
  EXPECT_TRUE(paths.chosen());
  EXPECT_EQ(paths.settingsFile(), resolved);
  EXPECT_EQ(paths.folder(), resolved.parent_path());
  // Folder kinds resolve against the settings file's real folder, and kind 4 is JOBS.
  EXPECT_EQ(paths.directory(4), resolved.parent_path() / "JOBS");
  EXPECT_EQ(LastConfig(), Wide(resolved));
}

TEST_F(ConfigurationFiles, UnusableChoicesFailAndChangeNothing) {
  const fs::path good = MakeConfiguration("conf");
  fs::create_directory(dir_.path() / "folder");
  E::ZqwPaths paths;
  std::string error;
  // A good choice is made first, so that each failure below has something it could wrongly
  // overwrite.
  ASSERT_TRUE(paths.useIniFile(nullptr, L"ZQW.INI", {}, L"Costra", Wide(good), error)) << error;

  // The last row gives the good file again, so only the unknown kind 17 can be what makes it fail.
  const struct {
    const char* name;
    std::wstring given;
    std::vector<int> kinds;
    const char* mentions;
  } cases[] = {
      {"missing file", Wide(dir_.path() / "none/ZQW.INI"), {}, "cannot be found"},
      {"a folder", Wide(dir_.path() / "folder"), {}, "not a regular file"},
      {"unknown folder kind", Wide(good), {4, 17}, "kind 17"},
  };
  for (const auto& c : cases) {
    error.clear();
    EXPECT_FALSE(paths.useIniFile(nullptr, L"ZQW.INI", c.kinds, L"Costra", c.given, error)) << c.name;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(paths.settingsFile(), fs::canonical(good)) << c.name;
    EXPECT_EQ(LastConfig(), Wide(fs::canonical(good))) << c.name;
  }
}

TEST_F(ConfigurationFiles, TheLastSettingsFileIsUsedWhenNoneIsGiven) {
  const fs::path file = MakeConfiguration("conf");
  // No file is given in the call below, so this stored value is the only place the path can come
  // from.
  SetLastConfig(Wide(file));
  E::ZqwPaths paths;
  std::string error;
  // No application exists, so any attempt to ask would fail.
  ASSERT_TRUE(paths.useIniFile(nullptr, L"ZQW.INI", {}, L"Costra", L"", error)) << error;
  EXPECT_EQ(paths.settingsFile(), fs::canonical(file));
}

TEST_F(ConfigurationFiles, WithoutAUsableLastFileAndNoApplicationNothingIsChosen) {
  SetLastConfig(Wide(dir_.path() / "gone/ZQW.INI"));
  E::ZqwPaths paths;
  std::string error;
  // The remembered file is missing, so the next step is to ask, and the error shows that this step
  // was reached and needs an application.
  EXPECT_FALSE(paths.useIniFile(nullptr, L"ZQW.INI", {}, L"Costra", L"", error));
  EXPECT_NE(error.find("no application"), std::string::npos) << error;
  EXPECT_FALSE(paths.chosen());
}

// The dialog is answered by a headless script, as a person would answer it.
class ConfigurationDialog : public ConfigurationFiles {
 protected:
  // Starts an application whose script holds a single step: one settings-file dialog, closed with
  // `result` and with `answer` in its file field. A test that expects a second dialog needs a new
  // application.
  void StartApplication(int result, const fs::path& answer) {
    dir_.WriteFile("costra.dic", "1\tOK\n");
    E::ScriptStep step;
    step.type = "dialog";
    step.dialog_kind = "settings-file";
    step.result = result;
    step.fields["file"] = Wide(answer);
    E::AppOptions options;
    options.program_name = L"Costra";
    options.program_folder = dir_.path();
    options.backend = E::makeHeadlessBackend(E::UiScript({step}));
    std::string error;
    ASSERT_TRUE(E::initialiseAppUI(std::move(options), error)) << error;
  }
  // Also runs after a test that has already closed its application, so closeApp has to accept
  // being called twice.
  void TearDown() override { E::closeApp(); }
};

TEST_F(ConfigurationDialog, AsksWhenTheLastFileIsGoneAndRemembersTheAnswer) {
  const fs::path answer = MakeConfiguration("chosen");
  SetLastConfig(Wide(dir_.path() / "gone/ZQW.INI"));
  StartApplication(E::kIdOk, answer);
  E::ZqwPaths paths;
  std::string error;
  ASSERT_TRUE(paths.useIniFile(nullptr, L"ZQW.INI", {3}, L"Costra", L"", error)) << error;
  EXPECT_EQ(paths.settingsFile(), fs::canonical(answer));
  // The answer replaces the stale entry, so the next start does not have to ask again.
  EXPECT_EQ(LastConfig(), Wide(fs::canonical(answer)));
  EXPECT_TRUE(E::appVar()->ui().failures().empty());
}

TEST_F(ConfigurationDialog, ACancelledOrUnusableAnswerFails) {
  const struct {
    const char* name;
    int result;
    fs::path answer;
    const char* mentions;
  } cases[] = {
      {"cancelled", E::kIdCancel, "/c/ZQW.INI", "cancelled"},
      {"missing file", E::kIdOk, "/no/such/ZQW.INI", "cannot be found"},
  };
  for (const auto& c : cases) {
    // Each row needs its own application, because the script is used up by one dialog; it is
    // closed again at the end of the loop.
    StartApplication(c.result, c.answer);
    E::ZqwPaths paths;
    std::string error;
    EXPECT_FALSE(paths.useIniFile(nullptr, L"ZQW.INI", {}, L"Costra", L"", error)) << c.name;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(paths.chosen()) << c.name;
    // Nothing was stored beforehand, so any value here would have come from the failed choice.
    EXPECT_EQ(LastConfig(), std::nullopt) << c.name;
    E::closeApp();
  }
}

}  // namespace
