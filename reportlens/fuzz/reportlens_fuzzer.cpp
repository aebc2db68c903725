// Reads fuzzed bytes as a report raw-data file and renders what was decoded,
// as the viewer shows it. Any outcome but a crash or a sanitizer report is
// fine, as long as a refusal says why and leaves no data behind.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "protojson/protojson.h"
#include "rawdata/rawdata.h"
#include "testkit/fuzz_target.h"

namespace {

using testkit::Require;

const std::filesystem::path& RawDataPath() {
  static const std::filesystem::path path = testkit::FuzzFolder() / "fuzzed.rawdata";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testkit::WriteFuzzInput(RawDataPath(), data, size);

  const reportlens::rawdata::ParseResult parsed = reportlens::rawdata::Parse(RawDataPath().string());
  if (parsed.error) {
    Require(!parsed.error->text().empty(), "a refusal without a reason");
    Require(parsed.data.params().empty(), "a refusal left decoded data behind");
    return 0;
  }
  Require(!reportlens::protojson::RenderMultiline(parsed.data).empty(), "decoded data rendered as nothing");
  return 0;
}
