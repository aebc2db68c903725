// Writes bit-coded values the way binary drawings store them, so that tests
// can build streams and records of any shape, including ones no writer
// would produce (unused prefixes, lengths past the end). Each write that
// has several forms takes the form to use, so that every form is reached.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace dwgtest {

class DwgBitWriter {
 public:
  void bits(std::uint64_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) bit(((value >> i) & 1) != 0);
  }
  void bit(bool on) {
    if (length_ % 8 == 0) bytes_.push_back('\0');
    if (on) bytes_.back() = static_cast<char>(bytes_.back() | (0x80 >> (length_ % 8)));
    ++length_;
  }
  void BB(unsigned value) { bits(value, 2); }
  void RC(std::uint8_t value) { bits(value, 8); }
  void RS(std::uint16_t value) { littleEndian(value, 2); }
  void RL(std::uint32_t value) { littleEndian(value, 4); }
  void RD(double value) { littleEndian(std::bit_cast<std::uint64_t>(value), 8); }
  void raw(std::string_view bytes) {
    for (char c : bytes) RC(static_cast<std::uint8_t>(c));
  }

  // Bit short in its shortest form (0, 256, one byte, two bytes).
  void BS(std::int16_t value) {
    if (value == 0) return BB(2);
    if (value == 256) return BB(3);
    if (value > 0 && value < 256) {
      BB(1);
      return RC(static_cast<std::uint8_t>(value));
    }
    BB(0);
    RS(static_cast<std::uint16_t>(value));
  }
  void BL(std::int32_t value) {
    if (value == 0) return BB(2);
    if (value > 0 && value < 256) {
      BB(1);
      return RC(static_cast<std::uint8_t>(value));
    }
    BB(0);
    RL(static_cast<std::uint32_t>(value));
  }
  void BLL(std::uint64_t value) {
    unsigned bytes = 0;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
    bits(bytes, 3);
    littleEndian(value, bytes);
  }
  void BD(double value) {
    if (value == 1.0) return BB(1);
    if (value == 0.0 && !std::signbit(value)) return BB(2);
    BB(0);
    RD(value);
  }
  // Bit double against a default: prefix 0 keeps the default, 1 patches its
  // four low bytes, 2 six bytes, 3 writes the whole value. The caller picks
  // the prefix that suits the default the reader will hold.
  void DD(double value, unsigned prefix) {
    BB(prefix);
    if (prefix == 0) return;
    if (prefix == 3) return RD(value);
    unsigned char bytes[8];
    std::memcpy(bytes, &value, 8);
    if (prefix == 2) {
      RC(bytes[4]);
      RC(bytes[5]);
    }
    for (int i = 0; i < 4; ++i) RC(bytes[i]);
  }
  void MC(std::int64_t value) {
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    while (magnitude >= 0x40) {
      RC(static_cast<std::uint8_t>(0x80 | (magnitude & 0x7F)));
      magnitude >>= 7;
    }
    RC(static_cast<std::uint8_t>(magnitude | (value < 0 ? 0x40 : 0)));
  }
  void UMC(std::uint64_t value) {
    while (value >= 0x80) {
      RC(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
      value >>= 7;
    }
    RC(static_cast<std::uint8_t>(value));
  }
  void MS(std::uint32_t value) {
    while (value >= 0x8000) {
      RS(static_cast<std::uint16_t>(0x8000 | (value & 0x7FFF)));
      value >>= 15;
    }
    RS(static_cast<std::uint16_t>(value));
  }
  // A handle reference with the fewest value bytes.
  void H(unsigned code, std::uint64_t value) {
    unsigned counter = 0;
    while (counter < 8 && (value >> (8 * counter)) != 0) ++counter;
    bits(code, 4);
    bits(counter, 4);
    for (unsigned i = counter; i-- > 0;) RC(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void TV(std::string_view text) {
    BS(static_cast<std::int16_t>(text.size()));
    raw(text);
  }
  // Thickness and extrusion in the 2000 form: one bit for the common value.
  void BT(double value) {
    bit(value == 0.0);
    if (value != 0.0) BD(value);
  }
  void BE(double x, double y, double z) {
    const bool common = x == 0.0 && y == 0.0 && z == 1.0;
    bit(common);
    if (!common) BD3(x, y, z);
  }
  void BD3(double x, double y, double z) {
    BD(x);
    BD(y);
    BD(z);
  }
  void CMC(std::int16_t index) { BS(index); }
  // Bits [from, to) of stored bytes, as they are.
  void copyBits(std::string_view bytes, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t i = from; i < to; ++i) bit(((static_cast<unsigned char>(bytes[i / 8]) >> (7 - i % 8)) & 1) != 0);
  }

  const std::string& bytes() const { return bytes_; }
  std::uint64_t bitLength() const { return length_; }

 private:
  void littleEndian(std::uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) RC(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::string bytes_;
  std::uint64_t length_ = 0;
};

}  // namespace dwgtest
