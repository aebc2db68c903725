// The Windows byte forms of typed registry values. Wide text holds code
// points, the stored strings hold UTF-16 units, so the conversion is explicit.
#include "win/registry.h"

namespace Norvane::Win {
namespace {

// Low byte first, the order Windows keeps UTF-16 in. `unit` must fit 16 bits, since higher bits
// are lost.
void AppendUnit(std::vector<BYTE>& bytes, std::uint32_t unit) {
  bytes.push_back(static_cast<BYTE>(unit & 0xFF));
  bytes.push_back(static_cast<BYTE>(unit >> 8));
}

// Adds no terminator; the callers do. A lone surrogate is below 0x10000, so it passes through as
// its own unit, and TakeText hands it back unchanged.
void AppendUtf16(std::vector<BYTE>& bytes, std::wstring_view text) {
  for (wchar_t character : text) {
    const auto code = static_cast<std::uint32_t>(character);
    if (code < 0x10000) {
      AppendUnit(bytes, code);
    } else if (code <= 0x10FFFF) {
      // U+1F600 less 0x10000 is 0xF600: its top bits give 0xD83D, its low ten bits 0xDE00.
      AppendUnit(bytes, 0xD800 + ((code - 0x10000) >> 10));
      AppendUnit(bytes, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      AppendUnit(bytes, 0xFFFD);
    }
  }
}

std::vector<BYTE> EncodeLittleEndian(std::uint64_t value, std::size_t size) {
  std::vector<BYTE> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(value >> (8 * i));
  return bytes;
}

// The UTF-16 units of `bytes` from `*offset` up to the next NUL unit (which is
// consumed) or the end, as wide text.
std::wstring TakeText(std::span<const BYTE> bytes, std::size_t& offset) {
  std::wstring text;
  // Needs two whole bytes, so an odd last byte is dropped and text without a NUL ends with the
  // input.
  while (offset + 1 < bytes.size()) {
    std::uint32_t unit = bytes[offset] | (bytes[offset + 1] << 8);
    offset += 2;
    if (unit == 0) break;
    // Only a high unit directly followed by a low one is joined; otherwise the second unit is left
    // for the next round.
    if (unit >= 0xD800 && unit < 0xDC00 && offset + 1 < bytes.size()) {
      std::uint32_t low = bytes[offset] | (bytes[offset + 1] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        offset += 2;
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
    }
    text.push_back(static_cast<wchar_t>(unit));
  }
  return text;
}

}  // namespace

std::vector<BYTE> EncodeRegString(std::wstring_view text) {
  std::vector<BYTE> bytes;
  AppendUtf16(bytes, text);
  AppendUnit(bytes, 0);
  return bytes;
}

std::vector<BYTE> EncodeRegMultiString(const std::vector<std::wstring>& texts) {
  std::vector<BYTE> bytes;
  for (const auto& text : texts) {
    AppendUtf16(bytes, text);
    AppendUnit(bytes, 0);
  }
  // The extra NUL unit ends the list; an empty list is that unit alone.
  AppendUnit(bytes, 0);
  return bytes;
}

std::vector<BYTE> EncodeRegDword(DWORD value) { return EncodeLittleEndian(value, 4); }

std::vector<BYTE> EncodeRegQword(std::uint64_t value) { return EncodeLittleEndian(value, 8); }

std::wstring DecodeRegString(std::span<const BYTE> bytes) {
  std::size_t offset = 0;
  return TakeText(bytes, offset);
}

std::vector<std::wstring> DecodeRegMultiString(std::span<const BYTE> bytes) {
  std::vector<std::wstring> texts;
  std::size_t offset = 0;
  while (offset + 1 < bytes.size()) {
    std::wstring text = TakeText(bytes, offset);
    // An empty text is the list's closing NUL, so anything after it is ignored. A list that ends
    // without that NUL still yields its texts.
    if (text.empty()) break;
    texts.push_back(std::move(text));
  }
  return texts;
}

DWORD DecodeRegDword(std::span<const BYTE> bytes) {
  DWORD value = 0;
  // Missing high bytes count as zero: 01 02 gives 0x0201, or 513. Bytes past the fourth are
  // ignored.
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) value |= static_cast<DWORD>(bytes[i]) << (8 * i);
  return value;
}

}  // namespace Norvane::Win
