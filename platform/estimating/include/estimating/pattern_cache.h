// The 3D pattern cache (Pat3DManager): the 3D data made from patterns for
// display, kept by pattern number so a pattern drawn again is not made
// again. One cache per process (pat3DManager()). UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace Norvane::Estimating {

struct Pattern3D {
  int number = 0;
  std::wstring name;
  std::vector<std::array<double, 3>> points;  // millimetres or inches, as the pattern was
  std::size_t bytes() const { return points.size() * sizeof(std::array<double, 3>); }
};

// The texts of the cache's report.
inline constexpr int kPatternCacheCountText = 9864;
inline constexpr int kPatternCacheBytesText = 9865;
inline constexpr int kPatternCacheUnitText = 9866;

class Pat3DManager {
 public:
  // Keeps `data` under its pattern number, in place of what was there.
  void put(Pattern3D data);
  const Pattern3D* find(int number) const;
  std::size_t count() const { return entries_.size(); }
  std::size_t bytes() const;
  // Report: prints to the console one line with the number of entries, one
  // line per entry (number, name, bytes) and one with the bytes in all.
  void report() const;
  // Purge: forgets every entry.
  void purge() { entries_.clear(); }

 private:
  std::map<int, Pattern3D> entries_;
};

Pat3DManager& pat3DManager();

}  // namespace Norvane::Estimating
