// Definitions of KvArray, included at the end of kv_array.h.
//
// Every element of the block, up to the physical length, is a live object:
// a new block is value-initialised (zero for numbers, pointers and points),
// elements past the logical length keep what they were given, and the whole
// block is destroyed when it is given back. So an element that
// setLogicalLength brings into use is never uninitialised memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

// Byte copy: only for elements that may be copied as bytes.
template <class T>
class KvArrayMemCopyReallocator {
 public:
  static_assert(std::is_trivially_copyable_v<T>,
                "elements that are not trivially copyable move with KvArrayObjectCopyReallocator");
  static void reallocate(T* target, T* source, int count) {
    if (count > 0) std::memcpy(static_cast<void*>(target), source, static_cast<std::size_t>(count) * sizeof(T));
  }
};

// Element by element with the move assignment; the array destroys the old
// elements afterwards.
template <class T>
class KvArrayObjectCopyReallocator {
 public:
  static void reallocate(T* target, T* source, int count) {
    for (int i = 0; i < count; ++i) target[i] = std::move(source[i]);
  }
};

namespace kvarray_detail {

// Value-initialised elements from the global allocator; null when the
// allocation fails.
template <class T>
T* allocateElements(int count) {
  if (static_cast<std::size_t>(count) > std::numeric_limits<std::size_t>::max() / sizeof(T)) return nullptr;
  void* raw;
  if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    raw = ::operator new(static_cast<std::size_t>(count) * sizeof(T), std::align_val_t(alignof(T)), std::nothrow);
  } else {
    raw = ::operator new(static_cast<std::size_t>(count) * sizeof(T), std::nothrow);
  }
  if (raw == nullptr) return nullptr;
  T* block = static_cast<T*>(raw);
  try {
    std::uninitialized_value_construct_n(block, count);
  } catch (...) {
    if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete(raw, std::align_val_t(alignof(T)));
    } else {
      ::operator delete(raw);
    }
    throw;
  }
  return block;
}

template <class T>
void freeElements(T* block, int count) {
  if (block == nullptr) return;
  std::destroy_n(block, count);
  if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(static_cast<void*>(block), std::align_val_t(alignof(T)));
  } else {
    ::operator delete(static_cast<void*>(block));
  }
}

}  // namespace kvarray_detail

template <class T, class R>
KvArray<T, R>::KvArray(int physicalLength, int growLength) : growLength_(growLength) {
  setPhysicalLength(physicalLength);
}

template <class T, class R>
KvArray<T, R>::KvArray(const KvArray& other) : growLength_(other.growLength_) {
  setPhysicalLength(other.physicalLength_);
  if (physicalLength_ < other.logicalLength_) return;
  std::copy(other.data_, other.data_ + other.logicalLength_, data_);
  logicalLength_ = other.logicalLength_;
}

template <class T, class R>
KvArray<T, R>::KvArray(KvArray&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      physicalLength_(std::exchange(other.physicalLength_, 0)),
      logicalLength_(std::exchange(other.logicalLength_, 0)),
      growLength_(other.growLength_) {}

template <class T, class R>
KvArray<T, R>::~KvArray() {
  kvarray_detail::freeElements(data_, physicalLength_);
}

template <class T, class R>
KvArray<T, R>& KvArray<T, R>::operator=(const KvArray& other) {
  if (this == &other) return *this;
  const int count = std::max(other.logicalLength_, 0);
  growFor(count);
  if (physicalLength_ < count) return *this;  // the failed allocation left us empty
  std::copy(other.data_, other.data_ + count, data_);
  logicalLength_ = count;
  return *this;
}

template <class T, class R>
KvArray<T, R>& KvArray<T, R>::operator=(KvArray&& other) noexcept {
  if (this == &other) return *this;
  kvarray_detail::freeElements(data_, physicalLength_);
  data_ = std::exchange(other.data_, nullptr);
  physicalLength_ = std::exchange(other.physicalLength_, 0);
  logicalLength_ = std::exchange(other.logicalLength_, 0);
  growLength_ = other.growLength_;
  return *this;
}

template <class T, class R>
KvArray<T, R>& KvArray<T, R>::setPhysicalLength(int n) {
  if (n == physicalLength_ || n < 0) return *this;
  T* block = n != 0 ? kvarray_detail::allocateElements<T>(n) : nullptr;
  if (block == nullptr) {
    // Length 0, or a failed allocation: either way the array ends empty.
    kvarray_detail::freeElements(data_, physicalLength_);
    data_ = nullptr;
    physicalLength_ = 0;
    logicalLength_ = 0;
    return *this;
  }
  const int kept = std::min(logicalLength_, n);
  R::reallocate(block, data_, kept);
  kvarray_detail::freeElements(data_, physicalLength_);
  data_ = block;
  physicalLength_ = n;
  logicalLength_ = kept;
  return *this;
}

template <class T, class R>
KvArray<T, R>& KvArray<T, R>::setLogicalLength(int n) {
  n = std::max(n, 0);
  growFor(n);
  if (physicalLength_ < n) return *this;  // the failed allocation left us empty
  logicalLength_ = n;
  return *this;
}

template <class T, class R>
KvArray<T, R>& KvArray<T, R>::setGrowLength(int n) {
  growLength_ = n;
  return *this;
}

template <class T, class R>
int KvArray<T, R>::append(const T& value) {
  if (logicalLength_ < physicalLength_) {
    data_[logicalLength_] = value;
    return logicalLength_++;
  }
  // The value may be one of our own elements, which growing moves.
  T item(value);
  return append(std::move(item));
}

template <class T, class R>
int KvArray<T, R>::append(T&& value) {
  if (logicalLength_ == physicalLength_) {
    T item(std::move(value));
    growFor(logicalLength_ + 1);
    if (logicalLength_ == physicalLength_) return -1;  // the failed allocation left us empty
    data_[logicalLength_] = std::move(item);
    return logicalLength_++;
  }
  data_[logicalLength_] = std::move(value);
  return logicalLength_++;
}

template <class T, class R>
KvArray<T, R>& KvArray<T, R>::insertAt(int index, const T& value) {
  if (index < 0 || index > logicalLength_) return *this;
  // The value may be one of our own elements, which growing or shifting moves.
  T item(value);
  if (logicalLength_ == physicalLength_) {
    growFor(logicalLength_ + 1);
    if (logicalLength_ == physicalLength_) return *this;  // the failed allocation left us empty
  }
  for (int i = logicalLength_; i > index; --i) data_[i] = std::move(data_[i - 1]);
  data_[index] = std::move(item);
  ++logicalLength_;
  return *this;
}

template <class T, class R>
KvArray<T, R>& KvArray<T, R>::removeAt(int index) {
  if (index < 0 || index >= logicalLength_) return *this;
  for (int i = index; i + 1 < logicalLength_; ++i) data_[i] = std::move(data_[i + 1]);
  --logicalLength_;
  return *this;
}

template <class T, class R>
KvArray<T, R>& KvArray<T, R>::removeLast() {
  if (logicalLength_ > 0) --logicalLength_;
  return *this;
}

template <class T, class R>
int KvArray<T, R>::find(const T& value) const {
  for (int i = 0; i < logicalLength_; ++i) {
    if (data_[i] == value) return i;
  }
  return -1;
}

template <class T, class R>
void KvArray<T, R>::growFor(int needed) {
  if (needed <= physicalLength_) return;
  constexpr std::int64_t kStepCap = (std::int64_t{1} << 20) / static_cast<std::int64_t>(sizeof(T));
  const std::int64_t step = std::max<std::int64_t>(growLength_, std::min<std::int64_t>(physicalLength_, kStepCap));
  const std::int64_t grown = std::max<std::int64_t>(std::int64_t{physicalLength_} + step, needed);
  setPhysicalLength(static_cast<int>(std::min<std::int64_t>(grown, std::numeric_limits<int>::max())));
}
