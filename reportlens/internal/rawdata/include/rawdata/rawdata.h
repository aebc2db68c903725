// Reads a report raw-data file: the whole file is one serialized ReportData
// message, with no header, length prefix or framing; an empty file is an empty
// message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "proto_message/schemas.h"
#include "rawdata/error.h"

namespace reportlens::rawdata {

// Larger files are refused before decoding; a report is a few kilobytes.
inline constexpr std::size_t kMaxFileBytes = 64u << 20;

struct ParseResult {
  QFR::Shared::ProtoMessage::ReportData data;
  std::optional<Error> error;  // set on failure; `data` is then empty
};

// Reads and decodes the file at `path`. Fields outside the schema are kept;
// strings must be valid UTF-8. Failures are wrapped with
// "Failed to read the report raw data file <path>" or
// "Failed to parse the report raw data file <path>".
// Not for concurrent use: it borrows the run time's process-wide log handler
// to take the decoder's own messages as the reason.
ParseResult Parse(const std::string& path);

}  // namespace reportlens::rawdata
