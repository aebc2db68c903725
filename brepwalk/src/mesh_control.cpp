// The mesh controls: plain value holders whose values steer the faceter.
#include "imp_mesh.h"
#include "module_classes.h"

bool KvBrImpMeshControl::isEqualTo(const KvBrImpMeshControl* other) const {
  return other != nullptr && maxSubdivisions == other->maxSubdivisions && maxNodeSpacing == other->maxNodeSpacing &&
         angularTolerance == other->angularTolerance && distanceTolerance == other->distanceTolerance;
}

bool KvBrImpMesh2dControl::isEqualTo(const KvBrImpMeshControl* other) const {
  const auto* other2d = dynamic_cast<const KvBrImpMesh2dControl*>(other);
  return other2d != nullptr && KvBrImpMeshControl::isEqualTo(other) && maxAspectRatio == other2d->maxAspectRatio &&
         elementShape == other2d->elementShape;
}

KVBR_DEFINE_RX_MEMBERS(KvBrMeshControl, kClassMeshControl)
KVBR_DEFINE_RX_MEMBERS(KvBrMesh2dControl, kClassMesh2dControl)

KvBrMeshControl::KvBrMeshControl(const KvBrMeshControl& other)
    : KvRxObject(), imp_(other.imp_ != nullptr ? other.imp_->clone() : nullptr) {}

KvBrMeshControl& KvBrMeshControl::operator=(const KvBrMeshControl& other) {
  if (this == &other) return *this;
  delete imp_;
  imp_ = other.imp_ != nullptr ? other.imp_->clone() : nullptr;
  return *this;
}

KvBrMeshControl::~KvBrMeshControl() { delete imp_; }

namespace {

// Stores a value that must not be negative.
KvBr::ErrorStatus storeNonNegative(KvBrImpMeshControl* imp, double KvBrImpMeshControl::*field, double value) {
  if (imp == nullptr) return KvBr::kNullHandle;
  if (value < 0.0) return KvBr::kNegativeValue;
  imp->*field = value;
  return KvBr::kOk;
}

template <class Value>
KvBr::ErrorStatus read(const KvBrImpMeshControl* imp, Value KvBrImpMeshControl::*field, Value& value) {
  if (imp == nullptr) return KvBr::kNullHandle;
  value = imp->*field;
  return KvBr::kOk;
}

}  // namespace

KvBr::ErrorStatus KvBrMeshControl::setMaxSubdivisions(const unsigned& count) {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  imp_->maxSubdivisions = count;
  return KvBr::kOk;
}
KvBr::ErrorStatus KvBrMeshControl::setMaxNodeSpacing(const double& spacing) {
  return storeNonNegative(imp_, &KvBrImpMeshControl::maxNodeSpacing, spacing);
}
KvBr::ErrorStatus KvBrMeshControl::setAngTol(const double& tolerance) {
  return storeNonNegative(imp_, &KvBrImpMeshControl::angularTolerance, tolerance);
}
KvBr::ErrorStatus KvBrMeshControl::setDistTol(const double& tolerance) {
  return storeNonNegative(imp_, &KvBrImpMeshControl::distanceTolerance, tolerance);
}
KvBr::ErrorStatus KvBrMeshControl::getMaxSubdivisions(unsigned& count) const {
  return read<std::uint32_t>(imp_, &KvBrImpMeshControl::maxSubdivisions, count);
}
KvBr::ErrorStatus KvBrMeshControl::getMaxNodeSpacing(double& spacing) const {
  return read(imp_, &KvBrImpMeshControl::maxNodeSpacing, spacing);
}
KvBr::ErrorStatus KvBrMeshControl::getAngTol(double& tolerance) const {
  return read(imp_, &KvBrImpMeshControl::angularTolerance, tolerance);
}
KvBr::ErrorStatus KvBrMeshControl::getDistTol(double& tolerance) const {
  return read(imp_, &KvBrImpMeshControl::distanceTolerance, tolerance);
}

bool KvBrMeshControl::isEqualTo(const KvRxObject* other) const {
  if (other == nullptr || !other->isKindOf(KvBrMeshControl::desc())) return false;
  const KvBrImpMeshControl* otherImp = static_cast<const KvBrMeshControl*>(other)->imp_;
  return imp_ != nullptr && otherImp != nullptr && imp_->isEqualTo(otherImp);
}

KvBrMesh2dControl::KvBrMesh2dControl() : KvBrMeshControl(new KvBrImpMesh2dControl()) {}
KvBrMesh2dControl::KvBrMesh2dControl(const KvBrMesh2dControl& other) : KvBrMeshControl(other) {}
KvBrMesh2dControl::~KvBrMesh2dControl() = default;
KvBrMesh2dControl& KvBrMesh2dControl::operator=(const KvBrMesh2dControl& other) {
  KvBrMeshControl::operator=(other);
  return *this;
}

namespace {
KvBrImpMesh2dControl* imp2d(const KvBrMesh2dControl& control) {
  return static_cast<KvBrImpMesh2dControl*>(KvBrMeshAccess::imp(control));
}
}  // namespace

KvBr::ErrorStatus KvBrMesh2dControl::setMaxAspectRatio(const double& ratio) {
  KvBrImpMesh2dControl* imp = imp2d(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (ratio < 0.0) return KvBr::kNegativeValue;
  imp->maxAspectRatio = ratio;
  return KvBr::kOk;
}
KvBr::ErrorStatus KvBrMesh2dControl::getMaxAspectRatio(double& ratio) const {
  const KvBrImpMesh2dControl* imp = imp2d(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  ratio = imp->maxAspectRatio;
  return KvBr::kOk;
}
KvBr::ErrorStatus KvBrMesh2dControl::setElementShape(const KvBr::Element2dShape& shape) {
  KvBrImpMesh2dControl* imp = imp2d(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  imp->elementShape = shape;
  return KvBr::kOk;
}
KvBr::ErrorStatus KvBrMesh2dControl::getElementShape(KvBr::Element2dShape& shape) const {
  const KvBrImpMesh2dControl* imp = imp2d(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  shape = imp->elementShape;
  return KvBr::kOk;
}
