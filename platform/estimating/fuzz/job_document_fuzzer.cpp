// Opens fuzzed bytes as a user's job file, the way the shell does: it asks
// examine() first, then load()s the file, and a job it opened can be saved
// again. Any outcome but a crash or a sanitizer report is fine, as long as
// examine() and load() agree, a refusal says why, and a job that was read
// can be written back and read again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "estimating/job.h"

namespace {

namespace fs = std::filesystem;
using Norvane::Estimating::JobStatus;
using Norvane::Estimating::MerrowJob;

void Require(bool condition, const char* broken) {
  if (condition) return;
  std::fprintf(stderr, "job_document_fuzzer: %s\n", broken);
  std::abort();
}

// A folder of this process's own, as load() and save() leave lock and backup
// files beside the job.
const fs::path& Folder() {
  static const fs::path folder = fs::temp_directory_path() / ("job_document_fuzzer_" + std::to_string(getpid()));
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fs::create_directories(Folder());
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(Folder(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = Folder() / "fuzzed.zqj";
  const fs::path copy = Folder() / "saved.zqj";
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  std::string examined_reason;
  const JobStatus examined = MerrowJob::examine(file, examined_reason);
  Require(examined == JobStatus::kOk || !examined_reason.empty(), "examine() refused without a reason");

  MerrowJob job;
  const JobStatus loaded = job.load(file);
  Require(loaded == examined, "load() and examine() disagree");
  Require(loaded == JobStatus::kOk || !job.errorText().empty(), "load() refused without a reason");
  if (loaded != JobStatus::kOk) return 0;

  Require(job.save(copy) == JobStatus::kOk, "a job that was read could not be saved");
  job.closeJob();
  std::string reread_reason;
  Require(MerrowJob::examine(copy, reread_reason) == JobStatus::kOk, "a saved job could not be read again");
  std::error_code ignored;
  fs::remove(copy, ignored);
  return 0;
}
