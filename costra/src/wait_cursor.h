// The wait cursor for as long as a scope runs, so every way out of it,
// early returns included, shows the normal cursor again.
#pragma once

#include "estimating/application.h"

namespace costra {

class WaitCursor {
 public:
  WaitCursor() { Norvane::Estimating::appVar()->ui().setWaitCursor(true); }
  ~WaitCursor() { Norvane::Estimating::appVar()->ui().setWaitCursor(false); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace costra
