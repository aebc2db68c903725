// The drawing's wipeout frame setting, one object under "KVAD_WIPEOUT_VARS"
// of the named-objects dictionary, kept in step with the session's
// WIPEOUTFRAME: files of the older formats carry the setting in the object
// and push it into the variable, newer ones take it from the variable. And
// the reactor that tells the module which drawings are being saved, so
// that the object is never added to a drawing while it is written.
//
// Host thread only, as every object of the host.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_rx_event_reactor.h"

class KvDbWipeoutVariables : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbWipeoutVariables);
  // "Marked" below: bit 0 of a wipeout's stored fade byte is set.
  enum FrameSettings : std::int32_t {
    kFrameOff = 0,
    kFrameOn = 1,
    kFrameWhereMarked = 2,
    kFrameHighlightedWhereUnmarked = 3,
    kFrameOnNoPlot = 4,
  };

  // Setting kFrameOn, no refresh pending.
  KvDbWipeoutVariables();
  ~KvDbWipeoutVariables() override;
  // An object of the registered class; null while the class is not registered.
  static KvDbWipeoutVariables* create();
  static const KvChar* className() { return u"KvDbWipeoutVariables"; }

  // The drawing's object (the working database's for null), opened in the
  // mode; without one (or with an entry that cannot be opened while the
  // drawing is being saved) a new object with the setting of WIPEOUTFRAME:
  // added to the drawing and open for write, or, while the drawing is being
  // saved, in no database at all, and closing it deletes it. Null while the
  // module itself sets WIPEOUTFRAME, without a drawing, for an entry of
  // another class or one held open in a conflicting mode, and on every
  // failure. The caller closes what it gets.
  static KvDbWipeoutVariables* openWipeoutVariables(KvDb::OpenMode mode, KvDbDatabase* database = nullptr);

  // The setting, taken from WIPEOUTFRAME first when the object was read
  // from a newer file and has not been used since.
  FrameSettings drawFrame() const;
  // Open for write. False when the setting is already the one given;
  // otherwise stores it, makes WIPEOUTFRAME say it when this is the working
  // drawing's object (or one in no drawing), and answers true.
  bool setDrawFrame(FrameSettings setting);

  // WIPEOUTFRAME of a setting: 0 for off, 2 for on but not plotted, else 1.
  static std::int16_t convertFrameSettingToSysvar(FrameSettings setting);
  // The setting of a WIPEOUTFRAME value: off for 0, on but not plotted for
  // 2, else on.
  static FrameSettings convertFrameSysvarToSetting(std::int16_t value);

  // The setting is filed as a 16-bit integer (no class version); a setting
  // of kFrameOnNoPlot is filed as kFrameOn, the file form having no
  // not-plotted frame (WIPEOUTFRAME keeps that for the session).
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;

 private:
  // Takes the setting from WIPEOUTFRAME (1 when the host has none) when a
  // refresh is pending. The setting stands for the variable until then, so
  // even a reader may take it.
  void refreshWhenPending() const;
  // A new object with the session's setting: added to the named-objects
  // dictionary (opened for read or write) and open for write, or, while
  // the drawing is being saved, in no database. Null on failure.
  static KvDbWipeoutVariables* makeForDrawing(KvDbDictionary* named, bool saving);

  mutable std::int32_t setting_ = kFrameOn;
  mutable bool refreshPending_ = false;
};

// Knows which drawings are being saved: from the host's beginSave to its
// saveComplete or abortSave. One instance at most, on the host's event
// object from addFileSavingIndicator to removeFileSavingIndicator.
class KvFileSavingIndicator : public KvRxEventReactor {
 public:
  ~KvFileSavingIndicator() override;
  void beginSave(KvDbDatabase* database, const KvChar* intendedName) override;
  void saveComplete(KvDbDatabase* database, const KvChar* actualName) override;
  void abortSave(KvDbDatabase* database) override;

  bool isBeingSaved(const KvDbDatabase* database) const;

 private:
  std::unordered_set<const KvDbDatabase*> saving_;
};

// Makes the module's indicator when there is none and adds it to the host's
// event object; answers it.
KvFileSavingIndicator* addFileSavingIndicator();
// Takes the indicator off the host's event object and deletes it; nothing
// when there is none. Runs before the module unloads.
void removeFileSavingIndicator();
// The module's indicator, or null.
KvFileSavingIndicator* fileSavingIndicator();
