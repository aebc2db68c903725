// The wipeout entity: what it answers in place of a raster image's
// adjustable values.
#include "imgenabler/kv_db_wipeout.h"

#include "module_classes.h"

KVPQV_DEFINE_RX_MEMBERS(KvDbWipeout, kClassWipeout)

namespace {

constexpr std::int8_t kFixedBrightness = 50;
constexpr std::int8_t kFixedContrast = 50;
constexpr std::int8_t kFixedFade = 0;
// An option counts as set only when all its bits are in this mask, so a combination with one bit
// outside it answers false.
constexpr std::uint16_t kAlwaysSet = KvImage::kShow | KvImage::kShowUnAligned | KvImage::kClip;

}  // namespace

// The status is dropped: without a shared definition the wipeout still exists, and viewportDraw
// shows no picture.
KvDbWipeout::KvDbWipeout() { createImageDefinition(); }
KvDbWipeout::~KvDbWipeout() = default;

std::int8_t KvDbWipeout::brightness() const { return kFixedBrightness; }
std::int8_t KvDbWipeout::contrast() const { return kFixedContrast; }
// The stored fade byte is separate: isFrameVisible and isHighlighted read its lowest bit as the
// frame mark.
std::int8_t KvDbWipeout::fade() const { return kFixedFade; }
Kv::ErrorStatus KvDbWipeout::setBrightness(std::int8_t) { return Kv::eInvalidInput; }
Kv::ErrorStatus KvDbWipeout::setContrast(std::int8_t) { return Kv::eInvalidInput; }
Kv::ErrorStatus KvDbWipeout::setFade(std::int8_t) { return Kv::eInvalidInput; }
void KvDbWipeout::setDisplayOpt(ImageDisplayOpt, bool) {}
bool KvDbWipeout::isSetDisplayOpt(ImageDisplayOpt option) const { return (option & kAlwaysSet) == option; }
KvGeVector2d KvDbWipeout::scale() const { return {1.0, 1.0}; }
// One by one matches the single-pixel picture that viewportDraw passes to rasterImageDc.
KvGeVector2d KvDbWipeout::imageSize(bool) const { return {1.0, 1.0}; }
// Agrees with kClip in kAlwaysSet; viewportDraw therefore shows no picture for a boundary of fewer
// than four points.
bool KvDbWipeout::isClipped() const { return true; }

Kv::ErrorStatus KvDbWipeout::subGetClassID(KvGuid* classId) const {
  if (classId == nullptr) return Kv::eNullPtr;
  *classId = KvGuid{0x7B04A8D0u, 0x8043, 0x4675, {0xAF, 0x42, 0xB6, 0xAD, 0xC2, 0x8D, 0x84, 0x7F}};
  return Kv::eOk;
}
