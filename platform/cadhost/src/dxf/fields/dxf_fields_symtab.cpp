// How symbol tables and their records file themselves as DXF groups: the
// TABLE head of each table, the data every record shares (name, flags),
// and the records the host models (blocks, layers, linetypes, text styles).
// Records of the other tables keep their groups as read.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_symtab.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/fields/dxf_fields_common.h"

namespace {


struct RecordKind {
  KvRxClass* (*kind)();
  const KvChar* marker;
  bool flagsGroup;   // 70 holds the record's flags; a block record's 70 is its units
  bool modelled;     // the class reads and writes its own data; else the base keeps it as read
};

constexpr RecordKind kRecordKinds[] = {
    {&KvDbBlockTableRecord::desc, u"AcDbBlockTableRecord", false, true},
    {&KvDbLayerTableRecord::desc, u"AcDbLayerTableRecord", true, true},
    {&KvDbLinetypeTableRecord::desc, u"AcDbLinetypeTableRecord", true, true},
    {&KvDbTextStyleTableRecord::desc, u"AcDbTextStyleTableRecord", true, true},
    {&KvDbViewportTableRecord::desc, u"AcDbViewportTableRecord", true, false},
    {&KvDbViewTableRecord::desc, u"AcDbViewTableRecord", true, false},
    {&KvDbUCSTableRecord::desc, u"AcDbUCSTableRecord", true, false},
    {&KvDbRegAppTableRecord::desc, u"AcDbRegAppTableRecord", true, false},
    {&KvDbDimStyleTableRecord::desc, u"AcDbDimStyleTableRecord", true, false},
};

// A record of no known table files only what every record has.
constexpr RecordKind kPlainRecord = {nullptr, nullptr, true, false};

const RecordKind& recordKindOf(const KvDbSymbolTableRecord* record) {
  for (const RecordKind& kind : kRecordKinds) {
    if (record->isKindOf(kind.kind())) return kind;
  }
  return kPlainRecord;
}

// Hands each kept group, in file order, to `take`, which answers whether
// the record models it; the others stay kept, to be written back.
template <class Take>
void takeModelledGroups(KvDbDxfFiler* filer, std::vector<KvResBuf>& kept, Take take) {
  std::vector<KvResBuf> rest;
  for (KvResBuf& item : kept) {
    if (!take(item)) rest.push_back(std::move(item));
  }
  kvdxf::noteKeptGroups(filer, static_cast<std::ptrdiff_t>(rest.size()) - static_cast<std::ptrdiff_t>(kept.size()));
  kept = std::move(rest);
}

std::int16_t clampedCount(std::size_t count) {
  return static_cast<std::int16_t>(std::min<std::size_t>(count, std::numeric_limits<std::int16_t>::max()));
}

// The linetypes' alignment group always holds 'A'.
constexpr std::int16_t kLinetypeAlignment = 65;

}  // namespace

// --- table heads ---

// The table's name comes before its handle: the format's TABLE head reads
// "2 LAYER, 5 handle, 330 owner, 100 AcDbSymbolTable, 70 count". The count
// is the records that will follow; a reader does not trust it.
Kv::ErrorStatus KvDbSymbolTable::dxfOutFields(KvDbDxfFiler* filer) const {
  if (filer == nullptr) return Kv::eNullPtr;
  assertReadEnabled();
  const KvRxClass* records = recordClass();
  const KvChar* tableName = records != nullptr ? records->dxfName() : nullptr;
  filer->writeString(2, tableName != nullptr ? tableName : u"");
  Kv::ErrorStatus status = KvDbObject::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  KvDbObjectIdArray live;
  for (KvDbObjectId id : records_) {
    if (!id.isErased()) live.push_back(id);
  }
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbSymbolTable");
  filer->writeInt16(70, clampedCount(live.size()));
  if (KvDbDimStyleTable::cast(this) != nullptr) {
    filer->writeString(dxfcode::kSubclassMarker, u"AcDbDimStyleTable");
    filer->writeInt16(71, clampedCount(live.size()));
    for (KvDbObjectId id : live) filer->writeObjectId(340, id);
  }
  return kvdxf::writeItems(filer, otherGroups_);
}

Kv::ErrorStatus KvDbSymbolTable::dxfInFields(KvDbDxfFiler* filer) {
  if (filer == nullptr) return Kv::eNullPtr;
  assertWriteEnabled();
  // The name told the reader which table this is.
  KvResBuf item;
  if (filer->readItem(&item) == Kv::eOk && item.restype != 2) filer->pushBackItem();
  Kv::ErrorStatus status = KvDbObject::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  filer->atSubclassData(u"AcDbSymbolTable");
  otherGroups_.clear();
  // The counts and the dimension styles' list are rebuilt from the records
  // when the table is written.
  bool inDimStyleList = false;
  while (filer->readItem(&item) == Kv::eOk) {
    if (item.restype == dxfcode::kSubclassMarker && item.text == u"AcDbDimStyleTable") {
      inDimStyleList = true;
      continue;
    }
    if (item.restype == dxfcode::kSubclassMarker) inDimStyleList = false;
    if (item.restype == 70 && !inDimStyleList) continue;
    if (inDimStyleList && (item.restype == 71 || item.restype == 340)) continue;
    kvdxf::keepGroup(filer, otherGroups_, item);
  }
  return Kv::eOk;
}

// --- what every record has ---

Kv::ErrorStatus KvDbSymbolTableRecord::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbObject::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  const RecordKind& kind = recordKindOf(this);
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbSymbolTableRecord");
  if (kind.marker != nullptr) filer->writeString(dxfcode::kSubclassMarker, kind.marker);
  filer->writeString(2, name_);
  if (kind.flagsGroup) filer->writeInt16(70, flags_);
  if (!kind.modelled) return kvdxf::writeItems(filer, otherGroups_);
  return filer->filerStatus();
}

// Reads the record's name and flags and keeps its other groups; the
// classes the host models take theirs from the kept groups, and write
// back those they do not model after their own.
Kv::ErrorStatus KvDbSymbolTableRecord::dxfInFields(KvDbDxfFiler* filer) {
  // The table that holds the record, whatever owner the groups name.
  const KvDbObjectId table = ownerId();
  const KvString oldName = name_;
  Kv::ErrorStatus status = KvDbObject::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const RecordKind& kind = recordKindOf(this);
  filer->atSubclassData(u"AcDbSymbolTableRecord");
  if (kind.marker != nullptr) filer->atSubclassData(kind.marker);
  otherGroups_.clear();
  // Only the first name and flags are the record's: a dimension style
  // files a setting of its own under 70 further on.
  bool nameRead = false;
  bool flagsRead = !kind.flagsGroup;
  KvResBuf item;
  while (filer->readItem(&item) == Kv::eOk) {
    if (item.restype == 2 && !nameRead) {
      name_ = item.text;
      nameRead = true;
    } else if (item.restype == 70 && !flagsRead) {
      flags_ = static_cast<std::int16_t>(item.integer);
      flagsRead = true;
    } else {
      kvdxf::keepGroup(filer, otherGroups_, item);
    }
  }
  tellTableOfRename(table, oldName);
  return Kv::eOk;
}

// --- blocks ---

KvString KvDbBlockTableRecord::pathName() const {
  assertReadEnabled();
  return xrefPath_;
}

Kv::ErrorStatus KvDbBlockTableRecord::setPathName(const KvChar* path) {
  if (path == nullptr) return Kv::eNullPtr;
  assertWriteEnabled();
  xrefPath_ = path;
  return Kv::eOk;
}

KvString KvDbBlockTableRecord::comments() const {
  assertReadEnabled();
  return description_;
}

Kv::ErrorStatus KvDbBlockTableRecord::setComments(const KvChar* text) {
  if (text == nullptr) return Kv::eNullPtr;
  assertWriteEnabled();
  description_ = text;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbBlockTableRecord::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbSymbolTableRecord::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeObjectId(340, layoutId_);
  if (kvdxf::releaseTraits(filer).blockRecordSettings) {
    filer->writeInt16(70, insertUnits_);
    filer->writeUInt8(280, explodable_ ? 1 : 0);
    filer->writeUInt8(281, scaleUniformly_ ? 1 : 0);
  }
  return kvdxf::writeItems(filer, otherGroups_);
}

Kv::ErrorStatus KvDbBlockTableRecord::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbSymbolTableRecord::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  takeModelledGroups(filer, otherGroups_, [&](const KvResBuf& item) {
    switch (item.restype) {
      case 340: layoutId_ = kvdxf::referencedId(filer, item); return true;
      case 70: insertUnits_ = static_cast<std::int16_t>(item.integer); return true;
      case 280: explodable_ = item.integer != 0; return true;
      case 281: scaleUniformly_ = item.integer != 0; return true;
      default: return false;
    }
  });
  return Kv::eOk;
}

// --- layers ---

// A layer's colour is a palette or true colour; the sign of its number
// says whether the layer is on.
Kv::ErrorStatus KvDbLayerTableRecord::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbSymbolTableRecord::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  std::int16_t number = kvdxf::colorNumber(color_);
  if (number < 1 || number > 255) number = 7;
  filer->writeInt16(62, off_ ? static_cast<std::int16_t>(-number) : number);
  if (color_.isByColor() && kvdxf::releaseTraits(filer).trueColour) {
    filer->writeInt32(420, static_cast<std::int32_t>(color_.rgb()));
  }
  KvString linetypeName = kvdxf::recordName(linetype_);
  if (linetypeName.isEmpty()) linetypeName = pendingLinetypeName_;
  filer->writeString(6, linetypeName.isEmpty() ? KvString(u"Continuous") : linetypeName);
  filer->writeBool(290, plottable_);
  filer->writeInt16(370, static_cast<std::int16_t>(lineWeight_));
  if (!plotStyle_.isNull()) filer->writeObjectId(390, plotStyle_);
  return kvdxf::writeItems(filer, otherGroups_);
}

Kv::ErrorStatus KvDbLayerTableRecord::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbSymbolTableRecord::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  kvdxf::ColorGroups colour;
  takeModelledGroups(filer, otherGroups_, [&](const KvResBuf& item) {
    switch (item.restype) {
      case 62:
        off_ = item.integer < 0;
        colour.hasNumber = true;
        colour.number = off_ ? -item.integer : item.integer;
        // A layer has a colour of its own, never "by layer" or "by block".
        if (colour.number < 1 || colour.number > 255) colour.number = 7;
        return true;
      case 420:
        colour.hasTrueColour = true;
        colour.trueColour = item.integer;
        return true;
      case 6: {
        const KvDbDatabase* database = filer->database();
        linetype_ = kvdxf::recordIdByName(database != nullptr ? database->linetypeTableId() : KvDbObjectId::kNull,
                                          item.text);
        pendingLinetypeName_ = linetype_.isNull() ? item.text : KvString();
        return true;
      }
      case 290: plottable_ = item.integer != 0; return true;
      case 370: lineWeight_ = static_cast<KvDb::LineWeight>(item.integer); return true;
      case 390: plotStyle_ = kvdxf::referencedId(filer, item); return true;
      default: return false;
    }
  });
  colour.apply(color_);
  return Kv::eOk;
}

// --- linetypes ---

// Each dash is its length (49) and its complex-type groups (74 and the
// shape or text groups after it), kept as read; a plain dash is "74 0".
// Groups kept from a file go before the dashes, where they were read.
Kv::ErrorStatus KvDbLinetypeTableRecord::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbSymbolTableRecord::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(3, comments_);
  filer->writeInt16(72, kLinetypeAlignment);
  filer->writeInt16(73, clampedCount(dashes_.size()));
  filer->writeDouble(40, patternLength_);
  kvdxf::writeItems(filer, otherGroups_);
  for (std::size_t i = 0; i < dashes_.size(); ++i) {
    filer->writeDouble(49, dashes_[i]);
    if (i < dashExtras_.size() && !dashExtras_[i].empty()) {
      kvdxf::writeItems(filer, dashExtras_[i]);
    } else {
      filer->writeInt16(74, 0);
    }
  }
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbLinetypeTableRecord::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbSymbolTableRecord::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  dashes_.clear();
  dashExtras_.clear();
  // The dash count (73) is not trusted: the dashes are what the record holds.
  takeModelledGroups(filer, otherGroups_, [&](const KvResBuf& item) {
    if (item.restype == 49) {
      dashes_.push_back(item.real);
      dashExtras_.emplace_back();
      return true;
    }
    if (!dashes_.empty()) {
      kvdxf::keepGroup(filer, dashExtras_.back(), item);
      return true;
    }
    switch (item.restype) {
      case 3: comments_ = item.text; return true;
      case 40: patternLength_ = item.real; return true;
      case 72:
      case 73: return true;
      default: return false;
    }
  });
  return Kv::eOk;
}

// --- text styles ---

Kv::ErrorStatus KvDbTextStyleTableRecord::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbSymbolTableRecord::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeDouble(40, textSize_);
  filer->writeDouble(41, xScale_);
  filer->writeAngle(50, obliquingAngle_);
  filer->writeInt16(71, generationFlags_);
  filer->writeDouble(42, priorSize_);
  filer->writeString(3, fileName_);
  filer->writeString(4, bigFontFileName_);
  return kvdxf::writeItems(filer, otherGroups_);
}

Kv::ErrorStatus KvDbTextStyleTableRecord::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbSymbolTableRecord::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  takeModelledGroups(filer, otherGroups_, [&](const KvResBuf& item) {
    switch (item.restype) {
      case 40: textSize_ = item.real; return true;
      case 41: xScale_ = item.real; return true;
      case 50: obliquingAngle_ = kvdxf::degreesToRadians(item.real); return true;
      case 71: generationFlags_ = static_cast<std::int16_t>(item.integer); return true;
      case 42: priorSize_ = item.real; return true;
      case 3: fileName_ = item.text; return true;
      case 4: bigFontFileName_ = item.text; return true;
      default: return false;
    }
  });
  return Kv::eOk;
}
