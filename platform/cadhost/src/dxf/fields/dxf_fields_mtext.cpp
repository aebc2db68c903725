// How multi-line text files itself as DXF groups. The text is split into
// chunks (3) and a last chunk (1); the direction is always written as a
// world vector (11), which the format prefers to a rotation (50).
#include <cstdint>
#include <optional>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_mtext.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/fields/dxf_fields_common.h"

namespace {

constexpr std::uint32_t kChunkUnits = 250;

// Groups that begin the end of the text's part: background fill, columns
// and the embedded object, which the host keeps whole in their order (a
// column's heights reuse 50, the embedded object 10, 11, 40...).
bool beginsTail(int code) {
  switch (code) {
    case 45: case 48: case 49: case 63: case 75: case 76: case 77: case 78: case 79: case 90: case 101:
    case 421: case 431: case 441:
      return true;
    default:
      return false;
  }
}

bool isHighSurrogate(KvChar unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The text in chunks of at most kChunkUnits, none ending inside a
// surrogate pair.
void writeContents(KvDbDxfFiler* filer, const KvString& contents) {
  const std::u16string_view text = contents.view();
  std::size_t at = 0;
  while (text.size() - at > kChunkUnits) {
    std::size_t size = kChunkUnits;
    if (isHighSurrogate(text[at + size - 1])) --size;
    KvString chunk;
    chunk.assign(text.data() + at, static_cast<std::uint32_t>(size));
    filer->writeString(3, chunk);
    at += size;
  }
  KvString last;
  last.assign(text.data() + at, static_cast<std::uint32_t>(text.size() - at));
  filer->writeString(1, last);
}

}  // namespace

Kv::ErrorStatus KvDbMText::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbMText");
  filer->writePoint3d(10, location_);
  filer->writeDouble(40, height_);
  filer->writeDouble(41, width_);
  if (definedHeight_ != 0.0) filer->writeDouble(46, definedHeight_);
  filer->writeInt16(71, attachment_);
  filer->writeInt16(72, drawingDirection_);
  writeContents(filer, contents_);
  kvdxf::writeTextStyle(filer, style_, pendingStyleName_);
  if (!normal_.isEqualTo(KvGeVector3d::kZAxis)) filer->writeVector3d(210, normal_);
  filer->writeVector3d(11, direction_);
  kvdxf::writeItems(filer, keptGroups_);
  filer->writeInt16(73, lineSpacingStyle_);
  filer->writeDouble(44, lineSpacingFactor_);
  kvdxf::writeItems(filer, tailGroups_);
  return filer->filerStatus();
}

// A normal or direction the file gives that is no direction at all is taken
// as the format's default; the direction is laid into the text's plane.
Kv::ErrorStatus KvDbMText::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  filer->atSubclassData(u"AcDbMText");
  contents_.clear();
  keptGroups_.clear();
  tailGroups_.clear();
  std::optional<KvString> styleName;
  std::optional<KvGeVector3d> direction;
  std::optional<double> rotation;
  KvGeVector3d normal = KvGeVector3d::kZAxis;
  bool inTail = false;
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    inTail = inTail || beginsTail(item.restype);
    if (inTail) {
      kvdxf::keepGroup(filer, tailGroups_, item);
      continue;
    }
    switch (item.restype) {
      case 10: location_ = item.point; break;
      case 40: height_ = item.real; break;
      case 41: width_ = item.real; break;
      case 46: definedHeight_ = item.real; break;
      case 71: attachment_ = static_cast<std::int16_t>(item.integer); break;
      case 72: drawingDirection_ = static_cast<std::int16_t>(item.integer); break;
      case 1:
      case 3: contents_.append(item.text); break;
      case dxfcode::kTextStyleName: styleName = item.text; break;
      case 210: normal = item.point.asVector(); break;
      case 11: direction = item.point.asVector(); break;
      case 50: rotation = kvdxf::degreesToRadians(item.real); break;
      case 73: lineSpacingStyle_ = static_cast<std::int16_t>(item.integer); break;
      case 44: lineSpacingFactor_ = item.real; break;
      default: kvdxf::keepGroup(filer, keptGroups_, item); break;
    }
  }
  normal_ = KvGeVector3d::kZAxis;
  setNormal(normal);
  if (!direction || setDirection(*direction) != Kv::eOk) {
    if (!rotation || setRotation(*rotation) != Kv::eOk) setRotation(0.0);
  }
  kvdxf::readTextStyle(filer, styleName, style_, pendingStyleName_);
  return Kv::eOk;
}
