// The folder of local image copies as files on disk: the names copies get,
// what a claimed name leaves behind when its copy fails, and the private
// folder's make-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "temp_copy_folder.h"
#include "testkit/scoped_settings.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using imgenabler::CopyOutcome;
using imgenabler::TempCopyClaim;
using imgenabler::TempCopyFolder;

// Runs the temporary copy folder, its name claims and the copying itself against real files in
// throwaway directories. A folder is opened first, a claim then reserves a name in it by creating
// an empty file, and copyIntoClaim either fills that file or ends with no copy. A claim that goes
// out of scope unused removes the file it made, so the tests keep claims alive for as long as they
// look at the folder. Most checks compare the folder's whole listing, which also exposes stray
// files.
std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// One source path and what already occupies the folder. The source itself is not created, since
// naming depends on the text of the path alone.
struct NameCase {
  const char* name;
  std::string source;
  std::vector<std::string> takenFiles = {};
  std::vector<std::string> takenByLinks = {};  // dangling links to a missing file outside
  std::string expected;
};

TEST(TempCopyNames, AreTheStemTheFirstFreeNumberAndTheExtension) {
  const NameCase cases[] = {
      {.name = "the first copy", .source = "/share/a.png", .expected = "a$0$.png"},
      {.name = "the first name taken", .source = "/share/a.png", .takenFiles = {"a$0$.png"}, .expected = "a$1$.png"},
      {.name = "a gap filled",
       .source = "/share/a.png",
       .takenFiles = {"a$0$.png", "a$2$.png"},
       .expected = "a$1$.png"},
      {.name = "another file's copies do not count",
       .source = "/share/a.png",
       .takenFiles = {"b$0$.png", "a$0$.tif"},
       .expected = "a$0$.png"},
      {.name = "a dangling link counts as taken",
       .source = "/share/a.png",
       .takenByLinks = {"a$0$.png"},
       .expected = "a$1$.png"},
      {.name = "no extension", .source = "/share/readme", .expected = "readme$0$"},
      {.name = "several dots", .source = "/share/site.plan.tif", .expected = "site.plan$0$.tif"},
      {.name = "a name with backslashes", .source = "\\\\server\\share\\plan.tif", .expected = "plan$0$.tif"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row, so that names taken in one cannot shift the numbers in the
    // next.
    const testkit::TempDir base;
    const std::optional<TempCopyFolder> folder = TempCopyFolder::open(base.path() / "copies");
    ASSERT_TRUE(folder.has_value());
    for (const std::string& taken : c.takenFiles) base.WriteFile("copies/" + taken, "taken");
    const fs::path outside = base.path() / "outside.png";
    for (const std::string& taken : c.takenByLinks) fs::create_symlink(outside, folder->path() / taken);
    // Listing what was there and adding the expected name checks two things at once: the claim
    // made exactly one entry, and it disturbed none of those already present.
    std::set<std::string> expectedEntries = entriesOf(folder->path());
    expectedEntries.insert(c.expected);

    const TempCopyClaim claim = TempCopyClaim::firstFreeName(*folder, c.source);
    ASSERT_FALSE(claim.empty());
    EXPECT_EQ(claim.path(), folder->path() / c.expected);
    EXPECT_EQ(entriesOf(folder->path()), expectedEntries);
    // The claimed name is held by an empty file that its owner alone can read and write, before
    // any image data arrives.
    EXPECT_EQ(testkit::ReadFile(claim.path()), "");
    EXPECT_EQ(testkit::ModeBits(claim.path()), 0600u);
    // The links point at this file, which does not exist. Had a claim opened a link in order to
    // create its file, it would have appeared here.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside))) << "a link was followed";
  }
}

TEST(TempCopyNames, ANameClaimedForAPendingCopyIsNotGivenAgain) {
  const testkit::TempDir base;
  const std::optional<TempCopyFolder> folder = TempCopyFolder::open(base.path() / "copies");
  ASSERT_TRUE(folder.has_value());
  const TempCopyClaim first = TempCopyClaim::firstFreeName(*folder, "/share/a.png");
  // The first claim is still alive and its empty file occupies number 0, so the second has to move
  // on to 1 although nothing has been copied yet.
  const TempCopyClaim second = TempCopyClaim::firstFreeName(*folder, "/share/a.png");
  EXPECT_EQ(first.path().filename(), "a$0$.png");
  EXPECT_EQ(second.path().filename(), "a$1$.png");
}

TEST(TempCopyNames, ASourceWithoutAFileNameGetsNoCopy) {
  const testkit::TempDir base;
  const std::optional<TempCopyFolder> folder = TempCopyFolder::open(base.path() / "copies");
  ASSERT_TRUE(folder.has_value());
  // Both kinds of slash count as separators, so a path ending in either one has no file name to
  // build a copy's name from.
  for (const char* source : {"/share/", "C:\\images\\", ""}) {
    SCOPED_TRACE(source);
    EXPECT_TRUE(TempCopyClaim::firstFreeName(*folder, source).empty());
  }
  EXPECT_TRUE(entriesOf(folder->path()).empty());
}

TEST(TempCopyClaims, AClaimNotKeptTakesOnlyTheFileItMade) {
  const testkit::TempDir base;
  const std::optional<TempCopyFolder> folder = TempCopyFolder::open(base.path() / "copies");
  ASSERT_TRUE(folder.has_value());
  {
    // The inner block ends the claim's life; its destructor is what empties the folder.
    const TempCopyClaim dropped = TempCopyClaim::firstFreeName(*folder, "/share/a.png");
    ASSERT_FALSE(dropped.empty());
  }
  EXPECT_TRUE(entriesOf(folder->path()).empty());

  // The name now holds another file: that one stays.
  fs::path claimed;
  {
    const TempCopyClaim replaced = TempCopyClaim::firstFreeName(*folder, "/share/a.png");
    claimed = replaced.path();
    // Swaps the claimed file for another of the same name while the claim is alive. When the claim
    // ends it must recognise that the file is no longer the one it made; going by the name would
    // delete foreign data.
    fs::remove(claimed);
    base.WriteFile("copies/a$0$.png", "someone else's");
  }
  EXPECT_EQ(testkit::ReadFile(claimed), "someone else's");
}

TEST(TempCopies, CopyEveryByteAndTheSourceAsItWasRead) {
  const testkit::TempDir share;
  const testkit::TempDir base;
  const std::optional<TempCopyFolder> folder = TempCopyFolder::open(base.path() / "copies");
  ASSERT_TRUE(folder.has_value());
  // More than one chunk of the copy's buffer, and not a multiple of it.
  std::string bytes(200003, '\0');
  // The pattern repeats every 251 bytes, so data shifted by a power of two, as a dropped or
  // repeated buffer would cause, no longer matches. A shift of 65536, for instance, is off by 25
  // within the pattern.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  const fs::path source = share.WriteFile("plan.tif", bytes);

  const CopyOutcome outcome = imgenabler::copyIntoClaim(source, TempCopyClaim::firstFreeName(*folder, source));
  EXPECT_EQ(outcome.copy, folder->path() / "plan$0$.tif");
  EXPECT_EQ(testkit::ReadFile(outcome.copy), bytes);
  // The outcome carries the source's stamp, which must agree with one taken from the unchanged
  // source now.
  EXPECT_EQ(outcome.stamp, imgenabler::stampOf(source));
}

TEST(TempCopies, ASourceThatCannotBeReadLeavesNoCopyBehind) {
  const testkit::TempDir share;
  const testkit::TempDir base;
  const std::optional<TempCopyFolder> folder = TempCopyFolder::open(base.path() / "copies");
  ASSERT_TRUE(folder.has_value());
  const testkit::SpecialFiles special(share.path(), "plan");
  ASSERT_TRUE(special.ready());
  std::vector<std::pair<std::string, fs::path>> sources = {{"missing", share.path() / "missing.png"},
                                                           {"a folder", share.path()}};
  for (const auto& entry : special.entries()) sources.emplace_back(entry.name, entry.path);
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    // The claim has already made its empty file when the copy fails, so the failure path has to
    // remove that file as well as report an empty copy path.
    const CopyOutcome outcome = imgenabler::copyIntoClaim(source, TempCopyClaim::firstFreeName(*folder, source));
    EXPECT_TRUE(outcome.copy.empty());
    EXPECT_TRUE(entriesOf(folder->path()).empty());
  }
}

TEST(TempCopyFolders, AreMadePrivateWhateverTheFileCreationMask) {
  const testkit::TempDir base;
  // With an empty mask nothing is stripped from the mode requested at creation, so 0700 has to be
  // asked for by the folder code itself.
  const testkit::ScopedUmask permissive(0);
  const std::optional<TempCopyFolder> folder = TempCopyFolder::open(base.path() / "copies");
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(testkit::ModeBits(base.path() / "copies"), 0700u);
  EXPECT_EQ(folder->path(), base.path() / "copies");
}

TEST(TempCopyFolders, NameOnlyEntriesDirectlyInside) {
  const testkit::TempDir base;
  const std::optional<TempCopyFolder> folder = TempCopyFolder::open(base.path() / "copies");
  ASSERT_TRUE(folder.has_value());
  const std::string inside = (base.path() / "copies").string();
  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  // None of these paths exist, so the answer comes from the text: "sub/.." cancels out, whereas
  // the row with "x" after the folder name shares its leading characters without being inside it.
  const Case cases[] = {
      {.path = inside + "/a$0$.png", .name = "a$0$.png"},
      {.path = inside + "/sub/../a$0$.png", .name = "a$0$.png"},
      {.path = inside + "/../a$0$.png", .name = std::nullopt},
      {.path = inside + "/sub/a$0$.png", .name = std::nullopt},
      {.path = inside, .name = std::nullopt},
      {.path = inside + "/", .name = std::nullopt},
      {.path = inside + "x/a$0$.png", .name = std::nullopt},
      {.path = "/elsewhere/a$0$.png", .name = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(folder->entryName(c.path), c.name);
  }
}

}  // namespace
