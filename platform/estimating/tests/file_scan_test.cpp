/*
 * Checks wildcard matching of file names and the folder scan built on it. The matching tests run
 * tables through a single pattern and through a semicolon-separated list of masks, and one more
 * guards against runaway backtracking. The scan tests build real folder trees and compare the
 * sorted relative paths, with and without subfolders, including symbolic links, a missing folder
 * and nesting beyond the depth limit.
 */
#include "estimating/file_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"

namespace {

namespace est = Norvane::Estimating;
namespace fs = std::filesystem;

struct PatternCase {
  const wchar_t* pattern;
  const wchar_t* name;
  bool matches;
};

// A question mark takes exactly one character, so job?.zqj fits job1 but neither job nor job12.
// The pattern *.* really needs a dot, so noext doesn't match, and an empty pattern matches an
// empty name.
const PatternCase kPatternCases[] = {
    {L"*", L"anything.txt", true},        {L"*.zqj", L"job.ZQJ", true},  {L"*.zqj", L"job.zqjx", false},
    {L"job?.zqj", L"job1.zqj", true},     {L"job?.zqj", L"job.zqj", false}, {L"a*b*c", L"aXXbYYc", true},
    {L"a*b*c", L"aXXbYY", false},         {L"*.*", L"noext", false},     {L"", L"", true},
    {L"**x", L"abcx", true},              {L"J*", L"job", true},         {L"job?.zqj", L"job12.zqj", false},
    // Only ASCII letters fold: the same pattern matches the same names whatever the locale.
    {L"*.\u00C4RZ", L"x.\u00E4rz", false}, {L"*.\u00C4RZ", L"x.\u00C4rz", true},
};

TEST(FileScan, MatchesStarsAndQuestionMarksWithoutRegardToCase) {
  for (const PatternCase& row : kPatternCases)
    EXPECT_EQ(est::matchesFilePattern(row.pattern, row.name), row.matches) << fs::path(row.pattern) << " "
                                                                            << fs::path(row.name);
}

// What the list adds to one pattern: separators, blanks, empty items.
TEST(FileScan, MatchesAnyMaskOfAListIgnoringBlanksAroundEach) {
  struct Row {
    const wchar_t* masks;
    const wchar_t* name;
    bool matches;
  };
  // A star may stand for nothing, so .zqp fits *.ZQP. Empty items are dropped rather than used as
  // empty patterns: " ; " holds no mask at all and doesn't even match an empty name.
  const Row rows[] = {
      {L" *.ZQP ;  *.XML", L"a.zqp", true},  {L" *.ZQP ;  *.XML", L"c.Xml", true},
      {L" *.ZQP ;  *.XML", L".zqp", true},   {L" *.ZQP ;  *.XML", L"d.zqp.tmp", false},
      {L" *.ZQP ;  *.XML", L"zqp", false},   {L" *.ZQP ;  *.XML", L"f.xmlx", false},
      {L";; *.XML;", L"b.xml", true},        {L"", L"a.zqp", false},
      {L" ; ", L"", false},                  {L"job?.zqp", L"job1.zqp", true},
  };
  // The argument order differs between the two functions: this one takes the name first,
  // matchesFilePattern the pattern first.
  for (const Row& row : rows)
    EXPECT_EQ(est::matchesFileMasks(row.name, row.masks), row.matches) << fs::path(row.masks) << " "
                                                                        << fs::path(row.name);
}

TEST(FileScan, AStarryPatternAgainstALongNameEndsQuickly) {
  // The name has no b, so a matcher that tries every way to split 4000 characters among 40 stars
  // would practically never finish. No time is asserted; a regression shows as a hanging test.
  const std::wstring pattern = std::wstring(40, L'*') + L"b";
  EXPECT_FALSE(est::matchesFilePattern(pattern, std::wstring(4000, L'a')));
}

// Keeps the order of the scan, so comparing the result also checks the sorting.
std::vector<std::string> relative(const std::vector<fs::path>& found, const fs::path& base) {
  std::vector<std::string> names;
  for (const fs::path& file : found) names.push_back(fs::relative(file, base).string());
  return names;
}

TEST(FileScan, FindsFilesInTheFolderAndItsSubfoldersWithoutFollowingLinks) {
  testkit::TempDir dir;
  // Written before a.zqj on purpose, since the expected lists have a.zqj first.
  dir.WriteFile("b.zqj", "1");
  dir.WriteFile("a.zqj", "2");
  dir.WriteFile("notes.txt", "3");
  fs::create_directories(dir.path() / "sub" / "deeper");
  dir.WriteFile("sub/c.zqj", "4");
  dir.WriteFile("sub/deeper/d.zqj", "5");
  // This link leads back to the top folder, so following it would list the same files again under
  // sub/loop. The file link below fits the pattern too and must still be left out.
  fs::create_directory_symlink(dir.path(), dir.path() / "sub" / "loop");
  fs::create_symlink(dir.path() / "a.zqj", dir.path() / "link.zqj");

  EXPECT_EQ(relative(est::scanForFilenames(dir.path(), L"*.zqj", false), dir.path()),
            (std::vector<std::string>{"a.zqj", "b.zqj"}));
  EXPECT_EQ(relative(est::scanForFilenames(dir.path(), L"*.zqj", true), dir.path()),
            (std::vector<std::string>{"a.zqj", "b.zqj", "sub/c.zqj", "sub/deeper/d.zqj"}));
  EXPECT_TRUE(est::scanForFilenames(dir.path() / "missing", L"*", true).empty());
}

TEST(FileScan, StopsAtTheDepthLimit) {
  testkit::TempDir dir;
  std::string folder;
  // Each round nests one folder deeper and puts one file in it, going past the limit. The top
  // folder itself gets no file, so reading levels 0 to kMaxScanDepth finds kMaxScanDepth files,
  // not one more.
  for (int level = 0; level <= est::kMaxScanDepth + 2; ++level) {
    folder += "d/";
    fs::create_directory(dir.path() / folder);
    dir.WriteFile(folder + "f.txt", "x");
  }
  // The top folder is level 0, so levels 0..kMaxScanDepth are read.
  EXPECT_EQ(est::scanForFilenames(dir.path(), L"*.txt", true).size(),
            static_cast<std::size_t>(est::kMaxScanDepth));
}

}  // namespace
