// The host's list template. Elements live in a block from the global
// allocator; growth follows the host's rule (the array's own length, at
// most 1 MiB of elements per step, at least the grow length), and two
// reallocation policies say how elements move between blocks.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// Elements moved with a byte copy.
template <class T>
class KvArrayMemCopyReallocator;
// Elements moved one by one with their (move) assignment.
template <class T>
class KvArrayObjectCopyReallocator;

template <class T>
using KvArrayDefaultReallocator =
    std::conditional_t<std::is_trivially_copyable_v<T>, KvArrayMemCopyReallocator<T>, KvArrayObjectCopyReallocator<T>>;

template <class T, class R = KvArrayDefaultReallocator<T>>
class KvArray {
 public:
  explicit KvArray(int physicalLength = 0, int growLength = 8);
  KvArray(const KvArray& other);
  KvArray(KvArray&& other) noexcept;
  ~KvArray();
  KvArray& operator=(const KvArray& other);
  KvArray& operator=(KvArray&& other) noexcept;

  int length() const { return logicalLength_; }
  int logicalLength() const { return logicalLength_; }
  int physicalLength() const { return physicalLength_; }
  int growLength() const { return growLength_; }
  bool isEmpty() const { return logicalLength_ == 0; }

  KvArray& setPhysicalLength(int n);
  KvArray& setLogicalLength(int n);
  KvArray& setGrowLength(int n);

  int append(const T& value);
  int append(T&& value);
  KvArray& insertAt(int index, const T& value);
  // Removes the element and closes the gap.
  KvArray& removeAt(int index);
  KvArray& removeLast();
  KvArray& removeAll() { return setLogicalLength(0); }

  // Index of the first element equal to value, -1 when absent.
  int find(const T& value) const;
  bool contains(const T& value) const { return find(value) >= 0; }

  T& operator[](int i) { return data_[i]; }
  const T& operator[](int i) const { return data_[i]; }
  T& at(int i) { return data_[i]; }
  const T& at(int i) const { return data_[i]; }
  T& first() { return data_[0]; }
  T& last() { return data_[logicalLength_ - 1]; }
  T* asArrayPtr() { return data_; }
  const T* asArrayPtr() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + logicalLength_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + logicalLength_; }

 private:
  // Grows the block so that at least `needed` elements fit.
  void growFor(int needed);

  T* data_ = nullptr;
  std::int32_t physicalLength_ = 0;
  std::int32_t logicalLength_ = 0;
  std::int32_t growLength_ = 8;
};

// Inline definitions of the template follow in this header.
#include "cadhost/kv_array_impl.h"
