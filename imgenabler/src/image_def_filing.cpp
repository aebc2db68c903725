// The IMAGEDEF record in the binary filer and in DXF.
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "dxf_subclass.h"
#include "imp_raster_image_def.h"

Kv::ErrorStatus KvDbImpRasterImageDef::dwgOutFields(KvDbDwgFiler* filer) const {
  if (const Kv::ErrorStatus status = self()->KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt32(KvDbRasterImageDef::classVersion());
  Kv::ErrorStatus wrapperStatus = Kv::eOk;
  if (filer->filerType() != KvDb::kFileFiler) {
    const Lock lock(mutex_);
    if (wrapper_ != nullptr) {
      wrapperStatus = wrapper_->writeState(filer, loaded_.load() && hasImageData());
    } else {
      wrapperStatus = Kv::eNotImplementedYet;
    }
  }
  filer->writeVector2d(size_);
  filer->writeString(sourceFileName_);
  if (filer->filerType() == KvDb::kUndoFiler) filer->writeString(activeFileName_);
  filer->writeBool(loaded_.load());
  filer->writeUInt8(static_cast<std::uint8_t>(units_));
  filer->writeVector2d(resolution_);
  if (filer->filerType() == KvDb::kPurgeFiler || filer->filerType() == KvDb::kBlockExportCloneFiler) {
    filer->writeSoftPointerId(self()->ownerId());
  }
  if (wrapperStatus == Kv::eNotImplementedYet) return Kv::eOk;
  return wrapperStatus != Kv::eOk ? wrapperStatus : filer->filerStatus();
}

Kv::ErrorStatus KvDbImpRasterImageDef::dwgInFields(KvDbDwgFiler* filer) {
  if (const Kv::ErrorStatus status = self()->KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  std::int32_t version = 0;
  if (filer->readInt32(&version) != Kv::eOk) return filer->filerStatus();
  if (version > KvDbRasterImageDef::classVersion()) return Kv::eMakeMeProxy;
  Kv::ErrorStatus wrapperStatus = Kv::eOk;
  if (filer->filerType() != KvDb::kFileFiler) {
    const Lock lock(mutex_);
    wrapperStatus = wrapper_ != nullptr ? wrapper_->readState(filer, loaded_.load()) : Kv::eNotImplementedYet;
  }
  filer->readVector2d(&size_);
  KvString name;
  if (filer->readString(&name) != Kv::eOk) return filer->filerStatus();
  if (imgenabler::filerVersionAtMost(filer, imgenabler::kOldNameFormVersion)) normalizeUrlSeparators(name);
  const bool suppressed = kvdbIsXrefResolutionSuppressedDuringOpen();
  Kv::ErrorStatus named = Kv::eOk;
  if (suppressed) {
    sourceFileName_ = name;
  } else {
    named = self()->setSourceFileName(name.text());
  }
  if (filer->filerType() == KvDb::kUndoFiler) {
    KvString active;
    if (filer->readString(&active) == Kv::eOk && !active.isEmpty()) self()->setActiveFileName(active.text());
  }
  bool loaded = false;
  filer->readBool(&loaded);
  loaded_.store(loaded);
  if (loaded && !suppressed && named == Kv::eOk) load();
  std::uint8_t units = 0;
  filer->readUInt8(&units);
  KvGeVector2d resolution;
  filer->readVector2d(&resolution);
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  units_ = units;
  if (resolution.x > 0.0 && resolution.y > 0.0) resolution_ = resolution;
  if (filer->filerType() == KvDb::kBlockExportCloneFiler) {
    KvDbObjectId owner;
    if (filer->readSoftPointerId(&owner) == Kv::eOk) self()->setOwnerId(owner);
  }
  if (wrapperStatus == Kv::eNotImplementedYet) return Kv::eOk;
  return wrapperStatus != Kv::eOk ? wrapperStatus : filer->filerStatus();
}

Kv::ErrorStatus KvDbImpRasterImageDef::dxfOutFields(KvDbDxfFiler* filer) const {
  if (const Kv::ErrorStatus status = self()->KvDbObject::dxfOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(100, imgenabler::dxfSubclassMarker(self()));
  filer->writeInt32(90, KvDbRasterImageDef::classVersion());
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
  while (imgenabler::nextItem(filer, item, status)) {
    switch (item.restype) {
      case 1: {
        KvString name = item.text;
        if (imgenabler::filerVersionAtMost(filer, imgenabler::kOldNameFormVersion)) normalizeUrlSeparators(name);
        self()->setSourceFileName(name.text());
        continue;
      }
      case 10: size_ = KvGeVector2d(item.point.x, item.point.y); continue;
      case 11: self()->setResolutionMMPerPixel(KvGeVector2d(item.point.x, item.point.y)); continue;
      case 90:
        if (item.integer > KvDbRasterImageDef::classVersion()) return Kv::eMakeMeProxy;
        continue;
      case 280:
        loaded_.store(item.integer != 0);
        if (loaded_.load()) load();
        continue;
      case 281: self()->setResolutionUnits(static_cast<KvDbRasterImageDef::Units>(item.integer)); continue;
      default: filer->pushBackItem(); return filer->filerStatus();
    }
  }
  return status;
}
