// The mesh, element and node handles: binding to mesh data, comparing, and
// what each answers of the mesh (node positions, element normals, the
// topology entity an item was made on).
#include <cmath>
#include <memory>

#include "imp_entity.h"
#include "imp_mesh.h"
#include "modeler/kv_krn_contains.h"
#include "modeler/kv_krn_topo.h"
#include "module_classes.h"

using KvModeler::ENTITY;
using namespace brepwalk;

bool KvBrMesh2dData::isNull() const {
  return brepData_ == nullptr || brepData_->isNull() || positions.isEmpty() || normals.isEmpty() ||
         params.isEmpty() || faces.isEmpty() || offsets.isEmpty();
}

bool KvBrMesh2dData::isEqualTo(const KvBrMesh2dData* other) const {
  return other != nullptr && !isNull() && !other->isNull() && *brepData_ == *other->brepData_ &&
         nodeCount() == other->nodeCount() && offsets.length() == other->offsets.length();
}

namespace brepwalk {
KvBr::ValidationLevel levelOf(const KvBrMesh2dData* mesh) { return levelOf(mesh != nullptr ? mesh->brepData() : nullptr); }
}  // namespace brepwalk

KvBrImpMeshEntity::KvBrImpMeshEntity(const KvBrImpMeshEntity& other) : kind_(other.kind_), level_(other.level_) {
  replaceHeld(data_, other.data_);
}

KvBrMesh2dData* KvBrImpMeshEntity::mesh() const {
  if (data_ == nullptr) return nullptr;
  if (kind_ == kMesh) return static_cast<KvBrMesh2dData*>(data_);
  return static_cast<KvBrMeshItemData*>(data_)->mesh();
}

int KvBrImpMeshEntity::index() const {
  return data_ == nullptr || kind_ == kMesh ? 0 : static_cast<KvBrMeshItemData*>(data_)->index();
}

KvBr::ErrorStatus KvBrImpMeshEntity::validate() const { return validateAt(data_, level_); }

bool KvBrImpMeshEntity::brepChanged() const {
  if (isNull()) return false;
  return mesh()->brepData()->hasChanged();
}

bool KvBrImpMeshEntity::isEqualTo(const KvBrImpMeshEntity* other) const {
  if (other == nullptr || other->kind_ != kind_ || isNull() || other->isNull()) return false;
  if (!mesh()->isEqualTo(other->mesh())) return false;
  switch (kind_) {
    case kMesh: return true;
    case kElement: return index() == other->index();
    case kNode: return mesh()->positions[index()].isEqualTo(other->mesh()->positions[other->index()]);
  }
  return false;
}

KvBr::ErrorStatus KvBrImpMeshEntity::set(KvBrData* data) {
  if (data == nullptr || data->isNull()) return KvBr::kBadArgument;
  replaceHeld(data_, data);
  level_ = levelOf(mesh());
  return KvBr::kOk;
}

namespace {
// A new handle of the entity's kind, bound to data of the entity that
// shares the mesh's insert path; handed out even when binding fails.
KvBr::ErrorStatus handOut(ENTITY* entity, const KvBrMesh2dData& mesh, KvBr::ValidationLevel level,
                          KvBrEntity*& out) {
  std::unique_ptr<KvBrEntity> handle(newTopologyHandle(kernelEntityKind(entity)));
  if (!handle) return KvBr::kOutOfMemory;
  KvBrInsertData* insertData = mesh.brepData()->insertData();
  if (insertData == nullptr) return KvBr::kNullHandle;
  const KvBr::ErrorStatus status = bindDerived(*handle, entity, insertData, level);
  out = handle.release();
  return status;
}

// The vertex or edge of the face's boundary the point (in the body's
// coordinates) lies on; the face itself when none.
ENTITY* boundaryEntityAt(ENTITY* face, const KvGePoint3d& point) {
  KvModeler::ENTITY_LIST edges;
  KvModeler::Topo::KvKrnFace(face).getEdges(edges);
  for (int i = 0; i < edges.count(); ++i) {
    if (ENTITY* end = edgeEndAt(edges[i], point)) return end;
  }
  if (KvModeler::ENTITY* edge = firstEdgeHolding(edges, point)) return edge;
  return face;
}

}  // namespace

KvBr::ErrorStatus KvBrImpMeshEntity::getEntityAssociated(KvBrEntity*& entity) const {
  if (const KvBr::ErrorStatus status = validate(); status != KvBr::kOk) return status;
  const KvBrMesh2dData& data = *mesh();
  if (kind_ == kMesh) {
    const int kind = kernelEntityKind(data.brepData()->entity());
    if (kind < kKindBody || kind > kKindFace) return KvBr::kWrongTopologyKind;
    std::unique_ptr<KvBrEntity> handle(newTopologyHandle(kind));
    if (!handle) return KvBr::kOutOfMemory;
    const KvBr::ErrorStatus status = bindHandle(*handle, data.brepData(), level_);
    entity = handle.release();
    return status;
  }
  const int node = kind_ == kElement ? data.firstNode(index()) : index();
  ENTITY* face = data.faces[node];
  if (kernelEntityKind(face) != kKindFace) return KvBr::kWrongTopologyKind;
  if (kind_ == kElement) return handOut(face, data, level_, entity);
  // Nodes are kept in the outermost space; the face is in the body's.
  KvGePoint3d local = data.positions[node];
  if (const KvBrInsertData* insertData = data.brepData()->insertData(); insertData != nullptr) {
    if (const KvBr::ErrorStatus status = intoOwnSpace(local, insertData->transform()); status != KvBr::kOk) {
      return status;
    }
  }
  return handOut(boundaryEntityAt(face, local), data, level_, entity);
}

KVBR_DEFINE_RX_MEMBERS(KvBrMeshEntity, kClassMeshEntity)
KVBR_DEFINE_RX_MEMBERS(KvBrMesh, kClassMesh)
KVBR_DEFINE_RX_MEMBERS(KvBrElement, kClassElement)

KvBrMeshEntity::KvBrMeshEntity(const KvBrMeshEntity& other)
    : KvRxObject(), imp_(other.imp_ != nullptr ? other.imp_->clone() : nullptr) {}

KvBrMeshEntity& KvBrMeshEntity::operator=(const KvBrMeshEntity& other) {
  if (this == &other || other.imp_ == nullptr || other.imp_->isNull()) return *this;
  delete imp_;
  imp_ = other.imp_->clone();
  return *this;
}

KvBrMeshEntity::~KvBrMeshEntity() { delete imp_; }

bool KvBrMeshEntity::isEqualTo(const KvRxObject* other) const {
  if (other == nullptr || !other->isKindOf(KvBrMeshEntity::desc())) return false;
  const KvBrImpMeshEntity* otherImp = static_cast<const KvBrMeshEntity*>(other)->imp_;
  if (imp_ == nullptr || otherImp == nullptr || imp_->isNull() || otherImp->isNull()) return false;
  return imp_->isEqualTo(otherImp);
}

bool KvBrMeshEntity::isNull() const { return imp_ == nullptr || imp_->isNull(); }
bool KvBrMeshEntity::brepChanged() const { return imp_ == nullptr || imp_->brepChanged(); }

KvBr::ErrorStatus KvBrMeshEntity::setValidationLevel(const KvBr::ValidationLevel& level) {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  imp_->setLevel(level);
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrMeshEntity::getValidationLevel(KvBr::ValidationLevel& level) const {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  level = imp_->level();
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrMeshEntity::getEntityAssociated(KvBrEntity*& entity) const {
  return imp_ == nullptr ? KvBr::kNullHandle : imp_->getEntityAssociated(entity);
}

#define KVBR_DEFINE_MESH_HANDLE(CLASS_NAME, BASE, CLASS_INDEX, KIND, DATA)   \
  KVBR_DEFINE_RX_MEMBERS(CLASS_NAME, CLASS_INDEX)                            \
  CLASS_NAME::CLASS_NAME() : BASE(new KvBrImpMeshEntity(KIND)) {}            \
  CLASS_NAME::CLASS_NAME(const CLASS_NAME& other) : BASE(other) {}           \
  CLASS_NAME::~CLASS_NAME() = default;                                       \
  CLASS_NAME& CLASS_NAME::operator=(const CLASS_NAME& other) {               \
    BASE::operator=(other);                                                  \
    return *this;                                                            \
  }                                                                          \
  KvBr::ErrorStatus CLASS_NAME::set(DATA* data) {                            \
    KvBrImpMeshEntity* imp = KvBrMeshAccess::imp(*this);                     \
    return imp == nullptr ? KvBr::kNullHandle : imp->set(data);              \
  }                                                                          \
  KvBr::ErrorStatus CLASS_NAME::get(DATA*& data) const {                     \
    const KvBrImpMeshEntity* imp = KvBrMeshAccess::imp(*this);               \
    if (imp == nullptr) return KvBr::kNullHandle;                            \
    if (imp->isNull()) return KvBr::kEntityNotSet;                           \
    data = static_cast<DATA*>(imp->data());                                  \
    return KvBr::kOk;                                                        \
  }

KVBR_DEFINE_MESH_HANDLE(KvBrMesh2d, KvBrMesh, kClassMesh2d, KvBrImpMeshEntity::kMesh, KvBrMesh2dData)
KVBR_DEFINE_MESH_HANDLE(KvBrElement2d, KvBrElement, kClassElement2d, KvBrImpMeshEntity::kElement, KvBrElement2dData)
KVBR_DEFINE_MESH_HANDLE(KvBrNode, KvBrMeshEntity, kClassNode, KvBrImpMeshEntity::kNode, KvBrNodeData)

KvBr::ErrorStatus KvBrNode::getPoint(KvGePoint3d& point) const {
  const KvBrImpMeshEntity* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (imp->isNull()) return KvBr::kEntityNotSet;
  point = imp->mesh()->positions[imp->index()];
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrElement2d::getNormal(KvGeVector3d& normal) const {
  const KvBrImpMeshEntity* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->validate(); status != KvBr::kOk) return status;
  const KvBrMesh2dData& mesh = *imp->mesh();
  const int n = mesh.elementNodeCount(imp->index());
  if (n < 3) return KvBr::kDegenerateGeometry;
  const int first = mesh.firstNode(imp->index());
  const KvGePoint3d& p0 = mesh.positions[first];
  const KvGePoint3d& p1 = mesh.positions[first + n / 3];
  const KvGePoint3d& p2 = mesh.positions[first + 2 * n / 3];
  if (p0.isEqualTo(p1) || p1.isEqualTo(p2) || p2.isEqualTo(p0)) return KvBr::kDegenerateGeometry;
  const KvGeVector3d d[3] = {(p1 - p0).normal(), (p2 - p1).normal(), (p0 - p2).normal()};
  const double c[3] = {std::fabs(d[0].dotProduct(d[1])), std::fabs(d[2].dotProduct(d[1])),
                       std::fabs(d[2].dotProduct(d[0]))};
  for (const double ck : c) {
    if (std::fabs(1.0 - ck) < 1e-10) return KvBr::kDegenerateGeometry;
  }
  // The pair of directions closest to perpendicular is crossed; ties go to
  // the earlier pair.
  const int m = c[0] > c[1] ? 1 : 0;
  if (c[m] > c[2]) {
    normal = d[2].crossProduct(d[0]);
  } else {
    normal = m == 0 ? d[0].crossProduct(d[1]) : d[1].crossProduct(d[2]);
  }
  return KvBr::kOk;
}
