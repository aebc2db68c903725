#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/bs_constants.h"

namespace {

TEST(ConstantTables, PackageSourceThreeMeansUnknownAndOthersHaveNoEntry) {
  EXPECT_EQ(InstallSourceByPackageSource.at(0), 1);
  EXPECT_EQ(InstallSourceByPackageSource.at(3), 0);
  EXPECT_EQ(InstallSourceNames.at(InstallSourceByPackageSource.at(3)), "Unknown");
  for (int missing : {-1, 4}) {
    EXPECT_FALSE(InstallSourceByPackageSource.contains(missing)) << missing;
    try {
      InstallSourceByPackageSource.at(missing);
      ADD_FAILURE() << "no error for " << missing;
    } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
  }
}

TEST(ConstantTables, StatusNamesAreFoundBetweenGapsOnly) {
  EXPECT_EQ(StatusNameTable.at(23), "KWZ_STATUS_PATH_IS_DIRECTORY");
  EXPECT_EQ(StatusNameTable.at(27), "KWZ_STATUS_USER_CANCELLED");
  EXPECT_EQ(StatusNameTable.at(751), "KWZ_STATUS_OS_VERSION_IS_LOWER");
  EXPECT_FALSE(StatusNameTable.contains(24));
  EXPECT_FALSE(StatusNameTable.contains(752));
  for (const auto& [code, name] : StatusNameTable) {
    EXPECT_EQ(std::string(name).rfind("KWZ_STATUS_", 0), 0u) << code;
  }
}

std::optional<std::string> Found(const std::string_view* name) {
  return name != nullptr ? std::optional<std::string>(*name) : std::nullopt;
}
std::optional<std::string> Found(const std::wstring_view* name) {
  return name != nullptr ? std::optional<std::string>(std::string(name->begin(), name->end())) : std::nullopt;
}

TEST(ConstantTables, NamedKindsAreFoundExactlyAndUnknownOnesAreNot) {
  struct Row {
    const char* lookup;
    std::optional<std::string> found;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows{
      {.lookup = "package kind 0", .found = Found(PackageKindNames.find(0)), .expected = "TARN"},
      {.lookup = "package kind 3", .found = Found(PackageKindNames.find(3)), .expected = "MONOLITHIC"},
      {.lookup = "package kind 4", .found = Found(PackageKindNames.find(4)), .expected = std::nullopt},
      {.lookup = "OS type 2", .found = Found(OSTypeNames.find(2)), .expected = "OSTYPE_LIN"},
      {.lookup = "arch type 1", .found = Found(ArchTypeNames.find(1)), .expected = "ARCHTYPE_ARM64"},
      {.lookup = "arch type 2", .found = Found(ArchTypeNames.find(2)), .expected = std::nullopt},
      {.lookup = "phase 3", .found = Found(InstallActionPhaseNames.find(3)), .expected = "PostUninstall"},
      {.lookup = "phase -1", .found = Found(InstallActionPhaseNames.find(-1)), .expected = std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(row.found, row.expected) << row.lookup;
}

TEST(ConstantTables, LevelAndKindNamesMatchOnlyTheirExactSpelling) {
  struct Row {
    std::string_view name;
    std::optional<int> level;
    std::optional<int> manifestKind;
  };
  const std::vector<Row> rows{
      {.name = "Off", .level = 0, .manifestKind = std::nullopt},
      {.name = "Warn", .level = 4, .manifestKind = std::nullopt},
      {.name = "DebugDev", .level = 64, .manifestKind = std::nullopt},
      {.name = "Perf", .level = 256, .manifestKind = std::nullopt},
      {.name = "Test", .level = 128, .manifestKind = std::nullopt},
      {.name = "WARN", .level = std::nullopt, .manifestKind = std::nullopt},
      {.name = "debug", .level = std::nullopt, .manifestKind = std::nullopt},
      {.name = "Bundle", .level = std::nullopt, .manifestKind = 0},
      {.name = "PackageExtension", .level = std::nullopt, .manifestKind = 5},
      {.name = "package", .level = std::nullopt, .manifestKind = std::nullopt},
  };
  for (const Row& row : rows) {
    const int* level = LogLevelNames.find(row.name);
    EXPECT_EQ(level != nullptr ? std::optional<int>(*level) : std::nullopt, row.level) << row.name;
    const int* kind = ManifestKindNumbers.find(row.name);
    EXPECT_EQ(kind != nullptr ? std::optional<int>(*kind) : std::nullopt, row.manifestKind) << row.name;
  }
  EXPECT_THROW(LogLevelNames.at("Verbose"), std::out_of_range);
}

TEST(ConstantTables, FloatTableHasItsEightKeysAndNoOthers) {
  for (int key = -1; key <= 12; ++key) {
    const bool listed = key == 3 || (key >= 5 && key <= 11);
    ASSERT_EQ(FloatValueByKey.contains(key), listed) << key;
    if (listed) {
      EXPECT_EQ(FloatValueByKey.at(key), 3.0F) << key;
    }
  }
}

TEST(ConstantTables, ColorProfilesAreTheFourLowerCaseExtensions) {
  const std::set<std::string_view> extensions(std::begin(ColorProfileExtensions), std::end(ColorProfileExtensions));
  EXPECT_EQ(extensions, (std::set<std::string_view>{".icm", ".csf", ".icc", ".pf"}));
}

}  // namespace
