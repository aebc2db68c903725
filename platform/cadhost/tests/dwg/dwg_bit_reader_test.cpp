// The bit-coded values of binary drawings: each form read from bytes laid
// out by hand, each form written and read back, reads past the end and
// unused prefixes failing for good, and the section check.
#include "dwg/dwg_bit_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dwg_bit_writer.h"

namespace {

using dwgtest::DwgBitWriter;

std::string bytesOf(std::initializer_list<unsigned> values) {
  std::string bytes;
  for (unsigned v : values) bytes.push_back(static_cast<char>(v));
  return bytes;
}

// Bytes laid out by hand from the format's description, so that a fault
// the writer shares with the reader still shows.
struct HandMadeCase {
  const char* name;
  std::string bytes;
  std::function<double(DwgBitReader&)> read;
  double expected;
  std::uint64_t bitsTaken;
};

TEST(DwgBitReader, ReadsEachFormFromBytesLaidOutByHand) {
  const std::vector<HandMadeCase> cases = {
      {.name = "B", .bytes = bytesOf({0x80}), .read = [](DwgBitReader& r) { return r.readB(); }, .expected = 1, .bitsTaken = 1},
      {.name = "BB", .bytes = bytesOf({0x80}), .read = [](DwgBitReader& r) { return r.readBB(); }, .expected = 2, .bitsTaken = 2},
      {.name = "3B 110", .bytes = bytesOf({0xC0}), .read = [](DwgBitReader& r) { return r.read3B(); }, .expected = 6, .bitsTaken = 3},
      {.name = "3B 0", .bytes = bytesOf({0x7F}), .read = [](DwgBitReader& r) { return r.read3B(); }, .expected = 0, .bitsTaken = 1},
      // 01 then the byte 0x05: 0100 0001 01..
      {.name = "BS one byte", .bytes = bytesOf({0x41, 0x40}), .read = [](DwgBitReader& r) { return r.readBS(); }, .expected = 5, .bitsTaken = 10},
      {.name = "BS zero", .bytes = bytesOf({0x80}), .read = [](DwgBitReader& r) { return r.readBS(); }, .expected = 0, .bitsTaken = 2},
      {.name = "BS 256", .bytes = bytesOf({0xC0}), .read = [](DwgBitReader& r) { return r.readBS(); }, .expected = 256, .bitsTaken = 2},
      // 00 then 0x34 0x12 (little-endian 0x1234)
      {.name = "BS full", .bytes = bytesOf({0x0D, 0x04, 0x80}), .read = [](DwgBitReader& r) { return r.readBS(); }, .expected = 0x1234, .bitsTaken = 18},
      {.name = "BL full", .bytes = bytesOf({0x00, 0x00, 0x00, 0x00, 0x40}), .read = [](DwgBitReader& r) { return r.readBL(); }, .expected = 0x01000000, .bitsTaken = 34},
      {.name = "BD one", .bytes = bytesOf({0x40}), .read = [](DwgBitReader& r) { return r.readBD(); }, .expected = 1.0, .bitsTaken = 2},
      // 00 then 2.5 = 0x4004000000000000 little-endian
      {.name = "BD full", .bytes = bytesOf({0, 0, 0, 0, 0, 0, 0x01, 0x10, 0x00}), .read = [](DwgBitReader& r) { return r.readBD(); }, .expected = 2.5, .bitsTaken = 66},
      {.name = "RS", .bytes = bytesOf({0x34, 0x12}), .read = [](DwgBitReader& r) { return r.readRS(); }, .expected = 0x1234, .bitsTaken = 16},
      {.name = "RL negative", .bytes = bytesOf({0xFE, 0xFF, 0xFF, 0xFF}), .read = [](DwgBitReader& r) { return r.readRL(); }, .expected = -2, .bitsTaken = 32},
      {.name = "MC two bytes", .bytes = bytesOf({0x82, 0x24}), .read = [](DwgBitReader& r) { return static_cast<double>(r.readMC()); }, .expected = 4610, .bitsTaken = 16},
      {.name = "MC negative", .bytes = bytesOf({0x41}), .read = [](DwgBitReader& r) { return static_cast<double>(r.readMC()); }, .expected = -1, .bitsTaken = 8},
      {.name = "UMC keeps bit six", .bytes = bytesOf({0x41}), .read = [](DwgBitReader& r) { return static_cast<double>(r.readUMC()); }, .expected = 0x41, .bitsTaken = 8},
      {.name = "MS two words", .bytes = bytesOf({0x31, 0xF4, 0x8D, 0x00}), .read = [](DwgBitReader& r) { return r.readMS(); }, .expected = 0x7431 + (0x8D << 15), .bitsTaken = 32},
      {.name = "BT zero bit", .bytes = bytesOf({0x80}), .read = [](DwgBitReader& r) { return r.readBT(); }, .expected = 0.0, .bitsTaken = 1},
      {.name = "BT with BD", .bytes = bytesOf({0x20}), .read = [](DwgBitReader& r) { return r.readBT(); }, .expected = 1.0, .bitsTaken = 3},
      {.name = "BE common", .bytes = bytesOf({0x80}), .read = [](DwgBitReader& r) { return r.readBE().z; }, .expected = 1.0, .bitsTaken = 1},
  };
  for (const HandMadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    DwgBitReader reader(c.bytes);
    EXPECT_EQ(c.read(reader), c.expected);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.position(), c.bitsTaken);
  }
}

TEST(DwgBitReader, ReadsHandleReferencesAndResolvesRelativeOnes) {
  // code 5, two bytes, 0x01 0x2C (big-endian), then code 0xA one byte 3
  // The reader reads the bytes in place, so they outlive it.
  const std::string bytes = bytesOf({0x52, 0x01, 0x2C, 0xA1, 0x03});
  DwgBitReader reader(bytes);
  const DwgHandleRef hard = reader.readH();
  EXPECT_EQ(hard.code, 5);
  EXPECT_EQ(hard.counter, 2);
  EXPECT_EQ(hard.value, 0x12Cu);
  const DwgHandleRef relative = reader.readH();
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(dwgResolveHandle(relative, 0x40), 0x43u);

  struct Row {
    const char* name;
    DwgHandleRef ref;
    std::uint64_t referring;
    std::uint64_t expected;
  };
  const Row rows[] = {
      {"absolute", {.code = 4, .counter = 1, .value = 0x10}, 0x50, 0x10},
      {"next", {.code = 6}, 0x50, 0x51},
      {"previous", {.code = 8}, 0x50, 0x4F},
      {"plus", {.code = 0xA, .counter = 1, .value = 5}, 0x50, 0x55},
      {"minus", {.code = 0xC, .counter = 1, .value = 5}, 0x50, 0x4B},
      {"minus below zero", {.code = 0xC, .counter = 1, .value = 0x60}, 0x50, 0},
      {"previous of zero", {.code = 8}, 0, 0},
      {"plus past the range", {.code = 0xA, .counter = 8, .value = UINT64_MAX}, 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(dwgResolveHandle(row.ref, row.referring), row.expected);
  }
}

TEST(DwgBitReader, ReadsBackWhatTheWriterWroteOffByteBoundaries) {
  DwgBitWriter w;
  w.bit(true);  // every value after this one starts off a byte boundary
  w.BS(-3);
  w.BS(200);
  w.BL(-70000);
  w.BL(7);
  w.BLL(0x123456789ull);
  w.BD(-0.125);
  w.BD(0.0);
  w.DD(10.5, 3);
  w.DD(10.5, 0);
  w.MC(-1000000);
  w.UMC(0xFFFFFFFFFFull);
  w.MS(0x12345678);
  w.H(3, 0xABCDEF);
  w.TV("Layer 7");
  w.BT(2.75);
  w.BE(0.0, 1.0, 0.0);
  w.CMC(256);
  w.RD(1e-300);

  DwgBitReader r(w.bytes(), DwgRelease::kR2000, w.bitLength());
  EXPECT_TRUE(r.readB());
  EXPECT_EQ(r.readBS(), -3);
  EXPECT_EQ(r.readBS(), 200);
  EXPECT_EQ(r.readBL(), -70000);
  EXPECT_EQ(r.readBL(), 7);
  EXPECT_EQ(r.readBLL(), 0x123456789ull);
  EXPECT_EQ(r.readBD(), -0.125);
  EXPECT_EQ(r.readBD(), 0.0);
  EXPECT_EQ(r.readDD(99.0), 10.5);
  EXPECT_EQ(r.readDD(10.5), 10.5);
  EXPECT_EQ(r.readMC(), -1000000);
  EXPECT_EQ(r.readUMC(), 0xFFFFFFFFFFull);
  EXPECT_EQ(r.readMS(), 0x12345678u);
  const DwgHandleRef h = r.readH();
  EXPECT_EQ(h.code, 3);
  EXPECT_EQ(h.value, 0xABCDEFu);
  EXPECT_EQ(r.readTV(), "Layer 7");
  EXPECT_EQ(r.readBT(), 2.75);
  const DwgPoint3 e = r.readBE();
  EXPECT_EQ(e.x, 0.0);
  EXPECT_EQ(e.y, 1.0);
  EXPECT_EQ(e.z, 0.0);
  EXPECT_EQ(r.readCMC(), 256);
  EXPECT_EQ(r.readRD(), 1e-300);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(DwgBitReader, PatchesTheDefaultInTheShortDoubleForms) {
  const double previous = 1234.5678;
  for (const double value : {1234.5679, 1234.0001, -77.25}) {
    for (unsigned prefix : {1u, 2u}) {
      // The short forms keep the default's high bytes, so only values that
      // share them round-trip through a short form.
      unsigned char v[8], p[8];
      std::memcpy(v, &value, 8);
      std::memcpy(p, &previous, 8);
      const int kept = prefix == 1 ? 4 : 6;
      if (std::memcmp(v + kept, p + kept, 8 - kept) != 0) continue;
      SCOPED_TRACE(value);
      DwgBitWriter w;
      w.DD(value, prefix);
      DwgBitReader r(w.bytes(), DwgRelease::kR2000, w.bitLength());
      EXPECT_EQ(r.readDD(previous), value);
      EXPECT_FALSE(r.failed());
    }
  }
  DwgBitWriter w;
  w.DD(0, 1);
  DwgBitReader r(w.bytes(), DwgRelease::kR2000, w.bitLength());
  const double patched = r.readDD(previous);
  unsigned char bytes[8], p[8];
  std::memcpy(bytes, &patched, 8);
  std::memcpy(p, &previous, 8);
  EXPECT_EQ(std::memcmp(bytes + 4, p + 4, 4), 0);
  EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
}

TEST(DwgBitReader, ThicknessAndExtrusionHaveNoShortFormBefore2000) {
  DwgBitWriter w;
  w.BD(0.5);
  w.BD3(0.0, 0.0, 1.0);
  DwgBitReader r(w.bytes(), DwgRelease::kR14, w.bitLength());
  EXPECT_EQ(r.readBT(), 0.5);
  EXPECT_EQ(r.readBE().z, 1.0);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.remaining(), 0u);
}

// Each read cut short, or meeting a prefix the format leaves unused, fails
// the stream; later reads return zero even where bits would remain.
struct FailureCase {
  const char* name;
  std::string bytes;
  std::uint64_t bitLength;
  std::function<void(DwgBitReader&)> read;
};

TEST(DwgBitReader, FailsForGoodOnReadsPastTheEndAndUnusedPrefixes) {
  const std::vector<FailureCase> cases = {
      {"B on nothing", "", 0, [](DwgBitReader& r) { r.readB(); }},
      {"RS short by a bit", bytesOf({0x12, 0x34}), 15, [](DwgBitReader& r) { r.readRS(); }},
      {"BS prefix without its byte", bytesOf({0x40}), 8, [](DwgBitReader& r) { r.readBS(); }},
      {"BL unused prefix", bytesOf({0xC0, 0, 0, 0, 0}), 40, [](DwgBitReader& r) { r.readBL(); }},
      {"BD unused prefix", bytesOf({0xC0, 0, 0, 0, 0, 0, 0, 0, 0}), 72, [](DwgBitReader& r) { r.readBD(); }},
      {"RD cut", bytesOf({0, 0, 0, 0}), 32, [](DwgBitReader& r) { r.readRD(); }},
      {"MC never ends", std::string(12, '\x80'), 96, [](DwgBitReader& r) { r.readMC(); }},
      {"UMC never ends", std::string(12, '\xFF'), 96, [](DwgBitReader& r) { r.readUMC(); }},
      {"MS past 32 bits", bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), 48, [](DwgBitReader& r) { r.readMS(); }},
      {"MS cut", bytesOf({0xFF, 0xFF}), 16, [](DwgBitReader& r) { r.readMS(); }},
      {"H counter above eight", bytesOf({0x59, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 80, [](DwgBitReader& r) { r.readH(); }},
      {"H value cut", bytesOf({0x54, 1, 2}), 24, [](DwgBitReader& r) { r.readH(); }},
      // length 200 (prefix 01, byte 0xC8) but three bytes follow
      {"TV longer than the stream", bytesOf({0x72, 0x00, 'a', 'b', 'c'}), 40, [](DwgBitReader& r) { r.readTV(); }},
      {"DD patch cut", bytesOf({0x40, 0}), 16, [](DwgBitReader& r) { r.readDD(1.0); }},
      {"seek past the end", bytesOf({0}), 8, [](DwgBitReader& r) { r.seek(9); }},
      {"limit below the position", bytesOf({0, 0}), 16, [](DwgBitReader& r) { r.readRC(); r.limit(4); }},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string padded = c.bytes + std::string(16, '\x55');  // bits beyond the stream's length
    DwgBitReader reader(padded, DwgRelease::kR2000, c.bitLength);
    c.read(reader);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_EQ(reader.readRC(), 0);
    EXPECT_EQ(reader.readB(), false);
    EXPECT_EQ(reader.readTV(), "");
  }
}

TEST(DwgBitReader, TextDropsTheTerminatingZerosItsLengthCounts) {
  DwgBitWriter w;
  w.TV(std::string("0\0\0", 3));
  DwgBitReader r(w.bytes(), DwgRelease::kR2000, w.bitLength());
  EXPECT_EQ(r.readTV(), "0");
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(DwgCrc16, MatchesTheReflectedCheckOfItsPolynomialAndContinuesFromASeed) {
  EXPECT_EQ(dwgCrc16("123456789", 0), 0xBB3D);
  const std::string text = "section bytes, checked in two pieces";
  EXPECT_EQ(dwgCrc16(text.substr(10), dwgCrc16(text.substr(0, 10), 0xC0C1)), dwgCrc16(text, 0xC0C1));
  EXPECT_NE(dwgCrc16(text, 0xC0C1), dwgCrc16(text, 0));
}

}  // namespace
