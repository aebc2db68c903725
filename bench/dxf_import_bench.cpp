// Times the drawing exchange library's import of a DXF drawing's model
// space: ImportDWG called as a program calls it, on the library's own host
// services. The records it wrote are counted afterwards by reading the
// exchange file back, outside the timed phase. The exchange file goes to
// the temporary folder (TMPDIR).
//
// Usage: dxf_import_bench FILE
// Prints one line (bench_phase.h) counting the records written.
#include <cstdio>
#include <string>

#include "bench_phase.h"
#include "cadhost/kv_string.h"
#include "dwgbridge/dwgbridge.h"
#include "record_stream.h"
#include "records.h"

namespace {

// The records of the exchange file, or -1 when it cannot be read whole.
long CountRecords(const std::string& file) {
  dwgbridge::RecordStream stream;
  if (!stream.openForReading(file)) return -1;
  long records = 0;
  dwgbridge::Entity_Base record;
  while (record.readHeader(stream) == 1) {
    // The base record reads no payload fields: it only steps over them.
    if (record.read(stream) != 1) return -1;
    ++records;
  }
  return stream.remaining() == 0 ? records : -1;
}

std::string ErrorText() {
  char16_t buffer[2048] = {};
  if (GetErrorDesc(buffer, 2048) != 0) return "an error text longer than 2048 units";
  return kvStringToUtf8(buffer);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const KvString drawing = kvStringFromUtf8(argv[1]);
  bench::Phase phase("bridge ImportDWG", "records");
  const std::int32_t imported = ImportDWG(drawing.text(), nullptr, 1, nullptr, nullptr, 0, 0);
  phase.finish();
  if (imported != 1) {
    std::fprintf(stderr, "dxf_import_bench: the import failed: %s\n", ErrorText().c_str());
    return 1;
  }
  const std::string exchangeFile = kvStringToUtf8(GetTempFilenameDWG());
  const long records = CountRecords(exchangeFile);
  if (records < 0) {
    std::fprintf(stderr, "dxf_import_bench: cannot read the exchange file %s\n", exchangeFile.c_str());
    return 1;
  }
  phase.report(static_cast<std::size_t>(records));
  return 0;
}
