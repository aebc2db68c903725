/*
 * Converts object handles between 64-bit values and hexadecimal text, and tells which kind of
 * value a group code carries. Both ways of reading a handle, from zero-terminated KvChar text and
 * from a string view, end in one template, so they accept the same digits and lengths. The kind
 * lookup walks a constant table in ascending order. Nothing here keeps state between calls.
 */
#include "cadhost/kv_resbuf.h"

#include <string>

#include "dxf/dxf_values.h"

namespace {

// A negative narrow char widens to a huge char32_t, matches no range and so gives -1.
int hexDigitValue(char32_t ch) {
  if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
  if (ch >= 'a' && ch <= 'f') return static_cast<int>(ch - 'a' + 10);
  if (ch >= 'A' && ch <= 'F') return static_cast<int>(ch - 'A' + 10);
  return -1;
}

template <class Char>
bool parseHexHandle(const Char* text, std::size_t length, KvDbHandle& out) {
  // Sixteen digits fill the 64 bits; one more would push the leading digit out.
  if (length == 0 || length > 16) return false;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const int digit = hexDigitValue(static_cast<char32_t>(text[i]));
    if (digit < 0) return false;
    // "1F" gives 1, then (1 << 4) | 15 = 31.
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  // Written only on success, so a failed parse leaves the caller's handle as it was.
  out = KvDbHandle(value);
  return true;
}

// Both ends are inclusive.
struct CodeRange {
  int first;
  int last;
  KvResBufKind kind;
};

// The format's group code ranges. Points are the codes whose y and z follow
// as code + 10 and code + 20; those partner codes standing alone are reals.
constexpr CodeRange kCodeRanges[] = {
    {0, 4, KvResBufKind::kText},         {5, 5, KvResBufKind::kHandle},      {6, 9, KvResBufKind::kText},
    {10, 17, KvResBufKind::kPoint},      {18, 59, KvResBufKind::kReal},      {60, 79, KvResBufKind::kInt16},
    {90, 99, KvResBufKind::kInt32},      {100, 102, KvResBufKind::kText},    {105, 105, KvResBufKind::kHandle},
    {110, 112, KvResBufKind::kPoint},    {113, 149, KvResBufKind::kReal},    {160, 169, KvResBufKind::kInt64},
    {170, 179, KvResBufKind::kInt16},    {210, 210, KvResBufKind::kPoint},   {211, 239, KvResBufKind::kReal},
    {270, 289, KvResBufKind::kInt16},    {290, 299, KvResBufKind::kBool},    {300, 309, KvResBufKind::kText},
    {310, 319, KvResBufKind::kBinary},   {320, 369, KvResBufKind::kHandle},  {370, 389, KvResBufKind::kInt16},
    {390, 399, KvResBufKind::kHandle},   {400, 409, KvResBufKind::kInt16},   {410, 419, KvResBufKind::kText},
    {420, 429, KvResBufKind::kInt32},    {430, 439, KvResBufKind::kText},    {440, 459, KvResBufKind::kInt32},
    {460, 469, KvResBufKind::kReal},     {470, 479, KvResBufKind::kText},    {480, 481, KvResBufKind::kHandle},
    {999, 999, KvResBufKind::kText},     {1000, 1003, KvResBufKind::kText},  {1004, 1004, KvResBufKind::kBinary},
    {1005, 1005, KvResBufKind::kHandle}, {1006, 1009, KvResBufKind::kText},  {1010, 1013, KvResBufKind::kPoint},
    {1014, 1059, KvResBufKind::kReal},   {1060, 1070, KvResBufKind::kInt16}, {1071, 1071, KvResBufKind::kInt32},
};

}  // namespace

KvString KvDbHandle::text() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  KvChar buffer[17];
  int start = 16;
  buffer[16] = 0;
  std::uint64_t rest = value_;
  // Digits fill the buffer backwards, so 0x2A puts 'A' at 15 and '2' at 14, without leading zeros.
  // Testing at the end lets zero come out as "0".
  do {
    buffer[--start] = static_cast<KvChar>(kDigits[rest & 0xF]);
    rest >>= 4;
  } while (rest != 0);
  return KvString(buffer + start);
}

bool KvDbHandle::parse(const KvChar* text, KvDbHandle& out) {
  if (text == nullptr) return false;
  std::size_t length = 0;
  while (text[length] != 0 && length <= 16) ++length;
  return parseHexHandle(text, length, out);
}

bool dxfParseHandle(std::string_view text, KvDbHandle& out) { return parseHexHandle(text.data(), text.size(), out); }

KvResBufKind kvDxfCodeKind(int groupCode) {
  for (const CodeRange& range : kCodeRanges) {
    // The table must stay sorted: code 85 passes 60-79, meets 90 and stops as kNone.
    if (groupCode < range.first) break;
    if (groupCode <= range.last) return range.kind;
  }
  return KvResBufKind::kNone;
}
