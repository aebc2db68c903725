// Reads fuzzed bytes as an exchange record file, as the export reads one:
// each header, then the record of its type's class reading its payload; a
// record read is then judged and painted.
// Any outcome but a crash or a sanitizer report is fine.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "bridge_fuzz_host.h"
#include "record_reading.h"
#include "records.h"

namespace {

std::filesystem::path recordFile;

// Touches every point it is given, so a painted record's points are all read.
class TouchingSurface : public dwgbridge::DrawingSurface {
 public:
  void polygon(std::span<const dwgbridge::DevicePoint> points) override { touch(points); }
  void polyline(std::span<const dwgbridge::DevicePoint> points) override { touch(points); }
  void text(dwgbridge::DevicePoint at, std::u16string_view text) override { sum_ += at.x + text.size(); }
  void setColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) override { sum_ += red + green + blue; }

 private:
  void touch(std::span<const dwgbridge::DevicePoint> points) {
    for (const dwgbridge::DevicePoint& point : points) sum_ += static_cast<std::uint32_t>(point.x ^ point.y);
  }
  std::uint64_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  recordFile = dwgbridge_fuzz::setUpBridge() / "records.tmp";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testkit::WriteFuzzInput(recordFile, data, size);
  TouchingSurface surface;
  constexpr double kDeviceUnitsPerDrawingUnit = 10.0;
  for (const dwgbridge::ReadRecord& read : dwgbridge::readRecords(recordFile)) {
    if (read.answer != 1) continue;
    // Painting does not depend on the judgement: an invalid record paints too.
    (void)read.record->isInvalid();
    read.record->draw(surface, kDeviceUnitsPerDrawingUnit);
  }
  return 0;
}
