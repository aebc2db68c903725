#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "cadhost/kv_pal.h"
#include "testkit/scoped_settings.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

KvString wide(const std::string& text) { return kvStringFromUtf8(text); }

// Runs the test from another current folder and comes back after.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedCurrentFolder() { fs::current_path(before_); }
  ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
  ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

 private:
  fs::path before_;
};

// A folder set as a network share, and a local folder beside it.
class NetworkPaths : public ::testing::Test {
 protected:
  NetworkPaths() { PAL::FileSystem::setNetworkPathPrefixes({wide(share_.path().string())}); }
  ~NetworkPaths() override { PAL::FileSystem::setNetworkPathPrefixes({}); }

  testkit::TempDir share_;
  testkit::TempDir local_;
};

TEST_F(NetworkPaths, AreUncNamesAndPathsOnOrBelowAShare) {
  const std::string share = share_.path().string();
  struct Case {
    const char* name;
    std::string path;
    bool network;
  };
  const Case cases[] = {
      {.name = "UNC with slashes", .path = "//server/share/plan.tif", .network = true},
      {.name = "UNC with backslashes", .path = "\\\\server\\share\\plan.tif", .network = true},
      {.name = "three slashes name the root", .path = "///" + local_.path().relative_path().string() + "/a.png",
       .network = false},
      {.name = "a local file", .path = (local_.path() / "plan.png").string(), .network = false},
      {.name = "a file in the share", .path = share + "/plan.png", .network = true},
      {.name = "the share itself", .path = share, .network = true},
      {.name = "the share with a trailing separator", .path = share + "/", .network = true},
      {.name = "a dot step inside the share", .path = share + "/sub/../plan.png", .network = true},
      {.name = "climbing out of the share", .path = share + "/../elsewhere.png", .network = false},
      {.name = "a sibling whose name starts with the share's", .path = share + "x/plan.png", .network = false},
      {.name = "empty", .path = "", .network = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PAL::FileSystem::isPathNetworkPath(wide(c.path)), c.network) << c.path;
  }
}

TEST_F(NetworkPaths, RelativePathsCountFromTheCurrentFolder) {
  {
    const ScopedCurrentFolder inShare(share_.path());
    EXPECT_TRUE(PAL::FileSystem::isPathNetworkPath(u"plan.png"));
    EXPECT_FALSE(PAL::FileSystem::isPathNetworkPath(wide("../" + local_.path().filename().string() + "/plan.png")));
  }
  const ScopedCurrentFolder inLocal(local_.path());
  EXPECT_FALSE(PAL::FileSystem::isPathNetworkPath(u"plan.png"));
}

TEST_F(NetworkPaths, SharesAreMatchedAsFoldersHoweverTheyAreWrittenAndCanBeRemoved) {
  const std::string file = (share_.path() / "plan.png").string();
  const std::string share = share_.path().string();
  struct Case {
    const char* name;
    std::vector<std::string> prefixes;
    bool network;
  };
  const Case cases[] = {
      {.name = "with a trailing separator", .prefixes = {share + "/"}, .network = true},
      {.name = "with dot steps", .prefixes = {share + "/./sub/.."}, .network = true},
      {.name = "beside another share", .prefixes = {local_.path().string(), share}, .network = true},
      {.name = "a share below the file's folder", .prefixes = {share + "/sub"}, .network = false},
      {.name = "only an empty text", .prefixes = {""}, .network = false},
      {.name = "none", .prefixes = {}, .network = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<KvString> prefixes;
    for (const std::string& prefix : c.prefixes) prefixes.push_back(wide(prefix));
    PAL::FileSystem::setNetworkPathPrefixes(prefixes);
    EXPECT_EQ(PAL::FileSystem::isPathNetworkPath(wide(file)), c.network);
  }
}

TEST(TemporaryFolder, FollowsTmpdirAndIsEmptyWhenThatIsNoFolder) {
  const testkit::TempDir folder;
  const fs::path file = folder.WriteFile("not-a-folder", "x");
  struct Case {
    const char* name;
    std::optional<std::string> tmpdir;
    std::string expected;
  };
  const Case cases[] = {
      {.name = "a folder", .tmpdir = folder.path().string(), .expected = folder.path().string()},
      {.name = "unset", .tmpdir = std::nullopt, .expected = "/tmp"},
      {.name = "a file", .tmpdir = file.string(), .expected = ""},
      {.name = "missing", .tmpdir = (folder.path() / "missing").string(), .expected = ""},
  };
  const testkit::ScopedEnv tmp("TMP", std::nullopt);
  const testkit::ScopedEnv temp("TEMP", std::nullopt);
  const testkit::ScopedEnv tempdir("TEMPDIR", std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testkit::ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(kvStringToUtf8(PAL::FileSystem::temp_directory_path()), c.expected);
  }
}

}  // namespace
