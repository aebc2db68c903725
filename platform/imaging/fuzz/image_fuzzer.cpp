// Decodes fuzzed bytes as an image file through the imaging layer, as the
// image enabler reads a user's image: the codec found by content, the
// descriptor and its properties, the whole image, the first few pages of a
// TIFF, and a scaled read for previews. Any outcome but a crash or a sanitizer report
// is fine, as long as a refusal is a PIXORException that says why.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "imaging/pixor_descriptor.h"
#include "imaging/pixor_exception.h"
#include "imaging/pixor_image.h"
#include "testkit/fuzz_target.h"

namespace {

using namespace Pixor;
using testkit::Require;

// The layer's own cap (a gigapixel) is more than a fuzzer's memory holds, so
// headers claiming more than this are described but not decoded.
constexpr std::uint64_t kFuzzPixelBudget = std::uint64_t{1} << 22;
// Later pages are read as the second one is, so more of them would only spend
// the run's time: a small input can name hundreds.
constexpr int kMostPages = 4;

const std::filesystem::path& ImagePath() {
  static const std::filesystem::path path = testkit::FuzzFolder() / "image";
  return path;
}

bool WithinBudget(const FileReadDescriptor& descriptor) {
  return std::uint64_t{descriptor.width()} * descriptor.height() <= kFuzzPixelBudget;
}

void Describe(const FileReadDescriptor& descriptor) {
  for (const int id : {kResolutionProperty, kFrameProperty, kTransparencyProperty, kUnacceptableProperty}) {
    const auto property = descriptor.getProperty(id);
    Require(property == nullptr || property->kind == id, "a property of another kind than asked for");
  }
  Require(!overPixelCap(descriptor.width(), descriptor.height()) ||
              descriptor.getProperty(kUnacceptableProperty) != nullptr,
          "an image over the pixel cap is not marked unacceptable");
}

void Decode(const FileReadDescriptor& descriptor) {
  Describe(descriptor);
  if (!WithinBudget(descriptor)) return;
  const Image image(descriptor, 256);
  Require(image.width() == descriptor.width() && image.height() == descriptor.height(),
          "the image is not of the size it was described with");
}

void ReadImage(const FileSpecifier& file) {
  const FormatCodec* codec = FileReadDescriptor::findImageFileCodec(file);
  if (codec == nullptr) return;
  const FileReadDescriptor first(file, codec);
  Decode(first);
  if (WithinBudget(first)) scaledRead(first, 0.25);
  for (int frame = 1; frame < std::min(first.frames(), kMostPages); ++frame) {
    Decode(FileReadDescriptor(file, codec, frame));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testkit::WriteFuzzInput(ImagePath(), data, size);
  try {
    ReadImage(FileSpecifier(ImagePath().string()));
  } catch (const PIXORException& refusal) {
    Require(refusal.what()[0] != '\0', "a refusal without a reason");
  }
  return 0;
}
