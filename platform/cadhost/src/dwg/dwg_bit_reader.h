// Reads the bit-coded values of binary drawings: values packed most
// significant bit first, with short prefixes that choose between a full
// value and a few common ones. Every read is bounded by the stream's bit
// length; the first read that would pass it (or meets a prefix the format
// does not use) marks the stream failed for good, and that read and every
// later one return zero, so a decoder can read a whole record and check
// failed() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The releases whose value forms differ: thickness and extrusion gained a
// one-bit short form in 2000.
enum class DwgRelease { kR13, kR14, kR2000 };

struct DwgPoint2 {
  double x = 0.0;
  double y = 0.0;
};

struct DwgPoint3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// A handle reference as stored: the reference's kind (2 soft owner, 3 hard
// owner, 4 soft pointer, 5 hard pointer; 6, 8, 0xA and 0xC relative to the
// referring object's handle) and its value.
struct DwgHandleRef {
  std::uint8_t code = 0;
  std::uint8_t counter = 0;  // bytes the value took
  std::uint64_t value = 0;
};

// The handle a reference names, given the handle of the object it appears
// in; 0 (the null handle) for a relative code whose result would fall
// outside the handle range.
std::uint64_t dwgResolveHandle(const DwgHandleRef& ref, std::uint64_t referringHandle);

class DwgBitReader {
 public:
  // Reads `bitLength` bits of `bytes` (all of them if larger than the bytes
  // hold). The bytes must outlive the reader.
  explicit DwgBitReader(std::string_view bytes, DwgRelease release = DwgRelease::kR2000,
                        std::uint64_t bitLength = UINT64_MAX);

  bool failed() const { return failed_; }
  std::uint64_t position() const { return position_; }
  std::uint64_t bitLength() const { return bitLength_; }
  std::uint64_t remaining() const { return failed_ ? 0 : bitLength_ - position_; }
  DwgRelease release() const { return release_; }
  // Moves to a bit position; past the end fails the stream.
  void seek(std::uint64_t position);
  // Ends the stream at `bitLength` (no further than it ends now), so that a
  // part of a record cannot read into the next part.
  void limit(std::uint64_t bitLength);

  bool readB();                   // one bit
  std::uint8_t readBB();          // two bits
  std::uint8_t read3B();          // one to three bits: 0, 2, 6 or 7
  std::int16_t readBS();          // bit short
  std::int32_t readBL();          // bit long
  std::uint64_t readBLL();        // bit long long: three bits of length, then bytes
  double readBD();                // bit double
  double readDD(double previous); // bit double with a default
  std::uint8_t readRC();          // raw char
  std::int16_t readRS();          // raw short, little-endian
  std::int32_t readRL();          // raw long, little-endian
  double readRD();                // raw double, little-endian
  std::int64_t readMC();          // modular char, signed
  std::uint64_t readUMC();        // modular char, unsigned
  std::uint32_t readMS();         // modular short, unsigned
  DwgHandleRef readH();
  // Text of the code-page era: a bit short length, then that many bytes;
  // the terminating zeros some writers count in the length are dropped.
  std::string readTV();
  double readBT();                // thickness
  DwgPoint3 readBE();             // extrusion
  std::int16_t readCMC();         // colour index
  DwgPoint2 read2RD();
  DwgPoint3 read3RD();
  DwgPoint2 read2DD(const DwgPoint2& previous);
  DwgPoint3 read3DD(const DwgPoint3& previous);
  DwgPoint3 read3BD();
  // `count` raw bytes, appended to `out`; false (and the stream failed) if
  // fewer remain.
  bool readBytes(std::size_t count, std::string& out);

 private:
  std::uint64_t readBits(unsigned count);  // up to 64, most significant first
  bool take(std::uint64_t count);
  void fail();

  std::string_view bytes_;
  DwgRelease release_;
  std::uint64_t bitLength_;
  std::uint64_t position_ = 0;
  bool failed_ = false;
};

// The 16-bit check of the format's sections and records (the reflected
// 0x8005 polynomial), continuing from `seed`.
std::uint16_t dwgCrc16(std::string_view bytes, std::uint16_t seed);
