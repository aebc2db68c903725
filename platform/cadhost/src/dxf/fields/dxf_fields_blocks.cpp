// How block references, multiple inserts, tables, attributes and attribute
// definitions file themselves as DXF groups.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_text.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/fields/dxf_fields_common.h"

namespace {

constexpr int kVersionOrLockGroup = 280;

std::int16_t asInt16(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                            std::numeric_limits<std::int16_t>::max()));
}

// The attribute version group came with the 2010 release.
bool writesAttributeVersion(const KvDbDxfFiler* filer) { return filer->dwgVersion() >= KvDb::kDwg2010; }

// The data of an attribute or a definition after its text: the version
// (first) and the locked position (last) share one group code; the
// vertical placement is kept here, not in the text's part. The prompt
// comes only in definitions.
void writeAttributeData(KvDbDxfFiler* filer, const KvChar* subclass, const KvDbAttributeData& data,
                        const KvString* prompt, KvDb::TextVertMode verticalMode) {
  const bool versioned = writesAttributeVersion(filer);
  filer->writeString(dxfcode::kSubclassMarker, subclass);
  if (versioned) filer->writeInt16(kVersionOrLockGroup, 0);
  if (prompt != nullptr) filer->writeString(3, *prompt);
  filer->writeString(2, data.tag);
  filer->writeInt16(70, data.flags);
  if (data.fieldLength != 0) filer->writeInt16(73, data.fieldLength);
  if (verticalMode != KvDb::kTextBase) filer->writeInt16(74, static_cast<std::int16_t>(verticalMode));
  if (versioned && data.lockPosition) filer->writeInt16(kVersionOrLockGroup, 1);
  kvdxf::writeItems(filer, data.otherGroups);
}

// Reads the attribute's own part and keeps everything after it (the
// multi-line data among it) as read. A vertical placement out of range
// is left at the base line.
void readAttributeData(KvDbDxfFiler* filer, const KvChar* subclass, KvDbAttributeData& data, KvString* prompt,
                       KvDbText& text) {
  data.otherGroups.clear();
  const bool ownSubclass = filer->atSubclassData(subclass);
  bool tagSeen = false;
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case kVersionOrLockGroup:
        // The version is written for the release saved, not kept.
        if (tagSeen) data.lockPosition = item.integer != 0;
        break;
      case 2:
        data.tag = item.text;
        tagSeen = true;
        break;
      case 3:
        if (prompt != nullptr) *prompt = item.text;
        break;
      case 70: data.flags = asInt16(item.integer); break;
      case 73: data.fieldLength = asInt16(item.integer); break;
      case 74:
        if (item.integer >= KvDb::kTextBase && item.integer <= KvDb::kTextTop) {
          text.setVerticalMode(static_cast<KvDb::TextVertMode>(item.integer));
        }
        break;
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, data.otherGroups, item);
        break;
    }
  }
  if (ownSubclass) kvdxf::readRemainingItems(filer, data.otherGroups);
}

}  // namespace

// --- attributes and their definitions: one text part, then their own ---

Kv::ErrorStatus KvDbAttribute::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  if (status = dxfOutTextData(filer); status != Kv::eOk) return status;
  writeAttributeData(filer, u"AcDbAttribute", data_, nullptr, verticalMode());
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbAttribute::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  if (status = dxfInTextData(filer, 1); status != Kv::eOk) return status;
  readAttributeData(filer, u"AcDbAttribute", data_, nullptr, *this);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbAttributeDefinition::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  if (status = dxfOutTextData(filer); status != Kv::eOk) return status;
  writeAttributeData(filer, u"AcDbAttributeDefinition", data_, &prompt_, verticalMode());
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbAttributeDefinition::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  if (status = dxfInTextData(filer, 1); status != Kv::eOk) return status;
  readAttributeData(filer, u"AcDbAttributeDefinition", data_, &prompt_, *this);
  return Kv::eOk;
}

// --- block references ---

// A reference repeated in a grid files its data under its own marker.
Kv::ErrorStatus KvDbBlockReference::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  const bool grid = columns_ > 1 || rows_ > 1;
  filer->writeString(dxfcode::kSubclassMarker, grid ? u"AcDbMInsertBlock" : u"AcDbBlockReference");
  if (ownsFollowers()) filer->writeInt16(66, 1);
  filer->writeString(2, kvdxf::referenceName(block_, pendingBlockName_));
  filer->writePoint3d(10, position_);
  if (scale_.sx != 1.0) filer->writeDouble(41, scale_.sx);
  if (scale_.sy != 1.0) filer->writeDouble(42, scale_.sy);
  if (scale_.sz != 1.0) filer->writeDouble(43, scale_.sz);
  if (rotation_ != 0.0) filer->writeAngle(50, rotation_);
  if (columns_ != 1) filer->writeInt16(70, columns_);
  if (rows_ != 1) filer->writeInt16(71, rows_);
  if (columnSpacing_ != 0.0) filer->writeDouble(44, columnSpacing_);
  if (rowSpacing_ != 0.0) filer->writeDouble(45, rowSpacing_);
  if (!normal_.isEqualTo(KvGeVector3d::kZAxis)) filer->writeVector3d(210, normal_);
  kvdxf::writeItems(filer, otherGroups_);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbBlockReference::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass =
      filer->atSubclassData(u"AcDbBlockReference") || filer->atSubclassData(u"AcDbMInsertBlock");
  otherGroups_.clear();
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case 66: attributesFollow_ = item.integer != 0; break;
      case 2:
        kvdxf::resolveByName(kvdxf::tableOf(filer, &KvDbDatabase::blockTableId), item.text, block_,
                             pendingBlockName_);
        break;
      case 10: position_ = item.point; break;
      case 41: scale_.sx = item.real; break;
      case 42: scale_.sy = item.real; break;
      case 43: scale_.sz = item.real; break;
      case 50: rotation_ = kvdxf::degreesToRadians(item.real); break;
      case 70: columns_ = asInt16(item.integer); break;
      case 71: rows_ = asInt16(item.integer); break;
      case 44: columnSpacing_ = item.real; break;
      case 45: rowSpacing_ = item.real; break;
      case 210: normal_ = item.point.asVector(); break;
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  return Kv::eOk;
}

// A table's own data follows its block reference part and is kept whole.
Kv::ErrorStatus KvDbTable::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbBlockReference::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  return kvdxf::writeItems(filer, tableGroups_);
}

Kv::ErrorStatus KvDbTable::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbBlockReference::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  tableGroups_.clear();
  kvdxf::readRemainingItems(filer, tableGroups_);
  return Kv::eOk;
}
