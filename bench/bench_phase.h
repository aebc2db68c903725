// One timed phase of a benchmark program, reported as one tab-separated
// line: name, count, what was counted, seconds, and the process's peak
// resident KiB at the start of the phase and at its end. Each phase runs in
// a process of its own, so the peak is that phase's.
#pragma once

#include <sys/resource.h>

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace bench {

// A count a benchmark is asked for on its command line: digits only, above 0.
inline bool ParseCount(std::string_view text, std::size_t& count) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  return error == std::errc() && end == text.data() + text.size() && count > 0;
}

inline long PeakResidentKib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

class Phase {
 public:
  Phase(const char* name, const char* unit) : name_(name), unit_(unit), startKib_(PeakResidentKib()) {}

  // Stops the clock and takes the peak, so work done after it (counting
  // what the phase made) is not measured. Reporting finishes an unfinished
  // phase.
  void finish() {
    seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    endKib_ = PeakResidentKib();
    finished_ = true;
  }

  void report(std::size_t count) {
    if (!finished_) finish();
    std::printf("%s\t%zu\t%s\t%.6f\t%ld\t%ld\n", name_, count, unit_, seconds_, startKib_, endKib_);
    std::fflush(stdout);
  }

 private:
  const char* name_;
  const char* unit_;
  long startKib_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool finished_ = false;
  double seconds_ = 0.0;
  long endKib_ = 0;
};

}  // namespace bench
