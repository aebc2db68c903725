/*
 * Decides how many threads extract a given number of files and how many files go into one batch.
 * GetEffectiveSettings first raises the configured values for large jobs, GetThreadCount derives a
 * thread count from them, and GetMaxExtractionThreadCount evens out the batches of small jobs and
 * reports both numbers. The overloads without a recommended thread count ask the process utilities
 * for it.
 */
#include "process/extraction_settings.h"

#include <algorithm>
#include <limits>

#include "logging/log_sink.h"
#include "process/process_control.h"

namespace Norvane::KWZUtils {

namespace {

constexpr std::uint32_t kBatchGrowth = 100;
constexpr std::uint32_t kSmallestThreadedBatch = 6;

}  // namespace

ExtractionSettings ExtractionSettings::GetEffectiveSettings(const unsigned& fileCount) const {
  return GetEffectiveSettings(fileCount, ProcessUtils::GetRecommendedThreadCount());
}

ExtractionSettings ExtractionSettings::GetEffectiveSettings(const unsigned& fileCount, int recommendedThreads) const {
  ExtractionSettings settings = *this;
  // A batch of no files would divide every count by zero.
  settings.batchSize = std::max<std::uint32_t>(settings.batchSize, 1);
  // Products of two 32-bit counts are taken in 64 bits, so a large setting cannot wrap into a small one.
  const std::uint64_t capacity = std::uint64_t{settings.threadCount} * settings.batchSize * 2;
  if (!settings.adaptive || fileCount <= capacity) return settings;
  // Each added thread also adds 100 files to the batch. With 2 threads, batches of 50 and 4
  // recommended, 1000 files exceed the capacity of 200, which gives 4 threads and batches of 250.
  while (recommendedThreads > 0 && settings.threadCount < static_cast<unsigned>(recommendedThreads)) {
    ++settings.threadCount;
    settings.batchSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        std::uint64_t{settings.batchSize} + kBatchGrowth, std::numeric_limits<std::uint32_t>::max()));
  }
  return settings;
}

unsigned ExtractionSettings::GetThreadCount(const unsigned& fileCount) const {
  return GetThreadCount(fileCount, ProcessUtils::GetRecommendedThreadCount());
}

unsigned ExtractionSettings::GetThreadCount(const unsigned& fileCount, int recommendedThreads) const {
  const ExtractionSettings settings = GetEffectiveSettings(fileCount, recommendedThreads);
  const std::uint64_t batches = (std::uint64_t{fileCount} + 1) / settings.batchSize;
  if (batches > settings.threadCount) return settings.threadCount;
  if (fileCount == 1) return 1;
  if (batches > 1 || fileCount == 0) return static_cast<unsigned>(batches);
  // More than one file but less than two full batches: 60 files in batches of 50 give 61 / 50 = 1,
  // yet two threads share them.
  return 2;
}

namespace FileUtils {

unsigned GetMaxExtractionThreadCount(const ExtractionSettings& settings, const unsigned& fileCount,
                                     std::uint32_t& batchSize, std::int32_t& passThroughValue,
                                     const std::string& context) {
  return GetMaxExtractionThreadCount(settings, fileCount, batchSize, passThroughValue,
                                     ProcessUtils::GetRecommendedThreadCount(), context);
}

unsigned GetMaxExtractionThreadCount(const ExtractionSettings& settings, const unsigned& fileCount,
                                     std::uint32_t& batchSize, std::int32_t& passThroughValue,
                                     int recommendedThreads, const std::string& context) {
  const ExtractionSettings effective = settings.GetEffectiveSettings(fileCount, recommendedThreads);
  // This applies the effective settings a second time without harm, since the thread count has by
  // then reached the recommendation or no raise was due.
  unsigned threads = effective.GetThreadCount(fileCount, recommendedThreads);
  batchSize = effective.batchSize;
  passThroughValue = effective.passThroughValue;
  if (fileCount < std::uint64_t{effective.batchSize} * 2) {
    // Halves the files, rounding up, so that two threads get even shares: 60 files become batches
    // of 30 rather than 50 and 10.
    if (fileCount > 1) batchSize = static_cast<std::uint32_t>((std::uint64_t{fileCount} + 1) / 2);
    if (fileCount == 1) batchSize = 1;
  }
  // With a configured batch of 50, 10 files give batches of 5 and one thread, while 11 give 6 and
  // keep two.
  if (batchSize < kSmallestThreadedBatch) threads = 1;
  WriteJoinedLog(kLogInfo, MakeLogTag("Norvane::KWZUtils::FileUtils::GetMaxExtractionThreadCount"), context,
                 "Threads Allocated:", threads, "BatchSize:", batchSize);
  return threads;
}

}  // namespace FileUtils

}  // namespace Norvane::KWZUtils
