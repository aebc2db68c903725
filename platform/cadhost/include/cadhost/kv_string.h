// The host's text value: UTF-16 code units, up to 19 of them inline and
// longer texts in a host-heap block that grows by half its capacity.
// Objects of this type cross between the host and the modules built on it,
// so its storage layout is fixed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cadhost/kv_types.h"

class KvString {
 public:
  static constexpr std::uint32_t kInlineUnits = 20;  // 19 characters and the terminator
  static constexpr std::uint32_t kHeapBit = 0x80000000u;
  static constexpr std::uint32_t kStaleCountBit = 0x40000000u;
  static constexpr std::uint32_t kCountMask = 0x3fffffffu;

  KvString();
  KvString(const KvString& other);
  KvString(KvString&& other) noexcept;
  KvString(const KvChar* text);  // NOLINT: implicit, as the host's own
  ~KvString();

  KvString& operator=(const KvString& other);
  KvString& operator=(KvString&& other) noexcept;
  KvString& operator=(const KvChar* text);

  std::uint32_t length() const;
  const KvChar* text() const;
  bool isEmpty() const { return length() == 0; }
  void clear();

  // Replaces the text with `n` units of `source`.
  void assign(const KvChar* source, std::uint32_t n);
  // Takes over the other's storage; the other becomes empty.
  void moveFrom(KvString& other);

  KvString& append(const KvChar* source, std::uint32_t n);
  KvString& append(const KvString& other);
  KvString& append(const KvChar* text);
  // A zero character appends nothing.
  KvString& append(KvChar ch);

  // The first min(length, n) units; a negative n copies the whole string.
  KvString left(int n) const;
  // Index of the last `ch`, -1 when absent; 0 answers the length.
  int findLast(KvChar ch) const;
  // Index of the first occurrence, -1 when absent; an empty or null needle
  // answers the length; an empty string answers -1.
  int find(const KvChar* needle) const;
  // A start below 0 counts as 0; the count is cut to what remains.
  KvString substring(int start, int count) const;

  bool operator==(const KvString& other) const;
  bool operator==(const KvChar* other) const;

  // Storage facts, for callers that check heap behaviour.
  bool isInline() const { return (lengthWord_ & kHeapBit) == 0; }
  std::uint32_t capacity() const;  // units of the heap block, kInlineUnits when inline

  std::u16string_view view() const { return std::u16string_view(text(), length()); }

 private:
  void allocBuffer(const KvChar* source, std::uint32_t n, std::uint32_t wanted);
  void freeBlocks();
  bool pointsIntoOwnStorage(const KvChar* p) const;

  struct HeapStorage {
    KvChar* block;
    void* cache;  // a second block host operations may fill; freed with the text block
    std::uint32_t capacity;
  };

  std::uint32_t leadingWord_ = 0;
  std::uint32_t lengthWord_ = 0;
  union {
    KvChar inline_[kInlineUnits];
    HeapStorage heap_;
  };
};

// Conversions between host text and the project's strict UTF-8; text that
// is not valid UTF-8 or UTF-16 converts with U+FFFD in place of the bad part.
KvString kvStringFromUtf8(std::string_view utf8);
std::string kvStringToUtf8(const KvString& text);
std::string kvStringToUtf8(const KvChar* text);
