// How many worker threads a batch extraction of many files uses and how many
// files each batch takes, grown for large file counts up to the machine's
// recommended worker count (process_control.h).
#pragma once

#include <cstdint>
#include <string>

namespace Norvane::KWZUtils {

struct ExtractionSettings {
  std::uint32_t batchSize = 1;  // files per batch; 0 counts as 1
  std::uint32_t threadCount = 1;
  std::int32_t passThroughValue = 0;  // handed back unchanged
  bool adaptive = false;              // grow the settings for large file counts

  // With `adaptive` and more than threadCount × batchSize × 2 files, one
  // more thread and 100 more files per batch at a time, up to the recommended
  // worker count; otherwise the settings as they are. The batch size of the
  // answer is at least 1, so no caller divides by 0.
  ExtractionSettings GetEffectiveSettings(const unsigned& fileCount) const;
  ExtractionSettings GetEffectiveSettings(const unsigned& fileCount, int recommendedThreads) const;

  // The threads for `fileCount` files under the effective settings: as many
  // as full batches (one more file counted), capped at threadCount; 1 for
  // one file, 0 for none, else at least 2.
  unsigned GetThreadCount(const unsigned& fileCount) const;
  unsigned GetThreadCount(const unsigned& fileCount, int recommendedThreads) const;
};

namespace FileUtils {

// The threads and the batch size for extracting `fileCount` files: a count
// below two batches is split in two halves (one file: a batch of 1), and a
// batch of 5 or fewer files runs on one thread. Writes "Threads Allocated:"
// at info level. The second form takes the recommended worker count instead
// of asking the machine.
unsigned GetMaxExtractionThreadCount(const ExtractionSettings& settings, const unsigned& fileCount,
                                     std::uint32_t& batchSize, std::int32_t& passThroughValue,
                                     const std::string& context);
unsigned GetMaxExtractionThreadCount(const ExtractionSettings& settings, const unsigned& fileCount,
                                     std::uint32_t& batchSize, std::int32_t& passThroughValue,
                                     int recommendedThreads, const std::string& context);

}  // namespace FileUtils

}  // namespace Norvane::KWZUtils
