/*
 * Runs the folder copy, merge, delete and list functions on a small real tree and compares the
 * result as a map from relative path to content. TreeOf takes that snapshot, so one comparison
 * shows missing, extra and changed entries together. The same fixture serves each group under an
 * alias. Several cases would destroy the source if a check came too late, so they also confirm
 * that the source is unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "log_capture.h"
#include "testkit/temp_dir.h"
#include "utils/file_system_util.h"
#include "win/file_faults.h"

namespace {

namespace FSU = Norvane::KWZUtils::FileSystemUtil;
namespace W = Norvane::Win;
namespace fs = std::filesystem;

// Every entry below `root` by relative path: file contents, "<dir>" for
// folders, "-> target" for links.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> tree;
  // A missing root and an empty one both give an empty map, so tests that care about the
  // difference ask for existence separately.
  if (!fs::exists(root)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // Links are tested first because is_directory follows them and would report a linked folder as
    // a folder. The iterator itself does not descend into linked folders.
    if (entry.is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[name] = "<dir>";
    } else {
      tree[name] = testkit::ReadFile(entry.path());
    }
  }
  return tree;
}

// Counts without emptying the log, so several checks can look at the same lines.
int CountLines(const LogCapture& log, const std::string& part) {
  return static_cast<int>(std::ranges::count_if(
      log.lines(), [&](const LoggedLine& line) { return line.text.find(part) != std::string::npos; }));
}

// A source tree: two files at the top, one in a sub-folder, an empty folder.
class TreeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(source() / "sub" / "empty");
    dir_.WriteFile("source/a.txt", "a");
    dir_.WriteFile("source/b.txt", "b");
    dir_.WriteFile("source/sub/c.txt", "c");
  }
  // Armed faults are not held by the fixture, so they would also hit file operations of later
  // tests if they were left in place.
  void TearDown() override { W::ClearFileFaults(); }

  fs::path source() const { return dir_.path() / "source"; }
  fs::path at(const char* name) const { return dir_.path() / name; }

  const std::map<std::string, std::string> kSourceTree = {
      {"a.txt", "a"}, {"b.txt", "b"}, {"sub", "<dir>"}, {"sub/c.txt", "c"}, {"sub/empty", "<dir>"}};

  testkit::TempDir dir_;
};

using CopyFolder = TreeFixture;

// 0 is a finished copy and 452 an existing destination without overwrite. With overwrite the
// result equals the source exactly: extra.txt is gone, which sets this apart from a merge.
TEST_F(CopyFolder, CopiesATreeAndAnswersForEachKindOfDestination) {
  EXPECT_EQ(FSU::CopyFolder(source(), at("copy"), false, ""), 0);
  EXPECT_EQ(TreeOf(at("copy")), kSourceTree);

  dir_.WriteFile("copy/extra.txt", "old");
  LogCapture log;
  EXPECT_EQ(FSU::CopyFolder(source(), at("copy"), false, "ctx"), 452);
  EXPECT_EQ(CountLines(log, "ctx Can't perform copy as destination path:"), 1);
  EXPECT_EQ(testkit::ReadFile(at("copy") / "extra.txt"), "old") << "nothing changes without overwrite";

  EXPECT_EQ(FSU::CopyFolder(source(), at("copy"), true, ""), 0);
  EXPECT_EQ(TreeOf(at("copy")), kSourceTree) << "with overwrite the old tree is gone first";
}

TEST_F(CopyFolder, SingleFilesReplaceTheirDestinationWhateverTheFlag) {
  for (bool overwrite : {false, true}) {
    dir_.WriteFile("target.txt", "old");
    EXPECT_EQ(FSU::CopyFolder(source() / "a.txt", at("target.txt"), overwrite, ""), 0);
    EXPECT_EQ(testkit::ReadFile(at("target.txt")), "a") << overwrite;
  }
  EXPECT_EQ(FSU::CopyFolder(source() / "a.txt", at("new") / "deep" / "a.txt", false, ""), 0);
  EXPECT_EQ(testkit::ReadFile(at("new") / "deep" / "a.txt"), "a") << "the missing parents are made";
  // "plain" is a regular file, so it cannot serve as the parent folder and the copy answers 451.
  EXPECT_EQ(FSU::CopyFolder(source() / "a.txt", dir_.WriteFile("plain", "") / "a.txt", false, ""), 451);
}

TEST_F(CopyFolder, MissingAndIdenticalSourcesAreAnsweredBeforeAnythingIsWritten) {
  LogCapture log;
  EXPECT_EQ(FSU::CopyFolder(at("missing"), at("copy"), true, "ctx"), 5);
  EXPECT_EQ(CountLines(log, "ctx Source path: " + at("missing").string() + " doesn't exist"), 1);
  // The destination is the source spelled another way. Overwrite removes the destination first, so
  // comparing plain text instead of resolved paths would delete the source.
  EXPECT_EQ(FSU::CopyFolder(source(), source() / "sub" / "..", true, "ctx"), 0);
  EXPECT_EQ(CountLines(log, "ctx Ignoring copy operation as both source and destination paths are same:"), 1);
  EXPECT_EQ(TreeOf(source()), kSourceTree);
  EXPECT_FALSE(fs::exists(at("copy")));
}

TEST_F(CopyFolder, RefusesDestinationsInsideOrAboveTheSource) {
  fs::create_symlink(source(), at("alias"));
  // A copy into its own source would keep finding what it has just written, and overwriting the
  // folder above would delete the source before it is read. The alias row shows that links are
  // resolved before the paths are compared.
  const struct {
    const char* name;
    fs::path destination;
    bool overwrite;
  } rows[] = {
      {"a sub-folder of the source", source() / "sub" / "copy", false},
      {"a sub-folder reached through a link", at("alias") / "copy", false},
      {"the folder holding the source, with overwrite", dir_.path(), true},
  };
  for (const auto& row : rows) {
    LogCapture log;
    EXPECT_EQ(FSU::CopyFolder(source(), row.destination, row.overwrite, ""), 4) << row.name;
    EXPECT_EQ(CountLines(log, "lies inside the source or holds it:"), 1) << row.name;
    EXPECT_EQ(TreeOf(source()), kSourceTree) << row.name;
  }
}

TEST_F(CopyFolder, LinksToFoldersBelowTheSourceAreNotFollowed) {
  // This link points back to the folder being copied, so following it would never end. It is left
  // out of the copy altogether, neither followed nor recreated.
  fs::create_directory_symlink(source(), source() / "sub" / "loop");
  fs::create_symlink(source() / "a.txt", source() / "file-link");
  EXPECT_EQ(FSU::CopyFolder(source(), at("copy"), false, ""), 0);
  auto expected = kSourceTree;
  expected["file-link"] = "a";  // a link to a file brings the file's bytes
  EXPECT_EQ(TreeOf(at("copy")), expected);
}

using MergeFolder = TreeFixture;

TEST_F(MergeFolder, KeepsWhatOnlyTheDestinationHoldsAndReplacesTheRest) {
  fs::create_directories(at("target") / "sub");
  dir_.WriteFile("target/a.txt", "old a");
  dir_.WriteFile("target/sub/only-here.txt", "kept");
  EXPECT_EQ(FSU::MergeFolder(source(), at("target"), {}, ""), 0);
  auto expected = kSourceTree;
  expected["sub/only-here.txt"] = "kept";
  EXPECT_EQ(TreeOf(at("target")), expected);
}

TEST_F(MergeFolder, NeverWritesAtOrBelowASkippedDestination) {
  fs::create_directories(at("target") / "sub");
  dir_.WriteFile("target/sub/c.txt", "old c");
  // Just the first entry is rooted. The second names a file that the merge does write, which shows
  // that relative entries are not resolved against any folder.
  const std::vector<fs::path> skip = {at("target") / "sub", "target/a.txt"};
  LogCapture log;
  EXPECT_EQ(FSU::MergeFolder(source(), at("target"), skip, "ctx"), 0);
  EXPECT_EQ(testkit::ReadFile(at("target") / "sub" / "c.txt"), "old c");
  EXPECT_FALSE(fs::exists(at("target") / "sub" / "empty"));
  EXPECT_EQ(testkit::ReadFile(at("target") / "a.txt"), "a") << "a relative skip entry never matches";
  // One line covers the whole sub-folder: the merge does not descend into it, so c.txt and "empty"
  // log nothing of their own.
  EXPECT_EQ(CountLines(log, "Skipping"), 1);
  EXPECT_EQ(CountLines(log, "[ Norvane::KWZUtils::FileSystemUtil::MergeFolder ]  Skipping " +
                                (at("target") / "sub").string() + " as it is in the skip path list "),
            1)
      << "the line has no context part";
}

TEST_F(MergeFolder, AnswersMissingAndIdenticalSourcesAndRefusesItsOwnSubFolders) {
  EXPECT_EQ(FSU::MergeFolder(at("missing"), at("target"), {}, ""), 5);
  EXPECT_EQ(FSU::MergeFolder(source(), source(), {}, ""), 0);
  EXPECT_EQ(FSU::MergeFolder(source(), source() / "sub" / "merged", {}, ""), 4);
  EXPECT_EQ(TreeOf(source()), kSourceTree);
  // Unlike a copy with overwrite, a merge does not clear its destination first, so the source
  // survives when the target is its own parent.
  EXPECT_EQ(FSU::MergeFolder(source() / "sub", source(), {}, ""), 0) << "merging into an ancestor is allowed";
  EXPECT_EQ(testkit::ReadFile(source() / "c.txt"), "c");
}

// Just the separator is forgiven: a different case does not match, and neither does a path below
// an entry. MergeFolder still protects such paths by not entering a skipped folder.
TEST(SkipList, MatchesTheSameTextWithEitherSeparatorOnRootedPaths) {
  const std::vector<fs::path> skip = {"C:\\Apps\\Engine", "/opt/engine/bin", "relative\\dir"};
  const struct {
    fs::path path;
    bool skipped;
  } rows[] = {
      {"C:\\Apps\\Engine", true},  {"C:/Apps/Engine", true},    {"c:\\apps\\engine", false},
      {"C:\\Apps\\Engine\\sub", false}, {"/opt/engine/bin", true}, {"/opt/engine/bin/x", false},
      {"relative\\dir", false},
  };
  for (const auto& row : rows) EXPECT_EQ(FSU::IsPathInSkipList(row.path, skip), row.skipped) << row.path;
  EXPECT_FALSE(FSU::IsPathInSkipList("/opt/engine/bin", {}));
}

using DeleteContents = TreeFixture;

TEST_F(DeleteContents, EmptiesTheFolderButKeepsItAndWhatLinksPointAt) {
  const auto outside = dir_.WriteFile("outside.txt", "kept");
  fs::create_symlink(outside, source() / "file-link");
  // The link is made before its target exists and becomes valid with the next line. Deleting must
  // take the link and leave the folder behind it alone.
  fs::create_directory_symlink(at("elsewhere"), source() / "folder-link");
  fs::create_directory(at("elsewhere"));
  dir_.WriteFile("elsewhere/inside.txt", "kept");
  FSU::DeleteContentsOfDirectory(source(), "");
  EXPECT_TRUE(fs::is_directory(source()));
  EXPECT_TRUE(fs::is_empty(source()));
  EXPECT_EQ(testkit::ReadFile(outside), "kept");
  EXPECT_EQ(testkit::ReadFile(at("elsewhere") / "inside.txt"), "kept");
}

TEST_F(DeleteContents, AnEntryThatCannotBeRemovedIsLoggedAndTheRestGoes) {
  // The fault is bound to one path, so b.txt and the sub-folder are still removed after a.txt
  // fails.
  W::ArmFileFault(W::FileOperation::kRemove, W::ERROR_ACCESS_DENIED, source() / "a.txt");
  LogCapture log;
  FSU::DeleteContentsOfDirectory(source(), "ctx");
  EXPECT_EQ(TreeOf(source()), (std::map<std::string, std::string>{{"a.txt", "a"}}));
  EXPECT_EQ(CountLines(log, "ctx Exception occurred:"), 1);
}

TEST_F(DeleteContents, RefusesFilesMissingPathsAndRootFolders) {
  // Should the refusal fail, every removal still meets an injected failure.
  W::ArmFileFault(W::FileOperation::kRemove, W::ERROR_ACCESS_DENIED);
  fs::path up_to_root = source();
  // Going up from the root stays at the root, so 64 steps reach it from any temporary folder less
  // deep than that. The root has to be recognised after resolving, not by its text.
  for (int level = 0; level < 64; ++level) up_to_root /= "..";
  // The first row's text spans the function name and the message, which shows that this line
  // leaves the context out although "ctx" is passed. The refusal for root folders does include it.
  const struct {
    const char* name;
    fs::path folder;
    const char* line;
  } rows[] = {
      {"a file", source() / "a.txt",
       "[ Norvane::KWZUtils::FileSystemUtil::DeleteContentsOfDirectory ]  Invalid directory: "},
      {"a missing path", at("missing"), "Invalid directory:"},
      {"the empty path", "", "Invalid directory:"},
      {"the root", "/", "ctx Refusing to empty a root folder: /"},
      {"the root by another route", up_to_root, "Refusing to empty a root folder:"},
  };
  for (const auto& row : rows) {
    LogCapture log;
    FSU::DeleteContentsOfDirectory(row.folder, "ctx");
    EXPECT_EQ(CountLines(log, row.line), 1) << row.name;
    EXPECT_EQ(log.lines().size(), 1u) << row.name;
  }
  EXPECT_EQ(TreeOf(source()), kSourceTree);
}

using ListFiles = TreeFixture;

TEST_F(ListFiles, AppendsEveryRegularFileBelowTheFolder) {
  fs::create_directory_symlink(source(), source() / "sub" / "loop");
  // An entry placed beforehand proves that the function appends and does not clear the vector.
  std::vector<fs::path> files = {"already/there"};
  EXPECT_EQ(FSU::GetFilesInFolder(source(), files, ""), 0);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files.front(), "already/there");
  std::vector<fs::path> found(files.begin() + 1, files.end());
  // Directory order is unspecified, so the new entries are sorted before they are compared.
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<fs::path>{source() / "a.txt", source() / "b.txt", source() / "sub" / "c.txt"}));

  std::vector<fs::path> none = {"kept"};
  EXPECT_EQ(FSU::GetFilesInFolder(source() / "sub" / "empty", none, ""), 0);
  EXPECT_EQ(none, std::vector<fs::path>{"kept"});
  LogCapture log;
  // A missing folder answers 2, while an empty one is a success that adds nothing.
  EXPECT_EQ(FSU::GetFilesInFolder(at("missing"), none, "ctx"), 2);
  EXPECT_EQ(CountLines(log, "ctx Exception occurred:"), 1);
}

}  // namespace
