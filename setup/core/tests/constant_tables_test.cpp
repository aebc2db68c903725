#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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

}  // namespace
