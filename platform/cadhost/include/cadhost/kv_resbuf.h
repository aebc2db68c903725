// Result buffers: one typed value with a code. DXF group items travel in
// them (the code is the group code), and so do system-variable values
// (the code is a value type: 5003 a 16-bit integer, 5005 a string, 5000
// no value).
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/kv_ge.h"
#include "cadhost/kv_string.h"

class KvDbHandle {
 public:
  KvDbHandle() = default;
  explicit KvDbHandle(std::uint64_t value) : value_(value) {}
  std::uint64_t value() const { return value_; }
  bool isNull() const { return value_ == 0; }
  std::uint32_t low() const { return static_cast<std::uint32_t>(value_); }
  std::uint32_t high() const { return static_cast<std::uint32_t>(value_ >> 32); }
  // Upper-case hexadecimal without leading zeros, as drawings write handles.
  KvString text() const;
  // Parses 1 to 16 hexadecimal digits; anything else answers false.
  static bool parse(const KvChar* text, KvDbHandle& out);
  bool operator==(const KvDbHandle& other) const { return value_ == other.value_; }
  bool operator<(const KvDbHandle& other) const { return value_ < other.value_; }

 private:
  std::uint64_t value_ = 0;
};

enum KvResBufType : int {
  kResNone = 5000,
  kResReal = 5001,
  kResPoint = 5002,
  kResShort = 5003,
  kResAngle = 5004,
  kResString = 5005,
  kResLong = 5010,
  kResInt64 = 5031,
};

// Which member of a result buffer carries the value of a code.
enum class KvResBufKind { kNone, kText, kPoint, kReal, kInt16, kInt32, kInt64, kBool, kHandle, kBinary };

// The kind of value a DXF group code carries (group code ranges of the
// format); codes outside every range answer kNone.
KvResBufKind kvDxfCodeKind(int groupCode);

struct KvResBuf {
  int restype = kResNone;
  KvString text;               // strings and names
  KvGePoint3d point;           // points and vectors
  double real = 0.0;           // reals and angles
  std::int64_t integer = 0;    // 8-, 16-, 32- and 64-bit integers and booleans
  KvDbHandle handle;           // handles and object references
  std::vector<std::uint8_t> binary;  // binary chunks
};
