// How dimensions, leaders and multilines file themselves as DXF groups.
// Counts a record gives are only what it claims: vertices and elements are
// made as their groups come, and the counts written are those held.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dimension.h"
#include "cadhost/kv_db_filer.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/fields/dxf_fields_common.h"

namespace {


// A count as a 16-bit group holds it.
std::int16_t shortCount(std::size_t count) {
  // Caps at 32767 instead of wrapping: 40000 vertices are filed as 32767, where a bare cast would
  // typically give -25536. Only the count is capped; the callers still write each vertex or value
  // they hold.
  return static_cast<std::int16_t>(std::min<std::size_t>(count, std::numeric_limits<std::int16_t>::max()));
}

// Keeps handles of erased objects out of the file; the callers drop the whole group when this is
// false.
bool isLiveReference(KvDbObjectId id) { return id.isValid() && !id.isErased(); }

// A reference by name: to the record when the drawing has it, else kept
// by name; a record that names none leaves no reference.
void resolveNamed(KvDbDxfFiler* filer, KvDbObjectId (KvDbDatabase::*table)() const,
                  const std::optional<KvString>& name, KvDbObjectId& id, KvString& pendingName) {
  // Both are reset before the name is looked at, so an object read over earlier contents cannot
  // keep its old reference, or an old waiting name beside a new id.
  id = KvDbObjectId::kNull;
  pendingName.clear();
  if (name) kvdxf::resolveByName(kvdxf::tableOf(filer, table), *name, id, pendingName);
}

void writeNamed(KvDbDxfFiler* filer, int code, KvDbObjectId id, const KvString& pendingName) {
  // Falling back on the pending name lets a reference to a record the drawing lacks survive a read
  // and a save. With neither, the group is left out, which resolveNamed reads back as no
  // reference.
  const KvString name = kvdxf::referenceName(id, pendingName);
  if (!name.isEmpty()) filer->writeString(code, name);
}

}  // namespace

// --- dimensions ---

// The common data, then the kind's own subclasses exactly as they were read.
Kv::ErrorStatus KvDbDimension::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbDimension");
  writeNamed(filer, 2, block_, pendingBlockName_);
  filer->writePoint3d(10, definitionPoint_);
  filer->writePoint3d(11, textPosition_);
  const KvGePoint3d blockPosition = dimBlockPosition();
  // The origin counts as the default, yet a record that had a group 12 at 0,0,0 gets it back
  // because the flag remembers it. A record without one gains it only once the block position is
  // off the origin.
  if (blockPositionFiled_ || !blockPosition.isEqualTo(KvGePoint3d::kOrigin)) filer->writePoint3d(12, blockPosition);
  filer->writeInt16(70, typeFlags_);
  if (!text_.isEmpty()) filer->writeString(1, text_);
  // Decided by the flag and not by the value, so a measurement of 0.0 is still filed.
  if (hasMeasurement_) filer->writeDouble(42, measurement_);
  if (!kvdxf::isZAxis(normal_)) filer->writeVector3d(210, normal_);
  writeNamed(filer, 3, style_, pendingStyleName_);
  // These groups belong under the AcDbDimension marker, so they must go out before kindGroups_,
  // which brings its own markers. In the other order they would land in the kind's last subclass.
  kvdxf::writeItems(filer, otherGroups_);
  return kvdxf::writeItems(filer, kindGroups_);
}

Kv::ErrorStatus KvDbDimension::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = filer->atSubclassData(u"AcDbDimension");
  otherGroups_.clear();
  kindGroups_.clear();
  // Text, measurement and group 12 are left out of a file when they have nothing to say, so their
  // absence must read as empty or false, not as whatever the object held before.
  text_.clear();
  hasMeasurement_ = false;
  blockPositionFiled_ = false;
  // Names are held until the loop ends, so that a missing group can be told from one that came; if
  // a group repeats, its last name counts.
  std::optional<KvString> blockName;
  std::optional<KvString> styleName;
  KvGePoint3d blockPosition;
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case 2: blockName = item.text; break;
      case 3: styleName = item.text; break;
      case 10: definitionPoint_ = item.point; break;
      case 11: textPosition_ = item.point; break;
      case 12:
        blockPosition = item.point;
        blockPositionFiled_ = true;
        break;
      case 70: typeFlags_ = static_cast<std::int16_t>(item.integer); break;
      case 1: text_ = item.text; break;
      case 42:
        hasMeasurement_ = true;
        measurement_ = item.real;
        break;
      case 210: normal_ = item.point.asVector(); break;
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  // Replaces the whole transform with a pure translation, since the position is all that group 12
  // carries.
  blockTransform_.setToTranslation(blockPosition.asVector());
  resolveNamed(filer, &KvDbDatabase::blockTableId, blockName, block_, pendingBlockName_);
  resolveNamed(filer, &KvDbDatabase::dimStyleTableId, styleName, style_, pendingStyleName_);
  // The loop above stopped at the next subclass marker without taking it, so this picks up there
  // and keeps the kind's markers with their groups in one flat list. Run before the loop, it would
  // swallow the common data too.
  kvdxf::readRemainingItems(filer, kindGroups_);
  return Kv::eOk;
}

// --- leaders ---

Kv::ErrorStatus KvDbLeader::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbCurve::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbLeader");
  writeNamed(filer, 3, style_, pendingStyleName_);
  filer->writeInt16(71, arrowHead_ ? 1 : 0);
  filer->writeInt16(72, pathType_);
  // Taken from the vertices held, not from the count once read, so it stays right after vertices
  // are added or removed.
  filer->writeInt16(76, shortCount(vertices_.size()));
  for (const KvGePoint3d& vertex : vertices_) filer->writePoint3d(10, vertex);
  if (isLiveReference(annotation_)) filer->writeObjectId(340, annotation_);
  if (!kvdxf::isZAxis(normal_)) filer->writeVector3d(210, normal_);
  return kvdxf::writeItems(filer, otherGroups_);
}

Kv::ErrorStatus KvDbLeader::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbCurve::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = filer->atSubclassData(u"AcDbLeader");
  // Group 10 appends, so without this a second read would add the new vertices after the old ones.
  vertices_.clear();
  otherGroups_.clear();
  std::optional<KvString> styleName;
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case 3: styleName = item.text; break;
      case 71: arrowHead_ = item.integer != 0; break;
      case 72: pathType_ = static_cast<std::int16_t>(item.integer); break;
      // Named only to be passed over: in the default branch it would be kept in otherGroups_ and
      // written again beside the fresh count.
      case 76: break;
      case 10: vertices_.push_back(item.point); break;
      case 340: annotation_ = kvdxf::referencedId(filer, item); break;
      case 210: normal_ = item.point.asVector(); break;
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  resolveNamed(filer, &KvDbDatabase::dimStyleTableId, styleName, style_, pendingStyleName_);
  return Kv::eOk;
}

// --- multilines ---

Kv::ErrorStatus KvDbMline::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbMline");
  // The name is written whether or not the style object is alive; only the handle depends on that.
  filer->writeString(2, styleName_);
  if (isLiveReference(style_)) filer->writeObjectId(340, style_);
  filer->writeDouble(40, scale_);
  filer->writeInt16(70, justification_);
  filer->writeInt16(71, flags_);
  filer->writeInt16(72, shortCount(vertices_.size()));
  filer->writeInt16(73, shortCount(elementCount()));
  filer->writePoint3d(10, startPoint_);
  filer->writeVector3d(210, normal_);
  // The order matters to dxfInFields, which gives each group to the latest vertex or element: 11
  // opens a vertex, 74 opens an element, and 41 and 42 fill it.
  for (const Vertex& vertex : vertices_) {
    filer->writePoint3d(11, vertex.position);
    filer->writeVector3d(12, vertex.direction);
    filer->writeVector3d(13, vertex.miter);
    for (const Element& element : vertex.elements) {
      // Written even for an element without offsets, because this group is what makes the reader
      // start a new element. Offsets 0.5 and 0 with no fills go out as 74=2, 41=0.5, 41=0, 75=0.
      filer->writeInt16(74, shortCount(element.offsets.size()));
      for (double offset : element.offsets) filer->writeDouble(41, offset);
      filer->writeInt16(75, shortCount(element.fills.size()));
      for (double fill : element.fills) filer->writeDouble(42, fill);
    }
  }
  return kvdxf::writeItems(filer, otherGroups_);
}

// Each vertex's groups follow its position, each element's values its
// count (74); groups that come before what they belong to have nothing to
// belong to and are left out.
Kv::ErrorStatus KvDbMline::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = filer->atSubclassData(u"AcDbMline");
  vertices_.clear();
  otherGroups_.clear();
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    // Looked up afresh for each item, because adding a vertex or an element can move the storage
    // and leave an earlier pointer dangling. A new vertex has no elements, so a 41 arriving before
    // its first 74 is dropped and not added to the previous vertex's element.
    Vertex* vertex = vertices_.empty() ? nullptr : &vertices_.back();
    Element* element = vertex == nullptr || vertex->elements.empty() ? nullptr : &vertex->elements.back();
    switch (item.restype) {
      case 2: styleName_ = item.text; break;
      case 340: style_ = kvdxf::referencedId(filer, item); break;
      case 40: scale_ = item.real; break;
      case 70: justification_ = static_cast<std::int16_t>(item.integer); break;
      case 71: flags_ = static_cast<std::int16_t>(item.integer); break;
      // Both counts are passed over but must be named here, or they would be kept and filed twice.
      // Fills need no opening group, as their code 42 already tells them from offsets.
      case 72:
      case 75: break;
      case 73:
        // Brought into 0 to 32767 before narrowing: -1 becomes 0 and 40000 becomes 32767.
        elementCount_ = static_cast<std::int16_t>(std::clamp<std::int64_t>(item.integer, 0, 0x7FFF));
        break;
      case 10: startPoint_ = item.point; break;
      case 210: normal_ = item.point.asVector(); break;
      case 11:
        vertices_.push_back(Vertex{item.point, {}, {}, {}});
        break;
      case 12:
        if (vertex != nullptr) vertex->direction = item.point.asVector();
        break;
      case 13:
        if (vertex != nullptr) vertex->miter = item.point.asVector();
        break;
      case 74:
        // The group's value is ignored: 74=2 followed by three 41 groups yields one element with
        // three offsets, and the next save writes 74=3.
        if (vertex != nullptr) vertex->elements.emplace_back();
        break;
      case 41:
        if (element != nullptr) element->offsets.push_back(item.real);
        break;
      case 42:
        if (element != nullptr) element->fills.push_back(item.real);
        break;
      default:
        // Unknown groups are kept only if the AcDbMline marker was found, since otherwise nothing
        // shows that they belong to this subclass.
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  return Kv::eOk;
}
