// Builds report raw-data bytes by hand, so tests control entry order, invalid
// text and truncation, which a well-behaved serializer would never produce.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace report_wire {

inline std::string Varint(std::uint64_t value) {
  std::string bytes;
  do {
    std::uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    bytes += static_cast<char>(byte);
  } while (value != 0);
  return bytes;
}

// A length-delimited field.
inline std::string Field(int number, const std::string& payload) {
  return Varint(static_cast<std::uint64_t>(number) << 3 | 2) + Varint(payload.size()) + payload;
}

// One entry of the "params" map: key and its values, as field 1 of ReportData.
inline std::string Param(const std::string& key, const std::vector<std::string>& values) {
  std::string list;
  for (const auto& value : values) list += Field(1, value);
  return Field(1, Field(1, key) + Field(2, list));
}

}  // namespace report_wire
