/*
 * Checks how many threads and what batch size an extraction gets for a given number of files.
 * GetEffectiveSettings may first raise adaptive settings towards a recommended thread count;
 * GetMaxExtractionThreadCount then fits the result to the files, hands back the batch size and the
 * pass-through value, and logs the outcome. Both tests are tables whose rows sit at the limits: no
 * files, a batch of 0 and the largest 32-bit values.
 */
#include "process/extraction_settings.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../../utils/tests/log_capture.h"
#include "process/process_control.h"

namespace {

using Norvane::KWZUtils::ExtractionSettings;
namespace FileUtils = Norvane::KWZUtils::FileUtils;

constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

TEST(ExtractionSettings, AdaptiveSettingsGrowForLargeCountsUpToTheRecommendedThreads) {
  // In the first row 1000 files raise 2 threads to the recommended 7, and the five added threads
  // take the batch from 100 to 600. With 400 files the same settings stay. A thread count above
  // the recommendation is not lowered: 8 stays 8 when 4 is recommended. In the last row the batch
  // stops at the maximum instead of wrapping round to a small number.
  const struct {
    const char* name;
    ExtractionSettings settings;
    unsigned files;
    int recommended;
    std::uint32_t batch;
    std::uint32_t threads;
  } rows[] = {
      {"grows to the recommendation", {.batchSize = 100, .threadCount = 2, .adaptive = true}, 1000, 7, 600, 7},
      {"at capacity stays", {.batchSize = 100, .threadCount = 2, .adaptive = true}, 400, 7, 100, 2},
      {"not adaptive stays", {.batchSize = 100, .threadCount = 2}, 1000, 7, 100, 2},
      {"already at the recommendation", {.batchSize = 10, .threadCount = 8, .adaptive = true}, 1000, 4, 10, 8},
      {"a batch of 0 counts as 1", {.batchSize = 0, .threadCount = 2}, 10, 4, 1, 2},
      {"a huge batch does not wrap", {.batchSize = kMax, .threadCount = kMax, .adaptive = true}, kMax, 10, kMax,
       kMax},
      {"growth saturates", {.batchSize = kMax - 50, .threadCount = 0, .adaptive = true}, 1, 2, kMax, 2},
  };
  for (const auto& row : rows) {
    const ExtractionSettings effective = row.settings.GetEffectiveSettings(row.files, row.recommended);
    EXPECT_EQ(effective.batchSize, row.batch) << row.name;
    EXPECT_EQ(effective.threadCount, row.threads) << row.name;
    EXPECT_EQ(effective.adaptive, row.settings.adaptive) << row.name;
  }
  const ExtractionSettings settings{.batchSize = 1, .threadCount = 1, .adaptive = true};
  // Without a second argument the machine's own recommendation is used, so the calls with and
  // without it must agree.
  const int machine = Norvane::KWZUtils::ProcessUtils::GetRecommendedThreadCount();
  EXPECT_EQ(settings.GetEffectiveSettings(1000).threadCount, static_cast<std::uint32_t>(machine));
  EXPECT_EQ(settings.GetThreadCount(1000), settings.GetThreadCount(1000, machine));
}

TEST(ExtractionSettings, ThreadsAndBatchesFollowTheFileCount) {
  // With 39 files in batches of 10 there are 4 batches, so only 4 of the 8 threads are used. Fewer
  // files than two full batches are halved, rounding up: 12 files give 2 threads with 6 each, 7
  // files give a batch of 4. Rows that end with a batch of 5 or less run on one thread, even 100
  // files with a batch of 0.
  const struct {
    const char* name;
    ExtractionSettings settings;
    unsigned files;
    unsigned threads;
    std::uint32_t batch;
  } rows[] = {
      {"grown settings, two halves", {.batchSize = 100, .threadCount = 2, .passThroughValue = 9, .adaptive = true},
       1000, 2, 500},
      {"more batches than threads", {.batchSize = 10, .threadCount = 4}, 100, 4, 10},
      {"as many threads as batches", {.batchSize = 10, .threadCount = 8}, 39, 4, 10},
      {"a small count runs on one thread", {.batchSize = 10, .threadCount = 4}, 7, 1, 4},
      {"one file", {.batchSize = 10, .threadCount = 4}, 1, 1, 1},
      {"no files", {.batchSize = 10, .threadCount = 4}, 0, 0, 10},
      {"no files in small batches", {.batchSize = 5, .threadCount = 4}, 0, 1, 5},
      {"two halves of more than five", {.batchSize = 10, .threadCount = 4}, 12, 2, 6},
      {"a batch of 0 with no files", {.batchSize = 0, .threadCount = 4}, 0, 1, 1},
      {"a batch of 0 with files", {.batchSize = 0, .threadCount = 4}, 100, 1, 1},
      {"the largest count", {.batchSize = 10, .threadCount = 4}, std::numeric_limits<unsigned>::max(), 4, 10},
  };
  for (const auto& row : rows) {
    LogCapture log;
    // No row expects this batch size, so an output left unwritten would show.
    std::uint32_t batch = 12345;
    std::int32_t pass = -1;
    EXPECT_EQ(FileUtils::GetMaxExtractionThreadCount(row.settings, row.files, batch, pass, 7, "ctx"), row.threads)
        << row.name;
    EXPECT_EQ(batch, row.batch) << row.name;
    EXPECT_EQ(pass, row.settings.passThroughValue) << row.name;
    // The whole log is compared: one line for each call, carrying the final numbers and not those
    // of the settings.
    EXPECT_EQ(log.Take(), (std::vector<LoggedLine>{
                              {2, "[ Norvane::KWZUtils::FileUtils::GetMaxExtractionThreadCount ]  ctx Threads "
                                  "Allocated: " + std::to_string(row.threads) + " BatchSize: " +
                                      std::to_string(row.batch) + " "}}))
        << row.name;
  }
}

}  // namespace
