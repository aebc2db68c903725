// The groups a reader takes from a file's bytes, as plain values the tests
// compare, with how the reading ended.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dxf/dxf_group_reader.h"

namespace kvdbtest {

struct ReadGroup {
  int code;
  std::string value;
  std::size_t line;
  bool operator==(const ReadGroup&) const = default;
};

struct ReadResult {
  std::vector<ReadGroup> groups;
  Kv::ErrorStatus status;
  std::string message;
};

inline ReadResult readAllGroups(std::string_view bytes, const DxfLimits& limits = DxfLimits()) {
  DxfGroupReader reader(bytes, limits);
  ReadResult result;
  DxfGroup group;
  while (reader.next(group)) result.groups.push_back({group.code, std::string(group.value), group.line});
  result.status = reader.status();
  result.message = reader.message();
  return result;
}

}  // namespace kvdbtest
