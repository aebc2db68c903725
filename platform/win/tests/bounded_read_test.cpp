#include "win/bounded_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/scoped_settings.h"
#include "testkit/special_files.h"
#include "testkit/temp_dir.h"
#include "win/deployment.h"

namespace {

namespace W = Norvane::Win;
namespace fs = std::filesystem;

TEST(BoundedFileRead, ReadsARegularFileUpToItsBound) {
  const testkit::TempDir dir;
  const struct {
    const char* name;
    std::string content;
    std::size_t bound;
    W::LimitedRead result;
    std::string reason;
  } rows[] = {
      {"within the bound", "twelve bytes", 12, W::LimitedRead::kRead, ""},
      {"empty", "", 0, W::LimitedRead::kRead, ""},
      {"one byte more", "thirteen byte", 12, W::LimitedRead::kRefused, "larger than 12 bytes"},
  };
  for (const auto& row : rows) {
    const fs::path file = dir.WriteFile("file", row.content);
    std::string bytes = "untouched";
    std::string reason;
    EXPECT_EQ(W::ReadLimitedFile(file, row.bound, bytes, reason), row.result) << row.name;
    EXPECT_EQ(reason, row.reason) << row.name;
    if (row.result == W::LimitedRead::kRead) {
      EXPECT_EQ(bytes, row.content) << row.name;
    }
  }
  std::string bytes;
  std::string reason;
  EXPECT_EQ(W::ReadLimitedFile(dir.path() / "missing", 10, bytes, reason), W::LimitedRead::kFailed);
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_EQ(W::ReadLimitedFile(dir.path(), 10, bytes, reason), W::LimitedRead::kRefused);
  EXPECT_EQ(reason, "it is a folder, not a regular file");
}

// Each of these would make a blocking reader wait for ever (or read on without end).
TEST(BoundedFileRead, RefusesAtOnceWhatIsNoRegularFileSayingWhatItIs) {
  const testkit::TempDir dir;
  const testkit::SpecialFiles special(dir.path(), "input");
  ASSERT_TRUE(special.ready());
  for (const auto& entry : special.entries()) {
    std::string bytes;
    std::string reason;
    EXPECT_EQ(W::ReadLimitedFile(entry.path, 1 << 20, bytes, reason), W::LimitedRead::kRefused) << entry.name;
    EXPECT_EQ(reason, entry.refusal) << entry.name;
    EXPECT_EQ(W::OpenFailureText(entry.path, 0), entry.refusal) << entry.name;
  }
}

TEST(Deployment, IsNotWaitedForWhenItIsNoRegularFile) {
  const testkit::TempDir dir;
  const testkit::SpecialFiles special(dir.path(), "deployment");
  ASSERT_TRUE(special.ready());
  for (const auto& entry : special.entries()) {
    const testkit::ScopedEnv deployment("NORVANE_DEPLOYMENT", entry.path.string());
    EXPECT_TRUE(W::ReadDeployment().isNull()) << entry.name;
  }
  const testkit::ScopedEnv deployment("NORVANE_DEPLOYMENT", dir.WriteFile("deployment.json", R"({"a": 1})").string());
  EXPECT_EQ(W::ReadDeployment()["a"].asInt(), 1);
}

}  // namespace
