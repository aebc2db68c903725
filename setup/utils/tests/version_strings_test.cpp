/*
 * Checks version comparison, choosing the highest version and joining numbers into a version text.
 * Comparison runs part by part as numbers, with missing or empty parts taken as 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "utils/string_utils.h"

namespace {

namespace SU = Norvane::KWZUtils::StringUtils;

// expected is the sign for a against b; warnings is the count for one comparison.
struct VersionCase {
  const char* a;
  const char* b;
  int expected;
  std::size_t warnings;
};

TEST(VersionComparison, ComparesPartsAsNumbersAndSkipsUnreadableOnes) {
  // "1.x" against "1.5" skips the unreadable part with a warning and ends equal. Against "2.0" the
  // first part already decides, so x is not reached and nothing is logged.
  const VersionCase cases[] = {
      {"1.2", "1.2.0", 0, 0},     {"1.10", "1.9", 1, 0},    {"2", "1.99.99", 1, 0},
      {"", "0", 0, 0},            {"", "0.0", 0, 0},        {"1..2", "1.0.2", 0, 0},
      {"1.x", "1.5", 0, 1},       {"1.x", "2.0", -1, 0},    {"1.2a", "1.2", 0, 0},
      {" 3", "3", 0, 0},          {"1.-1", "1.0", -1, 0},   {"2.12.0.3", "2.12.0.10", -1, 0},
      {"1.5", "1.y", 0, 1},       {"10.0.22631", "10.0.19045", 1, 0},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(SU::CompareVersions(c.a, c.b, ""), c.expected) << c.a << " vs " << c.b;
    // Swapping the sides must flip the sign, and it logs the same warnings again, hence the factor
    // 2 below.
    EXPECT_EQ(SU::CompareVersions(c.b, c.a, ""), -c.expected) << c.b << " vs " << c.a;
    EXPECT_EQ(log.Take().size(), 2 * c.warnings) << c.a << " vs " << c.b;
  }
  EXPECT_TRUE(SU::IsVersionGreater("1.10", "1.9"));
  EXPECT_FALSE(SU::IsVersionGreater("1.0", "1"));
  EXPECT_TRUE(SU::IsVersionEqual("1.0", "1"));
  EXPECT_TRUE(SU::IsVersionGreaterOrEqual("1.0", "1"));
  EXPECT_FALSE(SU::IsVersionGreaterOrEqual("0.9", "1"));
}

TEST(VersionComparison, HighestKeepsTheEarlierOfEqualsAndItsExactText) {
  EXPECT_EQ(SU::GetHighestVersion({"1.0", "1.0.0", "0.9"}, ""), "1.0");
  EXPECT_EQ(SU::GetHighestVersion({"3.1", "3.10"}, ""), "3.10");
  EXPECT_EQ(SU::GetHighestVersion({"0.9", "1.x", "1.0"}, ""), "1.x") << "1.x equals 1.0 and came first";
  EXPECT_EQ(SU::GetHighestVersion({"7"}, ""), "7");
  EXPECT_EQ(SU::GetHighestVersion({}, ""), "");
}

TEST(VersionComparison, JoinsNumbersWithDots) {
  EXPECT_EQ(SU::JoinVersion({7}), "7");
  EXPECT_EQ(SU::JoinVersion({1, 0, 0}), "1.0.0");
  // The last number is the largest 32-bit unsigned value and must not turn negative.
  EXPECT_EQ(SU::JoinVersion({10, 0, 4294967295u}), "10.0.4294967295");
  EXPECT_EQ(SU::JoinVersion({}), "");
}

}  // namespace
