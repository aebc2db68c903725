// Opens fuzzed bytes as a user's job file, the way the shell does: it asks
// examine() first, then load()s the file, and a job it opened can be saved
// again. Any outcome but a crash or a sanitizer report is fine, as long as
// examine() and load() agree, a refusal says why, and a job that was read
// can be written back and read again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "estimating/job.h"
#include "testkit/fuzz_target.h"

namespace {

namespace fs = std::filesystem;
using Norvane::Estimating::JobStatus;
using Norvane::Estimating::MerrowJob;
using testkit::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A folder of this process's own, as load() and save() leave lock and backup
  // files beside the job.
  const fs::path file = testkit::FuzzFolder() / "fuzzed.zqj";
  const fs::path copy = testkit::FuzzFolder() / "saved.zqj";
  testkit::WriteFuzzInput(file, data, size);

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
