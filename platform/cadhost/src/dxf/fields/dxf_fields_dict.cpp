// How dictionaries, xrecords, layouts and the records the host does not
// model file themselves as DXF groups.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_filer.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/fields/dxf_fields_common.h"

namespace {


// Plot-settings flags of the format: what a new layout plots with, and the
// flag of the model tab.
constexpr std::int16_t kDefaultPlotFlags = 688;
constexpr std::int16_t kModelTypePlotFlag = 1024;

// Extents of a layout that holds nothing yet, as the format writes them.
constexpr double kEmptyExtent = 1e20;

// A layout without plot settings of its own (one the default drawing made)
// gets the settings of a layout nobody has set up: no device, the whole
// layout at 1:1.
void writeDefaultPlotSettings(KvDbDxfFiler* filer, bool modelTab) {
  filer->writeString(1, u"");
  filer->writeString(2, u"none_device");
  filer->writeString(4, u"");
  filer->writeString(6, u"");
  for (int code = 40; code <= 43; ++code) filer->writeDouble(code, 0.0);  // margins
  filer->writeDouble(44, 297.0);                                          // paper width (mm)
  filer->writeDouble(45, 210.0);                                          // paper height (mm)
  filer->writeDouble(46, 0.0);                                            // plot origin
  filer->writeDouble(47, 0.0);
  filer->writeDouble(48, 0.0);  // plot window
  filer->writeDouble(49, 0.0);
  filer->writeDouble(140, 0.0);
  filer->writeDouble(141, 0.0);
  filer->writeDouble(142, 1.0);  // custom scale 1:1
  filer->writeDouble(143, 1.0);
  filer->writeInt16(70, static_cast<std::int16_t>(kDefaultPlotFlags | (modelTab ? kModelTypePlotFlag : 0)));
  filer->writeInt16(72, 0);  // paper units
  filer->writeInt16(73, 0);  // rotation
  filer->writeInt16(74, 5);  // plot type: the layout
  filer->writeString(7, u"");
  filer->writeInt16(75, 16);  // standard scale 1:1
  filer->writeDouble(147, 1.0);
  if (kvdxf::releaseTraits(filer).shadePlot) {
    filer->writeInt16(76, 0);    // shade plot mode: as displayed
    filer->writeInt16(77, 2);    // resolution: normal
    filer->writeInt16(78, 300);  // custom dpi
  }
  filer->writeDouble(148, 0.0);  // paper image origin
  filer->writeDouble(149, 0.0);
}

void writeDefaultLayoutGroups(KvDbDxfFiler* filer, int tabOrder, KvDbObjectId blockRecord) {
  filer->writeInt16(70, 1);
  filer->writeInt16(71, static_cast<std::int16_t>(tabOrder));
  filer->writePoint2d(10, KvGePoint2d(0.0, 0.0));  // limits
  filer->writePoint2d(11, KvGePoint2d(420.0, 297.0));
  filer->writePoint3d(12, KvGePoint3d::kOrigin);  // insertion base
  filer->writePoint3d(14, KvGePoint3d(kEmptyExtent, kEmptyExtent, kEmptyExtent));
  filer->writePoint3d(15, KvGePoint3d(-kEmptyExtent, -kEmptyExtent, -kEmptyExtent));
  filer->writeDouble(146, 0.0);                   // elevation
  filer->writePoint3d(13, KvGePoint3d::kOrigin);  // UCS
  filer->writeVector3d(16, KvGeVector3d::kXAxis);
  filer->writeVector3d(17, KvGeVector3d::kYAxis);
  filer->writeInt16(76, 0);  // orthographic type
  filer->writeObjectId(dxfcode::kSoftOwner, blockRecord);
}

}  // namespace

// --- dictionaries ---

namespace {

// Entries and roundtrip sections the system names with its own prefix,
// which drawing files spell with the format's: translated where the file
// is read and written, so other programs find them where they look.
constexpr std::pair<std::u16string_view, std::u16string_view> kReservedNames[] = {
    {u"KVAD_IMAGE_DICT", u"ACAD_IMAGE_DICT"},
    {u"KVAD_IMAGE_VARS", u"ACAD_IMAGE_VARS"},
    {u"KVAD_WIPEOUT_VARS", u"ACAD_WIPEOUT_VARS"},
    {u"KVAD_XREC_ROUNDTRIP", u"ACAD_XREC_ROUNDTRIP"},
    {u"KVAD_INVERTEDCLIP_ROUNDTRIP", u"ACAD_INVERTEDCLIP_ROUNDTRIP"},
    {u"KVAD_INVERTEDCLIP_ROUNDTRIP_COMPARE", u"ACAD_INVERTEDCLIP_ROUNDTRIP_COMPARE"},
};

KvString fileSpelling(const KvString& name) {
  for (const auto& [system, file] : kReservedNames) {
    if (name.view() == system) return KvString(file.data());
  }
  return name;
}

KvString systemSpelling(const KvString& name) {
  for (const auto& [system, file] : kReservedNames) {
    if (name.view() == file) return KvString(system.data());
  }
  return name;
}

// The section names of a roundtrip xrecord are its 102 groups.
constexpr int kSectionNameGroup = 102;

}  // namespace


Kv::ErrorStatus KvDbDictionary::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbObject::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbDictionary");
  if (hardOwner_) filer->writeUInt8(280, 1);
  filer->writeUInt8(281, static_cast<std::uint8_t>(mergeStyle_));
  const int entryGroup = hardOwner_ ? dxfcode::kHardOwner : dxfcode::kSoftPointer;
  for (const auto& [key, id] : entries_) {
    // An entry whose object is gone (or never existed) would dangle.
    if (!id.isValid() || id.isErased()) continue;
    filer->writeString(3, fileSpelling(key));
    filer->writeObjectId(entryGroup, id);
  }
  return filer->filerStatus();
}

// Entries join in file order; their objects may not have been read yet.
// A key that comes again names the later object, as setting a key does.
Kv::ErrorStatus KvDbDictionary::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbObject::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  filer->atSubclassData(u"AcDbDictionary");
  // Where each key already stands, so a dictionary of many entries reads in
  // time linear in its entries.
  std::unordered_map<std::u16string, std::size_t> positions;
  for (std::size_t i = 0; i < entries_.size(); ++i) positions.try_emplace(kvdbFoldedKey(entries_[i].first.view()), i);
  std::optional<KvString> key;
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case 280: hardOwner_ = item.integer != 0; break;
      case 281: mergeStyle_ = static_cast<std::int16_t>(item.integer); break;
      case 3: key = systemSpelling(item.text); break;
      case dxfcode::kSoftPointer:
      case dxfcode::kHardOwner: {
        const KvDbObjectId id = kvdxf::referencedId(filer, item);
        if (key && !key->isEmpty() && !id.isNull()) {
          const auto [at, added] = positions.try_emplace(kvdbFoldedKey(key->view()), entries_.size());
          if (added) {
            entries_.emplace_back(*key, id);
          } else {
            entries_[at->second].second = id;
          }
        }
        key.reset();
        break;
      }
      default: break;
    }
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbDictionaryWithDefault::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbDictionary::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbDictionaryWithDefault");
  filer->writeObjectId(340, default_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbDictionaryWithDefault::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbDictionary::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  filer->atSubclassData(u"AcDbDictionaryWithDefault");
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    if (item.restype == 340) default_ = kvdxf::referencedId(filer, item);
  }
  return Kv::eOk;
}

// --- xrecords ---

Kv::ErrorStatus KvDbXrecord::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbObject::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbXrecord");
  filer->writeInt16(280, cloning_);
  std::vector<KvResBuf> spelled = data_;
  for (KvResBuf& item : spelled) {
    if (item.restype == kSectionNameGroup) item.text = fileSpelling(item.text);
  }
  return kvdxf::writeItems(filer, spelled);
}

// The cloning flag comes first; every group after it is data, whatever its code.
Kv::ErrorStatus KvDbXrecord::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbObject::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  filer->atSubclassData(u"AcDbXrecord");
  KvResBuf item;
  if (filer->readItem(&item) == Kv::eOk) {
    if (item.restype == 280) {
      cloning_ = static_cast<std::int16_t>(item.integer);
    } else {
      filer->pushBackItem();
    }
  }
  data_.clear();
  kvdxf::readRemainingItems(filer, data_);
  for (KvResBuf& item : data_) {
    if (item.restype == kSectionNameGroup) item.text = systemSpelling(item.text);
  }
  return Kv::eOk;
}

// --- layouts ---

// The layout's own groups are written in their place among those kept from
// the file: the tab order after the flags (70), the block record before the
// references that follow it (331 and up).
Kv::ErrorStatus KvDbLayout::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbObject::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  const KvDbDatabase* database = filer->database();
  const bool modelTab = database != nullptr && blockRecord_ == database->modelSpaceId();
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbPlotSettings");
  if (plotSettings_.empty()) {
    writeDefaultPlotSettings(filer, modelTab);
  } else {
    kvdxf::writeItems(filer, plotSettings_);
  }
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbLayout");
  filer->writeString(1, name_);
  if (layoutGroups_.empty()) {
    writeDefaultLayoutGroups(filer, tabOrder_, blockRecord_);
    return filer->filerStatus();
  }
  const bool hasFlags =
      std::any_of(layoutGroups_.begin(), layoutGroups_.end(), [](const KvResBuf& g) { return g.restype == 70; });
  if (!hasFlags) filer->writeInt16(71, static_cast<std::int16_t>(tabOrder_));
  bool blockRecordWritten = false;
  for (const KvResBuf& group : layoutGroups_) {
    if (!blockRecordWritten && group.restype > dxfcode::kSoftOwner) {
      filer->writeObjectId(dxfcode::kSoftOwner, blockRecord_);
      blockRecordWritten = true;
    }
    filer->writeItem(group);
    if (group.restype == 70) filer->writeInt16(71, static_cast<std::int16_t>(tabOrder_));
  }
  if (!blockRecordWritten) filer->writeObjectId(dxfcode::kSoftOwner, blockRecord_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbLayout::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbObject::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  plotSettings_.clear();
  layoutGroups_.clear();
  KvResBuf item;
  if (filer->atSubclassData(u"AcDbPlotSettings")) {
    while (kvdxf::nextSubclassItem(filer, item)) kvdxf::keepGroup(filer, plotSettings_, item);
  }
  filer->atSubclassData(u"AcDbLayout");
  bool blockRecordRead = false;
  while (filer->readItem(&item) == Kv::eOk) {
    if (item.restype == 1) {
      name_ = item.text;
    } else if (item.restype == 71) {
      tabOrder_ = static_cast<int>(item.integer);
    } else if (item.restype == dxfcode::kSoftOwner && !blockRecordRead) {
      blockRecord_ = kvdxf::referencedId(filer, item);
      blockRecordRead = true;
    } else {
      kvdxf::keepGroup(filer, layoutGroups_, item);
    }
  }
  return Kv::eOk;
}

// --- records the host does not model ---

const KvChar* KvDbGenericObject::dxfRecordName() const { return recordName_.text(); }

Kv::ErrorStatus KvDbGenericObject::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbObject::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  return kvdxf::writeItems(filer, groups_);
}

Kv::ErrorStatus KvDbGenericObject::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbObject::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  groups_.clear();
  kvdxf::readRemainingItems(filer, groups_);
  return Kv::eOk;
}
