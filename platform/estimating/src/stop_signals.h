// SIGTERM and SIGINT close the frame instead of ending the process, for as
// long as a back end's loop runs: an unattended run (watching the batch
// folders) is stopped by a service manager or by Ctrl+C, and its monitor is
// stopped and joined as when the frame is closed. The handlers before are
// restored when the loop ends.
#pragma once

#include <signal.h>

namespace Norvane::Estimating {

class StopSignals {
 public:
  // `wake_fd`: a descriptor the handler writes eight bytes to, to wake a
  // loop that sleeps on it; -1 for none.
  explicit StopSignals(int wake_fd = -1);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Whether a signal came since the last call; it is taken, so each signal
  // is seen once.
  static bool take();
  // Whether a signal came and has not been taken.
  static bool pending();

 private:
  struct sigaction old_term_ {};
  struct sigaction old_int_ {};
};

// Writes eight bytes to an eventfd-like descriptor; async-signal-safe.
void wakeLoop(int fd);

}  // namespace Norvane::Estimating
