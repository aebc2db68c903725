// Loading a configuration, signing in and writing the settings back.
#include <fstream>

#include "costra/configuration.h"
#include "costra/frame.h"
#include "costra/startup.h"
#include "estimating/application.h"
#include "estimating/registry_key.h"
#include "estimating/user_database.h"
#include "shell_fixture.h"

namespace costra::testing {
namespace {
namespace fs = std::filesystem;

class ConfigurationTest : public ShellFixture {
 protected:
  // Has to be called before the configuration is loaded, since the load is what reads the file.
  void appendSettings(const std::string& text) { std::ofstream(settings_, std::ios::app) << text; }
};

TEST_F(ConfigurationTest, PathsAreHeldAbsoluteAndWrittenBackRelative) {
  KqtDuctFrame& frame = loaded();
  // The empty last part stands for a trailing separator, and path comparison takes it into
  // account: the folder has to be held with its separator.
  EXPECT_EQ(fs::path(frame.projectFolder), jobs_ / "projects" / "");
  ASSERT_EQ(frame.recentFiles().size(), 2u);
  EXPECT_EQ(fs::path(frame.recentFiles()[0]), jobs_ / "plant.zqj");
  // A path outside the job folder cannot be shortened against it, so it stays absolute in memory
  // and in the file.
  EXPECT_EQ(frame.recentFiles()[1], L"/elsewhere/outside.zqj");
  EXPECT_EQ(frame.settings.open_job_style, 1);
  EXPECT_EQ(frame.settings.support_address, L"support@example.test");

  SaveSettings(frame);

  const std::string text = settingsText();
  EXPECT_NE(text.find("PROJECT DIR=projects"), std::string::npos) << text;
  // The line breaks on both sides demand the bare name as a whole line; an absolute path ending in
  // plant.zqj would not match.
  EXPECT_NE(text.find("\nplant.zqj\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n/elsewhere/outside.zqj\n"), std::string::npos) << text;
  // Sections and comments in the file that are not settings of the program have to survive the
  // rewrite.
  EXPECT_NE(text.find("[CUSTOM]\nKEEP=me"), std::string::npos) << text;
  EXPECT_NE(text.find("; the test configuration"), std::string::npos) << text;
  // In memory the paths are absolute again after the save.
  EXPECT_EQ(fs::path(frame.recentFiles()[0]), jobs_ / "plant.zqj");
}

TEST_F(ConfigurationTest, AnEmptyProjectFolderIsTheJobFolder) {
  std::string text = kFixtureSettings;
  // "PROJECT DIR=projects/" is 21 characters long, 12 up to the equals sign and 9 for the folder,
  // so the whole entry is replaced.
  text.replace(text.find("PROJECT DIR=projects/"), 21, "PROJECT DIR=");
  std::ofstream(settings_) << text;

  KqtDuctFrame& frame = loaded();

  EXPECT_EQ(fs::path(frame.projectFolder), jobs_ / "");
}

TEST_F(ConfigurationTest, ThePasswordIsStoredProtectedAndNeverInClear) {
  appendSettings("PWD=plain-secret\n");
  KqtDuctFrame& frame = loaded();
  // A plain value is used as it stands.
  EXPECT_EQ(frame.settings.content_password, L"plain-secret");

  SaveSettings(frame);
  // Needed before the load further down: while a configuration is loaded, another load returns 0
  // and reads nothing.
  UnloadConfiguration(frame);

  EXPECT_NE(settingsText().find("PWD=nvprot1:"), std::string::npos);
  EXPECT_EQ(everyFileText().find("plain-secret"), std::string::npos);
  for (const std::wstring& line : est::appVar()->consoleLines()) EXPECT_EQ(line.find(L"plain-secret"), std::wstring::npos);
  EXPECT_EQ(frame.caption().find(L"plain-secret"), std::wstring::npos);

  // Read back, the protected value gives the password again.
  ASSERT_EQ(LoadConfiguration(frame, settings_.wstring()), 1);
  EXPECT_EQ(frame.settings.content_password, L"plain-secret");
}

TEST_F(ConfigurationTest, ATamperedPasswordReadsAsNone) {
  appendSettings("PWD=plain-secret\n");
  {
    // Loading and unloading once makes the program replace the plain password in the file by its
    // protected form, which is then altered.
    KqtDuctFrame& frame = loaded();
    UnloadConfiguration(frame);
  }
  std::string text = settingsText();
  // "PWD=nvprot1:" has 12 characters, so 14 reaches the third character of the protected text and
  // leaves the prefix intact. The value is still recognised as protected.
  const auto at = text.find("PWD=nvprot1:") + 14;
  // The choice between two letters makes sure that the character really changes.
  text[at] = text[at] == 'A' ? 'B' : 'A';
  std::ofstream(settings_) << text;

  // The load itself succeeds: a password that cannot be read back is dropped without refusing the
  // configuration.
  ASSERT_EQ(LoadConfiguration(*frame_, settings_.wstring()), 1);
  EXPECT_TRUE(frame_->settings.content_password.empty());
}

TEST_F(ConfigurationTest, NumericPadSettingsTravelThroughTheFile) {
  std::string text = kFixtureSettings;
  text.replace(text.find("NUMPAD=OFF"), 10, "NUMPAD=ON");
  std::ofstream(settings_) << text;
  KqtDuctFrame& frame = loaded();
  // No position stored: the pad starts at the origin.
  ASSERT_NE(est::appVar()->numPad(), nullptr);
  EXPECT_EQ(est::appVar()->numPad()->x, 0);
  EXPECT_EQ(est::appVar()->numPad()->y, 0);
  EXPECT_EQ(est::appVar()->numPad()->layout_file, config_ / "numpad.npl");
  EXPECT_TRUE(est::appVar()->numPad()->popup);
  EXPECT_TRUE(est::appVar()->numPad()->visible()) << "a pad switched on in the settings is on the screen";

  // The values are set on the pad itself, which is gone by the time SaveSettings runs. Switching
  // it off therefore has to hand its position and page on to the settings.
  est::appVar()->numPad()->x = 120;
  est::appVar()->numPad()->y = 45;
  est::appVar()->numPad()->page = 3;
  frame.settings.popup_at_num_pad = 0;
  EXPECT_EQ(ToggleNumPad(frame), 0);
  EXPECT_EQ(est::appVar()->numPad(), nullptr);
  SaveSettings(frame);

  text = settingsText();
  EXPECT_NE(text.find("NUMPAD=OFF"), std::string::npos) << text;
  EXPECT_NE(text.find("NUMPAD POSITION=120 45"), std::string::npos) << text;
  EXPECT_NE(text.find("NUMPADPAGE=3"), std::string::npos) << text;
  EXPECT_NE(text.find("POPUPATNUMPAD=NO"), std::string::npos) << text;
}

TEST_F(ConfigurationTest, ASingleUserDatabaseNeverAsksForASignIn) {
  KqtDuctFrame& frame = loaded();
  EXPECT_TRUE(frame.configurationLoaded);
  EXPECT_TRUE(est::signedInUser().signed_in);
  EXPECT_EQ(dialogRecord().find("login"), std::string::npos);
  EXPECT_TRUE(backendFailures().empty());
}

TEST_F(ConfigurationTest, AUserSignsInThroughTheDialog) {
  addUser(L"ann", L"correct horse");
  KqtDuctFrame& frame = loaded({dialogAnswer("login", est::kIdOk, {{"user", L"ann"}, {"password", L"correct horse"}})});
  EXPECT_EQ(est::signedInUser().name, L"ann");
  // The password is needed for the check alone and must not stay in memory with the signed-in
  // user.
  EXPECT_TRUE(est::signedInUser().password.empty());
  EXPECT_NE(frame.caption().find(L"\"ann\""), std::wstring::npos);
  EXPECT_EQ(dialogRecord().find("correct horse"), std::string::npos);
}

TEST_F(ConfigurationTest, NoSettingsAreWrittenForAUserWhoNeverSignedIn) {
  addUser(L"ann", L"correct horse");
  const std::string before = settingsText();
  startApp({dialogAnswer("login", est::kIdCancel)});
  KqtDuctFrame& frame = buildFrame();

  // A cancelled sign-in returns 0 yet leaves the configuration loaded, so it still has to be
  // unloaded, and that unload must not write the settings.
  EXPECT_EQ(LoadConfiguration(frame, settings_.wstring()), 0);
  EXPECT_TRUE(frame.configurationLoaded);
  UnloadConfiguration(frame);

  EXPECT_FALSE(frame.configurationLoaded);
  EXPECT_EQ(settingsText(), before);
}

TEST_F(ConfigurationTest, WebLinksComeFromTheRegistry) {
  {
    // The inner block closes the key before the frame reads the links.
    est::RegistryKey links(est::appRegKey(L"Costra") + L"\\WebLinks", est::kRegistryWrite);
    ASSERT_TRUE(links.writeText(L"Supplier", L"https://supplier.example.test/"));
    ASSERT_TRUE(links.writeText(L"Manual", L"https://manual.example.test/"));
  }
  KqtDuctFrame& frame = loaded();

  EXPECT_EQ(frame.webLinkCount, 2);
  // Links keep the order in which they were written, not that of the alphabet. An entry holds
  // name=address, while the menu shows the name alone.
  EXPECT_EQ(frame.webLinks[1], L"Manual=https://manual.example.test/");
  const est::MenuItem* list = frame.menu().locateDropDown(kWebLinkFirstCommand);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->items.size(), 2u);
  EXPECT_EQ(list->items[0].text, L"Supplier");
  // Command numbers follow the link's index, so the second link has the first command plus 1.
  EXPECT_EQ(list->items[1].id, kWebLinkFirstCommand + 1);

  UnloadConfiguration(frame);
  EXPECT_EQ(frame.webLinkCount, 0);
  // Without links one placeholder item remains, and the drop-down can still be found through the
  // first command, which a later load relies on.
  ASSERT_EQ(frame.menu().locateDropDown(kWebLinkFirstCommand)->items.size(), 1u);
  EXPECT_EQ(frame.menu().locateDropDown(kWebLinkFirstCommand)->items[0].text, L"T38");
}

TEST_F(ConfigurationTest, ASecondLoadAndAMissingSettingsFileChangeNothing) {
  KqtDuctFrame& frame = loaded();
  EXPECT_EQ(LoadConfiguration(frame, settings_.wstring()), 0);
  UnloadConfiguration(frame);

  // Unloaded first, so the 0 comes from the missing file and not from a configuration that is
  // still loaded.
  EXPECT_EQ(LoadConfiguration(frame, (config_ / "MISSING.INI").wstring()), 0);
  EXPECT_FALSE(frame.configurationLoaded);
  EXPECT_EQ(frame.settingsFile, nullptr);
}

}  // namespace
}  // namespace costra::testing
