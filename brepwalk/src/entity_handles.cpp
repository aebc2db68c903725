// The public topology handles and the queries every one of them answers.
#include "imp_entity.h"
#include "module_classes.h"
#include "modeler/kv_krn_query.h"

using KvModeler::ENTITY;
using namespace brepwalk;

namespace {

// A handle without an implementation gives null, so its copy has none either and answers
// kNullHandle like the original.
KvBrImpEntity* cloneOf(const KvBrEntity& other) {
  KvBrImpEntity* imp = KvBrHandleAccess::imp(other);
  return imp != nullptr ? imp->clone() : nullptr;
}

}  // namespace

KVBR_DEFINE_RX_MEMBERS(KvBrEntity, kClassEntity)

KvBrEntity::KvBrEntity(const KvBrEntity& other) : KvRxObject(), imp_(cloneOf(other)) {}

// Assigning from a null handle does nothing: the target keeps its old binding and is not cleared.
// The copy constructor differs, since it clones a null implementation as it stands.
KvBrEntity& KvBrEntity::operator=(const KvBrEntity& other) {
  if (this == &other || other.imp_ == nullptr || other.imp_->isNull()) return *this;
  // Deleting first is possible only because self-assignment was ruled out above; otherwise the
  // clone below would read freed memory.
  delete imp_;
  imp_ = other.imp_->clone();
  return *this;
}

KvBrEntity::~KvBrEntity() { delete imp_; }

// Null handles equal nothing, not even themselves, so this is no test for two handles both being
// unset.
bool KvBrEntity::isEqualTo(const KvRxObject* other) const {
  if (other == nullptr || !other->isKindOf(KvBrEntity::desc())) return false;
  const KvBrImpEntity* theirs = static_cast<const KvBrEntity*>(other)->imp_;
  if (imp_ == nullptr || imp_->isNull() || theirs == nullptr || theirs->isNull()) return false;
  // The kinds are compared first, then the data by value: two handles with separate data objects
  // can still be equal. The validation level plays no part.
  return imp_->kind() == theirs->kind() && *imp_->data() == *theirs->data();
}

bool KvBrEntity::isNull() const { return imp_ == nullptr || imp_->isNull(); }

bool KvBrEntity::checkEntity() const {
  if (imp_ == nullptr || imp_->isNull() || imp_->entity() == nullptr) return false;
  return KvModeler::Repair::checkEntity(imp_->entity(), 70);
}

// Null stands for every failure here, so a caller who needs the reason has to ask `get` or
// `isNull`. No validation takes place.
void* KvBrEntity::getEntity() const { return imp_ == nullptr || imp_->isNull() ? nullptr : imp_->entity(); }

KvBr::ErrorStatus KvBrEntity::setEntity(ENTITY* entity, KvDbFullSubentPath& path) {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  return imp_->bindEntity(entity, &path);
}

// Rebinds the handle from the path; `setSubentPath` is the same operation under another name, as
// `getSubentPath` is for `get`.
KvBr::ErrorStatus KvBrEntity::set(const KvDbFullSubentPath& path) {
  return imp_ == nullptr ? KvBr::kNullHandle : imp_->setFromPath(path);
}

KvBr::ErrorStatus KvBrEntity::setSubentPath(KvDbFullSubentPath& path) { return set(path); }

KvBr::ErrorStatus KvBrEntity::get(KvDbFullSubentPath& path) const {
  return imp_ == nullptr ? KvBr::kNullHandle : imp_->getSubentPath(path);
}

KvBr::ErrorStatus KvBrEntity::getSubentPath(KvDbFullSubentPath& path) const { return get(path); }

KvBr::ErrorStatus KvBrEntity::set(KvBrBrepData* data) {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  // Data nobody holds yet is freed when the binding refuses it.
  DataRef<KvBrBrepData> held(data);
  // `held` lets go when this returns, so the data lives on only if the binding, or someone before
  // it, holds it too.
  return imp_->setFromData(data);
}

KvBr::ErrorStatus KvBrEntity::get(KvBrBrepData*& data) const {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  if (imp_->isNull()) return KvBr::kEntityNotSet;
  // The handle's own pointer, with no hold added here: a caller who wants to keep the data past
  // the handle must take one.
  data = imp_->data();
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrEntity::setValidationLevel(const KvBr::ValidationLevel& level) {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  imp_->setLevel(level);
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrEntity::getValidationLevel(KvBr::ValidationLevel& level) const {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  level = imp_->level();
  return KvBr::kOk;
}

// The two empty cases differ: with no implementation the answer is true, with one that is merely
// unbound it is false.
bool KvBrEntity::brepChanged() const {
  if (imp_ == nullptr) return true;
  return !imp_->isNull() && imp_->data()->hasChanged();
}

// Writes the members each topology class needs. Only the default constructor names the kernel
// kind; copies and assignments go through KvBrEntity, where the kind travels with the cloned
// implementation.
#define KVBR_DEFINE_TOPOLOGY_HANDLE(CLASS_NAME, KIND, CLASS_INDEX)             \
  KVBR_DEFINE_RX_MEMBERS(CLASS_NAME, CLASS_INDEX)                              \
  CLASS_NAME::CLASS_NAME() : KvBrEntity(newImpEntity(KIND)) {}                 \
  CLASS_NAME::CLASS_NAME(const CLASS_NAME& other) : KvBrEntity(other) {}       \
  CLASS_NAME::~CLASS_NAME() = default;                                         \
  CLASS_NAME& CLASS_NAME::operator=(const CLASS_NAME& other) {                 \
    KvBrEntity::operator=(other);                                              \
    return *this;                                                              \
  }

// The public names and the kernel kinds differ in two places: a KvBrBrep stands for a kernel body
// and a KvBrComplex for a lump.
KVBR_DEFINE_TOPOLOGY_HANDLE(KvBrBrep, kKindBody, kClassBrep)
KVBR_DEFINE_TOPOLOGY_HANDLE(KvBrComplex, kKindLump, kClassComplex)
KVBR_DEFINE_TOPOLOGY_HANDLE(KvBrShell, kKindShell, kClassShell)
KVBR_DEFINE_TOPOLOGY_HANDLE(KvBrFace, kKindFace, kClassFace)
KVBR_DEFINE_TOPOLOGY_HANDLE(KvBrLoop, kKindLoop, kClassLoop)
KVBR_DEFINE_TOPOLOGY_HANDLE(KvBrEdge, kKindEdge, kClassEdge)
KVBR_DEFINE_TOPOLOGY_HANDLE(KvBrVertex, kKindVertex, kClassVertex)
