/*
 * Keeps 3D pattern data by pattern number in one shared cache, and prints its count, the size of
 * each entry and their total through the application.
 */
#include "estimating/pattern_cache.h"

#include <string>
#include <utility>

#include "estimating/application.h"

namespace Norvane::Estimating {

// The key is copied out before the data is moved. Data already held under that number is replaced,
// so a pointer from `find` then sees the new content.
void Pat3DManager::put(Pattern3D data) {
  const int number = data.number;
  entries_.insert_or_assign(number, std::move(data));
}

const Pattern3D* Pat3DManager::find(int number) const {
  const auto found = entries_.find(number);
  return found == entries_.end() ? nullptr : &found->second;
}

std::size_t Pat3DManager::bytes() const {
  std::size_t total = 0;
  for (const auto& [number, data] : entries_) total += data.bytes();
  return total;
}

void Pat3DManager::report() const {
  Application& app = *appVar();
  app.print(L"\n" + app.text(kPatternCacheCountText) + L" " + std::to_wstring(count()));
  for (const auto& [number, data] : entries_)
    app.print(L"\n  #" + std::to_wstring(number) + L" " + data.name + L": " + std::to_wstring(data.bytes()) + L" " +
              app.text(kPatternCacheUnitText));
  app.print(L"\n" + app.text(kPatternCacheBytesText) + L" " + std::to_wstring(bytes()));
}

Pat3DManager& pat3DManager() {
  // Created on the first call; later calls share it.
  static Pat3DManager cache;
  return cache;
}

}  // namespace Norvane::Estimating
