// Wipeouts: image entities whose picture is a polygon that hides what lies
// behind it. A wipeout keeps all of a raster image's data and filing; its
// adjustments are fixed, its boundary is its clip polygon in the pixel
// space of a 1 x 1 picture (centred on 0, from -0.5 to 0.5), and every
// wipeout draws from one shared definition of a single bitonal pixel. Its
// frame follows the drawing's wipeout variables (kv_db_wipeout_variables.h).
#pragma once

#include <cstdint>

#include "imgenabler/kv_db_raster_image.h"

class KvDbWipeout : public KvDbRasterImage {
 public:
  KVRX_DECLARE_MEMBERS(KvDbWipeout);
  static const KvChar* className() { return u"KvDbWipeout"; }

  KvDbWipeout();
  ~KvDbWipeout() override;
  // Arrays of wipeouts cannot be made.
  static void* operator new[](std::size_t) noexcept { return nullptr; }
  static void operator delete[](void*) noexcept {}
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* pointer) { ::operator delete(pointer); }

  // Fixed adjustments: brightness and contrast 50, fade 0; the setters
  // store nothing and answer eInvalidInput.
  std::int8_t brightness() const override;
  std::int8_t contrast() const override;
  std::int8_t fade() const override;
  Kv::ErrorStatus setBrightness(std::int8_t value) override;
  Kv::ErrorStatus setContrast(std::int8_t value) override;
  Kv::ErrorStatus setFade(std::int8_t value) override;
  // Shown, shown unaligned and clipped always; never transparent. Setting
  // an option does nothing.
  void setDisplayOpt(ImageDisplayOpt option, bool on) override;
  bool isSetDisplayOpt(ImageDisplayOpt option) const override;
  // The picture is one unit square.
  KvGeVector2d scale() const override;
  KvGeVector2d imageSize(bool cached = false) const override;
  Kv::ErrorStatus subGetClassID(KvGuid* classId) const override;
  bool isClipped() const override;
};
