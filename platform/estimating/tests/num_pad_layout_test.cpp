/*
 * Parses keypad layouts from text, one row of keys per line, and checks the normalised text, the
 * size limits and saving to disk. A refused layout comes back empty with a reason filled in, while
 * save reports the other way round: a true result means an error.
 */
#include "estimating/num_pad_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/temp_dir.h"

namespace Norvane::Estimating {
namespace {

TEST(NumpadLayout, RowsAndColumnsFollowTheTextAndBlankLinesAreSkipped) {
  std::string reason;
  // Spaces and tabs both separate keys, and the empty line makes no row. Three rows remain, and
  // the widest, "4 5 6 Back", gives the four columns.
  const auto layout = NumpadInfo::parse(L"7 8 9\n\n  4\t5 6 Back  \r\n1\n", reason);
  ASSERT_TRUE(layout) << reason;
  EXPECT_EQ(layout->rows(), 3);
  EXPECT_EQ(layout->columns(), 4);
  EXPECT_EQ(layout->text(), L"7 8 9\n4 5 6 Back\n1\n");
}

TEST(NumpadLayout, RefusesLayoutsBeyondItsBounds) {
  const struct {
    const char* name;
    std::wstring text;
  } kCases[] = {
      {"no key", L" \n\t\n"},
      {"too many rows", [] {
         std::wstring text;
         // Counting up to and including the limit makes one row too many, the smallest layout that
         // must fail.
         for (std::size_t i = 0; i <= NumpadInfo::kMaxRows; ++i) text += L"1\n";
         return text;
       }()},
      {"too many columns", [] {
         std::wstring text;
         for (std::size_t i = 0; i <= NumpadInfo::kMaxColumns; ++i) text += L"1 ";
         return text;
       }()},
      {"long key", std::wstring(NumpadInfo::kMaxKeyLength + 1, L'k')},
      {"long text", std::wstring(NumpadInfo::kMaxTextBytes + 1, L' ') + L"1"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    std::string reason;
    EXPECT_FALSE(NumpadInfo::parse(row.text, reason));
    EXPECT_FALSE(reason.empty());
  }
}

TEST(NumpadLayout, SaveReplacesTheFileAndLeavesItWhenItCannot) {
  testkit::TempDir temp;
  std::string reason;
  const auto layout = NumpadInfo::parse(L"1 2\n3 4", reason);
  ASSERT_TRUE(layout);
  const std::filesystem::path file = temp.path() / "numpad.npl";
  ASSERT_FALSE(layout->save(file));
  EXPECT_EQ(testkit::ReadFile(file), "1 2\n3 4\n");
  EXPECT_TRUE(layout->save(temp.path() / "missing" / "numpad.npl"));
  // One entry means that no temporary file stayed behind and that the failed save did not create
  // the "missing" folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

}  // namespace
}  // namespace Norvane::Estimating
