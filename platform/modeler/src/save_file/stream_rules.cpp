#include "save_file/stream_rules.h"

namespace KvModeler::SaveFile {
namespace {

// The middle parts of the end markers, as the format writes them.
constexpr char kTextMarkerMiddle[] = {0x41, 0x43, 0x49, 0x53};
constexpr char kBinaryMarkerMiddle[] = {0x41, 0x53, 0x4d};

}  // namespace

bool SubtypeNesting::take(const Value& value, std::string& why) {
  if (value.kind == Value::Kind::kOpen && ++depth_ > kMaxNesting) {
    why = "subtypes nest deeper than " + std::to_string(kMaxNesting);
    return false;
  }
  if (value.kind == Value::Kind::kClose) {
    if (depth_ == 0) {
      why = "\"}\" closes no subtype";
      return false;
    }
    --depth_;
  }
  return true;
}

bool endsRecords(std::string_view type) { return type.starts_with("End-of-") || type.starts_with("Begin-of-"); }

std::string endMarker(Form form) {
  const std::string_view middle = form == Form::kText
                                      ? std::string_view(kTextMarkerMiddle, sizeof kTextMarkerMiddle)
                                      : std::string_view(kBinaryMarkerMiddle, sizeof kBinaryMarkerMiddle);
  return "End-of-" + std::string(middle) + "-data";
}

std::string recordName(std::size_t index, std::string_view type) {
  return "record " + std::to_string(index) + " (" + std::string(type) + ")";
}

bool checkPointers(const Document& document, std::string& reason) {
  const auto count = static_cast<std::int64_t>(document.records.size());
  const auto bad = [&](std::int64_t pointer) { return pointer < -1 || pointer >= count; };
  for (std::size_t index = 0; index < document.records.size(); ++index) {
    const Record& record = document.records[index];
    std::int64_t wrong = -1;
    if (bad(record.attribute)) wrong = record.attribute;
    if (bad(record.link)) wrong = record.link;
    for (const Value& value : record.values) {
      if (value.kind == Value::Kind::kPointer && bad(value.integer)) wrong = value.integer;
    }
    if (wrong != -1) {
      reason = recordName(index, record.type) + ": pointer $" + std::to_string(wrong) +
               " names no record (the stream has " + std::to_string(count) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace KvModeler::SaveFile
