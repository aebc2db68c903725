// Imports fuzzed bytes as a drawing file, as ImportDWG does: the file is
// read by the host and every layout is written out as exchange records.
// Any outcome but a crash or a sanitizer report is fine; a refused import
// must leave the reason in the library's error text.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "bridge_fuzz_host.h"
#include "cadhost/kv_string.h"
#include "import_context.h"
#include "import_walker.h"
#include "testkit/fuzz_target.h"

namespace {

std::filesystem::path drawing;
KvString drawingPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  drawing = dwgbridge_fuzz::setUpBridge() / "drawing.dxf";
  drawingPath = kvStringFromUtf8(drawing.string());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testkit::WriteFuzzInput(drawing, data, size);
  dwgbridge_fuzz::takeLastError();
  dwgbridge::ImportContext context;
  dwgbridge::initImportContext(context);
  constexpr std::int32_t kEveryLayout = 0;
  const std::int32_t imported = dwgbridge::runImport(context, drawingPath.text(), kEveryLayout, nullptr, 0);
  if (imported != 1 && dwgbridge_fuzz::takeLastError().empty()) testkit::FuzzFailure("a refusal without a reason");
  return 0;
}
