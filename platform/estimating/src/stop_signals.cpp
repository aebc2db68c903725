#include "stop_signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

namespace Norvane::Estimating {
namespace {

// The handler may only touch these: a write(2) and an atomic flag are
// async-signal-safe, a condition variable or the toolkit is not.
std::atomic<int> g_wake_fd{-1};
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void onStopSignal(int) {
  g_stop_signal = 1;
  wakeLoop(g_wake_fd.load());
}

}  // namespace

void wakeLoop(int fd) {
  if (fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
}

StopSignals::StopSignals(int wake_fd) {
  g_stop_signal = 0;
  g_wake_fd = wake_fd;
  struct sigaction action {};
  action.sa_handler = &onStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, &old_term_);
  ::sigaction(SIGINT, &action, &old_int_);
}

StopSignals::~StopSignals() {
  ::sigaction(SIGTERM, &old_term_, nullptr);
  ::sigaction(SIGINT, &old_int_, nullptr);
  g_wake_fd = -1;
}

bool StopSignals::take() {
  if (g_stop_signal == 0) return false;
  g_stop_signal = 0;
  return true;
}

bool StopSignals::pending() { return g_stop_signal != 0; }

}  // namespace Norvane::Estimating
