// How entities file themselves as DXF groups: the common entity data, then
// each class's subclass data in the order the format gives.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/fields/dxf_fields_common.h"

namespace {


// Whether an entity lies in a paper-space layout: its block, or for the
// followers of a complex entity the block of their owner, is a layout
// other than the model space. Unknown when an owner is not there.
std::optional<bool> ownedByPaperSpace(KvDbObjectId ownerId) {
  constexpr int kOwnerSteps = 2;
  for (int step = 0; step < kOwnerSteps; ++step) {
    KvDbInternalAccess owner(ownerId, KvDb::kForRead);
    if (owner.object() == nullptr) return std::nullopt;
    if (const auto* block = owner.as<KvDbBlockTableRecord>()) {
      const KvDbDatabase* database = ownerId.database();
      return block->isLayout() && database != nullptr && ownerId != database->modelSpaceId();
    }
    if (owner.as<KvDbEntity>() == nullptr) return std::nullopt;
    ownerId = owner.object()->ownerId();
  }
  return std::nullopt;
}

}  // namespace

// --- the common entity data ---

Kv::ErrorStatus KvDbEntity::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbObject::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  const kvdxf::ReleaseTraits release = kvdxf::releaseTraits(filer);
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbEntity");
  if (ownedByPaperSpace(ownerId()).value_or(paperSpace_)) filer->writeInt16(dxfcode::kPaperSpace, 1);
  KvString layerName = kvdxf::referenceName(layerId_, uncommon().pendingLayerName);
  filer->writeString(dxfcode::kLayerName, layerName.isEmpty() ? KvString(u"0") : layerName);
  // By layer is the format's default linetype and colour.
  KvString linetypeName = kvdxf::referenceName(linetypeId_, uncommon().pendingLinetypeName);
  if (!linetypeName.isEmpty() && !kvdbEqualNoCase(linetypeName.view(), u"ByLayer")) filer->writeString(dxfcode::kLinetypeName, linetypeName);
  const std::int16_t colour = kvdxf::colorNumber(color_);
  if (colour != 256) filer->writeInt16(dxfcode::kColourNumber, colour);
  if (color_.isByColor() && release.trueColour) filer->writeInt32(dxfcode::kTrueColour, static_cast<std::int32_t>(color_.rgb()));
  if (lineWeight_ != KvDb::kLineWeightByLayer) filer->writeInt16(dxfcode::kLineWeight, static_cast<std::int16_t>(lineWeight_));
  if (linetypeScale_ != 1.0) filer->writeDouble(dxfcode::kLinetypeScale, linetypeScale_);
  if (!visible_) filer->writeInt16(dxfcode::kVisibility, 1);
  for (const KvResBuf& group : uncommon().otherCommonGroups) {
    // Releases without true colours have no colour names or transparency.
    if ((group.restype == dxfcode::kColourName || group.restype == dxfcode::kTransparency) && !release.trueColour) continue;
    filer->writeItem(group);
  }
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbEntity::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbObject::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  // Without its marker the common part is not told apart from what
  // follows, so nothing of it is kept. Some writers put common groups
  // before the marker; the part goes on after it.
  bool commonSubclass = filer->atSubclassData(u"AcDbEntity");
  if (uncommon_) uncommon_->otherCommonGroups.clear();
  std::optional<KvString> layerName;
  std::optional<KvString> linetypeName;
  kvdxf::ColorGroups colour;
  KvResBuf item;
  for (;;) {
    if (!kvdxf::nextSubclassItem(filer, item)) {
      if (commonSubclass || !filer->atSubclassData(u"AcDbEntity")) break;
      commonSubclass = true;
      continue;
    }
    switch (item.restype) {
      case dxfcode::kPaperSpace: paperSpace_ = item.integer != 0; break;
      case dxfcode::kLayerName: layerName = item.text; break;
      case dxfcode::kLinetypeName: linetypeName = item.text; break;
      case dxfcode::kColourNumber:
        colour.hasNumber = true;
        colour.number = item.integer;
        break;
      case dxfcode::kTrueColour:
        colour.hasTrueColour = true;
        colour.trueColour = item.integer;
        break;
      case dxfcode::kLineWeight: lineWeight_ = static_cast<KvDb::LineWeight>(item.integer); break;
      case dxfcode::kLinetypeScale: linetypeScale_ = item.real; break;
      case dxfcode::kVisibility: visible_ = item.integer == 0; break;
      default:
        if (commonSubclass) kvdxf::keepGroup(filer, uncommonForWrite().otherCommonGroups, item);
        break;
    }
  }
  colour.apply(color_);
  // A file leaves out layer "0" and the by-layer linetype.
  const KvDbDatabase* database = filer->database();
  if (layerName) {
    KvString pending;  // resolveByName sets it either way
    kvdxf::resolveByName(kvdxf::tableOf(filer, &KvDbDatabase::layerTableId), *layerName, layerId_, pending);
    setPendingName(&Uncommon::pendingLayerName, pending);
  } else if (database != nullptr) {
    layerId_ = database->layerZero();
  }
  if (linetypeName) {
    KvString pending;
    kvdxf::resolveByName(kvdxf::tableOf(filer, &KvDbDatabase::linetypeTableId), *linetypeName, linetypeId_, pending);
    setPendingName(&Uncommon::pendingLinetypeName, pending);
  } else if (database != nullptr) {
    linetypeId_ = database->byLayerLinetype();
  }
  return Kv::eOk;
}

// --- curves ---

namespace {

// Each curve's groups, in the order the format writes them.
constexpr kvdxf::SubclassGroup kLineGroups[] = {
    {.code = dxfcode::kThickness, .omit = kvdxf::Omit::kWhenZero},
    {.code = 10},  // start
    {.code = 11},  // end
    {.code = dxfcode::kExtrusion, .omit = kvdxf::Omit::kWhenZAxis},
};
// Circles and arcs file the same circle data under the circle's marker.
constexpr kvdxf::SubclassGroup kCircleGroups[] = {
    {.code = dxfcode::kThickness, .omit = kvdxf::Omit::kWhenZero},
    {.code = 10},  // centre
    {.code = 40},  // radius
    {.code = dxfcode::kExtrusion, .omit = kvdxf::Omit::kWhenZAxis},
};
// The format keeps arc angles within one turn; the arc itself is the same.
constexpr kvdxf::SubclassGroup kArcGroups[] = {
    {.code = 50, .real = kvdxf::Real::kDegreesOneTurn},  // start angle
    {.code = 51, .real = kvdxf::Real::kDegreesOneTurn},  // end angle
};
// The ellipse's parameters are filed in radians, unlike other angles, and
// its normal always.
constexpr kvdxf::SubclassGroup kEllipseGroups[] = {
    {.code = 10},                         // centre
    {.code = 11, .vectorAsPoint = true},  // major axis
    {.code = dxfcode::kExtrusion},
    {.code = 40},  // ratio of the minor axis to the major
    {.code = 41},  // start parameter
    {.code = 42},  // end parameter
};

}  // namespace

Kv::ErrorStatus KvDbLine::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  kvdxf::writeSubclass(filer, u"AcDbLine", kLineGroups, {kvdxf::memberOf(thickness_), kvdxf::memberOf(start_), kvdxf::memberOf(end_), kvdxf::memberOf(normal_)});
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbLine::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  kvdxf::readSubclass(filer, u"AcDbLine", kLineGroups, {&thickness_, &start_, &end_, &normal_});
  return Kv::eOk;
}

Kv::ErrorStatus KvDbCircle::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  kvdxf::writeSubclass(filer, u"AcDbCircle", kCircleGroups, {kvdxf::memberOf(thickness_), kvdxf::memberOf(center_), kvdxf::memberOf(radius_), kvdxf::memberOf(normal_)});
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbCircle::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  kvdxf::readSubclass(filer, u"AcDbCircle", kCircleGroups, {&thickness_, &center_, &radius_, &normal_});
  return Kv::eOk;
}

// An arc files its circle data under the circle's marker, then its angles.
Kv::ErrorStatus KvDbArc::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  kvdxf::writeSubclass(filer, u"AcDbCircle", kCircleGroups, {kvdxf::memberOf(thickness_), kvdxf::memberOf(center_), kvdxf::memberOf(radius_), kvdxf::memberOf(normal_)});
  kvdxf::writeSubclass(filer, u"AcDbArc", kArcGroups, {kvdxf::memberOf(startAngle_), kvdxf::memberOf(endAngle_)});
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbArc::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  kvdxf::readSubclass(filer, u"AcDbCircle", kCircleGroups, {&thickness_, &center_, &radius_, &normal_});
  kvdxf::readSubclass(filer, u"AcDbArc", kArcGroups, {&startAngle_, &endAngle_});
  return Kv::eOk;
}

Kv::ErrorStatus KvDbEllipse::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  kvdxf::writeSubclass(filer, u"AcDbEllipse", kEllipseGroups,
                       {kvdxf::memberOf(center_), kvdxf::memberOf(majorAxis_), kvdxf::memberOf(normal_), kvdxf::memberOf(radiusRatio_), kvdxf::memberOf(startAngle_), kvdxf::memberOf(endAngle_)});
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbEllipse::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  kvdxf::readSubclass(filer, u"AcDbEllipse", kEllipseGroups,
                      {&center_, &majorAxis_, &normal_, &radiusRatio_, &startAngle_, &endAngle_});
  return Kv::eOk;
}

// Each vertex's groups follow its point: identifier, widths, bulge. Zero
// widths and bulges are the format's defaults and are left out.
Kv::ErrorStatus KvDbPolyline::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  const kvdxf::ReleaseTraits release = kvdxf::releaseTraits(filer);
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbPolyline");
  filer->writeInt32(90, static_cast<std::int32_t>(vertices_.size()));
  filer->writeInt16(70, flags_);
  if (hasConstantWidth_) filer->writeDouble(43, constantWidth_);
  if (elevation_ != 0.0) filer->writeDouble(38, elevation_);
  if (thickness_ != 0.0) filer->writeDouble(39, thickness_);
  const bool identifiers =
      release.vertexIdentifiers &&
      std::any_of(vertices_.begin(), vertices_.end(), [](const Vertex& v) { return v.identifier != 0; });
  for (const Vertex& vertex : vertices_) {
    filer->writePoint2d(10, vertex.point);
    if (identifiers) filer->writeInt32(91, vertex.identifier);
    if (vertex.startWidth != 0.0 || vertex.endWidth != 0.0) {
      filer->writeDouble(40, vertex.startWidth);
      filer->writeDouble(41, vertex.endWidth);
    }
    if (vertex.bulge != 0.0) filer->writeDouble(42, vertex.bulge);
  }
  if (!kvdxf::isZAxis(normal_)) filer->writeVector3d(210, normal_);
  kvdxf::writeItems(filer, otherGroups_);
  return filer->filerStatus();
}

// The vertex count (90) is only what the file claims: vertices are made as
// their points come, and a vertex's groups before any point have no vertex.
Kv::ErrorStatus KvDbPolyline::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = filer->atSubclassData(u"AcDbPolyline");
  vertices_.clear();
  otherGroups_.clear();
  hasConstantWidth_ = false;
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    Vertex* last = vertices_.empty() ? nullptr : &vertices_.back();
    switch (item.restype) {
      case 90: break;
      case 70: flags_ = static_cast<std::int16_t>(item.integer); break;
      case 43:
        hasConstantWidth_ = true;
        constantWidth_ = item.real;
        break;
      case 38: elevation_ = item.real; break;
      case 39: thickness_ = item.real; break;
      case 210: normal_ = item.point.asVector(); break;
      case 10: {
        Vertex vertex;
        vertex.point = KvGePoint2d(item.point.x, item.point.y);
        vertices_.push_back(vertex);
        break;
      }
      case 91:
        if (last != nullptr) last->identifier = static_cast<std::int32_t>(item.integer);
        break;
      case 40:
        if (last != nullptr) last->startWidth = item.real;
        break;
      case 41:
        if (last != nullptr) last->endWidth = item.real;
        break;
      case 42:
        if (last != nullptr) last->bulge = item.real;
        break;
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  return Kv::eOk;
}

// --- text ---

// The format splits a text's data under two markers of the same name: the
// vertical placement comes alone after the second.
Kv::ErrorStatus KvDbText::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  if (status = dxfOutTextData(filer); status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbText");
  if (verticalMode_ != KvDb::kTextBase) filer->writeInt16(73, static_cast<std::int16_t>(verticalMode_));
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbText::dxfOutTextData(KvDbDxfFiler* filer) const {
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbText");
  if (thickness_ != 0.0) filer->writeDouble(39, thickness_);
  filer->writePoint3d(10, position_);
  filer->writeDouble(40, height_);
  filer->writeString(1, text_);
  if (rotation_ != 0.0) filer->writeAngle(50, rotation_);
  if (widthFactor_ != 1.0) filer->writeDouble(41, widthFactor_);
  if (oblique_ != 0.0) filer->writeAngle(51, oblique_);
  kvdxf::writeTextStyle(filer, style_, pendingStyleName_);
  if (horizontalMode_ != KvDb::kTextLeft) filer->writeInt16(72, static_cast<std::int16_t>(horizontalMode_));
  // The alignment point counts only for a placement other than left on the base line.
  if (horizontalMode_ != KvDb::kTextLeft || verticalMode_ != KvDb::kTextBase) {
    filer->writePoint3d(11, alignmentPoint_);
  }
  if (!kvdxf::isZAxis(normal_)) filer->writeVector3d(210, normal_);
  return kvdxf::writeItems(filer, otherTextGroups_);
}

Kv::ErrorStatus KvDbText::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  return dxfInTextData(filer, 2);
}

Kv::ErrorStatus KvDbText::dxfInTextData(KvDbDxfFiler* filer, int sections) {
  std::optional<KvString> styleName;
  auto readItem = [&](const KvResBuf& item) {
    switch (item.restype) {
      case 39: thickness_ = item.real; break;
      case 10: position_ = item.point; break;
      case 40: height_ = item.real; break;
      case 1: text_ = item.text; break;
      case 50: rotation_ = kvdxf::degreesToRadians(item.real); break;
      case 41: widthFactor_ = item.real; break;
      case 51: oblique_ = kvdxf::degreesToRadians(item.real); break;
      case dxfcode::kTextStyleName: styleName = item.text; break;
      case 72:
        if (item.integer >= KvDb::kTextLeft && item.integer <= KvDb::kTextFit) {
          horizontalMode_ = static_cast<KvDb::TextHorzMode>(item.integer);
        }
        break;
      case 11: alignmentPoint_ = item.point; break;
      case 210: normal_ = item.point.asVector(); break;
      case 73:
        if (item.integer >= KvDb::kTextBase && item.integer <= KvDb::kTextTop) {
          verticalMode_ = static_cast<KvDb::TextVertMode>(item.integer);
        }
        break;
      default: return false;
    }
    return true;
  };
  otherTextGroups_.clear();
  KvResBuf item;
  for (int section = 0; section < sections; ++section) {
    // Without its marker the text data is not told apart from what
    // follows, so nothing of it is kept.
    const bool marked = filer->atSubclassData(u"AcDbText");
    while (kvdxf::nextSubclassItem(filer, item)) {
      if (!readItem(item) && marked) kvdxf::keepGroup(filer, otherTextGroups_, item);
    }
  }
  kvdxf::readTextStyle(filer, styleName, style_, pendingStyleName_);
  return Kv::eOk;
}

// --- block begin and end ---

// A block's name, flags, base point, external file and description live in
// its block table record (the owner); the begin record files them.
Kv::ErrorStatus KvDbBlockBegin::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  KvString name;
  KvString path;
  KvString description;
  std::int16_t flags = 0;
  KvGePoint3d origin;
  KvDbInternalAccess owner(ownerId(), KvDb::kForRead);
  if (const auto* block = owner.as<KvDbBlockTableRecord>()) {
    block->getName(name);
    flags = block->flags();
    origin = block->origin();
    path = block->pathName();
    description = block->comments();
  }
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbBlockBegin");
  filer->writeString(2, name);
  filer->writeInt16(70, flags);
  filer->writePoint3d(10, origin);
  filer->writeString(3, name);
  filer->writeString(1, path);
  if (!description.isEmpty()) filer->writeString(4, description);
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbBlockBegin::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  filer->atSubclassData(u"AcDbBlockBegin");
  std::optional<std::int16_t> flags;
  std::optional<KvGePoint3d> origin;
  std::optional<KvString> path;
  std::optional<KvString> description;
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case 70: flags = static_cast<std::int16_t>(item.integer); break;
      case 10: origin = item.point; break;
      case 1: path = item.text; break;
      case 4: description = item.text; break;
      default: break;  // the names repeat the block table record's
    }
  }
  KvDbInternalAccess owner(ownerId(), KvDb::kForWrite);
  auto* block = owner.as<KvDbBlockTableRecord>();
  if (block == nullptr) return Kv::eOk;
  if (flags) block->setFlags(*flags);
  if (origin) block->setOrigin(*origin);
  if (path) block->setPathName(path->text());
  if (description) block->setComments(description->text());
  return Kv::eOk;
}

Kv::ErrorStatus KvDbBlockEnd::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbBlockEnd");
  return filer->filerStatus();
}

Kv::ErrorStatus KvDbBlockEnd::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  filer->atSubclassData(u"AcDbBlockEnd");
  kvdxf::skipSubclassItems(filer);
  return Kv::eOk;
}

// --- entities the host does not model ---

const KvChar* KvDbGenericEntity::dxfRecordName() const { return recordName_.text(); }

// Everything after the common entity data is kept and written back as read.
Kv::ErrorStatus KvDbGenericEntity::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  return kvdxf::writeItems(filer, groups_);
}

Kv::ErrorStatus KvDbGenericEntity::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  groups_.clear();
  kvdxf::readRemainingItems(filer, groups_);
  for (const KvResBuf& group : groups_) {
    if (group.restype == 66 && group.integer == 1) hasFollowers_ = true;
  }
  return Kv::eOk;
}
