// The calling thread's progress meter for the length of one toolkit
// operation: a new meter is made current and the previous one is put back
// on every way out, so the caller's meter survives failures and early
// returns.
#pragma once

#include "imaging/pixor_services.h"

class CurrentMeterScope {
 public:
  // Does nothing without a meter.
  CurrentMeterScope(RiVuvUraZerodara& services, PixorProgressMeter* meter)
      : services_(services), active_(meter != nullptr) {
    if (active_) previous_ = services_.setCurrentMeter(meter);
  }
  CurrentMeterScope(const CurrentMeterScope&) = delete;
  CurrentMeterScope& operator=(const CurrentMeterScope&) = delete;
  ~CurrentMeterScope() { restore(); }

  // Puts the previous meter back now rather than at the end of the scope.
  void restore() {
    if (!active_) return;
    services_.setCurrentMeter(previous_);
    active_ = false;
  }

 private:
  RiVuvUraZerodara& services_;
  bool active_;
  PixorProgressMeter* previous_ = nullptr;
};
