// The background copies: every job answers, and stopping leaves no file
// behind but the copies that were finished.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "temp_copy_pool.h"
#include "testkit/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using imgenabler::CopyOutcome;
using imgenabler::TempCopyClaim;
using imgenabler::TempCopyFolder;
using imgenabler::TempCopyPool;

std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// However far the copies got when the pool stopped: each future answers,
// and the folder holds exactly the copies that were answered, whole.
TEST(TempCopyPool, StoppingAnswersEveryJobAndLeavesOnlyTheFinishedCopies) {
  const testkit::TempDir share;
  const testkit::TempDir base;
  const std::optional<TempCopyFolder> folder = TempCopyFolder::open(base.path() / "copies");
  ASSERT_TRUE(folder.has_value());
  const std::string bytes(1 << 20, 'x');
  std::vector<fs::path> sources;
  for (int i = 0; i < 40; ++i) sources.push_back(share.WriteFile("plan" + std::to_string(i) + ".tif", bytes));

  TempCopyPool pool(1);
  std::vector<std::shared_future<CopyOutcome>> outcomes;
  for (const fs::path& source : sources) {
    outcomes.push_back(pool.submit(source, TempCopyClaim::firstFreeName(*folder, source)));
  }
  pool.stop();

  std::set<std::string> answered;
  for (const std::shared_future<CopyOutcome>& outcome : outcomes) {
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    const fs::path copy = outcome.get().copy;
    if (copy.empty()) continue;
    answered.insert(copy.filename());
    EXPECT_EQ(testkit::ReadFile(copy), bytes);
  }
  EXPECT_EQ(entriesOf(folder->path()), answered);

  // A stopped pool takes jobs again.
  const CopyOutcome later = pool.submit(sources[0], TempCopyClaim::firstFreeName(*folder, sources[0])).get();
  EXPECT_EQ(testkit::ReadFile(later.copy), bytes);
}

}  // namespace
