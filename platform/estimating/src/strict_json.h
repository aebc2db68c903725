// The layer's one way of reading and writing JSON from and to files that
// come from outside (jobs, their lock records, UI scripts and records): a
// reader that refuses anything but one well-formed value of bounded depth,
// and a writer of compact UTF-8 lines. Neither lets an exception escape.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

namespace Norvane::Estimating {

// `text` as exactly one JSON object or array, nested at most `max_depth`
// deep, without comments, repeated member names or anything but white space
// after it; false with `reason` ("not a JSON document...") otherwise.
bool ParseStrictJson(std::string_view text, int max_depth, Json::Value& value, std::string& reason);

// `value` as one line of UTF-8 JSON ending with a line break; nothing when
// the writer fails.
std::optional<std::string> CompactJsonLine(const Json::Value& value);

}  // namespace Norvane::Estimating
