// A fixed table between enumeration values and names, built at compile time
// so it is complete before any code of the program runs and never changes.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace Norvane {

template <typename Key, typename Value, std::size_t N>
class ConstantTable {
 public:
  using Entry = std::pair<Key, Value>;

  // `entries` must be sorted by key without duplicates (checked at compile time).
  consteval explicit ConstantTable(std::array<Entry, N> entries) : entries_(entries) {
    for (std::size_t i = 1; i < N; ++i) {
      if (!(entries_[i - 1].first < entries_[i].first)) throw "table keys must be sorted and unique";
    }
  }

  constexpr const Value* find(const Key& key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& entry, const Key& k) { return entry.first < k; });
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
  }

  // The value of `key`; a missing key raises the standard out-of-range error
  // with the text that the program's readers of a missing key expect.
  const Value& at(const Key& key) const {
    if (const Value* value = find(key)) return *value;
    throw std::out_of_range("invalid map<K, T> key");
  }

  constexpr bool contains(const Key& key) const { return find(key) != nullptr; }
  constexpr auto begin() const { return entries_.begin(); }
  constexpr auto end() const { return entries_.end(); }
  constexpr std::size_t size() const { return N; }

 private:
  std::array<Entry, N> entries_;
};

}  // namespace Norvane
