// Mass properties, volumes, areas and perimeter lengths of topology
// handles. Each is measured by the modeller of the entity as the handle's
// insert transform places it, so every result (scalars, the centroid and
// the principal axes alike) holds in the outermost space.
#include <cmath>

#include "imp_entity.h"
#include "modeler/kv_krn_analyze.h"
#include "modeler/kv_krn_topo.h"

using KvModeler::ENTITY;
using namespace brepwalk;

namespace {

enum Measure { kVolume, kSurfaceArea, kPerimeter };

// Which measures each kind of entity offers; the rest answer the stub.
bool offers(int kind, Measure measure) {
  switch (measure) {
    case kVolume: return kind == kKindBody || kind == kKindLump || kind == kKindShell;
    case kSurfaceArea: return kind == kKindBody || kind == kKindLump || kind == kKindShell || kind == kKindFace;
    case kPerimeter: return kind != kKindVertex;
  }
  return false;
}

// Where the entity is measured: as its insert transform places it, or as
// it is.
const KvGeMatrix3d* placementOf(const KvBrImpEntity& imp) {
  const KvGeMatrix3d& transform = imp.insertTransform();
  return isIdentity(transform) ? nullptr : &transform;
}

KvBr::ErrorStatus computeMassProps(const ENTITY* entity, KvBrMassProps& props, double density, double tolerance,
                                   KvBrImpEntity::MassMode mode, const KvGeMatrix3d* placement) {
  if (entity == nullptr) return KvBr::kNoKernelEntity;
  if (!KvModeler::Topo::KvKrnBody(const_cast<ENTITY*>(entity)).isClosedSolid()) return KvBr::kNotSupported;
  bool measured = false;
  if (mode == KvBrImpEntity::MassMode::kFull) {
    double unused = 0.0;
    measured = KvModeler::Analyze::massProps(entity, unused, props.volume, props.centroid, props.inertiaMoments,
                                             props.inertiaProducts, props.principalMoments, props.principalAxes,
                                             tolerance, placement);
  } else {
    measured = KvModeler::Analyze::volume(entity, props.volume, tolerance, placement);
  }
  if (!measured) return KvBr::kKernelFailed;
  props.mass = props.volume * density;
  if (props.volume != 0.0) {
    for (int i = 0; i < 3; ++i) props.gyrationRadii[i] = std::sqrt(props.inertiaMoments[i] / props.volume);
  }
  // The kernel measures at unit density; the body's moments carry its own.
  for (int i = 0; i < 3; ++i) {
    props.inertiaMoments[i] *= density;
    props.inertiaProducts[i] *= density;
    props.principalMoments[i] *= density;
  }
  return KvBr::kOk;
}

// The kernel's area; an accuracy it cannot reach is tried once more at
// 0.01. A computation that still fails is reported, not answered as an
// area of 0.
KvBr::ErrorStatus computeArea(const ENTITY* entity, double& area, double accuracy, double& achieved,
                              const KvGeMatrix3d* placement) {
  KRN::KFX_MASSPROP kernel;
  kernel.set_accuracy(accuracy);
  kernel.set_data(entity);
  kernel.set_placement(placement);
  double found = 0.0;
  KRN::outcome outcome = kernel.compute_area(found, achieved);
  if (outcome.code == KRN::kAccuracyNotReached) {
    kernel.set_accuracy(0.01);
    outcome = kernel.compute_area(found, achieved);
  }
  if (!outcome.ok()) return KvBr::kKernelFailed;
  area = found;
  return KvBr::kOk;
}

}  // namespace

KvBr::ErrorStatus KvBrImpEntity::massProps(KvBrMassProps& props, double density, double tolerance,
                                           MassMode mode) const {
  if (const KvBr::ErrorStatus status = prologue(); status != KvBr::kOk) return status;
  if (density < 0.0 || tolerance < 0.0) return KvBr::kNegativeValue;
  return computeMassProps(entity(), props, density, tolerance, mode, placementOf(*this));
}

KvBr::ErrorStatus KvBrImpEntity::volume(double& volume, double tolerance) const {
  if (!offers(kind(), kVolume)) return notSupported();
  KvBrMassProps own;
  const KvBr::ErrorStatus status = massProps(own, 1.0, tolerance, MassMode::kVolumeOnly);
  volume = own.volume;
  return status;
}

KvBr::ErrorStatus KvBrImpEntity::surfaceArea(double& area, double tolerance, double& achieved) const {
  if (!offers(kind(), kSurfaceArea)) return notSupported();
  if (const KvBr::ErrorStatus status = prologue(); status != KvBr::kOk) return status;
  if (tolerance < 0.0) return KvBr::kNegativeValue;
  if (entity() == nullptr) return KvBr::kNoKernelEntity;
  return computeArea(entity(), area, tolerance, achieved, placementOf(*this));
}

KvBr::ErrorStatus KvBrImpEntity::faceArea(double& area, double accuracy, double& achieved) const {
  if (const KvBr::ErrorStatus status = prologue(); status != KvBr::kOk) return status;
  if (entity() == nullptr) return KvBr::kNoKernelEntity;
  return computeArea(entity(), area, accuracy, achieved, placementOf(*this));
}

KvBr::ErrorStatus KvBrImpEntity::perimeterLength(double& length, double tolerance, double& achieved) const {
  if (!offers(kind(), kPerimeter)) return notSupported();
  if (const KvBr::ErrorStatus status = prologue(); status != KvBr::kOk) return status;
  if (tolerance < 0.0) return KvBr::kNegativeValue;
  if (entity() == nullptr) return KvBr::kNoKernelEntity;
  length = 0.0;
  if (!KvModeler::Analyze::length(entity(), length, placementOf(*this))) return KvBr::kNotSupported;
  achieved = tolerance;
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrEntity::getMassProps(KvBrMassProps& props, const double& density, const double& tolerance,
                                           double&) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  return imp == nullptr ? KvBr::kNullHandle : imp->massProps(props, density, tolerance, KvBrImpEntity::MassMode::kFull);
}

KvBr::ErrorStatus KvBrEntity::getVolume(double& volume, const double& tolerance, double&) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  return imp == nullptr ? KvBr::kNullHandle : imp->volume(volume, tolerance);
}

KvBr::ErrorStatus KvBrEntity::getSurfaceArea(double& area, const double& tolerance, double& achieved) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  return imp == nullptr ? KvBr::kNullHandle : imp->surfaceArea(area, tolerance, achieved);
}

KvBr::ErrorStatus KvBrEntity::getPerimeterLength(double& length, const double& tolerance, double& achieved) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  return imp == nullptr ? KvBr::kNullHandle : imp->perimeterLength(length, tolerance, achieved);
}

KvBr::ErrorStatus KvBrFace::getArea(double& area, const double* tolerance, double* achievedTolerance) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  double achieved = 0.0;
  const KvBr::ErrorStatus status = imp->faceArea(area, tolerance != nullptr ? *tolerance : 0.0, achieved);
  if (status == KvBr::kOk && achievedTolerance != nullptr) *achievedTolerance = achieved;
  return status;
}
