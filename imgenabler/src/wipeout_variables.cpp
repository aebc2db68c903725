/*
 * Keeps a drawing's wipeout frame setting in step with the session's WIPEOUTFRAME variable.
 * openWipeoutVariables finds the object in the named-objects dictionary or makes one from the
 * variable. A change made on the object, or read from an older drawing, is passed on to the
 * variable, while newer drawings take the variable's value instead. The file-saving indicator must
 * be added before a save begins, as its set of drawings being saved decides whether a new object
 * enters the dictionary or is handed out in no database.
 */
#include "imgenabler/kv_db_wipeout_variables.h"

#include <memory>

#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_rx_variables.h"
#include "dxf_subclass.h"
#include "module_classes.h"
#include "module_services.h"
#include "open_object.h"
#include "session_variables.h"
#include "wipeout_variables_shared.h"

KVPQV_DEFINE_RX_MEMBERS(KvDbWipeoutVariables, kClassWipeoutVariables)

namespace imgenabler {

std::atomic<bool>& settingWipeoutFrame() {
  static std::atomic<bool> setting{false};
  return setting;
}

}  // namespace imgenabler

namespace {

// From this drawing format on (KvDb::KvDbDwgVersion numbering: after
// kDwg2010, from kDwg2013) the session's WIPEOUTFRAME is the setting and
// the object's value is only a copy of it.
constexpr int kSettingFromVariableVersion = 30;

constexpr const KvChar* kWipeoutFrame = u"WIPEOUTFRAME";
constexpr int kSettingGroup = 70;

std::int16_t wipeoutFrameVariable() { return KvRxVariablesDictionary::get()->getInt16(kWipeoutFrame, 1); }

void applyToWipeoutFrame(std::int32_t setting, KvDbDatabase* database) {
  imgenabler::applyToSessionVariable(
      kWipeoutFrame,
      KvDbWipeoutVariables::convertFrameSettingToSysvar(static_cast<KvDbWipeoutVariables::FrameSettings>(setting)),
      database, imgenabler::settingWipeoutFrame());
}

// kFrameOnNoPlot is filed as kFrameOn, so the difference between the two is not kept in the
// drawing; other settings are filed as they are.
std::int16_t filedSetting(std::int32_t setting) {
  return static_cast<std::int16_t>(setting == KvDbWipeoutVariables::kFrameOnNoPlot ? KvDbWipeoutVariables::kFrameOn
                                                                                   : setting);
}

bool isBeingSaved(const KvDbDatabase* database) {
  const KvFileSavingIndicator* indicator = fileSavingIndicator();
  return indicator != nullptr && indicator->isBeingSaved(database);
}

}  // namespace

KvDbWipeoutVariables::KvDbWipeoutVariables() = default;
KvDbWipeoutVariables::~KvDbWipeoutVariables() = default;

KvDbWipeoutVariables* KvDbWipeoutVariables::create() {
  KvRxClass* cls = desc();
  return cls != nullptr ? cast(cls->create()) : nullptr;
}

// Ownership differs by case: outside a save the new object enters the dictionary; during one it is
// returned in no database, and the dictionary is not even upgraded for writing.
KvDbWipeoutVariables* KvDbWipeoutVariables::makeForDrawing(KvDbDictionary* named, bool saving) {
  if (!saving && !named->isWriteEnabled() && named->upgradeOpen() != Kv::eOk) return nullptr;
  KvDbWipeoutVariables* made = create();
  if (made == nullptr) return nullptr;
  made->setting_ = convertFrameSysvarToSetting(wipeoutFrameVariable());
  if (saving) return made;
  KvDbObjectId id;
  if (named->setAt(imgenabler::kWipeoutVariablesKey, made, id) != Kv::eOk) {
    // The dictionary did not take the object, so it is still this function's to delete.
    delete made;
    return nullptr;
  }
  return made;
}

KvDbWipeoutVariables* KvDbWipeoutVariables::openWipeoutVariables(KvDb::OpenMode mode, KvDbDatabase* database) {
  if (imgenabler::settingWipeoutFrame().load()) return nullptr;
  if (database == nullptr) database = imgenabler::workingDatabase();
  if (database == nullptr) return nullptr;
  const bool saving = isBeingSaved(database);
  KvDbDictionary* opened = nullptr;
  if (database->getNamedObjectsDictionary(opened, KvDb::kForRead) != Kv::eOk) return nullptr;
  imgenabler::OpenObject<KvDbDictionary> named(opened);
  KvDbObjectId existingId;
  // An object made here comes back as it was created, whatever mode was asked for.
  if (named->getAt(imgenabler::kWipeoutVariablesKey, existingId) != Kv::eOk) return makeForDrawing(named.get(), saving);
  KvDbObject* existing = nullptr;
  if (kvdbOpenObject(existing, existingId, mode) != Kv::eOk) {
    // Variables someone holds open are still the drawing's: replacing them
    // would erase them under the holder. A save only needs a setting to
    // write by, and a stand-in in no database takes nothing away.
    return saving ? makeForDrawing(named.get(), saving) : nullptr;
  }
  // An object of another class under the key is closed again rather than left open, and nothing
  // replaces it.
  if (auto* variables = cast(existing)) return variables;
  existing->close();
  return nullptr;
}

KvDbWipeoutVariables::FrameSettings KvDbWipeoutVariables::drawFrame() const {
  assertReadEnabled();
  refreshWhenPending();
  return static_cast<FrameSettings>(setting_);
}

bool KvDbWipeoutVariables::setDrawFrame(FrameSettings setting) {
  assertWriteEnabled();
  // Must come before the comparison: a refresh left pending would overwrite the new setting at the
  // next read.
  refreshWhenPending();
  // An equal setting also leaves the session variable unwritten.
  if (setting_ == setting) return false;
  setting_ = setting;
  applyToWipeoutFrame(setting_, database());
  return true;
}

std::int16_t KvDbWipeoutVariables::convertFrameSettingToSysvar(FrameSettings setting) {
  switch (setting) {
    case kFrameOff: return 0;
    case kFrameOnNoPlot: return 2;
    default: return 1;
  }
}

// Every value but 0 and 2 gives kFrameOn, so a 7 in the variable would convert back to 1.
KvDbWipeoutVariables::FrameSettings KvDbWipeoutVariables::convertFrameSysvarToSetting(std::int16_t value) {
  switch (value) {
    case 0: return kFrameOff;
    case 2: return kFrameOnNoPlot;
    default: return kFrameOn;
  }
}

// Const because reading and saving trigger it: a DXF read only raises the flag, and the first use
// afterwards asks the variable once.
void KvDbWipeoutVariables::refreshWhenPending() const {
  if (!refreshPending_) return;
  setting_ = convertFrameSysvarToSetting(wipeoutFrameVariable());
  refreshPending_ = false;
}

Kv::ErrorStatus KvDbWipeoutVariables::dwgOutFields(KvDbDwgFiler* filer) const {
  // An object read from DXF may be saved before anyone asks for its setting; without this the
  // value from the file, not the variable's, would be written.
  refreshWhenPending();
  if (const Kv::ErrorStatus status = KvDbObject::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt16(filedSetting(setting_));
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbWipeoutVariables::dwgInFields(KvDbDwgFiler* filer) {
  if (const Kv::ErrorStatus status = KvDbObject::dwgInFields(filer); status != Kv::eOk) return status;
  std::int16_t setting = kFrameOn;
  if (filer->readInt16(&setting) != Kv::eOk) return filer->filerStatus();
  // The filed value is read in either case, which keeps the filer in step; from the newer format
  // on it is then dropped.
  if (!imgenabler::isFilerOlderThan(filer, kSettingFromVariableVersion)) {
    setting_ = convertFrameSysvarToSetting(wipeoutFrameVariable());
    return filer->filerStatus();
  }
  setting_ = setting;
  applyToWipeoutFrame(setting_, database());
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbWipeoutVariables::dxfOutFields(KvDbDxfFiler* filer) const {
  refreshWhenPending();
  if (const Kv::ErrorStatus status = KvDbObject::dxfOutFields(filer); status != Kv::eOk) return status;
  filer->writeString(100, imgenabler::dxfSubclassMarker(this));
  filer->writeInt16(kSettingGroup, filedSetting(setting_));
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbWipeoutVariables::dxfInFields(KvDbDxfFiler* filer) {
  if (const Kv::ErrorStatus status = KvDbObject::dxfInFields(filer); status != Kv::eOk) return status;
  if (!filer->atSubclassData(imgenabler::dxfSubclassMarker(this).text())) return filer->filerStatus();
  KvResBuf item;
  Kv::ErrorStatus status = Kv::eOk;
  while (imgenabler::nextItem(filer, item, status)) {
    if (item.restype != kSettingGroup) {
      // A foreign group goes back so that the next reader finds it.
      filer->pushBackItem();
      return filer->filerStatus();
    }
    setting_ = static_cast<std::int32_t>(item.integer);
    if (imgenabler::isFilerOlderThan(filer, kSettingFromVariableVersion)) {
      applyToWipeoutFrame(setting_, filer->database());
    } else {
      // The object may be read before the drawing becomes the working one:
      // the variable is asked when the setting is first used.
      refreshPending_ = true;
    }
  }
  return status;
}

KvFileSavingIndicator::~KvFileSavingIndicator() = default;

// A drawing counts as being saved until saveComplete or abortSave removes it. If an abort left it
// in the set, openWipeoutVariables would go on making objects in no database.
void KvFileSavingIndicator::beginSave(KvDbDatabase* database, const KvChar*) { saving_.insert(database); }
void KvFileSavingIndicator::saveComplete(KvDbDatabase* database, const KvChar*) { saving_.erase(database); }
void KvFileSavingIndicator::abortSave(KvDbDatabase* database) { saving_.erase(database); }

bool KvFileSavingIndicator::isBeingSaved(const KvDbDatabase* database) const { return saving_.contains(database); }

namespace {

std::unique_ptr<KvFileSavingIndicator>& theIndicator() {
  static std::unique_ptr<KvFileSavingIndicator> indicator;
  return indicator;
}

}  // namespace

KvFileSavingIndicator* addFileSavingIndicator() {
  std::unique_ptr<KvFileSavingIndicator>& indicator = theIndicator();
  // A second call answers the existing indicator and registers no second reactor.
  if (indicator != nullptr) return indicator.get();
  indicator = std::make_unique<KvFileSavingIndicator>();
  kvrxEvent()->addReactor(indicator.get());
  return indicator.get();
}

void removeFileSavingIndicator() {
  std::unique_ptr<KvFileSavingIndicator>& indicator = theIndicator();
  if (indicator == nullptr) return;
  // Unregistered before it is destroyed, or the event source would keep a dangling pointer.
  kvrxEvent()->removeReactor(indicator.get());
  indicator.reset();
}

// Null before the first add and after a removal; isBeingSaved(database) above then answers false.
KvFileSavingIndicator* fileSavingIndicator() { return theIndicator().get(); }
