/*
 * Keeps a drawing's frame, quality and unit settings in one object, stored under a fixed key in
 * the named-objects dictionary and made on demand. Reading the object from DWG or DXF also pushes
 * its frame setting to the session's IMAGEFRAME variable; a shared flag is up meanwhile, and
 * openRasterVariables answers null so that a reaction cannot open the object again. Units flow
 * differently: what gets written comes from the drawing's INSUNITS, and files of old versions set
 * INSUNITS when read. Both readers must stay in step with their writers.
 */
#include <utility>

#include "cadhost/kv_db_host.h"
#include "dxf_subclass.h"
#include "image_units.h"
#include "module_classes.h"
#include "module_services.h"
#include "raster_variables_shared.h"
#include "session_variables.h"

KVPQV_DEFINE_RX_MEMBERS(KvDbRasterVariables, kClassRasterVariables)

namespace imgenabler {

// One flag for the whole process, not one per drawing: while it is up, openRasterVariables returns
// null for every database.
std::atomic<bool>& settingImageFrame() {
  static std::atomic<bool> setting{false};
  return setting;
}

// The object comes back open and the caller has to close it. The dictionary does not: each return
// after it was opened closes it first.
KvDbRasterVariables* openOrCreateRasterVariables(KvDb::OpenMode mode, KvDbDatabase* database) {
  if (database == nullptr) database = workingDatabase();
  if (database == nullptr) return nullptr;
  KvDbDictionary* named = nullptr;
  if (database->getNamedObjectsDictionary(named, KvDb::kForRead) != Kv::eOk) return nullptr;
  KvDbObjectId existingId;
  if (named->getAt(kRasterVariablesKey, existingId) == Kv::eOk) {
    KvDbObject* existing = nullptr;
    // Variables someone holds open are still the drawing's: making others
    // in their place would erase them.
    if (kvdbOpenObject(existing, existingId, mode) != Kv::eOk) {
      named->close();
      return nullptr;
    }
    if (auto* variables = KvDbRasterVariables::cast(existing)) {
      named->close();
      return variables;
    }
    // Something else took the key: the drawing's variables go there.
    existing->close();
    // The dictionary was opened only for reading, so it is upgraded before the key is freed.
    if (named->upgradeOpen() != Kv::eOk || named->remove(kRasterVariablesKey) != Kv::eOk) {
      named->close();
      return nullptr;
    }
    // The key is already free, so failing to erase the displaced object does not stop the new
    // variables from being made.
    if (kvdbOpenObject(existing, existingId, KvDb::kForWrite) == Kv::eOk) {
      existing->erase();
      existing->close();
    }
  }
  // The dictionary is already open for write if a foreign object was just removed above; the
  // upgrade is for the case where the key was simply missing.
  if (named->isWriteEnabled() || named->upgradeOpen() == Kv::eOk) {
    KvDbRasterVariables* made = KvDbRasterVariables::create();
    KvDbObjectId id;
    if (made != nullptr && named->setAt(kRasterVariablesKey, made, id) == Kv::eOk) {
      named->close();
      return made;
    }
    // The dictionary did not take the object, so it still belongs to this function. Deleting null
    // is harmless.
    delete made;
  }
  named->close();
  return nullptr;
}

void syncImageFrameVariable(std::int16_t frameSetting, KvDbDatabase* database) {
  std::int16_t wanted = 1;
  // Above and below both become 1, so IMAGEFRAME cannot tell them apart. A setting outside the
  // known ones also shows as 1.
  switch (frameSetting) {
    case KvDbRasterVariables::kImageFrameOff: wanted = 0; break;
    case KvDbRasterVariables::kImageFrameAbove:
    case KvDbRasterVariables::kImageFrameBelow: wanted = 1; break;
    case KvDbRasterVariables::kImageFrameOnNoPlot: wanted = 2; break;
    default: wanted = 1; break;
  }
  applyToSessionVariable(u"IMAGEFRAME", wanted, database, settingImageFrame());
}

}  // namespace imgenabler

namespace {

// The units the drawing's INSUNITS stands for; what the object writes in
// place of its stored units.
std::int16_t unitsOfDrawing(const KvDbRasterVariables* variables) {
  KvDbDatabase* database = variables->database();
  if (database == nullptr) database = imgenabler::workingDatabase();
  // With no drawing to ask, 0 is written, the value takeOldFileUnits ignores when it is read back.
  if (database == nullptr) return 0;
  return static_cast<std::int16_t>(imgenabler::imageUnitsFromInsunits(static_cast<int>(database->insunits())));
}

// Old files stored the drawing's units here; INSUNITS follows them.
void takeOldFileUnits(KvDbRasterVariables* variables, std::int32_t units) {
  KvDbDatabase* database = variables->database();
  // Unlike unitsOfDrawing, this does not fall back to the working drawing, so reading an object
  // that has no database leaves every drawing's INSUNITS alone.
  if (units == 0 || database == nullptr) return;
  database->setInsunits(static_cast<KvDb::UnitsValue>(imgenabler::insunitsFromImageUnits(units)));
}

}  // namespace

KvDbRasterVariables::KvDbRasterVariables() = default;
KvDbRasterVariables::~KvDbRasterVariables() = default;

KvDbRasterVariables* KvDbRasterVariables::create() {
  KvRxClass* cls = desc();
  return cls != nullptr ? cast(cls->create()) : nullptr;
}

KvDbRasterVariables* KvDbRasterVariables::openRasterVariables(KvDb::OpenMode mode, KvDbDatabase* database) {
  // Null here does not mean that the drawing lacks variables, only that the module is setting
  // IMAGEFRAME at this moment.
  if (imgenabler::settingImageFrame().load()) return nullptr;
  return imgenabler::openOrCreateRasterVariables(mode, database);
}

KvDbRasterVariables* pqvOpenRasterVariables(KvDb::OpenMode mode, KvDbDatabase* database) {
  return KvDbRasterVariables::openRasterVariables(mode, database);
}

KvDbRasterVariables::FrameSettings KvDbRasterVariables::imageFrame() const {
  assertReadEnabled();
  return static_cast<FrameSettings>(frame_);
}

Kv::ErrorStatus KvDbRasterVariables::setImageFrame(FrameSettings frame) {
  // The unsigned cast lets one comparison catch both ends: -1 becomes 65535 and is refused. A
  // refused value returns before the object is touched. An accepted one changes only the object;
  // IMAGEFRAME is synchronised on reading, not here.
  if (static_cast<std::uint16_t>(frame) > kImageFrameOnNoPlot) return Kv::eInvalidInput;
  assertWriteEnabled();
  frame_ = frame;
  return Kv::eOk;
}

KvDbRasterVariables::ImageQuality KvDbRasterVariables::imageQuality() const {
  assertReadEnabled();
  return static_cast<ImageQuality>(quality_);
}

Kv::ErrorStatus KvDbRasterVariables::setImageQuality(ImageQuality quality) {
  if (static_cast<std::uint16_t>(quality) > kImageQualityHigh) return Kv::eInvalidInput;
  assertWriteEnabled();
  quality_ = quality;
  return Kv::eOk;
}

KvDbRasterImageDef::Units KvDbRasterVariables::userScale() const {
  assertReadEnabled();
  // Stored units of none win over the drawing's format. With LUNITS 4, none stays none while any
  // other stored unit is answered as inches; with LUNITS 2 the stored unit is returned. The answer
  // can thus differ from what setUserScale stored.
  if (units_ == KvDbRasterImageDef::kNone) return KvDbRasterImageDef::kNone;
  // Architectural and engineering drawings show sizes in inches.
  if (const KvDbDatabase* drawing = database()) {
    if (const std::vector<KvResBuf>* lunits = drawing->headerVariable(u"$LUNITS");
        lunits != nullptr && !lunits->empty() && (lunits->front().integer == 3 || lunits->front().integer == 4)) {
      return KvDbRasterImageDef::kInch;
    }
  }
  return static_cast<KvDbRasterImageDef::Units>(units_);
}

Kv::ErrorStatus KvDbRasterVariables::setUserScale(KvDbRasterImageDef::Units units) {
  assertWriteEnabled();
  // Affects what userScale answers, but not the filed value, which unitsOfDrawing supplies.
  units_ = units;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbRasterVariables::dwgOutFields(KvDbDwgFiler* filer) const {
  if (const Kv::ErrorStatus status = KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  // The order of version, frame, quality and units is the DWG layout, since these values carry no
  // tags. dwgInFields reads them in the same order, so change both together.
  filer->writeInt32(classVersion());
  filer->writeInt16(frame_);
  filer->writeInt16(quality_);
  filer->writeInt16(unitsOfDrawing(this));
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbRasterVariables::dwgInFields(KvDbDwgFiler* filer) {
  if (const Kv::ErrorStatus status = KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  std::int32_t version = 0;
  if (filer->readInt32(&version) != Kv::eOk) return filer->filerStatus();
  // Data from a newer class version is turned down before any setting changes, and the status asks
  // for a proxy to hold it.
  if (version > classVersion()) return Kv::eMakeMeProxy;
  // Read into locals first, so that a failed read leaves the three settings as they were.
  std::int16_t frame = 0, quality = 0, units = 0;
  filer->readInt16(&frame);
  filer->readInt16(&quality);
  filer->readInt16(&units);
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  // Values beyond the settings are dropped; the earlier ones stay.
  if (frame >= kImageFrameOff && frame <= kImageFrameOnNoPlot) {
    frame_ = frame;
    imgenabler::syncImageFrameVariable(frame_, database());
  }
  if (quality == kImageQualityDraft || quality == kImageQualityHigh) quality_ = quality;
  units_ = units;
  if (imgenabler::filerVersionAtMost(filer, imgenabler::kOldNameFormVersion)) takeOldFileUnits(this, units_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbRasterVariables::dxfOutFields(KvDbDxfFiler* filer) const {
  if (const Kv::ErrorStatus status = KvDbObject::dxfOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(100, imgenabler::dxfSubclassMarker(this));
  filer->writeInt32(90, classVersion());
  filer->writeInt16(70, frame_);
  filer->writeInt16(71, quality_);
  filer->writeInt16(72, unitsOfDrawing(this));
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbRasterVariables::dxfInFields(KvDbDxfFiler* filer) {
  if (const Kv::ErrorStatus status = KvDbObject::dxfInFields(filer); status != Kv::eOk) return status;
  // Without this class's subclass marker none of the settings is read, and they keep their values.
  if (!filer->atSubclassData(imgenabler::dxfSubclassMarker(this).text())) return filer->filerStatus();
  KvResBuf item;
  Kv::ErrorStatus status = Kv::eOk;
  while (imgenabler::nextItem(filer, item, status)) {
    switch (item.restype) {
      case 70:
        // Tested before the narrowing cast, so a number too large for 16 bits cannot wrap into a
        // valid setting. The continue goes on with the next item of the loop.
        if (item.integer < kImageFrameOff || item.integer > kImageFrameOnNoPlot) continue;
        frame_ = static_cast<std::int16_t>(item.integer);
        imgenabler::syncImageFrameVariable(frame_, filer->database());
        continue;
      case 71:
        if (item.integer == kImageQualityDraft || item.integer == kImageQualityHigh) {
          quality_ = static_cast<std::int16_t>(item.integer);
        }
        continue;
      case 72:
        units_ = static_cast<std::int16_t>(item.integer);
        if (imgenabler::filerVersionAtMost(filer, imgenabler::kOldNameFormVersion)) takeOldFileUnits(this, units_);
        continue;
      case 90:
        // dxfOutFields writes the version ahead of the settings, so in that order a newer version
        // is refused before any of them is taken.
        if (item.integer > classVersion()) return Kv::eMakeMeProxy;
        continue;
      // An unexpected group code ends this object's data; it is pushed back so that the next
      // reader gets it.
      default: filer->pushBackItem(); return filer->filerStatus();
    }
  }
  return status;
}
