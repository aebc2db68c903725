#include "cadhost/kv_string.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "cadhost/kv_pal.h"
#include "cadhost/kv_rx.h"
#include "win/utf8.h"

namespace {

std::uint32_t countUnits(const KvChar* text) {
  std::uint32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void copyUnits(KvChar* target, const KvChar* source, std::uint32_t n) {
  if (n != 0) std::memmove(target, source, n * sizeof(KvChar));
}

// The codec pairs surrogates itself, so each UTF-16 unit goes over as is.
std::string unitsToUtf8(std::u16string_view units) {
  return Norvane::Text::WideToUtf8Lossy(std::wstring(units.begin(), units.end()));
}

}  // namespace

KvString::KvString() : inline_{} {}

KvString::KvString(const KvString& other) : KvString() { assign(other.text(), other.length()); }

KvString::KvString(KvString&& other) noexcept : KvString() { moveFrom(other); }

KvString::KvString(const KvChar* text) : KvString() {
  if (text != nullptr) assign(text, countUnits(text));
}

KvString::~KvString() { freeBlocks(); }

KvString& KvString::operator=(const KvString& other) {
  if (this != &other) assign(other.text(), other.length());
  return *this;
}

KvString& KvString::operator=(KvString&& other) noexcept {
  moveFrom(other);
  return *this;
}

KvString& KvString::operator=(const KvChar* text) {
  if (text == nullptr) {
    clear();
    return *this;
  }
  if (!pointsIntoOwnStorage(text)) {
    assign(text, countUnits(text));
    return *this;
  }
  // Our own text with our own length is already what is asked for; any other
  // part of our storage would be overwritten while it is read.
  if (text == this->text() && countUnits(text) == length()) return *this;
  KvString copy(text);
  moveFrom(copy);
  return *this;
}

std::uint32_t KvString::length() const {
  if ((lengthWord_ & kStaleCountBit) != 0) return countUnits(text());
  return lengthWord_ & kCountMask;
}

const KvChar* KvString::text() const { return isInline() ? inline_ : heap_.block; }

std::uint32_t KvString::capacity() const { return isInline() ? kInlineUnits : heap_.capacity; }

void KvString::clear() { freeBlocks(); }

void KvString::assign(const KvChar* source, std::uint32_t n) {
  if (!isInline() && heap_.capacity > n) {
    copyUnits(heap_.block, source, n);
    heap_.block[n] = 0;
    lengthWord_ = n | kHeapBit;
    return;
  }
  if (n < kInlineUnits) {
    // The source may be our own inline text: copy before anything else moves.
    KvChar units[kInlineUnits];
    copyUnits(units, source, n);
    freeBlocks();
    copyUnits(inline_, units, n);
    inline_[n] = 0;
    lengthWord_ = n;
    return;
  }
  KvString replacement;
  replacement.allocBuffer(source, n, n);
  moveFrom(replacement);
}

void KvString::moveFrom(KvString& other) {
  if (this == &other) return;
  freeBlocks();
  // The count is taken as it really is: a stale stored count would
  // otherwise become a wrong length once the stale bit is cleared.
  const std::uint32_t n = other.length();
  if (other.isInline()) {
    copyUnits(inline_, other.inline_, n);
    inline_[n] = 0;
  } else {
    heap_ = other.heap_;
  }
  lengthWord_ = n | (other.lengthWord_ & kHeapBit);
  other.leadingWord_ = 0;
  other.lengthWord_ = 0;
  other.inline_[0] = 0;
}

KvString& KvString::append(const KvChar* source, std::uint32_t n) {
  if (n == 0) return *this;
  if (pointsIntoOwnStorage(source)) {
    // Growing would move or free the storage the source lies in.
    KvString copy;
    copy.assign(source, n);
    return append(copy.text(), n);
  }
  const std::uint32_t count = length();
  const std::uint64_t wanted = std::uint64_t{count} + n;
  if (wanted > kCountMask) kvrx_abort(u"Text too long");
  const auto m = static_cast<std::uint32_t>(wanted);
  if (isInline()) {
    if (m >= kInlineUnits) allocBuffer(inline_, count, m);
  } else if (heap_.capacity <= m) {
    kvHeapFree(nullptr, heap_.cache);
    heap_.cache = nullptr;
    KvChar* old = heap_.block;
    allocBuffer(old, count, std::max(m, heap_.capacity * 3 / 2));
    kvHeapFree(nullptr, old);
  }
  KvChar* target = isInline() ? inline_ : heap_.block;
  copyUnits(target + count, source, n);
  target[m] = 0;
  lengthWord_ = m | (lengthWord_ & (kStaleCountBit | kHeapBit));
  return *this;
}

KvString& KvString::append(const KvString& other) { return append(other.text(), other.length()); }

KvString& KvString::append(const KvChar* text) {
  if (text == nullptr) return *this;
  return append(text, countUnits(text));
}

KvString& KvString::append(KvChar ch) {
  if (ch == 0) return *this;
  return append(&ch, 1);
}

KvString KvString::left(int n) const {
  const std::uint32_t count = length();
  KvString result;
  result.assign(text(), n < 0 ? count : std::min(count, static_cast<std::uint32_t>(n)));
  return result;
}

int KvString::findLast(KvChar ch) const {
  const std::uint32_t count = length();
  if (ch == 0) return static_cast<int>(count);
  const KvChar* units = text();
  for (std::uint32_t i = count; i > 0; --i) {
    if (units[i - 1] == ch) return static_cast<int>(i - 1);
  }
  return -1;
}

int KvString::find(const KvChar* needle) const {
  if (needle == nullptr || needle[0] == 0) return static_cast<int>(length());
  const std::size_t at = view().find(std::u16string_view(needle));
  return at == std::u16string_view::npos ? -1 : static_cast<int>(at);
}

KvString KvString::substring(int start, int count) const {
  const std::uint32_t total = length();
  const std::uint32_t from = start < 0 ? 0 : static_cast<std::uint32_t>(start);
  KvString result;
  if (from >= total || count <= 0) return result;
  result.assign(text() + from, std::min(total - from, static_cast<std::uint32_t>(count)));
  return result;
}

bool KvString::operator==(const KvString& other) const { return view() == other.view(); }

bool KvString::operator==(const KvChar* other) const {
  return view() == (other == nullptr ? std::u16string_view() : std::u16string_view(other));
}

void KvString::allocBuffer(const KvChar* source, std::uint32_t n, std::uint32_t wanted) {
  const std::uint32_t units = (wanted + 32) / 32 * 32;
  auto* block = static_cast<KvChar*>(kvHeapAlloc(nullptr, std::size_t{units} * sizeof(KvChar)));
  if (block == nullptr) kvrx_abort(u"Out of memory");
  // The source may be our own inline text, which the heap description
  // below overwrites: copy first.
  copyUnits(block, source, n);
  block[n] = 0;
  heap_.block = block;
  heap_.cache = nullptr;
  heap_.capacity = units;
  lengthWord_ = n | kHeapBit;
}

void KvString::freeBlocks() {
  if (!isInline()) {
    kvHeapFree(nullptr, heap_.block);
    kvHeapFree(nullptr, heap_.cache);
  }
  leadingWord_ = 0;
  lengthWord_ = 0;
  inline_[0] = 0;
}

bool KvString::pointsIntoOwnStorage(const KvChar* p) const {
  const KvChar* first = isInline() ? inline_ : heap_.block;
  const KvChar* last = isInline() ? inline_ + kInlineUnits : heap_.block + length() + 1;
  std::less<const KvChar*> before;
  return !before(p, first) && before(p, last);
}

KvString kvStringFromUtf8(std::string_view utf8) {
  const std::wstring wide = Norvane::Text::Utf8ToWideLossy(utf8);
  std::u16string units;
  units.reserve(wide.size());
  for (wchar_t c : wide) {
    auto code = static_cast<char32_t>(c);
    if (code < 0x10000) {
      units += static_cast<char16_t>(code);
      continue;
    }
    code -= 0x10000;
    units += static_cast<char16_t>(0xD800 + (code >> 10));
    units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  }
  KvString result;
  result.assign(units.data(), static_cast<std::uint32_t>(units.size()));
  return result;
}

std::string kvStringToUtf8(const KvString& text) { return unitsToUtf8(text.view()); }

std::string kvStringToUtf8(const KvChar* text) {
  if (text == nullptr) return {};
  return unitsToUtf8(std::u16string_view(text));
}
