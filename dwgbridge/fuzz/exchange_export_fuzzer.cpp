// Sends fuzzed bytes, as an exchange record file, through the export: the
// records become entities of a new drawing, which is saved. Any outcome
// but a crash or a sanitizer report is fine, except that a drawing the
// export saved must read again in the host.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "bridge_fuzz_host.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_string.h"
#include "dwgbridge/exchange_file_name.h"
#include "export_engine.h"
#include "import_context.h"
#include "testkit/fuzz_target.h"

namespace {

std::filesystem::path drawing;
KvString drawingPath;
std::filesystem::path recordFile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  drawing = dwgbridge_fuzz::setUpBridge() / "exported.dxf";
  drawingPath = kvStringFromUtf8(drawing.string());
  std::string reason;
  const std::u16string records = dwgbridge::exchangeFilePath(drawingPath.view(), false, reason);
  if (records.empty()) testkit::FuzzFailure("no exchange file name: " + reason);
  recordFile = kvStringToUtf8(records.c_str());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::error_code ignored;
  std::filesystem::remove(drawing, ignored);
  testkit::WriteFuzzInput(recordFile, data, size);
  dwgbridge::ImportContext context;
  dwgbridge::initImportContext(context);
  dwgbridge::runExport(context, drawingPath.text(), KvDb::kDwgNewest);
  if (!std::filesystem::exists(drawing)) return 0;
  KvDbDatabase saved(false, true);
  if (saved.readDwgFile(drawingPath.text()) != Kv::eOk) {
    testkit::FuzzFailure("the saved drawing does not read again: " + kvStringToUtf8(saved.lastFileMessage()));
  }
  return 0;
}
