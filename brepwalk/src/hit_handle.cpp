/*
 * Answers what a line met at one point of a brep: the point, the entity hit, the entity entered
 * and the brep that was tested. A KvBrHit owns a small implementation holding a validation level
 * and a pointer to the hit data, which copies of the handle share. `set` binds the data and the
 * getters read it. The entity getters validate first, then build a new topology handle that the
 * caller owns and that inherits the hit's level.
 */
#include <memory>

#include "imp_entity.h"
#include "imp_hit.h"
#include "module_classes.h"

using KvModeler::ENTITY;
using namespace brepwalk;

KVBR_DEFINE_RX_MEMBERS(KvBrHit, kClassHit)

KvBrHit::KvBrHit() : imp_(new KvBrImpHit()) {}

// The copy gets its own implementation over the same hit data, so changing the level of one handle
// does not touch the other.
KvBrHit::KvBrHit(const KvBrHit& other)
    : KvRxObject(), imp_(other.imp_ == nullptr ? nullptr : new KvBrImpHit(other.imp_->data, other.imp_->level)) {}

KvBrHit::~KvBrHit() { delete imp_; }

KvBrHit& KvBrHit::operator=(const KvBrHit& other) {
  // As with the topology handles, an unset source leaves the target as it was, and the self test
  // keeps the delete below from destroying the source.
  if (this == &other || other.imp_ == nullptr || other.imp_->isNull()) return *this;
  delete imp_;
  imp_ = new KvBrImpHit(other.imp_->data, other.imp_->level);
  return *this;
}

bool KvBrHit::isEqualTo(const KvRxObject* other) const {
  if (other == nullptr || !other->isKindOf(KvBrHit::desc())) return false;
  const KvBrImpHit* theirs = static_cast<const KvBrHit*>(other)->imp_;
  if (imp_ == nullptr || imp_->isNull() || theirs == nullptr || theirs->isNull()) return false;
  const KvBrHitData& mine = *imp_->data;
  const KvBrHitData& that = *theirs->data;
  // Breps compare by value and points within the global tolerance, but the entities by address.
  // Two hits at one point on the same face still differ when they enter different entities.
  return *mine.brepData() == *that.brepData() && mine.point().isEqualTo(that.point(), KvGeContext::gTol) &&
         mine.entityHit() == that.entityHit() && mine.entityEntered() == that.entityEntered();
}

bool KvBrHit::isNull() const { return imp_ == nullptr || imp_->isNull(); }

// Refused for every hit; only a handle without an implementation gets a different status.
KvBr::ErrorStatus KvBrHit::setHitPath(KvBrHitData&) { return imp_ == nullptr ? KvBr::kNullHandle : KvBr::kNotSupported; }

// Read from the stored data without validation, so the point can still be had after the brep has
// changed.
KvBr::ErrorStatus KvBrHit::getPoint(KvGePoint3d& point) const {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  if (imp_->isNull()) return KvBr::kEntityNotSet;
  point = imp_->data->point();
  return KvBr::kOk;
}

// Allocates a point the caller must delete, and only on success; otherwise the caller's pointer
// keeps its value.
KvBr::ErrorStatus KvBrHit::getPoint(KvGePoint3d*& point) const {
  KvGePoint3d found;
  const KvBr::ErrorStatus status = getPoint(found);
  if (status == KvBr::kOk) point = new KvGePoint3d(found);
  return status;
}

KvBr::ErrorStatus KvBrHit::setValidationLevel(const KvBr::ValidationLevel& level) {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  imp_->level = level;
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrHit::getValidationLevel(KvBr::ValidationLevel& level) const {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  level = imp_->level;
  return KvBr::kOk;
}

// True with no implementation, false for an unset hit; otherwise the brep data decides.
bool KvBrHit::brepChanged() const {
  if (imp_ == nullptr) return true;
  return !imp_->isNull() && imp_->data->brepData()->hasChanged();
}

KvBr::ErrorStatus KvBrHit::set(KvBrHitData* data) {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  // Data nobody holds yet is freed when it is refused.
  DataRef<KvBrHitData> held(data);
  if (data == nullptr || data->isNull()) return KvBr::kBadArgument;
  replaceHeld(imp_->data, data);
  // Binding takes the level from the brep data and overwrites an earlier setValidationLevel, so a
  // caller who wants another level must set it after this.
  imp_->level = levelOf(data->brepData());
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrHit::get(KvBrHitData*& data) const {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  if (imp_->isNull()) return KvBr::kEntityNotSet;
  // Lent from the handle, with no hold added here.
  data = imp_->data;
  return KvBr::kOk;
}

namespace {

// The hit's prologue: its data must be there and, at the validating
// level, still name the database object as it is.
KvBr::ErrorStatus hitPrologue(const KvBrImpHit* imp) {
  // The pointer is tested first because both arguments below are read through it.
  if (imp == nullptr) return KvBr::kNullHandle;
  return validateAt(imp->data, imp->level);
}

// A new handle of the entity's kind bound to data of it derived from the
// hit's brep data; lumps have no handle here.
KvBr::ErrorStatus handOutEntity(const KvBrImpHit* imp, ENTITY* entity, KvBrEntity*& out) {
  // Tested before a handle is made, so a lump is refused whatever newTopologyHandle could offer
  // for it.
  if (kernelEntityKind(entity) == kKindLump) return KvBr::kWrongTopologyKind;
  std::unique_ptr<KvBrEntity> handle = newTopologyHandle(kernelEntityKind(entity));
  if (!handle) return KvBr::kWrongTopologyKind;
  // The new handle takes over the insert data of the tested brep and the hit's level. If binding
  // fails, the unique_ptr frees the handle and `out` stays untouched.
  if (const KvBr::ErrorStatus status = bindDerived(*handle, entity, imp->data->brepData()->insertData(), imp->level);
      status != KvBr::kOk) {
    return status;
  }
  out = handle.release();
  return KvBr::kOk;
}

}  // namespace

KvBr::ErrorStatus KvBrHit::getEntityHit(KvBrEntity*& entity) const {
  if (const KvBr::ErrorStatus status = hitPrologue(imp_); status != KvBr::kOk) return status;
  return handOutEntity(imp_, imp_->data->entityHit(), entity);
}

KvBr::ErrorStatus KvBrHit::getEntityEntered(KvBrEntity*& entity) const {
  // The prologue must come first: it proves that imp_ and its data exist before they are
  // dereferenced below.
  if (const KvBr::ErrorStatus status = hitPrologue(imp_); status != KvBr::kOk) return status;
  // The last hit enters nothing: the caller's pointer is left as it was.
  if (imp_->data->entityEntered() == nullptr) return KvBr::kOk;
  return handOutEntity(imp_, imp_->data->entityEntered(), entity);
}

KvBr::ErrorStatus KvBrHit::getEntityAssociated(KvBrEntity*& entity) const {
  if (const KvBr::ErrorStatus status = hitPrologue(imp_); status != KvBr::kOk) return status;
  // The brep data that was tested is bound as it is, not derived anew, so this handle shares it
  // with the hit.
  KvBrBrepData* tested = imp_->data->brepData();
  std::unique_ptr<KvBrEntity> handle = newTopologyHandle(kernelEntityKind(tested->entity()));
  // The handle is released to the caller only after binding succeeds; on this return and the next,
  // the unique_ptr frees it.
  if (!handle || kernelEntityKind(tested->entity()) == kKindLump) return KvBr::kWrongTopologyKind;
  if (const KvBr::ErrorStatus status = bindHandle(*handle, tested, imp_->level); status != KvBr::kOk) return status;
  entity = handle.release();
  return KvBr::kOk;
}
