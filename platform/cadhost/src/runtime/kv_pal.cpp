#include "cadhost/kv_pal.h"

#include <atomic>
#include <cstdlib>

namespace {

// Blocks in use across every thread; tests read it to see that strings give
// back all they take.
std::atomic<std::size_t> blocksInUse{0};

}  // namespace

void* kvHeapAlloc(void* /*heap*/, std::size_t bytes) {
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block != nullptr) blocksInUse.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void kvHeapFree(void* /*heap*/, void* block) {
  if (block == nullptr) return;
  std::free(block);
  blocksInUse.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t kvHeapBlocksInUse() { return blocksInUse.load(std::memory_order_relaxed); }
