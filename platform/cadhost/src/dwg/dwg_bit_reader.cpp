/*
 * Decodes bit-packed drawing values from a byte buffer. The readers all draw on readBits or
 * readBytes, which ask take() whether enough bits remain before they move the shared position.
 * Prefixed forms read a short code first and then the raw value it calls for. A failure is sticky:
 * from then on take() refuses, readBits gives zero and the position stays put, so the composite
 * readers need few checks of their own. Handle resolution and the checksum stand apart and use no
 * reader state.
 */
#include "dwg/dwg_bit_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace {

double doubleFromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// The raw values are little-endian byte by byte, while each byte's bits run
// most significant first; this turns n bytes read in stream order into the
// number they hold.
std::uint64_t littleEndian(std::uint64_t streamOrder, unsigned bytes) {
  std::uint64_t value = 0;
  // The first byte read sits highest in streamOrder and ends up lowest: 0x3412 over two bytes
  // becomes 0x1234.
  for (unsigned i = 0; i < bytes; ++i) {
    value |= ((streamOrder >> (8 * (bytes - 1 - i))) & 0xFF) << (8 * i);
  }
  return value;
}

}  // namespace

// Codes 6 and 8 mean the next and the previous handle and ignore the stored value; 0xA and 0xC add
// or subtract it. From handle 0x20, code 0xC with value 3 gives 0x1D. The range is tested before
// the arithmetic because unsigned sums would wrap silently.
std::uint64_t dwgResolveHandle(const DwgHandleRef& ref, std::uint64_t referringHandle) {
  switch (ref.code) {
    case 0x6: return referringHandle == UINT64_MAX ? 0 : referringHandle + 1;
    case 0x8: return referringHandle == 0 ? 0 : referringHandle - 1;
    case 0xA: return ref.value > UINT64_MAX - referringHandle ? 0 : referringHandle + ref.value;
    case 0xC: return ref.value > referringHandle ? 0 : referringHandle - ref.value;
    default: return ref.value;
  }
}

DwgBitReader::DwgBitReader(std::string_view bytes, DwgRelease release, std::uint64_t bitLength)
    : bytes_(bytes), release_(release), bitLength_(std::min<std::uint64_t>(bitLength, std::uint64_t{bytes.size()} * 8)) {}

void DwgBitReader::fail() { failed_ = true; }

bool DwgBitReader::take(std::uint64_t count) {
  if (failed_) return false;
  // While the stream has not failed, position_ never exceeds bitLength_, so this subtraction
  // cannot wrap; adding count to the position instead could.
  if (count > bitLength_ - position_) {
    fail();
    return false;
  }
  return true;
}

// The exact end is a valid position. Seeking back does not revive a failed stream.
void DwgBitReader::seek(std::uint64_t position) {
  if (failed_) return;
  if (position > bitLength_) {
    fail();
    return;
  }
  position_ = position;
}

// The end can only move closer. If the position already lies beyond it the stream fails, which
// keeps the subtraction in take() valid.
void DwgBitReader::limit(std::uint64_t bitLength) {
  bitLength_ = std::min(bitLength_, bitLength);
  if (position_ > bitLength_) fail();
}

// Takes the bits in runs that end at byte borders. Four bits from position 6 are the last two of
// one byte, then the top two of the next, joined with the first run on top.
std::uint64_t DwgBitReader::readBits(unsigned count) {
  if (!take(count)) return 0;
  std::uint64_t value = 0;
  while (count > 0) {
    const auto byte = static_cast<unsigned char>(bytes_[position_ >> 3]);
    const unsigned offset = position_ & 7;
    const unsigned available = 8 - offset;
    const unsigned taken = std::min(available, count);
    const unsigned bits = (byte >> (available - taken)) & ((1u << taken) - 1);
    value = (value << taken) | bits;
    position_ += taken;
    count -= taken;
  }
  return value;
}

bool DwgBitReader::readB() { return readBits(1) != 0; }
std::uint8_t DwgBitReader::readBB() { return static_cast<std::uint8_t>(readBits(2)); }

// Stops after the first zero bit, so the bits 1, 0 give 2 and 1, 1, 0 give 6. If the stream ends
// after a 1, the partial value is dropped for 0.
std::uint8_t DwgBitReader::read3B() {
  std::uint8_t value = 0;
  for (int i = 0; i < 3; ++i) {
    const bool bit = readB();
    value = static_cast<std::uint8_t>((value << 1) | (bit ? 1 : 0));
    if (!bit) break;
  }
  return failed_ ? 0 : value;
}

std::uint8_t DwgBitReader::readRC() { return static_cast<std::uint8_t>(readBits(8)); }
std::int16_t DwgBitReader::readRS() { return static_cast<std::int16_t>(littleEndian(readBits(16), 2)); }
std::int32_t DwgBitReader::readRL() { return static_cast<std::int32_t>(littleEndian(readBits(32), 4)); }
double DwgBitReader::readRD() {
  const std::uint64_t bits = littleEndian(readBits(64), 8);
  return failed_ ? 0.0 : doubleFromBits(bits);
}

std::int16_t DwgBitReader::readBS() {
  switch (readBB()) {
    case 0: return readRS();
    // The short byte is unsigned, so this form covers 0 to 255 and never a negative number.
    case 1: return readRC();
    case 2: return 0;
    default: return failed_ ? 0 : 256;
  }
}

std::int32_t DwgBitReader::readBL() {
  switch (readBB()) {
    case 0: return readRL();
    case 1: return readRC();
    case 2: return 0;
    default:
      fail();  // the format leaves this prefix unused
      return 0;
  }
}

// The length is 0 to 7 bytes; a length of 0 reads nothing more and gives 0.
std::uint64_t DwgBitReader::readBLL() {
  const auto bytes = static_cast<unsigned>(readBits(3));
  return littleEndian(readBits(8 * bytes), bytes);
}

double DwgBitReader::readBD() {
  switch (readBB()) {
    case 0: return readRD();
    case 1: return 1.0;
    case 2: return 0.0;
    default:
      fail();
      return 0.0;
  }
}

// Prefix 0 repeats the previous value and 3 reads a full double. Prefix 1 replaces the four low
// bytes of the previous value, and 2 the six low ones. The byte indexes count from the least
// significant end, which holds on a little-endian host.
double DwgBitReader::readDD(double previous) {
  const std::uint8_t prefix = readBB();
  if (failed_) return 0.0;
  if (prefix == 0) return previous;
  if (prefix == 3) return readRD();
  std::array<unsigned char, 8> bytes;
  std::memcpy(bytes.data(), &previous, 8);
  if (prefix == 2) {
    // Bytes 4 and 5 come before bytes 0 to 3 in the stream, so these reads must stay ahead of the
    // loop.
    bytes[4] = readRC();
    bytes[5] = readRC();
  }
  for (int i = 0; i < 4; ++i) bytes[i] = readRC();
  if (failed_) return 0.0;
  double value;
  std::memcpy(&value, bytes.data(), 8);
  return value;
}

// Seven bits per byte, lowest first, while the top bit is set; the last byte gives six bits and
// its 0x40 bit is the sign. 0x82 0x41 is 2 + (1 << 7) = 130, negated to -130. At most nine bytes
// are taken, so the magnitude stays below 2^62 and the negation cannot overflow.
std::int64_t DwgBitReader::readMC() {
  std::uint64_t value = 0;
  for (unsigned shift = 0; shift < 63; shift += 7) {
    const std::uint8_t byte = readRC();
    if (failed_) return 0;
    if (byte & 0x80) {
      value |= std::uint64_t{byte & 0x7Fu} << shift;
      continue;
    }
    value |= std::uint64_t{byte & 0x3Fu} << shift;
    const auto magnitude = static_cast<std::int64_t>(value);
    return (byte & 0x40) ? -magnitude : magnitude;
  }
  fail();  // longer than any 64-bit value needs
  return 0;
}

// Here the last byte has no sign bit and gives all seven bits: 0x82 0x01 is 130.
std::uint64_t DwgBitReader::readUMC() {
  std::uint64_t value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    const std::uint8_t byte = readRC();
    if (failed_) return 0;
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if (!(byte & 0x80)) return value;
  }
  fail();
  return 0;
}

// Fifteen bits per word, lowest first: 0x8001 then 0x0002 is 1 + (2 << 15) = 65537. Three words
// can hold 45 bits, so a result above 32 bits fails the stream instead of being cut.
std::uint32_t DwgBitReader::readMS() {
  std::uint64_t value = 0;
  for (unsigned shift = 0; shift < 45; shift += 15) {
    const auto word = static_cast<std::uint16_t>(readRS());
    if (failed_) return 0;
    value |= std::uint64_t{word & 0x7FFFu} << shift;
    if (!(word & 0x8000)) {
      if (value > UINT32_MAX) break;
      return static_cast<std::uint32_t>(value);
    }
  }
  fail();
  return 0;
}

// The value's bytes run most significant first, unlike the raw numbers, so they are not swapped:
// 0x51 0x1F is code 5, one byte, value 0x1F.
DwgHandleRef DwgBitReader::readH() {
  DwgHandleRef ref;
  const auto code = static_cast<std::uint8_t>(readBits(4));
  const auto counter = static_cast<std::uint8_t>(readBits(4));
  // Failing here makes the next readBits return at once; a counter of 15 would otherwise ask for
  // 120 bits of a 64-bit result.
  if (counter > 8) fail();
  const std::uint64_t value = readBits(8 * counter);
  if (failed_) return ref;
  ref.code = code;
  ref.counter = counter;
  ref.value = value;
  return ref;
}

std::string DwgBitReader::readTV() {
  // Read as unsigned, so a length above 32767 does not turn negative.
  const auto length = static_cast<std::uint16_t>(readBS());
  std::string text;
  if (!readBytes(length, text)) return {};
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// In the 2000 form a set bit stands for zero thickness with nothing after it; a clear bit is
// followed by the full bit double.
double DwgBitReader::readBT() {
  if (release_ != DwgRelease::kR2000) return readBD();
  return readB() ? 0.0 : readBD();
}

DwgPoint3 DwgBitReader::readBE() {
  if (release_ != DwgRelease::kR2000) return read3BD();
  if (!readB()) return read3BD();
  return failed_ ? DwgPoint3{} : DwgPoint3{0.0, 0.0, 1.0};
}

std::int16_t DwgBitReader::readCMC() { return readBS(); }

DwgPoint2 DwgBitReader::read2RD() {
  DwgPoint2 point;
  point.x = readRD();
  point.y = readRD();
  return point;
}

DwgPoint3 DwgBitReader::read3RD() {
  DwgPoint3 point;
  point.x = readRD();
  point.y = readRD();
  point.z = readRD();
  return point;
}

// Each coordinate has its own prefix and falls back on the same coordinate of the previous point.
DwgPoint2 DwgBitReader::read2DD(const DwgPoint2& previous) {
  DwgPoint2 point;
  point.x = readDD(previous.x);
  point.y = readDD(previous.y);
  return point;
}

DwgPoint3 DwgBitReader::read3DD(const DwgPoint3& previous) {
  DwgPoint3 point;
  point.x = readDD(previous.x);
  point.y = readDD(previous.y);
  point.z = readDD(previous.z);
  return point;
}

DwgPoint3 DwgBitReader::read3BD() {
  DwgPoint3 point;
  point.x = readBD();
  point.y = readBD();
  point.z = readBD();
  return point;
}

bool DwgBitReader::readBytes(std::size_t count, std::string& out) {
  // The whole count is tested first, so out gains either all the bytes or none.
  if (!take(std::uint64_t{count} * 8)) return false;
  // On a byte border the bytes are copied in one piece; elsewhere each one is put together from
  // two neighbours.
  if ((position_ & 7) == 0) {
    out.append(bytes_.substr(position_ >> 3, count));
    position_ += std::uint64_t{count} * 8;
    return true;
  }
  out.reserve(out.size() + count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(static_cast<char>(readBits(8)));
  return true;
}

// The table is built once, on the first call. Passing one result as the next seed gives the same
// check as one call over the joined bytes, so data can be summed in parts.
std::uint16_t dwgCrc16(std::string_view bytes, std::uint16_t seed) {
  static const std::array<std::uint16_t, 256> table = [] {
    std::array<std::uint16_t, 256> entries{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned crc = i;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001u : crc >> 1;
      entries[i] = static_cast<std::uint16_t>(crc);
    }
    return entries;
  }();
  std::uint16_t crc = seed;
  for (const char c : bytes) {
    crc = static_cast<std::uint16_t>((crc >> 8) ^ table[(crc ^ static_cast<unsigned char>(c)) & 0xFF]);
  }
  return crc;
}
