/*
 * Reads and writes typed settings that are stored as text options in a database, going in through
 * one side and checking through the other, so both the parsing and the stored text are fixed. The
 * fixture opens a database in a temporary folder for each test. Options set directly on the
 * database must show in the next read of the settings object, and a database never opened must
 * refuse writes and read as off.
 */
#include "estimating/local_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "estimating/zqw_database.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

class LocalSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(database_.initialise(folder_.path(), error)) << error;
  }

  // Declared in this order so that the settings go first, then the database, and the folder
  // holding its files last.
  testkit::TempDir folder_;
  ZqwDatabase database_;
  LocalSettings settings_{database_};
};

TEST_F(LocalSettingsTest, UnsetOptionsAreOff) {
  EXPECT_FALSE(settings_.autoSave());
  EXPECT_EQ(settings_.autoSaveItems(), 0);
  EXPECT_FALSE(settings_.isLocal(3));
}

TEST_F(LocalSettingsTest, OptionsAreReadAsTheirTextSays) {
  // Just "1" switches saving on; "yes" and "1 " do not. A count of 10000 is accepted, while 10001,
  // "+7" and "12abc" read as 0 rather than being clamped or cut.
  const struct {
    const wchar_t* auto_save;
    const wchar_t* items;
    bool saves;
    int item_count;
  } rows[] = {
      {L"1", L"25", true, 25},    {L"0", L"0", false, 0},       {L"yes", L"10000", false, 10000},
      {L"", L"10001", false, 0},  {L"1 ", L"-5", false, 0},     {L"1", L"+7", true, 0},
      {L"1", L"12abc", true, 0},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(database_.setOption(L"AUTOSAVE", row.auto_save));
    // The lower-case name must reach the option that the getter reads.
    ASSERT_TRUE(database_.setOption(L"autosaveitems", row.items));
    EXPECT_EQ(settings_.autoSave(), row.saves) << row.auto_save;
    EXPECT_EQ(settings_.autoSaveItems(), row.item_count) << row.items;
  }
}

TEST_F(LocalSettingsTest, SettersGoThroughTheOptionsAndRefuseWhatIsOutOfRange) {
  EXPECT_TRUE(settings_.setAutoSave(true));
  EXPECT_EQ(database_.option(L"AUTOSAVE"), L"1");
  EXPECT_TRUE(settings_.setAutoSaveItems(300));
  EXPECT_EQ(database_.option(L"AUTOSAVEITEMS"), L"300");
  EXPECT_FALSE(settings_.setAutoSaveItems(10001));
  EXPECT_FALSE(settings_.setAutoSaveItems(-1));
  // The refused 10001 and -1 leave the 300 set before them.
  EXPECT_EQ(settings_.autoSaveItems(), 300);
  EXPECT_TRUE(settings_.setLocal(12, true));
  EXPECT_EQ(database_.option(L"LOCAL12"), L"1");
  EXPECT_TRUE(settings_.isLocal(12));
  // LOCAL12 must not be taken for LOCAL1.
  EXPECT_FALSE(settings_.isLocal(1));
  EXPECT_TRUE(settings_.setLocal(12, false));
  EXPECT_FALSE(settings_.isLocal(12));
  EXPECT_FALSE(settings_.setLocal(-1, true));
  EXPECT_FALSE(settings_.isLocal(-1));
}

TEST(LocalSettingsClosed, ADatabaseNotOpenTakesNothing) {
  ZqwDatabase closed;
  LocalSettings settings(closed);
  EXPECT_FALSE(settings.setAutoSave(true));
  EXPECT_FALSE(settings.autoSave());
}

}  // namespace
}  // namespace Norvane::Estimating
