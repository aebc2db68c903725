// How heavy polylines, meshes, their vertices and face records file
// themselves as DXF groups. Groups of their own subclass data that the host
// does not model are kept as read and written back after the modelled ones.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_polyline2d.h"
#include "cadhost/kv_db_polylines.h"
#include "dxf/dxf_group_codes.h"
#include "dxf/fields/dxf_fields_common.h"

namespace {

// Flags (group 70) that say what a record is.
constexpr std::int16_t kPolyline3dFlag = 8;
constexpr std::int16_t kPolyFaceMeshFlag = 64;
constexpr std::int16_t kFaceRecordFlag = 128;

constexpr int kFaceVertexGroups[4] = {71, 72, 73, 74};
constexpr std::int16_t kMaxMeshSize = 32767;

// A size from a file, within what the format's 16-bit group holds.
std::int16_t meshSize(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, 0, kMaxMeshSize));
}

// A vertex files its data under the vertex marker and its own; the first
// marker carries nothing.
bool readVertexMarkers(KvDbDxfFiler* filer, const KvChar* subclass) {
  filer->atSubclassData(u"AcDbVertex");
  return filer->atSubclassData(subclass);
}

// A face's vertex number as filed: its sign carries the edge's visibility.
std::int16_t signedVertexNumber(std::int16_t number, bool visible) {
  return visible ? number : static_cast<std::int16_t>(-number);
}

}  // namespace

// ---- Vertices that hold only a position and flags

Kv::ErrorStatus KvDbPointVertex::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbVertex");
  filer->writeString(dxfcode::kSubclassMarker, subclass_);
  filer->writePoint3d(10, position_);
  filer->writeInt16(70, static_cast<std::int16_t>(flags_ | kindFlags_));
  return kvdxf::writeItems(filer, otherGroups_);
}

Kv::ErrorStatus KvDbPointVertex::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = readVertexMarkers(filer, subclass_);
  otherGroups_.clear();
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case 10: position_ = item.point; break;
      case 70: flags_ = static_cast<std::int16_t>(item.integer); break;
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  return Kv::eOk;
}

// ---- 2D polyline and its vertices

Kv::ErrorStatus KvDb2dVertex::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbVertex");
  filer->writeString(dxfcode::kSubclassMarker, u"AcDb2dVertex");
  filer->writePoint3d(10, position_);
  if (startWidth_ != 0.0 || endWidth_ != 0.0) {
    filer->writeDouble(40, startWidth_);
    filer->writeDouble(41, endWidth_);
  }
  if (bulge_ != 0.0) filer->writeDouble(42, bulge_);
  filer->writeInt16(70, flags_);
  if ((flags_ & kTangentDefined) != 0) filer->writeAngle(50, tangent_);
  if (identifier_ != 0 && kvdxf::releaseTraits(filer).vertexIdentifiers) filer->writeInt32(91, identifier_);
  return kvdxf::writeItems(filer, otherGroups_);
}

Kv::ErrorStatus KvDb2dVertex::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = readVertexMarkers(filer, u"AcDb2dVertex");
  otherGroups_.clear();
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case 10: position_ = item.point; break;
      case 40: startWidth_ = item.real; break;
      case 41: endWidth_ = item.real; break;
      case 42: bulge_ = item.real; break;
      case 70: flags_ = static_cast<std::int16_t>(item.integer); break;
      case 50: tangent_ = kvdxf::degreesToRadians(item.real); break;
      case 91: identifier_ = static_cast<std::int32_t>(item.integer); break;
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  return Kv::eOk;
}

// The polyline's own point carries only its elevation; its vertices follow
// it as records of their own.
Kv::ErrorStatus KvDb2dPolyline::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDb2dPolyline");
  filer->writeInt16(dxfcode::kEntitiesFollow, 1);
  filer->writePoint3d(10, KvGePoint3d(0.0, 0.0, elevation_));
  if (thickness_ != 0.0) filer->writeDouble(39, thickness_);
  filer->writeInt16(70, flags_);
  if (defaultStartWidth_ != 0.0) filer->writeDouble(40, defaultStartWidth_);
  if (defaultEndWidth_ != 0.0) filer->writeDouble(41, defaultEndWidth_);
  if (curveType_ != 0) filer->writeInt16(75, curveType_);
  if (!normal_.isEqualTo(KvGeVector3d::kZAxis)) filer->writeVector3d(210, normal_);
  return kvdxf::writeItems(filer, otherGroups_);
}

Kv::ErrorStatus KvDb2dPolyline::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = filer->atSubclassData(u"AcDb2dPolyline");
  otherGroups_.clear();
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case dxfcode::kEntitiesFollow: break;  // always written
      case 10: elevation_ = item.point.z; break;
      case 39: thickness_ = item.real; break;
      case 70: flags_ = static_cast<std::int16_t>(item.integer); break;
      case 40: defaultStartWidth_ = item.real; break;
      case 41: defaultEndWidth_ = item.real; break;
      case 75: curveType_ = static_cast<std::int16_t>(item.integer); break;
      case 210: normal_ = item.point.asVector(); break;
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  return Kv::eOk;
}

// ---- Polygon mesh

Kv::ErrorStatus KvDbPolygonMesh::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbPolygonMesh");
  filer->writeInt16(dxfcode::kEntitiesFollow, 1);
  filer->writePoint3d(10, KvGePoint3d::kOrigin);
  filer->writeInt16(70, flags_);
  filer->writeInt16(71, mSize_);
  filer->writeInt16(72, nSize_);
  if (mDensity_ != 0) filer->writeInt16(73, mDensity_);
  if (nDensity_ != 0) filer->writeInt16(74, nDensity_);
  if (surfaceType_ != 0) filer->writeInt16(75, surfaceType_);
  return kvdxf::writeItems(filer, otherGroups_);
}

// The sizes are only what the file claims: the mesh counts the vertices
// that follow it, and explodes only the quads they make.
Kv::ErrorStatus KvDbPolygonMesh::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = filer->atSubclassData(u"AcDbPolygonMesh");
  otherGroups_.clear();
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case dxfcode::kEntitiesFollow: break;  // always written
      case 70: flags_ = static_cast<std::int16_t>(item.integer); break;
      case 71: mSize_ = meshSize(item.integer); break;
      case 72: nSize_ = meshSize(item.integer); break;
      case 73: mDensity_ = static_cast<std::int16_t>(item.integer); break;
      case 74: nDensity_ = static_cast<std::int16_t>(item.integer); break;
      case 75: surfaceType_ = static_cast<std::int16_t>(item.integer); break;
      case 10: break;  // unused, always written as the origin
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  return Kv::eOk;
}

// ---- 3D polyline

// The polyline's own point is unused for 3D polylines and filed as zero;
// its vertices follow it as records of their own.
Kv::ErrorStatus KvDb3dPolyline::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDb3dPolyline");
  filer->writeInt16(dxfcode::kEntitiesFollow, 1);
  filer->writePoint3d(10, KvGePoint3d::kOrigin);
  filer->writeInt16(70, static_cast<std::int16_t>(flags_ | kPolyline3dFlag));
  return kvdxf::writeItems(filer, otherGroups_);
}

Kv::ErrorStatus KvDb3dPolyline::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = filer->atSubclassData(u"AcDb3dPolyline");
  otherGroups_.clear();
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case dxfcode::kEntitiesFollow:
      case 10: break;  // always written
      case 70: flags_ = static_cast<std::int16_t>(item.integer); break;
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  return Kv::eOk;
}

// ---- Polyface mesh and its face records

// A face record's location is unused and filed as zero; a vertex number of
// 0 ends the face and is left out.
Kv::ErrorStatus KvDbFaceRecord::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbFaceRecord");
  filer->writePoint3d(10, KvGePoint3d::kOrigin);
  filer->writeInt16(70, static_cast<std::int16_t>(flags_ | kFaceRecordFlag));
  for (int i = 0; i < 4; ++i) {
    if (vertices_[i] != 0) filer->writeInt16(kFaceVertexGroups[i], signedVertexNumber(vertices_[i], visible_[i]));
  }
  return kvdxf::writeItems(filer, otherGroups_);
}

Kv::ErrorStatus KvDbFaceRecord::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = readVertexMarkers(filer, u"AcDbFaceRecord");
  otherGroups_.clear();
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    if (item.restype == 10) continue;  // always written
    if (item.restype == 70) {
      flags_ = static_cast<std::int16_t>(item.integer);
      continue;
    }
    if (item.restype < kFaceVertexGroups[0] || item.restype > kFaceVertexGroups[3]) {
      if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
      continue;
    }
    // A number no face can hold is left out rather than wrapped.
    const std::int64_t number = item.integer;
    if (number < -std::numeric_limits<std::int16_t>::max() || number > std::numeric_limits<std::int16_t>::max()) {
      continue;
    }
    const int index = item.restype - kFaceVertexGroups[0];
    vertices_[index] = static_cast<std::int16_t>(std::llabs(number));
    visible_[index] = number >= 0;
  }
  return Kv::eOk;
}

// The counts are written as the mesh holds them.
Kv::ErrorStatus KvDbPolyFaceMesh::dxfOutFields(KvDbDxfFiler* filer) const {
  Kv::ErrorStatus status = KvDbEntity::dxfOutFields(filer);
  if (status != Kv::eOk) return status;
  filer->writeString(dxfcode::kSubclassMarker, u"AcDbPolyFaceMesh");
  filer->writeInt16(dxfcode::kEntitiesFollow, 1);
  filer->writePoint3d(10, KvGePoint3d::kOrigin);
  filer->writeInt16(70, static_cast<std::int16_t>(flags_ | kPolyFaceMeshFlag));
  filer->writeInt16(71, numVertices());
  filer->writeInt16(72, numFaces());
  return kvdxf::writeItems(filer, otherGroups_);
}

// The counts in the file are not trusted: the mesh counts what follows it.
Kv::ErrorStatus KvDbPolyFaceMesh::dxfInFields(KvDbDxfFiler* filer) {
  Kv::ErrorStatus status = KvDbEntity::dxfInFields(filer);
  if (status != Kv::eOk) return status;
  const bool ownSubclass = filer->atSubclassData(u"AcDbPolyFaceMesh");
  otherGroups_.clear();
  KvResBuf item;
  while (kvdxf::nextSubclassItem(filer, item)) {
    switch (item.restype) {
      case dxfcode::kEntitiesFollow:
      case 10:
      case 71:
      case 72: break;  // always written
      case 70: flags_ = static_cast<std::int16_t>(item.integer); break;
      default:
        if (ownSubclass) kvdxf::keepGroup(filer, otherGroups_, item);
        break;
    }
  }
  return Kv::eOk;
}
