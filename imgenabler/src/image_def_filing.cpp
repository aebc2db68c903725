// The IMAGEDEF record in the binary filer and in DXF.
#include <cmath>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "dxf_subclass.h"
#include "imp_raster_image_def.h"

namespace {

// A size read from a file: a picture of at least a pixel each way, or none.
bool isPictureSize(double x, double y) { return std::isfinite(x) && std::isfinite(y) && x > 0.0 && y > 0.0; }

// The wide parameter lets the DWG byte and the DXF integer be range-checked before they are
// narrowed. A value outside kNone to kParsecs leaves the units as they were.
bool isImageUnits(std::int64_t units) {
  return units >= KvDbRasterImageDef::kNone && units <= KvDbRasterImageDef::kParsecs;
}

}  // namespace

// The source name a record gives: URLs of old releases get their
// separators mended; while the host reads references unresolved the name
// is only kept. True when the file may be loaded.
bool KvDbImpRasterImageDef::takeSourceName(KvString name, bool oldRelease) {
  if (oldRelease) normalizeUrlSeparators(name);
  if (kvdbIsXrefResolutionSuppressedDuringOpen()) {
    sourceFileName_ = name;
    return false;
  }
  // Setting the name also runs the file reactors, the search and a trial opening, so eOk means the
  // file could be opened. During the copy service's dictionary walk the answer is eDictionaryBusy,
  // which counts as no and leaves the loading to that walk.
  return self()->setSourceFileName(name.text()) == Kv::eOk;
}

// The order of the writes is the format: dwgInFields reads the same fields in the same order under
// the same filer type tests, so a change here needs its twin there.
Kv::ErrorStatus KvDbImpRasterImageDef::dwgOutFields(KvDbDwgFiler* filer) const {
  if (const Kv::ErrorStatus status = self()->KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt32(KvDbRasterImageDef::classVersion());
  Kv::ErrorStatus wrapperStatus = Kv::eOk;
  if (filer->filerType() != KvDb::kFileFiler) {
    // Whether the wrapper's state follows, so a copy of a definition that
    // gave up its wrapper reads what was written.
    const Lock lock(mutex_);
    filer->writeBool(wrapper_ != nullptr);
    // A failure here is kept for the end instead of returned, so the fields after the wrapper's
    // state are still written.
    if (wrapper_ != nullptr) wrapperStatus = wrapper_->writeState(filer, loaded_.load() && hasImageData());
  }
  filer->writeVector2d(size_);
  filer->writeString(sourceFileName_);
  // Undo alone keeps the active name, because the reader's search from the source name might
  // settle on a different file.
  if (filer->filerType() == KvDb::kUndoFiler) filer->writeString(activeFileName_);
  filer->writeBool(loaded_.load());
  filer->writeUInt8(static_cast<std::uint8_t>(units_));
  filer->writeVector2d(resolution_);
  // Both filers get the owner as a soft pointer, but dwgInFields reads it back for block export
  // only.
  if (filer->filerType() == KvDb::kPurgeFiler || filer->filerType() == KvDb::kBlockExportCloneFiler) {
    filer->writeSoftPointerId(self()->ownerId());
  }
  return wrapperStatus != Kv::eOk ? wrapperStatus : filer->filerStatus();
}

Kv::ErrorStatus KvDbImpRasterImageDef::dwgInFields(KvDbDwgFiler* filer) {
  if (const Kv::ErrorStatus status = self()->KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  std::int32_t version = 0;
  if (filer->readInt32(&version) != Kv::eOk) return filer->filerStatus();
  // Checked before a field of this class changes, so a record from a newer class version is handed
  // back for a proxy untouched.
  if (version > KvDbRasterImageDef::classVersion()) return Kv::eMakeMeProxy;
  Kv::ErrorStatus wrapperStatus = Kv::eOk;
  if (filer->filerType() != KvDb::kFileFiler) {
    bool hasState = false;
    if (filer->readBool(&hasState) != Kv::eOk) return filer->filerStatus();
    const Lock lock(mutex_);
    if (hasState) {
      // The state has to be read even by a definition that has no wrapper, or the fields after it
      // would be read from the wrong place.
      if (wrapper_ == nullptr) wrapper_ = newPixorImageWrapper();
      // loaded_ still holds the value from before this read; the record's own flag comes further
      // down.
      wrapperStatus = wrapper_->readState(filer, loaded_.load());
    }
  }
  KvGeVector2d size;
  filer->readVector2d(&size);
  // Taken before the source name, since naming the file may open it and replace size_ with the
  // file's own. Units and resolution are read after it, so there the record wins. A size such as 0
  // by 480 is passed over.
  if (isPictureSize(size.x, size.y)) size_ = size;
  KvString name;
  if (filer->readString(&name) != Kv::eOk) return filer->filerStatus();
  const bool mayLoad = takeSourceName(name, imgenabler::filerVersionAtMost(filer, imgenabler::kOldNameFormVersion));
  if (filer->filerType() == KvDb::kUndoFiler) {
    KvString active;
    if (filer->readString(&active) == Kv::eOk && !active.isEmpty()) self()->setActiveFileName(active.text());
  }
  bool loaded = false;
  filer->readBool(&loaded);
  loaded_.store(loaded);
  // The status is dropped on purpose of the read: an image file that cannot be opened does not
  // fail the drawing's record, and loaded_ then keeps the record's true.
  if (loaded && mayLoad) load();
  std::uint8_t units = 0;
  filer->readUInt8(&units);
  KvGeVector2d resolution;
  filer->readVector2d(&resolution);
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  if (isImageUnits(units)) units_ = units;
  if (resolution.x > 0.0 && resolution.y > 0.0) resolution_ = resolution;
  if (filer->filerType() == KvDb::kBlockExportCloneFiler) {
    KvDbObjectId owner;
    if (filer->readSoftPointerId(&owner) == Kv::eOk) self()->setOwnerId(owner);
  }
  return wrapperStatus != Kv::eOk ? wrapperStatus : filer->filerStatus();
}

Kv::ErrorStatus KvDbImpRasterImageDef::dxfOutFields(KvDbDxfFiler* filer) const {
  if (const Kv::ErrorStatus status = self()->KvDbObject::dxfOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(100, imgenabler::dxfSubclassMarker(self()));
  filer->writeInt32(90, KvDbRasterImageDef::classVersion());
  // The name goes out ahead of group 280, because dxfInFields loads the image as soon as it meets
  // a 280 that is not zero.
  filer->writeString(1, sourceFileName_);
  filer->writePoint2d(10, KvGePoint2d(size_.x, size_.y));
  filer->writePoint2d(11, KvGePoint2d(resolution_.x, resolution_.y));
  filer->writeUInt8(280, loaded_.load() ? 1 : 0);
  filer->writeUInt8(281, static_cast<std::uint8_t>(units_));
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbImpRasterImageDef::dxfInFields(KvDbDxfFiler* filer) {
  if (const Kv::ErrorStatus status = self()->KvDbObject::dxfInFields(filer); status != Kv::eOk) return status;
  if (!filer->atSubclassData(imgenabler::dxfSubclassMarker(self()).text())) return filer->filerStatus();
  KvResBuf item;
  Kv::ErrorStatus status = Kv::eOk;
  // Stays true until a group 1 says otherwise, so a 280 without a name before it loads from the
  // names already held.
  bool mayLoad = true;
  while (imgenabler::nextItem(filer, item, status)) {
    switch (item.restype) {
      case 1:
        mayLoad = takeSourceName(item.text, imgenabler::filerVersionAtMost(filer, imgenabler::kOldNameFormVersion));
        continue;
      case 10:
        if (isPictureSize(item.point.x, item.point.y)) size_ = KvGeVector2d(item.point.x, item.point.y);
        continue;
      case 11: self()->setResolutionMMPerPixel(KvGeVector2d(item.point.x, item.point.y)); continue;
      case 90:
        if (item.integer > KvDbRasterImageDef::classVersion()) return Kv::eMakeMeProxy;
        continue;
      case 280:
        loaded_.store(item.integer != 0);
        if (loaded_.load() && mayLoad) load();
        continue;
      case 281:
        if (isImageUnits(item.integer)) self()->setResolutionUnits(static_cast<KvDbRasterImageDef::Units>(item.integer));
        continue;
      // The first foreign group goes back to the filer, so whoever reads next still finds it.
      default: filer->pushBackItem(); return filer->filerStatus();
    }
  }
  return status;
}
