#include "cadhost/kv_db_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

std::string utf8(const KvChar* text) { return kvStringToUtf8(text); }

TEST(HostServices, InstallingReplacesAndUninstallsTheProcessWideServices) {
  EXPECT_EQ(kvdbHostApplicationServices(), nullptr);
  KvDbHostApplicationServices first;
  KvDbHostApplicationServices second;
  EXPECT_EQ(kvdbSetHostApplicationServices(&first), Kv::eOk);
  EXPECT_EQ(kvdbHostApplicationServices(), &first);
  EXPECT_EQ(kvdbSetHostApplicationServices(&second), Kv::eOk);
  EXPECT_EQ(kvdbHostApplicationServices(), &second);
  EXPECT_EQ(kvdbSetHostApplicationServices(nullptr), Kv::eOk);
  EXPECT_EQ(kvdbHostApplicationServices(), nullptr);
}

TEST(HostServices, ServicesDestroyedWhileInstalledUninstallThemselves) {
  KvDbHostApplicationServices kept;
  auto dropped = std::make_unique<KvDbHostApplicationServices>();
  ASSERT_EQ(kvdbSetHostApplicationServices(dropped.get()), Kv::eOk);
  dropped.reset();
  EXPECT_EQ(kvdbHostApplicationServices(), nullptr);

  // Destroying services that are not installed leaves the installed ones.
  ASSERT_EQ(kvdbSetHostApplicationServices(&kept), Kv::eOk);
  { KvDbHostApplicationServices other; }
  EXPECT_EQ(kvdbHostApplicationServices(), &kept);
  kvdbSetHostApplicationServices(nullptr);
}

TEST(HostServices, ValidationNeedsServicesAndALocaleWithTexts) {
  struct Case {
    const char* name;
    bool installed;
    std::uint32_t locale;
    Kv::ErrorStatus expected;
  };
  const Case cases[] = {
      {"nothing installed", false, 1033, Kv::eHostNotInstalled},
      {"English (United States)", true, 1033, Kv::eOk},
      {"the neutral locale", true, 0, Kv::eOk},
      {"German", true, 1031, Kv::eLanguageNotSupported},
      {"English (United Kingdom)", true, 2057, Kv::eLanguageNotSupported},
  };
  KvDbHostApplicationServices services;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvdbSetHostApplicationServices(c.installed ? &services : nullptr);
    EXPECT_EQ(kvdbValidateSetup(KvLocale(c.locale)), c.expected);
  }
  kvdbSetHostApplicationServices(nullptr);
}

TEST(HostServices, CleaningUpForgetsTheWorkingDatabaseButKeepsWhatTheProgramOwns) {
  KvDbHostApplicationServices services;
  auto database = std::make_unique<KvDbDatabase>(false);
  services.setWorkingDatabase(database.get());
  ASSERT_EQ(kvdbSetHostApplicationServices(&services), Kv::eOk);
  kvdbCleanUp();
  EXPECT_EQ(services.workingDatabase(), nullptr);
  EXPECT_EQ(kvdbHostApplicationServices(), &services);
  EXPECT_EQ(database->approxNumObjects(), 0u);  // still there to ask
  kvdbSetHostApplicationServices(nullptr);
  kvdbCleanUp();  // nothing installed: nothing to do
}

TEST(HostServices, FontsUrlsAndProductAnswerTheHostDefaults) {
  KvDbHostApplicationServices services;
  EXPECT_EQ(utf8(services.getAlternateFontName()), "simplex.shx");
  EXPECT_EQ(utf8(services.getFontMapFileName()), "");
  KvString substitute = u"unchanged";
  EXPECT_EQ(services.getSubstituteFont(substitute, u"missing.shx", 1, 0), Kv::eOk);
  EXPECT_EQ(kvStringToUtf8(substitute), "simplex.shx");
  EXPECT_EQ(services.prodcode(), 0);
  KvString url = u"untouched";
  EXPECT_FALSE(services.isRemoteFile(u"/tmp/a.png", url));
  int value = 0;
  EXPECT_EQ(services.storedValue(), nullptr);
  services.setStoredValue(&value);
  EXPECT_EQ(services.storedValue(), &value);
  EXPECT_EQ(services.isA(), KvDbHostApplicationServices::desc());
}

TEST(HostServices, UrlsAreTextsWithAWebOrFileTransferScheme) {
  struct Case {
    const KvChar* text;
    bool url;
  };
  const Case cases[] = {
      {u"http://example.org/a.png", true}, {u"https://example.org/a.png", true},
      {u"ftp://example.org/a.png", true},  {u"HTTPS://EXAMPLE.ORG/A.PNG", true},
      {u"http:/example.org", false},       {u"file:///tmp/a.png", false},
      {u"/srv/http://x", false},           {u"C:\\images\\a.png", false},
      {u"http", false},                    {u"", false},
  };
  KvDbHostApplicationServices services;
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.text));
    EXPECT_EQ(services.isURL(c.text), c.url);
  }
  EXPECT_FALSE(services.isURL(nullptr));
}

TEST(HostSettings, TheXrefLoadPathIsEmptyUntilSetAndClearedByNullOrEmpty) {
  EXPECT_EQ(utf8(kvdbGetXloadPath().text()), "");
  const std::string longFolder = "/srv/drawings/with a name longer than the inline text/xrefs";
  struct Step {
    const char* name;
    std::optional<std::string> set;  // nothing: set null
    const char* expected;
  };
  const Step steps[] = {
      {.name = "a short folder", .set = "/x", .expected = "/x"},
      {.name = "a long folder", .set = longFolder, .expected = longFolder.c_str()},
      {.name = "null", .set = std::nullopt, .expected = ""},
      {.name = "again", .set = "/y", .expected = "/y"},
      {.name = "empty", .set = "", .expected = ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const KvString wide = kvStringFromUtf8(step.set.value_or(""));
    kvdbSetXloadPath(step.set ? wide.text() : nullptr);
    EXPECT_EQ(utf8(kvdbGetXloadPath().text()), step.expected);
  }
}

// A drawing folder with an image beside the drawing and one in a subfolder.
class FindFile : public ::testing::Test {
 protected:
  FindFile() {
    std::filesystem::create_directories(folder_.path() / "drawings" / "images");
    std::filesystem::create_directories(folder_.path() / "drawings" / "folder.png");
    besideDrawing_ = folder_.WriteFile("drawings/plan.png", "png");
    inSubfolder_ = folder_.WriteFile("drawings/images/detail.png", "png");
    elsewhere_ = folder_.WriteFile("elsewhere.png", "png");
    KvDbHostAccess::data(database_).fileName = kvStringFromUtf8((folder_.path() / "drawings" / "site.dxf").string());
  }

  std::pair<Kv::ErrorStatus, std::string> find(const std::string& name, KvDbDatabase* database, int length = 1024) {
    std::vector<KvChar> buffer(static_cast<std::size_t>(length) + 1, u'#');
    const KvString wide = kvStringFromUtf8(name);
    const Kv::ErrorStatus status = services_.findFile(buffer.data(), length, wide.text(), database);
    if (buffer[static_cast<std::size_t>(length)] != u'#') ADD_FAILURE() << "wrote past the buffer";
    if (status != Kv::eOk) {
      if (buffer[0] != u'#') ADD_FAILURE() << "wrote into the buffer on failure";
      return {status, {}};
    }
    return {status, kvStringToUtf8(buffer.data())};
  }

  testkit::TempDir folder_;
  KvDbDatabase database_{false};
  KvDbHostApplicationServices services_;
  std::filesystem::path besideDrawing_;
  std::filesystem::path inSubfolder_;
  std::filesystem::path elsewhere_;
};

TEST_F(FindFile, FindsTheNameItselfThenTheDrawingsFolder) {
  struct Case {
    const char* name;
    std::string fileName;
    Kv::ErrorStatus status;
    std::string found;
  };
  const Case cases[] = {
      {"an existing file by its full path", elsewhere_.string(), Kv::eOk, elsewhere_.string()},
      {"a bare name beside the drawing", "plan.png", Kv::eOk, besideDrawing_.string()},
      {"a relative name below the drawing's folder", "images/detail.png", Kv::eOk, inSubfolder_.string()},
      {"a full path from another machine, found by its name", "C:\\work\\plan.png", Kv::eOk,
       besideDrawing_.string()},
      {"an absolute path that does not exist, found by its name", "/nowhere/plan.png", Kv::eOk,
       besideDrawing_.string()},
      {"a name found nowhere", "missing.png", Kv::eFileNotFound, ""},
      {"a folder is not a file", "folder.png", Kv::eFileNotFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [status, found] = find(c.fileName, &database_);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(found, c.found);
  }
}

TEST_F(FindFile, UsesTheWorkingDatabaseWhenNoDrawingIsGiven) {
  EXPECT_EQ(find("plan.png", nullptr).first, Kv::eFileNotFound);
  services_.setWorkingDatabase(&database_);
  EXPECT_EQ(find("plan.png", nullptr).second, besideDrawing_.string());
  KvDbDatabase unsaved(false);
  EXPECT_EQ(find("plan.png", &unsaved).first, Kv::eFileNotFound);
}

TEST_F(FindFile, WritesThePathOnlyWhenItFitsWithItsTerminator) {
  const std::string path = besideDrawing_.string();
  const int exact = static_cast<int>(kvStringFromUtf8(path).length()) + 1;
  EXPECT_EQ(find("plan.png", &database_, exact).second, path);
  EXPECT_EQ(find("plan.png", &database_, exact - 1).first, Kv::eInvalidInput);
}

TEST_F(FindFile, RefusesMissingArguments) {
  KvChar buffer[16];
  EXPECT_EQ(services_.findFile(nullptr, 16, u"plan.png", &database_), Kv::eInvalidInput);
  EXPECT_EQ(services_.findFile(buffer, 0, u"plan.png", &database_), Kv::eInvalidInput);
  EXPECT_EQ(services_.findFile(buffer, 16, nullptr, &database_), Kv::eInvalidInput);
  EXPECT_EQ(services_.findFile(buffer, 16, u"", &database_), Kv::eInvalidInput);
}

TEST(HostFolders, FollowTheUsersAndTheMachinesDataFolders) {
  testkit::TempDir root;
  const std::string config = (root.path() / "config").string();
  const std::string data = (root.path() / "data").string();
  const std::string home = (root.path() / "home").string();
  struct Case {
    const char* name;
    std::optional<std::string> configHome;
    std::optional<std::string> dataHome;
    std::optional<std::string> systemRoot;
    std::string roamable;
    std::string local;
    std::string allUsers;
  };
  const Case cases[] = {
      {"XDG folders set", config, data, root.path().string(), config, data,
       (root.path() / "ProgramData").string()},
      {"relative XDG config folder ignored", std::string("relative/config"), data, std::nullopt,
       home + "/.config", data, ""},
      {"XDG config folder unset", std::nullopt, data, std::nullopt, home + "/.config", data, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::ScopedEnv homeEnv("HOME", home);
    testkit::ScopedEnv configEnv("XDG_CONFIG_HOME", c.configHome);
    testkit::ScopedEnv dataEnv("XDG_DATA_HOME", c.dataHome);
    testkit::ScopedEnv rootEnv("NORVANE_SYSTEM_ROOT", c.systemRoot);
    KvDbHostApplicationServices services;
    const KvChar* folder = nullptr;
    EXPECT_EQ(services.getRoamableRootFolder(folder), Kv::eOk);
    EXPECT_EQ(utf8(folder), c.roamable);
    EXPECT_EQ(services.getLocalRootFolder(folder), Kv::eOk);
    EXPECT_EQ(utf8(folder), c.local);
    EXPECT_EQ(services.getAllUsersRootFolder(folder), c.allUsers.empty() ? Kv::eFileNotFound : Kv::eOk);
    EXPECT_EQ(utf8(folder), c.allUsers);
  }
}

}  // namespace
