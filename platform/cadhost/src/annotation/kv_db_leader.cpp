// Leaders: a path of vertices with an arrowhead, as a curve and as the
// lines it explodes into.
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_dimension.h"
#include "cadhost/kv_db_filer.h"
#include "database/kv_db_model_support.h"
#include "geometry/kv_db_curve_ops.h"
#include "geometry/kv_db_ocs.h"

// Keeps a leader as a vertex list in world coordinates plus a normal, and answers curve questions
// from that list. Length and distance queries run over the vertices, and explode turns each run
// between neighbours into a line. transformBy moves the vertices, the normal and the three vectors
// held among the unmodelled groups together, so they stay in step. The two filing methods mirror
// each other field by field: a change to the order in one must be made in the other.
KVRX_DEFINE_MEMBERS(KvDbLeader, KvDbCurve, KVDB_MAKE(KvDbLeader), u"LEADER")

namespace {

// The horizontal direction and the block and annotation offsets, kept
// among the groups the leader does not model, turn with it (without its
// move). The format files each as three reals: x at its code, y at the
// code + 10, z at the code + 20.
constexpr int kKeptVectorCodes[] = {211, 212, 213};

// Collects pointers to the first group found for each axis, turns the three reals as one vector
// and writes them back in place. With code 211 the parts are 211, 221 and 231. A quarter turn
// about z takes (1, 0, 0) to (0, 1, 0), so 211 then holds 0 and 221 holds 1. The pointers stay
// valid because the list is not resized here.
void turnKeptVector(std::vector<KvResBuf>& groups, int code, const KvGeMatrix3d& transform) {
  KvResBuf* parts[3] = {nullptr, nullptr, nullptr};
  for (KvResBuf& group : groups) {
    for (int axis = 0; axis < 3; ++axis) {
      if (group.restype == code + 10 * axis && parts[axis] == nullptr) parts[axis] = &group;
    }
  }
  // A vector with a missing axis cannot be turned as a whole, so its groups are left as they were.
  if (parts[0] == nullptr || parts[1] == nullptr || parts[2] == nullptr) return;
  KvGeVector3d vector(parts[0]->real, parts[1]->real, parts[2]->real);
  vector.transformBy(transform);
  parts[0]->real = vector.x;
  parts[1]->real = vector.y;
  parts[2]->real = vector.z;
}

}  // namespace

unsigned int KvDbLeader::numVertices() const {
  assertReadEnabled();
  return static_cast<unsigned int>(vertices_.size());
}

Kv::ErrorStatus KvDbLeader::vertexAt(unsigned int index, KvGePoint3d& point) const {
  assertReadEnabled();
  if (index >= vertices_.size()) return Kv::eInvalidIndex;
  point = vertices_[index];
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLeader::appendVertex(const KvGePoint3d& point) {
  assertWriteEnabled();
  // A NaN or infinite coordinate would spoil every later length and transform, so it is refused
  // before the list changes.
  if (!kvdbIsFinite(point)) return Kv::eInvalidInput;
  vertices_.push_back(point);
  return Kv::eOk;
}

bool KvDbLeader::hasArrowHead() const {
  assertReadEnabled();
  return arrowHead_;
}

Kv::ErrorStatus KvDbLeader::setHasArrowHead(bool arrowHead) {
  assertWriteEnabled();
  arrowHead_ = arrowHead;
  return Kv::eOk;
}

bool KvDbLeader::isSplined() const {
  assertReadEnabled();
  // Path type 1 is the splined one; any other stored value reads as not splined.
  return pathType_ == 1;
}

KvDbObjectId KvDbLeader::annotationObjId() const {
  assertReadEnabled();
  return annotation_;
}

KvDbObjectId KvDbLeader::dimensionStyle() const {
  assertReadEnabled();
  return style_;
}

KvGeVector3d KvDbLeader::normal() const {
  assertReadEnabled();
  return normal_;
}

bool KvDbLeader::isClosed() const {
  assertReadEnabled();
  // A leader counts as open even when its first and last vertices coincide.
  return false;
}

Kv::ErrorStatus KvDbLeader::getStartPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  point = vertices_.front();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLeader::getEndPoint(KvGePoint3d& point) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  point = vertices_.back();
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLeader::getLength(double& length) const {
  assertReadEnabled();
  if (vertices_.empty()) return Kv::eNotApplicable;
  // Measured over the vertices alone, whatever pathType_ says.
  length = kvcurve::pathLength(vertices_);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLeader::getPointAtDist(double distance, KvGePoint3d& point) const {
  assertReadEnabled();
  double length = 0.0;
  if (Kv::ErrorStatus status = getLength(length); status != Kv::eOk) return status;
  // Written as a negated range test so that a NaN distance, which fails both comparisons, is
  // refused too. Both ends count: 0 and the full length are valid distances.
  if (!(distance >= 0.0 && distance <= length)) return Kv::eInvalidInput;
  point = kvcurve::pointAlongPath(vertices_, distance);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLeader::explode(KvDbVoidPtrArray& entitySet) const {
  assertReadEnabled();
  // The bound is i + 1 < size rather than i < size - 1, because the unsigned subtraction would
  // wrap round on an empty list. Four vertices give up to three lines; none or one gives no lines
  // and still eOk.
  for (std::size_t i = 0; i + 1 < vertices_.size(); ++i) {
    // Repeated vertices would make a line of no length. Only an exact zero is skipped, so very
    // short runs still become lines.
    if (vertices_[i].distanceTo(vertices_[i + 1]) == 0.0) continue;
    auto* line = new KvDbLine(vertices_[i], vertices_[i + 1]);
    line->setNormal(normal_);
    kvdbTakeProperties(*line, *this);
    // The array holds void pointers, and whoever reads one back as a KvDbEntity needs the pointer
    // to have been that type when it was stored.
    entitySet.append(static_cast<KvDbEntity*>(line));
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLeader::transformBy(const KvGeMatrix3d& transform) {
  assertWriteEnabled();
  // A normal stays upright on the moved plane, also under uneven scales,
  // and on the side the old one moved to.
  KvDbPlaneMove move;
  // Worked out from the old normal before anything is changed, so a refused transform leaves
  // vertices, kept vectors and normal as they were.
  if (normal_.isZeroLength() || !kvdbMovePlane(normal_, transform, KvDbNormalSide::kKeepSide, move))
    return Kv::eInvalidInput;
  for (KvGePoint3d& vertex : vertices_) vertex.transformBy(transform);
  for (int code : kKeptVectorCodes) turnKeptVector(otherGroups_, code, transform);
  normal_ = move.normal;
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLeader::dwgOutFields(KvDbDwgFiler* filer) const {
  assertReadEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgOutFields(filer); status != Kv::eOk) return status;
  // The vertex count goes ahead of the points, since dwgInFields needs it to know where the list
  // ends and the style id begins.
  filer->writeUInt32(static_cast<std::uint32_t>(vertices_.size()));
  for (const KvGePoint3d& vertex : vertices_) filer->writePoint3d(vertex);
  filer->writeHardPointerId(style_);
  filer->writeString(pendingStyleName_);
  filer->writeBool(arrowHead_);
  filer->writeInt16(pathType_);
  filer->writeSoftPointerId(annotation_);
  filer->writeVector3d(normal_);
  return kvdbDwgOutResBufs(filer, otherGroups_);
}

Kv::ErrorStatus KvDbLeader::dwgInFields(KvDbDwgFiler* filer) {
  assertWriteEnabled();
  if (Kv::ErrorStatus status = KvDbCurve::dwgInFields(filer); status != Kv::eOk) return status;
  std::uint32_t count = 0;
  filer->readUInt32(&count);
  // The count is not trusted for room: a vertex is added only once read.
  std::vector<KvGePoint3d> vertices;
  // The loop also ends at the first failed read, so a count of a million followed by three points
  // stops after those three.
  for (std::uint32_t i = 0; i < count && filer->filerStatus() == Kv::eOk; ++i) {
    KvGePoint3d vertex;
    if (filer->readPoint3d(&vertex) == Kv::eOk) vertices.push_back(vertex);
  }
  filer->readHardPointerId(&style_);
  filer->readString(&pendingStyleName_);
  filer->readBool(&arrowHead_);
  filer->readInt16(&pathType_);
  filer->readSoftPointerId(&annotation_);
  filer->readVector3d(&normal_);
  // One check covers the vertex list and the fields after it. The old vertices are replaced only
  // once it passes.
  if (filer->filerStatus() != Kv::eOk) return filer->filerStatus();
  vertices_ = std::move(vertices);
  return kvdbDwgInResBufs(filer, otherGroups_);
}
