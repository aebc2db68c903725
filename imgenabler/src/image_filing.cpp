// The IMAGE record in the binary filer and in DXF.
#include <cmath>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "dxf_subclass.h"
#include "imgenabler/kv_db_raster_image_def_reactors.h"
#include "imp_raster_image.h"
#include "module_services.h"
#include "raster_variables_shared.h"

namespace {

// The drawing's raster variables, named by the image's drawing (the working
// one for an image in none); null when there are none.
KvDbObjectId rasterVariablesId(const KvDbRasterImage* image) {
  // A null database is passed on as it is, so an image in no drawing is looked up by the same
  // call.
  return imgenabler::namedObjectId(image->database(), imgenabler::kRasterVariablesKey);
}

// Inversion counts only while clipping is on. An image with the inverted flag set but clipping off
// takes the ordinary path in the writers and in dwgInFields.
bool isClippedAndInverted(bool clipping, bool inverted) { return clipping && inverted; }

// Brightness, contrast and fade as a file gives them, before any narrowing.
bool isAdjustment(std::int64_t value) { return value >= 0 && value <= 100; }

}  // namespace

// The fields go out as one unlabelled run, so their order, widths and conditions must match
// dwgInFields exactly. Adding, dropping or reordering a write here needs the same change there,
// and a new field at a new version needs mVersion to tell the two layouts apart.
Kv::ErrorStatus KvDbImpRasterImage::dwgOutFields(KvDbDwgFiler* filer) const {
  // This one test decides two things further down: an older format gets no inverted flag, and it
  // gets roundtripBoundary_ in place of clipBoundary_.
  const bool pre28 = imgenabler::isPre28Filer(filer);
  // A newer file carries the inverted clip itself; the xrecord copy for
  // older programs would only go stale there.
  if (filer->filerType() == KvDb::kFileFiler && !pre28 && isClippedAndInverted(clippingEnabled_, clipInverted_)) {
    // The cast is needed because writing is const while dropping the xrecord changes the image's
    // stored data. Undo, copy and other non-file filers skip this, so they leave the xrecord
    // alone.
    const_cast<KvDbImpRasterImage*>(this)->removeXrecRoundTrip();
  }
  // The base class is named outright, so just the entity's own data is written here and the
  // image's fields follow it. A failure ends the record before any image field.
  if (const Kv::ErrorStatus status = owner()->KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt32(KvDbRasterImage::mVersion);
  filer->writePoint3d(origin_);
  filer->writeVector3d(u_);
  filer->writeVector3d(v_);
  filer->writeVector2d(owner()->imageSize(false));
  filer->writeHardPointerId(definitionId_);
  filer->writeInt16(static_cast<std::int16_t>(displayOptions_));
  filer->writeBool(clippingEnabled_);
  filer->writeInt8(brightness_);
  filer->writeInt8(contrast_);
  filer->writeInt8(fade_);
  filer->writeHardOwnershipId(reactorId_);
  // This id exists only in a block export, where it makes the raster variables a reference of the
  // image. dwgInFields must consume it at the same place for the same filer type, or the inverted
  // flag and the boundary would be read from the wrong position.
  if (filer->filerType() == KvDb::kBlockExportCloneFiler) filer->writeHardPointerId(rasterVariablesId(owner()));
  if (!pre28) filer->writeBool(clipInverted_);
  (pre28 ? roundtripBoundary_ : clipBoundary_).dwgOutFields(filer);
  // The single writes are not checked one by one; the filer's own status reports a failure among
  // them.
  return filer->filerStatus();
}

// Most values are read into locals first and applied after one status check. Then the clip is
// settled in a fixed order: the boundary, the roundtrip data of an older format, the fit to the
// definition's size, and last the roundtrip copy, which has to reflect all the earlier steps.
Kv::ErrorStatus KvDbImpRasterImage::dwgInFields(KvDbDwgFiler* filer) {
  assertWrite();
  if (const Kv::ErrorStatus status = owner()->KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  const bool pre28 = imgenabler::isPre28Filer(filer);
  std::int32_t version = 0;
  if (filer->readInt32(&version) != Kv::eOk) return filer->filerStatus();
  // A version above mVersion may have a layout this code cannot follow, so nothing after the
  // number is read and the caller is told to keep the object as a proxy.
  if (version > KvDbRasterImage::mVersion) return Kv::eMakeMeProxy;
  filer->readPoint3d(&origin_);
  filer->readVector3d(&u_);
  filer->readVector3d(&v_);
  filer->readVector2d(&storedSize_);
  KvDbObjectId definition;
  filer->readHardPointerId(&definition);
  std::int16_t options = 0;
  filer->readInt16(&options);
  bool clipping = false;
  filer->readBool(&clipping);
  std::int8_t brightness = 0, contrast = 0, fade = 0;
  filer->readInt8(&brightness);
  filer->readInt8(&contrast);
  filer->readInt8(&fade);
  KvDbObjectId reactor;
  filer->readHardOwnershipId(&reactor);
  // One check covers the whole run of reads. The locals reach the setters only past this point, so
  // a truncated record does not replace the definition, the options or the reactor with zeros.
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  setImageDefId(definition);
  // The options are stored signed but held unsigned. The two casts keep the bits: 0x8000 is
  // written as -32768 and comes back as 0x8000.
  displayOptions_ = static_cast<std::uint16_t>(options);
  clippingEnabled_ = clipping;
  // A value beyond 100 is dropped: the earlier one stays.
  setBrightness(brightness);
  setContrast(contrast);
  setFade(fade);
  setReactorId(reactor);
  if (filer->filerType() == KvDb::kBlockExportCloneFiler) {
    KvDbObjectId variables;
    // The id is read only to move past it and is then dropped.
    filer->readHardPointerId(&variables);
  }
  // An older format cannot say the clip is inverted: it is not, unless the
  // roundtrip sections restore it below.
  clipInverted_ = false;
  if (!pre28) filer->readBool(&clipInverted_);
  // After ids have been translated, the reactor and the definition may be new objects, so the
  // reactor is attached to the definition again. The pause object lives until the end of the block
  // and so spans the opening, the attaching and the closing.
  if (filer->filerType() == KvDb::kIdTranslateFiler && !reactorId_.isNull()) {
    const KvDbRasterImageDefReactorPause pause;
    KvDbRasterImageDef* definitionObject = nullptr;
    if (openDefinition(KvDb::kForWrite, definitionObject) == Kv::eOk && definitionObject != nullptr) {
      definitionObject->addPersistentReactor(reactorId_);
      closeDefinition(definitionObject);
    }
  }
  // A boundary that cannot be read is emptied rather than left half filled. If the filer itself
  // reports no error, eFilerError is returned so that the failure is not lost.
  if (clipBoundary_.dwgInFields(filer) != Kv::eOk || filer->filerStatus() != Kv::eOk) {
    clipBoundary_.clear();
    return filer->filerStatus() != Kv::eOk ? filer->filerStatus() : Kv::eFilerError;
  }
  Kv::ErrorStatus roundtripStatus = Kv::eOk;
  // The status is kept, not returned at once, so the size and roundtrip steps below still run; it
  // is reported at the end.
  if (pre28) roundtripStatus = readInvertedClipRoundTrip();
  // Undo must bring back the recorded state, so the stored size and boundary are not adjusted to
  // the definition there.
  if (filer->filerType() != KvDb::kUndoFiler) {
    KvDbRasterImageDef* definitionObject = nullptr;
    if (openDefinition(KvDb::kForRead, definitionObject) == Kv::eOk && definitionObject != nullptr) {
      const KvGeVector2d size = definitionObject->size();
      closeDefinition(definitionObject);
      // A definition without at least one pixel each way gives no usable size, and the size from
      // the record stays.
      if (size.x >= 1.0 && size.y >= 1.0) {
        const bool sameSize = KvGePoint2d(size.x, size.y).isEqualTo(KvGePoint2d(storedSize_.x, storedSize_.y));
        // A boundary made for another size no longer fits the pixels. With a stored size of 640 by
        // 480 and a definition of 800 by 600, the boundary becomes the whole 800 by 600 image and
        // that size is stored. An unclipped image gets the whole-image boundary even when the
        // sizes agree.
        if (!sameSize || !clippingEnabled_) setClipBoundaryToWholeImage(size);
        storedSize_ = size;
      }
    }
  }
  // The inverted form is written only for an image in a database; in other cases the roundtrip
  // boundary is a plain copy of the clip.
  if (isClippedAndInverted(clippingEnabled_, clipInverted_) && owner()->database() != nullptr) {
    writeInvertedClipRoundTrip();
  } else {
    copyClipToRoundtrip();
  }
  return roundtripStatus != Kv::eOk ? roundtripStatus : filer->filerStatus();
}

Kv::ErrorStatus KvDbImpRasterImage::dxfOutFields(KvDbDxfFiler* filer) const {
  const bool pre28 = imgenabler::isPre28Filer(filer);
  if (filer->filerType() == KvDb::kFileFiler && !pre28 && isClippedAndInverted(clippingEnabled_, clipInverted_)) {
    const_cast<KvDbImpRasterImage*>(this)->removeXrecRoundTrip();
  }
  if (const Kv::ErrorStatus status = owner()->KvDbEntity::dxfOutFields(filer); status != Kv::eOk) return status;
  // The reader asks for the marker through the same call, so both sides agree on where the image's
  // groups begin.
  filer->writeString(100, imgenabler::dxfSubclassMarker(owner()));
  filer->writeInt32(90, KvDbRasterImage::mVersion);
  filer->writePoint3d(10, origin_);
  filer->writeVector3d(11, u_);
  filer->writeVector3d(12, v_);
  const KvGeVector2d size = owner()->imageSize(false);
  filer->writePoint2d(13, KvGePoint2d(size.x, size.y));
  filer->writeObjectId(340, definitionId_);
  filer->writeInt16(70, static_cast<std::int16_t>(displayOptions_));
  filer->writeUInt8(280, clippingEnabled_ ? 1 : 0);
  filer->writeUInt8(281, static_cast<std::uint8_t>(brightness_));
  filer->writeUInt8(282, static_cast<std::uint8_t>(contrast_));
  filer->writeUInt8(283, static_cast<std::uint8_t>(fade_));
  // Older formats get no group 290, just as the binary writer leaves the flag out for them.
  if (!pre28) filer->writeBool(290, clipInverted_);
  filer->writeObjectId(360, reactorId_);
  return (pre28 ? roundtripBoundary_ : clipBoundary_).dxfOutFields(filer);
}

Kv::ErrorStatus KvDbImpRasterImage::dxfInFields(KvDbDxfFiler* filer) {
  assertWrite();
  // These axes stand in for groups 11 and 12 when the file lacks them; they are set even when no
  // subclass data follows.
  u_ = KvGeVector3d::kXAxis;
  v_ = KvGeVector3d::kYAxis;
  // The entity-level reader, as the writer starts with the entity's groups.
  if (owner()->KvDbEntity::dxfInFields(filer) != Kv::eOk) return filer->filerStatus();
  if (!filer->atSubclassData(imgenabler::dxfSubclassMarker(owner()).text())) return filer->filerStatus();
  Kv::ErrorStatus remembered = Kv::eOk;
  KvResBuf item;
  // In the switch, continue fetches the next group, while break leaves the switch and reaches the
  // break below it, which ends the loop. A new case that ends in break would therefore stop the
  // reading early.
  for (;;) {
    Kv::ErrorStatus read = Kv::eOk;
    if (!imgenabler::nextItem(filer, item, read)) {
      if (read != filer->filerStatus()) remembered = read;
      break;
    }
    switch (item.restype) {
      case 10: origin_ = item.point; continue;
      case 11: u_ = item.point.asVector(); continue;
      case 12: v_ = item.point.asVector(); continue;
      case 13:
        // A size from a file is taken only when it is a count of pixels.
        if (std::isfinite(item.point.x) && std::isfinite(item.point.y) && item.point.x >= 0.0 && item.point.y >= 0.0) {
          storedSize_ = KvGeVector2d(item.point.x, item.point.y);
        }
        continue;
      case 70: displayOptions_ = static_cast<std::uint16_t>(item.integer); continue;
      case 71: {
        // The boundary reader expects to see group 71 itself, so the item is handed back before it
        // starts.
        filer->pushBackItem();
        const Kv::ErrorStatus boundary = clipBoundary_.dxfInFields(filer);
        if (boundary != Kv::eOk) {
          remembered = boundary;
          break;
        }
        continue;
      }
      case 90:
        if (item.integer > KvDbRasterImage::mVersion) return Kv::eMakeMeProxy;
        continue;
      case 280: clippingEnabled_ = item.integer != 0; continue;
      case 281:
        // The range is checked before the narrowing cast: 300 cast to eight bits would become 44
        // and pass as a valid brightness.
        if (isAdjustment(item.integer)) setBrightness(static_cast<std::int8_t>(item.integer));
        continue;
      case 282:
        if (isAdjustment(item.integer)) setContrast(static_cast<std::int8_t>(item.integer));
        continue;
      case 283:
        if (isAdjustment(item.integer)) setFade(static_cast<std::int8_t>(item.integer));
        continue;
      case 290: clipInverted_ = item.integer != 0; continue;
      case 340: setImageDefId(filer->idForHandle(item.handle)); continue;
      case 360: setReactorId(filer->idForHandle(item.handle)); continue;
      // A group not known here belongs to whatever comes next, so it is put back for the next
      // reader and the loop ends.
      default: filer->pushBackItem(); break;
    }
    break;
  }
  // This also runs after a failed boundary or read, so the roundtrip boundary matches whatever
  // clip was taken in.
  copyClipToRoundtrip();
  return remembered != Kv::eOk ? remembered : filer->filerStatus();
}
