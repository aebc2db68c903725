// How points relate to breps, faces, edges and vertices.
#include "imp_entity.h"

using namespace brepwalk;

namespace {

// One body for the four classes: the point is brought into the entity's
// own space first.
KvBr::ErrorStatus pointRelation(const KvBrEntity& handle, const KvGePoint3d& point, KvBr::Relation& relation) {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(handle);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->prologue(); status != KvBr::kOk) return status;
  KvGePoint3d local = point;
  // Insert chains that flatten space are refused when bound.
  if (const KvBr::ErrorStatus status = intoOwnSpace(local, imp->insertTransform()); status != KvBr::kOk) {
    return status;
  }
  return relatePoint(imp->entity(), local, relation);
}

}  // namespace

KvBr::ErrorStatus KvBrBrep::getPointRelationToBrep(const KvGePoint3d& point, KvBr::Relation& relation) const {
  return pointRelation(*this, point, relation);
}
KvBr::ErrorStatus KvBrFace::getPointRelationToFace(const KvGePoint3d& point, KvBr::Relation& relation) const {
  return pointRelation(*this, point, relation);
}
KvBr::ErrorStatus KvBrEdge::getPointRelationToEdge(const KvGePoint3d& point, KvBr::Relation& relation) const {
  return pointRelation(*this, point, relation);
}
KvBr::ErrorStatus KvBrVertex::getPointRelationToVertex(const KvGePoint3d& point, KvBr::Relation& relation) const {
  return pointRelation(*this, point, relation);
}
