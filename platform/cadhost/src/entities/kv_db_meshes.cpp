// The meshes among the heavy polylines: the polyface mesh with its vertices
// and face records, and the polygon mesh with its vertices; both explode
// into three-dimensional faces.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_planar.h"
#include "cadhost/kv_db_polyline2d.h"
#include "cadhost/kv_db_polylines.h"
#include "entities/kv_db_heavy_polyline.h"
#include "geometry/kv_db_ocs.h"

KVRX_DEFINE_MEMBERS(KvDbPolygonMeshVertex, KvDbVertex, KVDB_MAKE(KvDbPolygonMeshVertex), nullptr)
KVRX_DEFINE_MEMBERS(KvDbPolygonMesh, KvDbEntity, KVDB_MAKE(KvDbPolygonMesh), nullptr)

namespace {

constexpr std::int16_t kClosedInMFlag = 1;
constexpr std::int16_t kClosedInNFlag = 32;
// The flag bits that mark each kind of mesh vertex.
constexpr std::int16_t kMeshVertexFlag = 64;
constexpr std::int16_t kPolyFaceMeshVertexFlags = 128 | kMeshVertexFlag;

void appendFace(const KvDbEntity& owner, const KvGePoint3d (&corners)[4], const bool (&visible)[4],
                KvDbVoidPtrArray& entitySet) {
  auto* face = new KvDbFace(corners[0], corners[1], corners[2], corners[3], visible[0], visible[1], visible[2],
                            visible[3]);
  kvdbTakeProperties(*face, owner);
  entitySet.append(static_cast<KvDbEntity*>(face));
}

}  // namespace

// ---- Polyface mesh, its vertices and face records

KvDbPolyFaceMeshVertex::KvDbPolyFaceMeshVertex(const KvGePoint3d& position)
    : KvDbPointVertex(u"AcDbPolyFaceMeshVertex", kPolyFaceMeshVertexFlags, position) {}

// A negative number is read as the file writes it: the vertex, with the
// edge that starts there invisible. The most negative number has no vertex
// a record can name, so, as when a file gives it, the corner stays unused.
KvDbFaceRecord::KvDbFaceRecord(std::int16_t vtx0, std::int16_t vtx1, std::int16_t vtx2, std::int16_t vtx3,
                               bool e0visible, bool e1visible, bool e2visible, bool e3visible) {
  const std::int16_t numbers[4] = {vtx0, vtx1, vtx2, vtx3};
  const bool visible[4] = {e0visible, e1visible, e2visible, e3visible};
  for (int i = 0; i < 4; ++i) {
    const bool nameable = numbers[i] != std::numeric_limits<std::int16_t>::min();
    vertices_[i] = nameable ? static_cast<std::int16_t>(numbers[i] < 0 ? -numbers[i] : numbers[i]) : 0;
    visible_[i] = visible[i] && numbers[i] >= 0;
  }
}

Kv::ErrorStatus KvDbFaceRecord::getVertexAt(std::uint16_t index, std::int16_t& vertexNumber) const {
  assertReadEnabled();
  if (index > 3) return Kv::eInvalidIndex;
  vertexNumber = vertices_[index];
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFaceRecord::setVertexAt(std::uint16_t index, std::int16_t vertexNumber) {
  assertWriteEnabled();
  if (index > 3) return Kv::eInvalidIndex;
  // Numbers count from 1 (0 leaves the corner unused); edge visibility is
  // set on its own, never through the sign.
  if (vertexNumber < 0) return Kv::eInvalidInput;
  vertices_[index] = vertexNumber;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFaceRecord::isEdgeVisibleAt(std::uint16_t index, bool& visible) const {
  assertReadEnabled();
  if (index > 3) return Kv::eInvalidIndex;
  visible = visible_[index];
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFaceRecord::makeEdgeVisibleAt(std::uint16_t index) {
  assertWriteEnabled();
  if (index > 3) return Kv::eInvalidIndex;
  visible_[index] = true;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFaceRecord::makeEdgeInvisibleAt(std::uint16_t index) {
  assertWriteEnabled();
  if (index > 3) return Kv::eInvalidIndex;
  visible_[index] = false;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbFaceRecord::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbVertex::dwgOutFields(filer); status != Kv::eOk) return status;
  for (int i = 0; i < 4; ++i) {
    filer->writeInt16(vertices_[i]);
    filer->writeBool(visible_[i]);
  }
  filer->writeInt16(flags_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbFaceRecord::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbVertex::dwgInFields(filer); status != Kv::eOk) return status;
  std::int16_t vertices[4] = {0, 0, 0, 0};
  bool visible[4] = {true, true, true, true};
  for (int i = 0; i < 4; ++i) {
    filer->readInt16(&vertices[i]);
    filer->readBool(&visible[i]);
  }
  std::int16_t flags = 0;
  filer->readInt16(&flags);
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  // A record only ever files numbers from 0 up: others are not its own.
  if (std::any_of(std::begin(vertices), std::end(vertices), [](std::int16_t v) { return v < 0; }))
    return Kv::eInvalidInput;
  std::copy(std::begin(vertices), std::end(vertices), vertices_);
  std::copy(std::begin(visible), std::end(visible), visible_);
  flags_ = flags;
  return kvdbDwgInResBufs(filer, otherGroups_);
}
KvDbPolyFaceMesh::KvDbPolyFaceMesh() : vertices_(&KvDbPolyFaceMeshVertex::desc), faces_(&KvDbFaceRecord::desc) {}
KvDbPolyFaceMesh::~KvDbPolyFaceMesh() = default;

Kv::ErrorStatus KvDbPolyFaceMesh::appendVertex(KvDbPolyFaceMeshVertex* vertex) {
  KvDbObjectId ignored;
  return appendVertex(ignored, vertex);
}

Kv::ErrorStatus KvDbPolyFaceMesh::appendVertex(KvDbObjectId& vertexId, KvDbPolyFaceMeshVertex* vertex) {
  assertWriteEnabled();
  vertexId = KvDbObjectId::kNull;
  if (!faces_.empty()) return Kv::eInvalidInput;
  return kvdbAppendToRun(*this, vertices_, vertex, vertexId, sequenceEnd_);
}

Kv::ErrorStatus KvDbPolyFaceMesh::appendFaceRecord(KvDbFaceRecord* face) {
  KvDbObjectId ignored;
  return appendFaceRecord(ignored, face);
}

Kv::ErrorStatus KvDbPolyFaceMesh::appendFaceRecord(KvDbObjectId& faceId, KvDbFaceRecord* face) {
  assertWriteEnabled();
  return kvdbAppendToRun(*this, faces_, face, faceId, sequenceEnd_);
}

std::int16_t KvDbPolyFaceMesh::numVertices() const {
  assertReadEnabled();
  return static_cast<std::int16_t>(std::min<std::size_t>(vertices_.size(), std::numeric_limits<std::int16_t>::max()));
}

std::int16_t KvDbPolyFaceMesh::numFaces() const {
  assertReadEnabled();
  return static_cast<std::int16_t>(std::min<std::size_t>(faces_.size(), std::numeric_limits<std::int16_t>::max()));
}

KvDbObjectIdArray KvDbPolyFaceMesh::vertexIds() const {
  assertReadEnabled();
  return vertices_.liveIds();
}

KvDbObjectIdArray KvDbPolyFaceMesh::faceIds() const {
  assertReadEnabled();
  return faces_.liveIds();
}

std::vector<KvGePoint3d> KvDbPolyFaceMesh::vertexPositions() const {
  assertReadEnabled();
  return kvdbPositionsOf<KvDbPolyFaceMeshVertex>(vertices_);
}

KvDbObjectIdArray KvDbPolyFaceMesh::followerIds() const {
  KvDbObjectIdArray ids = vertexIds();
  const KvDbObjectIdArray faces = faceIds();
  ids.insert(ids.end(), faces.begin(), faces.end());
  return ids;
}

KvDbObjectId KvDbPolyFaceMesh::sequenceEndId() const {
  assertReadEnabled();
  return sequenceEnd_;
}

Kv::ErrorStatus KvDbPolyFaceMesh::adoptFollower(KvDbObjectId follower) {
  if (kvdbClassIs(follower.objectClass(), KvDbFaceRecord::desc())) return faces_.adopt(*this, follower);
  return vertices_.adopt(*this, follower);
}

Kv::ErrorStatus KvDbPolyFaceMesh::adoptSequenceEnd(KvDbObjectId sequenceEnd) {
  return kvdbAdoptSequenceEnd(*this, {&vertices_, &faces_}, sequenceEnd, sequenceEnd_);
}

// A corner's edge runs from it to the next; a triangle's closing edge runs
// from its repeated third corner, so it follows the third corner's sign.
Kv::ErrorStatus KvDbPolyFaceMesh::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  const std::vector<KvGePoint3d> points = vertexPositions();
  faces_.forEach([&](const KvDbEntity& follower) {
    const auto* record = KvDbFaceRecord::cast(&follower);
    if (record == nullptr) return;
    KvGePoint3d corners[4];
    bool visible[4] = {true, true, true, true};
    int used = 0;
    for (std::uint16_t i = 0; i < 4; ++i) {
      std::int16_t number = 0;
      record->getVertexAt(i, number);
      if (number == 0) continue;
      // A face naming a vertex the mesh lacks is no face.
      if (number < 0 || number > static_cast<std::int64_t>(points.size())) return;
      corners[used] = points[static_cast<std::size_t>(number - 1)];
      record->isEdgeVisibleAt(i, visible[used]);
      ++used;
    }
    if (used < 3) return;
    if (used == 3) {
      corners[3] = corners[2];
      visible[3] = visible[2];
    }
    appendFace(*this, corners, visible, entitySet);
  });
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolyFaceMesh::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  return kvdbExtentsOf(vertexPositions(), extents);
}

Kv::ErrorStatus KvDbPolyFaceMesh::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  return kvdbMoveVertices<KvDbPolyFaceMeshVertex>(vertices_, transform);
}

Kv::ErrorStatus KvDbPolyFaceMesh::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt16(flags_);
  kvdbDwgOutResBufs(filer, otherGroups_);
  if (Kv::ErrorStatus status = vertices_.dwgOut(filer); status != Kv::eOk) return status;
  return faces_.dwgOut(filer);
}

Kv::ErrorStatus KvDbPolyFaceMesh::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readInt16(&flags_);
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, otherGroups_); status != Kv::eOk) return status;
  if (Kv::ErrorStatus status = vertices_.dwgIn(filer, *this); status != Kv::eOk) return status;
  return faces_.dwgIn(filer, *this);
}

// ---- Polygon mesh and its vertices

KvDbPolygonMeshVertex::KvDbPolygonMeshVertex(const KvGePoint3d& position)
    : KvDbPointVertex(u"AcDbPolygonMeshVertex", kMeshVertexFlag, position) {}

KvDbPolygonMesh::KvDbPolygonMesh() : vertices_(&KvDbPolygonMeshVertex::desc) {}

KvDbPolygonMesh::KvDbPolygonMesh(std::int16_t mSize, std::int16_t nSize, bool closedInM, bool closedInN)
    : vertices_(&KvDbPolygonMeshVertex::desc), mSize_(std::max<std::int16_t>(mSize, 0)),
      nSize_(std::max<std::int16_t>(nSize, 0)) {
  kvdbSetFlag(flags_, kClosedInMFlag, closedInM);
  kvdbSetFlag(flags_, kClosedInNFlag, closedInN);
}

KvDbPolygonMesh::~KvDbPolygonMesh() = default;

std::int16_t KvDbPolygonMesh::mSize() const {
  assertReadEnabled();
  return mSize_;
}

std::int16_t KvDbPolygonMesh::nSize() const {
  assertReadEnabled();
  return nSize_;
}

Kv::ErrorStatus KvDbPolygonMesh::setMSize(std::int16_t size) {
  assertWriteEnabled();
  if (size < 0) return Kv::eInvalidInput;
  mSize_ = size;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolygonMesh::setNSize(std::int16_t size) {
  assertWriteEnabled();
  if (size < 0) return Kv::eInvalidInput;
  nSize_ = size;
  return Kv::eOk;
}

bool KvDbPolygonMesh::isMClosed() const {
  assertReadEnabled();
  return (flags_ & kClosedInMFlag) != 0;
}

bool KvDbPolygonMesh::isNClosed() const {
  assertReadEnabled();
  return (flags_ & kClosedInNFlag) != 0;
}

Kv::ErrorStatus KvDbPolygonMesh::makeMClosed(bool closed) {
  assertWriteEnabled();
  kvdbSetFlag(flags_, kClosedInMFlag, closed);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolygonMesh::makeNClosed(bool closed) {
  assertWriteEnabled();
  kvdbSetFlag(flags_, kClosedInNFlag, closed);
  return Kv::eOk;
}

std::int16_t KvDbPolygonMesh::mSurfaceDensity() const {
  assertReadEnabled();
  return mDensity_;
}

std::int16_t KvDbPolygonMesh::nSurfaceDensity() const {
  assertReadEnabled();
  return nDensity_;
}

std::int16_t KvDbPolygonMesh::surfaceType() const {
  assertReadEnabled();
  return surfaceType_;
}

Kv::ErrorStatus KvDbPolygonMesh::appendVertex(KvDbPolygonMeshVertex* vertex) {
  KvDbObjectId ignored;
  return appendVertex(ignored, vertex);
}

Kv::ErrorStatus KvDbPolygonMesh::appendVertex(KvDbObjectId& vertexId, KvDbPolygonMeshVertex* vertex) {
  assertWriteEnabled();
  return kvdbAppendToRun(*this, vertices_, vertex, vertexId, sequenceEnd_);
}

KvDbObjectIdArray KvDbPolygonMesh::vertexIds() const {
  assertReadEnabled();
  return vertices_.liveIds();
}

std::vector<KvGePoint3d> KvDbPolygonMesh::vertexPositions() const {
  assertReadEnabled();
  return kvdbPositionsOf<KvDbPolygonMeshVertex>(vertices_);
}

// Sizes come from files: the loops run over the rows the vertices reach,
// never over M × N itself.
Kv::ErrorStatus KvDbPolygonMesh::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  const std::int64_t m = mSize_;
  const std::int64_t n = nSize_;
  if (m < 2 || n < 2) return Kv::eOk;
  const std::vector<KvGePoint3d> points = vertexPositions();
  const std::int64_t count = std::min(static_cast<std::int64_t>(points.size()), m * n);
  const std::int64_t quadRows = std::min(isMClosed() ? m : m - 1, count / n + 1);
  const std::int64_t quadColumns = isNClosed() ? n : n - 1;
  const bool visible[4] = {true, true, true, true};
  for (std::int64_t i = 0; i < quadRows; ++i) {
    for (std::int64_t j = 0; j < quadColumns; ++j) {
      const std::int64_t nextI = (i + 1) % m;
      const std::int64_t nextJ = (j + 1) % n;
      const std::int64_t indices[4] = {i * n + j, nextI * n + j, nextI * n + nextJ, i * n + nextJ};
      if (std::any_of(std::begin(indices), std::end(indices), [&](std::int64_t k) { return k >= count; })) continue;
      const KvGePoint3d corners[4] = {points[static_cast<std::size_t>(indices[0])],
                                      points[static_cast<std::size_t>(indices[1])],
                                      points[static_cast<std::size_t>(indices[2])],
                                      points[static_cast<std::size_t>(indices[3])]};
      appendFace(*this, corners, visible, entitySet);
    }
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbPolygonMesh::getGeomExtents(KvDbExtents& extents) const {
  assertReadEnabled();
  return kvdbExtentsOf(vertexPositions(), extents);
}

Kv::ErrorStatus KvDbPolygonMesh::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  return kvdbMoveVertices<KvDbPolygonMeshVertex>(vertices_, transform);
}

KvDbObjectIdArray KvDbPolygonMesh::followerIds() const { return vertexIds(); }

KvDbObjectId KvDbPolygonMesh::sequenceEndId() const {
  assertReadEnabled();
  return sequenceEnd_;
}

Kv::ErrorStatus KvDbPolygonMesh::adoptFollower(KvDbObjectId follower) { return vertices_.adopt(*this, follower); }

Kv::ErrorStatus KvDbPolygonMesh::adoptSequenceEnd(KvDbObjectId sequenceEnd) {
  return kvdbAdoptSequenceEnd(*this, {&vertices_}, sequenceEnd, sequenceEnd_);
}

const KvChar* KvDbPolygonMesh::dxfRecordName() const { return u"POLYLINE"; }

Kv::ErrorStatus KvDbPolygonMesh::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgOutFields(filer); status != Kv::eOk) return status;
  filer->writeInt16(flags_);
  filer->writeInt16(mSize_);
  filer->writeInt16(nSize_);
  filer->writeInt16(mDensity_);
  filer->writeInt16(nDensity_);
  filer->writeInt16(surfaceType_);
  kvdbDwgOutResBufs(filer, otherGroups_);
  return vertices_.dwgOut(filer);
}

Kv::ErrorStatus KvDbPolygonMesh::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbEntity::dwgInFields(filer); status != Kv::eOk) return status;
  filer->readInt16(&flags_);
  filer->readInt16(&mSize_);
  filer->readInt16(&nSize_);
  filer->readInt16(&mDensity_);
  filer->readInt16(&nDensity_);
  filer->readInt16(&surfaceType_);
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  if (Kv::ErrorStatus status = kvdbDwgInResBufs(filer, otherGroups_); status != Kv::eOk) return status;
  return vertices_.dwgIn(filer, *this);
}
