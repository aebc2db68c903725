#include "cadhost/kv_db_modeler.h"

#include <atomic>

namespace {

std::atomic<int> startCount{0};

}  // namespace

void kvdbModelerStart() { startCount.fetch_add(1, std::memory_order_relaxed); }

void kvdbModelerEnd() {
  int count = startCount.load(std::memory_order_relaxed);
  // An unmatched end must not eat a later start.
  while (count > 0 && !startCount.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
  }
}

bool kvdbModelerIsStarted() { return startCount.load(std::memory_order_relaxed) > 0; }
