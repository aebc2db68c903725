// Reads fuzzed bytes as a drawing file, from the bytes to the database, the
// way a user's file is read: a DWG of releases R13 to 2000 is decoded, other
// bytes go to the DXF reader. Any outcome but a crash or a sanitizer report
// is fine; a refusal must still say why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cadhost/kv_db_database.h"
#include "dwg/dwg_drawing_reader.h"
#include "testkit/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KvDbDatabase database(false, true);
  std::string message;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  testkit::Require(kvdbReadDrawingBytes(database, bytes, message) == Kv::eOk || !message.empty(),
                   "a refusal without a reason");
  return 0;
}
