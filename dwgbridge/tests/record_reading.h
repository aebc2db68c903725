// Reads a record file as the export does: a header into one reused record,
// then a record of the type's class takes it over and reads its payload.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "record_stream.h"
#include "records.h"

namespace dwgbridge {

struct ReadRecord {
  std::unique_ptr<Entity_Base> record;
  int answer;  // what the record's read answered
};

inline std::vector<ReadRecord> readRecords(const std::filesystem::path& file) {
  RecordStream stream;
  stream.openForReading(file);
  std::vector<ReadRecord> records;
  Entity_Base header;
  while (header.readHeader(stream) == 1) {
    auto record = makeRecord(header.typeCode);
    record->copyHeader(header);
    const int answer = record->read(stream);
    records.push_back({std::move(record), answer});
  }
  return records;
}

}  // namespace dwgbridge
