// Platform layer of the host: the host heap that string storage lives on,
// and the locale descriptor that set-up validation takes.
#pragma once

#include <cstddef>
#include <cstdint>

// Blocks come from the host heap; `heap` is always null here. A failed
// allocation answers null.
void* kvHeapAlloc(void* heap, std::size_t bytes);
void kvHeapFree(void* heap, void* block);

// Number of host-heap blocks currently allocated, so tests can see that
// strings give back what they take.
std::size_t kvHeapBlocksInUse();

class KvLocale {
 public:
  explicit KvLocale(std::uint32_t localeId) : id_(localeId) {}
  std::uint32_t id() const { return id_; }

 private:
  std::uint32_t id_;
};
