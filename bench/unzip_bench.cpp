// Times one extraction of an archive by UnzipHandler into a fresh folder.
// The outside extractors it is compared with are timed by bench/unzip.sh the
// same way, each after the same sync, and each run's files are counted, so a
// faster run that wrote less stands out.
//
// Usage: unzip_bench ARCHIVE OUT_FOLDER
// OUT_FOLDER is made afresh and removed once its files are counted. Prints one
// line (bench_phase.h) counting the files written.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>

#include "bench_phase.h"
#include "update/unzip_handler.h"
#include "win/utf8.h"

namespace {

namespace fs = std::filesystem;

int Run(const fs::path& archive, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directory(out);
  // Earlier runs' dirty pages must not be written back on this run's clock.
  ::sync();
  bench::Phase phase("UnzipHandler unzip", "files");
  UnzipHandler handler;
  const bool ok = handler.unzip(Norvane::Text::Utf8ToWide(archive.native()).value(),
                                Norvane::Text::Utf8ToWide(out.native()).value(), -1);
  phase.finish();
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(out)) {
    if (item.is_regular_file()) ++files;
  }
  fs::remove_all(out);
  if (!ok) {
    std::fprintf(stderr, "unzip_bench: UnzipHandler could not extract %s\n", archive.c_str());
    return 1;
  }
  phase.report(files);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE OUT_FOLDER\n", argv[0]);
    return 2;
  }
  try {
    return Run(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "unzip_bench: %s\n", error.what());
    return 1;
  }
}
