// Times one extraction of an archive by UnzipHandler, by Debian's unzip and by
// 7za, each into a fresh folder, and prints the times side by side with what
// each one wrote, so a faster run that wrote less stands out.
//
// Usage: unzip_bench ARCHIVE WORK_FOLDER UNZIP_PROGRAM SEVENZA_PROGRAM
// The work folder must exist; each run's output is removed after it is counted.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testkit/program_run.h"
#include "update/unzip_handler.h"
#include "win/utf8.h"

namespace {

namespace fs = std::filesystem;

struct Contender {
  const char* name;
  std::function<bool(const fs::path& archive, const fs::path& out)> extract;
};

struct Outcome {
  bool ok = false;
  double seconds = 0;
  std::uintmax_t files = 0;
  std::uintmax_t bytes = 0;
};

// Runs an outside extractor; its output is kept only to show when it fails.
bool RunQuietly(const std::string& program, const std::vector<std::string>& argv) {
  const testkit::ProgramRun run = testkit::RunProgram(program, argv);
  if (run.exited && run.exit_status == 0) return true;
  std::fprintf(stderr, "%s failed (status %d, signal %d): %s%s\n", program.c_str(), run.exit_status, run.signal,
               run.out.c_str(), run.err.c_str());
  return false;
}

Outcome Measure(const Contender& contender, const fs::path& archive, const fs::path& out) {
  fs::remove_all(out);
  fs::create_directory(out);
  // Earlier runs' dirty pages must not be written back on this run's clock.
  ::sync();
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  outcome.ok = contender.extract(archive, out);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& item : fs::recursive_directory_iterator(out)) {
    if (!item.is_regular_file()) continue;
    ++outcome.files;
    outcome.bytes += item.file_size();
  }
  fs::remove_all(out);
  return outcome;
}

int Run(const fs::path& archive, const fs::path& work, const std::string& unzip, const std::string& sevenza) {
  const std::vector<Contender> contenders = {
      {"UnzipHandler::unzip",
       [](const fs::path& from, const fs::path& to) {
         UnzipHandler handler;
         return handler.unzip(Norvane::Text::Utf8ToWide(from.native()).value(),
                              Norvane::Text::Utf8ToWide(to.native()).value(), -1);
       }},
      {"unzip -o -q",
       [&](const fs::path& from, const fs::path& to) {
         return RunQuietly(unzip, {"unzip", "-o", "-q", from.string(), "-d", to.string()});
       }},
      {"7za x -y",
       [&](const fs::path& from, const fs::path& to) {
         return RunQuietly(sevenza, {"7za", "x", "-y", "-bd", "-o" + to.string(), from.string()});
       }},
  };

  std::printf("archive: %s (%.1f MB)\n\n", archive.c_str(), static_cast<double>(fs::file_size(archive)) / 1e6);
  std::printf("%-22s %10s %14s %10s %14s\n", "extractor", "seconds", "vs ours", "files", "bytes");
  double reference = 0;
  bool all_ok = true;
  for (const auto& contender : contenders) {
    const Outcome outcome = Measure(contender, archive, work / "out");
    if (reference == 0) reference = outcome.seconds;
    all_ok = all_ok && outcome.ok;
    std::printf("%-22s %10.3f %13.2fx %10ju %14ju%s\n", contender.name, outcome.seconds, outcome.seconds / reference,
                outcome.files, outcome.bytes, outcome.ok ? "" : "  FAILED");
    std::fflush(stdout);
  }
  std::printf("\nratios are each extractor's time over UnzipHandler::unzip's (above 1: slower than ours)\n");
  return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s ARCHIVE WORK_FOLDER UNZIP_PROGRAM SEVENZA_PROGRAM\n", argv[0]);
    return 2;
  }
  try {
    return Run(argv[1], argv[2], argv[3], argv[4]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "unzip_bench: %s\n", error.what());
    return 1;
  }
}
