/*
 * Loads duct patterns from catalogue tables in a database, then follows them through setup, unit
 * conversion, attachment to an item and the cache of 3D shapes. A pattern leaves createPattern
 * without dimensions and has them only after completeSetup, so that call has to come before
 * conversion. Anything the catalogue cannot supply within its bounds is reported as a null
 * pattern.
 */
#include "estimating/patterns.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "estimating/job.h"
#include "estimating/pattern_cache.h"
#include "estimating/zqw_database.h"
#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

class PatternCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(db_.initialise(temp_.path(), error)) << error;
  }
  void execute(const std::string& sql) {
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db_.connection(), sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
  }
  // Positions go in as 2, 1, 0, so a reader that relied on insertion order would give Length
  // first. Pattern 13 has no dimension rows, which is allowed.
  void makeCatalogue() {
    execute(
        "CREATE TABLE patterns(number INTEGER PRIMARY KEY, name TEXT NOT NULL);"
        "CREATE TABLE pattern_dimensions(pattern INTEGER, position INTEGER, name TEXT, default_value REAL);"
        "INSERT INTO patterns VALUES (12, 'Straight duct'), (13, 'Bend');"
        "INSERT INTO pattern_dimensions VALUES (12, 2, 'Length', 1270), (12, 1, 'Depth', 254), (12, 0, 'Width', 508);");
  }

  testkit::TempDir temp_;
  ZqwDatabase db_;
};

// Initialising the database does not create the pattern tables, and their absence counts as an
// unknown pattern.
TEST_F(PatternCatalogueTest, ADatabaseWithoutTheTablesKnowsNoPattern) {
  EXPECT_EQ(createPattern(db_, 12), nullptr);
}

TEST_F(PatternCatalogueTest, APatternComesNotSetUpAndTakesItsDefaultsInOrderWhenSetUp) {
  makeCatalogue();
  std::unique_ptr<Pattern> pattern = createPattern(db_, 12);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->number(), 12);
  EXPECT_EQ(pattern->name(), L"Straight duct");
  EXPECT_FALSE(pattern->isSetUp());
  EXPECT_TRUE(pattern->dimensions().empty());
  pattern->completeSetup();
  const std::vector<PatternDimension> expected = {{L"Width", 508}, {L"Depth", 254}, {L"Length", 1270}};
  EXPECT_EQ(pattern->dimensions(), expected);
  EXPECT_EQ(createPattern(db_, 14), nullptr);
  ASSERT_NE(createPattern(db_, 13), nullptr);
  EXPECT_TRUE(createPattern(db_, 13)->dimensions().empty());
}

TEST_F(PatternCatalogueTest, RowsBeyondTheBoundsMakeThePatternUnknown) {
  makeCatalogue();
  const struct {
    const char* name;
    std::string rows;
  } kCases[] = {
      {"empty dimension name", "INSERT INTO pattern_dimensions VALUES (12, 3, '', 1);"},
      {"long dimension name",
       "INSERT INTO pattern_dimensions VALUES (12, 3, '" + std::string(kMaxPatternNameLength + 1, 'x') + "', 1);"},
      {"too many dimensions", [] {
         std::string rows;
         // Pattern 12 already has three dimensions, so adding the full maximum passes the bound by
         // three. Positions start at 10 to stay clear of the existing ones.
         for (std::size_t i = 0; i < kMaxPatternDimensions; ++i)
           rows += "INSERT INTO pattern_dimensions VALUES (12, " + std::to_string(10 + i) + ", 'd', 1);";
         return rows;
       }()},
      {"empty pattern name", "UPDATE patterns SET name = '' WHERE number = 12;"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    // The savepoint lets every case start from the same catalogue. ROLLBACK TO undoes the rows but
    // keeps the savepoint open, so RELEASE has to follow.
    execute("SAVEPOINT bounds;" + row.rows);
    EXPECT_EQ(createPattern(db_, 12), nullptr);
    execute("ROLLBACK TO bounds; RELEASE bounds;");
    // Loading works again once the rows are gone, which shows that they alone caused the refusal.
    EXPECT_NE(createPattern(db_, 12), nullptr);
  }
}

TEST_F(PatternCatalogueTest, ImperialConversionTurnsMillimetresIntoInchesOnce) {
  makeCatalogue();
  std::unique_ptr<Pattern> pattern = createPattern(db_, 12);
  pattern->completeSetup();
  pattern->convertToImperial();
  // The second call must change nothing: 508 / 25.4 = 20, and dividing again would give less than
  // 1.
  pattern->convertToImperial();
  const std::vector<PatternDimension> expected = {{L"Width", 20}, {L"Depth", 10}, {L"Length", 50}};
  EXPECT_EQ(pattern->dimensions(), expected);
  EXPECT_TRUE(pattern->isImperial());
  // The pattern's own unit and the database option are separate; converting one does not set the
  // other.
  EXPECT_FALSE(SetupInfo(db_).isImperial());
  ASSERT_TRUE(db_.setOption(L"IMPERIAL", L"1"));
  EXPECT_TRUE(SetupInfo(db_).isImperial());
}

TEST_F(PatternCatalogueTest, AnItemTakesOnItsPatternsNumberAndName) {
  makeCatalogue();
  ItemStruct item;
  // Without a pattern there is nothing to take on, and the call says so.
  EXPECT_FALSE(item.initialisePattern());
  item.pattern = createPattern(db_, 12);
  ASSERT_TRUE(item.initialisePattern());
  // The item completes the setup itself; nobody called completeSetup here.
  EXPECT_TRUE(item.pattern->isSetUp());
  EXPECT_EQ(item.pattern_number, 12);
  EXPECT_TRUE(item.has_pattern);
  EXPECT_EQ(item.code, L"Straight duct");
  ItemStruct named;
  named.code = L"D-1";
  named.pattern = createPattern(db_, 13);
  named.initialisePattern();
  // The pattern's name fills only an empty code, so one already given stays.
  EXPECT_EQ(named.code, L"D-1");
}

TEST(PatternCache, KeepsOneEntryPerPatternAndForgetsAllOnPurge) {
  Pattern duct(12, L"Straight duct", {{L"Width", 500}, {L"Depth", 250}});
  duct.completeSetup();
  const Pattern3D box = duct.make3D();
  ASSERT_EQ(box.points.size(), 8u);
  // Two dimensions are enough for a box of eight corners; corner 3 lies at full width and full
  // depth, at height 0.
  EXPECT_EQ(box.points[3], (std::array<double, 3>{500, 250, 0}));
  Pat3DManager cache;
  cache.put(box);
  cache.put(box);
  cache.put(Pattern(13, L"Bend", {}).make3D());
  EXPECT_EQ(cache.count(), 2u);
  // The repeated put of pattern 12 adds no bytes, and the entry for 13 weighs the same although
  // its name is shorter and it has no dimensions.
  EXPECT_EQ(cache.bytes(), 2 * box.bytes());
  ASSERT_NE(cache.find(12), nullptr);
  EXPECT_EQ(cache.find(12)->name, L"Straight duct");
  cache.purge();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.find(12), nullptr);
}

}  // namespace
}  // namespace Norvane::Estimating
