// The drawing's image settings, one object under "KVAD_IMAGE_VARS" of the
// named-objects dictionary: image frames, image quality and the units in
// which image sizes are shown.
#pragma once

#include <cstdint>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_object.h"
#include "imgenabler/kv_db_raster_image_def.h"

class KvDbRasterVariables : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRasterVariables);
  enum FrameSettings : std::int16_t {
    kImageFrameInvalid = -1,
    kImageFrameOff = 0,
    kImageFrameAbove = 1,
    kImageFrameBelow = 2,
    kImageFrameOnNoPlot = 3,
  };
  enum ImageQuality : std::int16_t { kImageQualityInvalid = -1, kImageQualityDraft = 0, kImageQualityHigh = 1 };

  KvDbRasterVariables();
  ~KvDbRasterVariables() override;
  static void* operator new[](std::size_t) noexcept { return nullptr; }
  static void operator delete[](void*) noexcept {}
  static void* operator new(std::size_t size) { return ::operator new(size); }
  static void operator delete(void* pointer) { ::operator delete(pointer); }
  static KvDbRasterVariables* create();
  static std::int32_t classVersion() { return 0; }
  static const KvChar* className() { return u"KvDbRasterVariables"; }
  // The drawing's object (the working database's for null), opened in the
  // mode, or made and added (then open for write); null while the module
  // itself is setting IMAGEFRAME, and on every failure. The caller closes it.
  static KvDbRasterVariables* openRasterVariables(KvDb::OpenMode mode, KvDbDatabase* database);

  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;

  virtual FrameSettings imageFrame() const;
  // eInvalidInput above 3; IMAGEFRAME is not touched.
  virtual Kv::ErrorStatus setImageFrame(FrameSettings frame);
  virtual ImageQuality imageQuality() const;
  virtual Kv::ErrorStatus setImageQuality(ImageQuality quality);
  // kInch while the drawing's linear units are architectural or
  // engineering, else the stored units.
  virtual KvDbRasterImageDef::Units userScale() const;
  virtual Kv::ErrorStatus setUserScale(KvDbRasterImageDef::Units units);

 private:
  std::int16_t frame_ = kImageFrameAbove;
  std::int16_t quality_ = kImageQualityHigh;
  std::int32_t units_ = KvDbRasterImageDef::kNone;
};

extern "C" KvDbRasterVariables* pqvOpenRasterVariables(KvDb::OpenMode mode, KvDbDatabase* database);
