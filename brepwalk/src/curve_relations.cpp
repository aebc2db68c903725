// How a caller's curve relates to a brep, face, edge or vertex: the curve
// becomes a temporary kernel edge, and the modeller says how that edge lies.
#include <memory>

#include "geometry/kv_ge_linear.h"
#include "imp_entity.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_create.h"
#include "modeler/kv_krn_curves.h"
#include "modeler/kv_krn_relationship.h"

using namespace brepwalk;
using KvModeler::ENTITY;

namespace {

// A temporary kernel edge (a wire body the caller deletes) over the curve:
// kBadArgument for an unbounded curve or an external curve of another
// system, kDegenerateGeometry for a segment of no length or an external
// curve without its kernel curve, kNotImplemented for other kinds. kOk
// with no edge when the kernel could not build it.
KvBr::ErrorStatus edgeFromLinearCurve(const KvGeCurve3d& curve, KvModeler::OwnedBody& edge) {
  KvGeInterval interval;
  curve.getInterval(interval);
  if (interval.isUnBounded()) return KvBr::kBadArgument;
  ENTITY* made = nullptr;
  switch (curve.type()) {
    case KvGe::kLine3d:
    case KvGe::kLineSeg3d:
    case KvGe::kRay3d:
      if (static_cast<const KvGeLinearEnt3d&>(curve).direction().isZeroLength()) return KvBr::kDegenerateGeometry;
      break;
    case KvGe::kExternalCurve3d: {
      const auto& external = static_cast<const KvGeExternalCurve3d&>(curve);
      if (external.externalKind() != 0) return KvBr::kBadArgument;
      if (KvModeler::Geom::kernelCurveOf(external) == nullptr) return KvBr::kDegenerateGeometry;
      break;
    }
    default: return KvBr::kNotImplemented;
  }
  KvModeler::Create::edgeFromKvGeCurve(curve, made);
  edge.reset(made);
  return KvBr::kOk;
}

KvBr::ErrorStatus curveRelation(const KvBrEntity& handle, const KvGeCurve3d& curve, KvBr::Relation& relation) {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(handle);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->prologue(); status != KvBr::kOk) return status;
  const std::unique_ptr<KvGeEntity3d> copy(curve.copy());
  const KvGeMatrix3d& transform = imp->insertTransform();
  if (!isIdentity(transform)) {
    // Only the kernel's own curves can be brought into the brep's space
    // here, and only rigidly (with a uniform scale).
    KvGeMatrix3d inverse;
    if (!copy->isKindOf(KvGe::kExternalCurve3d) || !transform.isUniScaledOrtho() || !transform.inverse(inverse) ||
        !copy->transformBy(inverse)) {
      return KvBr::kNonUniformTransform;
    }
  }
  relation = KvBr::kRelationUndetermined;
  const int kind = kernelEntityKind(imp->entity());
  if (kind != kKindBody && kind != kKindFace && kind != kKindEdge) return KvBr::kUnsupportedTopology;
  KvModeler::OwnedBody edge;
  // A curve that makes no kernel edge relates in no known way: not an error.
  if (edgeFromLinearCurve(static_cast<const KvGeCurve3d&>(*copy), edge) != KvBr::kOk) return KvBr::kOk;
  if (!edge) return KvBr::kOutOfMemory;
  int relationship = KvModeler::Geom::kRelationshipUnknown;
  if (KvModeler::Geom::getEntityEntityRelationship(edge.get(), imp->entity(), relationship, true, false) &&
      relationship == KvModeler::Geom::kRelationshipWithin) {
    relation = KvBr::kRelationInside;
  }
  return KvBr::kOk;
}

}  // namespace

KvBr::ErrorStatus KvBrBrep::getCurveRelationToBrep(const KvGeCurve3d& curve, KvBr::Relation& relation) const {
  return curveRelation(*this, curve, relation);
}

KvBr::ErrorStatus KvBrFace::getCurveRelationToFace(const KvGeCurve3d& curve, KvBr::Relation& relation) const {
  return curveRelation(*this, curve, relation);
}

KvBr::ErrorStatus KvBrEdge::getCurveRelationToEdge(const KvGeCurve3d& curve, KvBr::Relation& relation) const {
  return curveRelation(*this, curve, relation);
}

KvBr::ErrorStatus KvBrVertex::getCurveRelationToVertex(const KvGeCurve3d& curve, KvBr::Relation& relation) const {
  return curveRelation(*this, curve, relation);
}
