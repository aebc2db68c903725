// Entities kept whole as read, and the subdivision mesh's reading of its
// vertices and faces from the kept groups.
#include "cadhost/kv_db_kept_entities.h"

#include <cstddef>
#include <memory>
#include <utility>

#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_planar.h"
#include "database/kv_db_internal.h"
#include "database/kv_db_model_support.h"
#include "dxf/dxf_group_codes.h"
#include "geometry/kv_db_ocs.h"

const std::vector<KvResBuf>& KvDbKeptEntity::keptGroups() const {
  assertReadEnabled();
  return groups_;
}

Kv::ErrorStatus KvDbKeptEntity::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  return kvdbDwgOutResBufs(filer, groups_);
}

void KvDbKeptEntity::setKeptGroups(std::vector<KvResBuf> groups) {
  groups_ = std::move(groups);
  keptGroupsChanged();
}

Kv::ErrorStatus KvDbKeptEntity::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, groups_); status != Kv::eOk) return status;
  keptGroupsChanged();
  return Kv::eOk;
}

// ---- Subdivision mesh

namespace {

constexpr int kVertexCountGroup = 92;
constexpr int kVertexGroup = 10;
constexpr int kFaceListSizeGroup = 93;
constexpr int kFaceListItemGroup = 90;

// The mesh's vertex list (92, then that many 10s) and face list (93 with
// the list's size, then that many 90s: a corner count and the corners'
// vertex indices, face after face). A count larger than the items that
// follow is cut to them; a face with an index outside the vertices, or
// fewer than three corners, is left out.
struct MeshLists {
  std::vector<KvGePoint3d> vertices;
  std::size_t firstVertexGroup = 0;  // where the vertices stand among the groups
  std::vector<std::vector<std::int32_t>> faces;
};

// The run of items with `code` from `start`, at most `count` long.
std::size_t runLength(const std::vector<KvResBuf>& groups, std::size_t start, int code, std::int64_t count) {
  std::size_t end = start;
  while (end < groups.size() && groups[end].restype == code && static_cast<std::int64_t>(end - start) < count) ++end;
  return end - start;
}

std::vector<std::vector<std::int32_t>> facesOf(const std::vector<KvResBuf>& items, std::size_t vertexCount) {
  std::vector<std::vector<std::int32_t>> faces;
  std::size_t at = 0;
  while (at < items.size()) {
    const std::int64_t corners = items[at++].integer;
    if (corners < 0 || static_cast<std::uint64_t>(corners) > items.size() - at) break;
    std::vector<std::int32_t> face;
    bool valid = corners >= 3;
    for (std::int64_t i = 0; i < corners; ++i) {
      const std::int64_t index = items[at++].integer;
      valid = valid && index >= 0 && static_cast<std::uint64_t>(index) < vertexCount;
      if (valid) face.push_back(static_cast<std::int32_t>(index));
    }
    if (valid) faces.push_back(std::move(face));
  }
  return faces;
}

MeshLists meshListsOf(const std::vector<KvResBuf>& groups) {
  MeshLists lists;
  bool inMesh = false;
  for (std::size_t at = 0; at < groups.size(); ++at) {
    const KvResBuf& group = groups[at];
    if (group.restype == dxfcode::kSubclassMarker) {
      inMesh = group.text == KvString(u"AcDbSubDMesh");
      continue;
    }
    if (!inMesh) continue;
    if (group.restype == kVertexCountGroup && lists.vertices.empty()) {
      const std::size_t run = runLength(groups, at + 1, kVertexGroup, group.integer);
      lists.firstVertexGroup = at + 1;
      for (std::size_t i = 0; i < run; ++i) lists.vertices.push_back(groups[at + 1 + i].point);
      at += run;
    } else if (group.restype == kFaceListSizeGroup && lists.faces.empty()) {
      const std::size_t run = runLength(groups, at + 1, kFaceListItemGroup, group.integer);
      const std::vector<KvResBuf> items(groups.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                        groups.begin() + static_cast<std::ptrdiff_t>(at + 1 + run));
      lists.faces = facesOf(items, lists.vertices.size());
      at += run;
    }
  }
  return lists;
}

}  // namespace

void KvDbSubDMesh::keptGroupsChanged() {
  MeshLists lists = meshListsOf(keptGroups());
  vertices_ = std::move(lists.vertices);
  faces_ = std::move(lists.faces);
}

const std::vector<KvGePoint3d>& KvDbSubDMesh::vertices() const {
  assertReadEnabled();
  return vertices_;
}

const std::vector<std::vector<std::int32_t>>& KvDbSubDMesh::faces() const {
  assertReadEnabled();
  return faces_;
}

// Faces of more than four corners become a fan of triangles about their
// first corner.
Kv::ErrorStatus KvDbSubDMesh::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  std::vector<std::unique_ptr<KvDbFace>> pieces;
  auto add = [&](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    auto piece = std::make_unique<KvDbFace>(vertices_[a], vertices_[b], vertices_[c], vertices_[d]);
    kvdbTakeProperties(*piece, *this);
    pieces.push_back(std::move(piece));
  };
  for (const std::vector<std::int32_t>& face : faces_) {
    if (face.size() == 3) {
      add(face[0], face[1], face[2], face[2]);
    } else if (face.size() == 4) {
      add(face[0], face[1], face[2], face[3]);
    } else {
      for (std::size_t i = 1; i + 1 < face.size(); ++i) add(face[0], face[i], face[i + 1], face[i + 1]);
    }
  }
  for (std::unique_ptr<KvDbFace>& piece : pieces) entitySet.append(static_cast<KvDbEntity*>(piece.release()));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSubDMesh::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  if (!transform.isFinite()) return Kv::eInvalidInput;
  std::vector<KvResBuf> groups = keptGroups();
  const MeshLists lists = meshListsOf(groups);
  for (std::size_t i = 0; i < lists.vertices.size(); ++i) {
    KvGePoint3d& point = groups[lists.firstVertexGroup + i].point;
    if (!kvdbIsFinite(point.transformBy(transform))) return Kv::eInvalidInput;
  }
  setKeptGroups(std::move(groups));
  return Kv::eOk;
}

Kv::ErrorStatus KvDbSubDMesh::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  KvDbExtents result;
  for (const KvGePoint3d& vertex : vertices_) result.addPoint(vertex);
  extents = result;
  return Kv::eOk;
}
