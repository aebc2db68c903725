// Reads fuzzed bytes as the modeller's save data of a solid, in either
// form, as a drawing's solids are read. Any outcome but a crash or a
// sanitizer report is fine; a stream that gives no body must say why.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modeler/kv_krn_save_file.h"
#include "testkit/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  const KvModeler::SaveFile::ReadOutcome outcome = KvModeler::SaveFile::readBody(bytes);
  testkit::Require(outcome.body || !outcome.note.empty(), "no body and no reason");
  return 0;
}
