// The curves of edges: external curves over a copy of the kernel curve,
// and NURBS curves.
#include <memory>

#include "imp_entity.h"
#include "modeler/kv_krn_curves.h"

using namespace brepwalk;

// On success the caller owns the new curve. It is handed out before the transform is applied, so a
// status from `transformResult` can come with a curve that still has to be deleted.
KvBr::ErrorStatus KvBrEdge::getCurve(KvGeCurve3d*& curve) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->prologue(); status != KvBr::kOk) return status;
  if (imp->entity() == nullptr) return KvBr::kNoKernelEntity;
  std::unique_ptr<KRN::curve_xs> copy;
  if (const KvBr::ErrorStatus status = edgeCurveCopy(imp->entity(), copy); status != KvBr::kOk) return status;
  // The kernel curve is only lent to this call: `copy` still owns it and frees it on return.
  KvGeExternalCurve3d* made = KvModeler::Geom::newExternalCurve(copy.get(), true);
  if (made == nullptr) return KvBr::kOutOfMemory;
  curve = made;
  return transformResult(*made, imp->insertTransform());
}

KvBr::ErrorStatus KvBrEdge::getCurveAsNurb(KvGeNurbCurve3d& nurb, const double* requiredFitTolerance,
                                           double* achievedFitTolerance) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->prologue(); status != KvBr::kOk) return status;
  // The tolerance is optional and only its sign is looked at: -0.1 is refused, 0.0 and null pass,
  // and the value does not steer the conversion.
  if (requiredFitTolerance != nullptr && *requiredFitTolerance < 0.0) return KvBr::kNegativeValue;
  if (imp->entity() == nullptr) return KvBr::kNoKernelEntity;
  if (const KvBr::ErrorStatus status = edgeCurveAsNurb(imp->entity(), nurb, false); status != KvBr::kOk) {
    return status;
  }
  if (achievedFitTolerance != nullptr) *achievedFitTolerance = 0.0;
  const KvGeMatrix3d& transform = imp->insertTransform();
  // An identity transform leaves the curve exactly as converted, with no rounding from a needless
  // multiplication.
  if (isIdentity(transform)) return KvBr::kOk;
  // NURBS follow any affine map, sheared or not.
  nurb.transformBy(transform);
  return KvBr::kOk;
}
