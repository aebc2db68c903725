// The element and node traversers of a 2D mesh: each walks around the
// items of its owner from where it was set, and hands out element and node
// handles that hold their own small data objects.
#include "imp_mesh.h"
#include "kernel_utils.h"
#include "module_classes.h"

using namespace brepwalk;

KvBrImpMeshTraverser::KvBrImpMeshTraverser(const KvBrImpMeshTraverser& other)
    : KvBrImpTraverser(other),
      element_(other.element_),
      position_(other.position_),
      start_(other.start_),
      count_(other.count_) {
  replaceHeld(mesh_, other.mesh_);
}

bool KvBrImpMeshTraverser::isEqualTo(const KvBrImpTraverser* other) const {
  if (isNull() || other == nullptr || other->kind() != kind()) return false;
  const auto* mesh = static_cast<const KvBrImpMeshTraverser*>(other);
  return count_ == mesh->count_ && element_ == mesh->element_ && position_ == mesh->position_ &&
         mesh_->isEqualTo(mesh->mesh_);
}

KvBr::ErrorStatus KvBrImpMeshTraverser::next() {
  if (const KvBr::ErrorStatus status = validate(); status != KvBr::kOk) return status;
  if (start_ == -1) start_ = position_;
  position_ = position_ + 1 == count_ ? 0 : position_ + 1;
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrImpMeshTraverser::restart() {
  if (const KvBr::ErrorStatus status = validate(); status != KvBr::kOk) return status;
  if (start_ != -1) position_ = start_;
  start_ = -1;
  return KvBr::kOk;
}

bool KvBrImpMeshTraverser::brepChanged() const { return !isNull() && mesh_->brepData()->hasChanged(); }

void KvBrImpMeshTraverser::walkElements(KvBrMesh2dData* mesh, int position, KvBr::ValidationLevel level) {
  replaceHeld(mesh_, mesh);
  element_ = 0;
  position_ = position;
  start_ = -1;
  count_ = mesh->elementCount();
  setLevel(level);
}

void KvBrImpMeshTraverser::walkNodes(KvBrMesh2dData* mesh, int element, KvBr::ValidationLevel level) {
  replaceHeld(mesh_, mesh);
  element_ = element;
  position_ = 0;
  start_ = -1;
  count_ = mesh->elementNodeCount(element);
  setLevel(level);
}

void KvBrImpMeshTraverser::moveTo(int position, KvBr::ValidationLevel level) {
  position_ = position;
  start_ = -1;
  setLevel(level);
}

namespace {

// The data of a mesh entity handle, checked for use as a source:
// kNullHandle without implementation, kEntityNotSet when null,
// kBadArgument when its data fails validation.
KvBr::ErrorStatus sourceOf(const KvBrMeshEntity& handle, const KvBrImpMeshEntity*& source) {
  source = KvBrMeshAccess::imp(handle);
  if (source == nullptr) return KvBr::kNullHandle;
  if (source->isNull()) return KvBr::kEntityNotSet;
  if (source->data()->validate() != KvBr::kOk) return KvBr::kBadArgument;
  return KvBr::kOk;
}

// Sets the handle to a new item data object of the mesh.
template <class Handle, class Data>
KvBr::ErrorStatus handOutItem(KvBrMesh2dData* mesh, int index, KvBr::ValidationLevel level, Handle& out) {
  if (mesh == nullptr || mesh->isNull()) return KvBr::kBadArgument;
  KvBrImpMeshEntity* imp = KvBrMeshAccess::imp(out);
  if (imp == nullptr) return KvBr::kNullHandle;
  DataRef<Data> data(new Data(mesh, index));
  if (const KvBr::ErrorStatus status = imp->set(data.get()); status != KvBr::kOk) return status;
  imp->setLevel(level);
  return KvBr::kOk;
}

}  // namespace

// Each traverser walks one kind of item all its life, so its
// implementation has that kind from the start.
#define KVBR_DEFINE_MESH_TRAVERSER(CLASS_NAME, CLASS_INDEX, KIND)            \
  KVBR_DEFINE_RX_MEMBERS(CLASS_NAME, CLASS_INDEX)                            \
  CLASS_NAME::CLASS_NAME() : KvBrTraverser(new KvBrImpMeshTraverser(KIND)) {} \
  CLASS_NAME::CLASS_NAME(const CLASS_NAME& other) : KvBrTraverser(other) {}  \
  CLASS_NAME::~CLASS_NAME() = default;                                       \
  CLASS_NAME& CLASS_NAME::operator=(const CLASS_NAME& other) {               \
    KvBrTraverser::operator=(other);                                         \
    return *this;                                                            \
  }

KVBR_DEFINE_MESH_TRAVERSER(KvBrMesh2dElement2dTraverser, kClassMesh2dElement2dTraverser, kMeshElements)
KVBR_DEFINE_MESH_TRAVERSER(KvBrElement2dNodeTraverser, kClassElement2dNodeTraverser, kElementNodes)

KvBr::ErrorStatus KvBrMesh2dElement2dTraverser::setMesh(const KvBrMesh2d& mesh) {
  KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  const KvBrImpMeshEntity* source = nullptr;
  if (const KvBr::ErrorStatus status = sourceOf(mesh, source); status != KvBr::kOk) return status;
  imp->walkElements(source->mesh(), 0, source->level());
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrMesh2dElement2dTraverser::setMeshAndElement(const KvBrElement2d& element) {
  KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  const KvBrImpMeshEntity* source = nullptr;
  if (const KvBr::ErrorStatus status = sourceOf(element, source); status != KvBr::kOk) return status;
  imp->walkElements(source->mesh(), source->index(), source->level());
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrMesh2dElement2dTraverser::setElement(const KvBrElement2d& element) {
  KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->validate(); status != KvBr::kOk) return status;
  const KvBrImpMeshEntity* source = nullptr;
  if (const KvBr::ErrorStatus status = sourceOf(element, source); status != KvBr::kOk) return status;
  if (source->mesh() != imp->mesh()) return KvBr::kBadArgument;
  imp->moveTo(source->index(), source->level());
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrMesh2dElement2dTraverser::getMesh(KvBrMesh2d& mesh) const {
  const KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->validate(); status != KvBr::kOk) return status;
  KvBrImpMeshEntity* out = KvBrMeshAccess::imp(mesh);
  if (out == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = out->set(imp->mesh()); status != KvBr::kOk) return status;
  out->setLevel(imp->level());
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrMesh2dElement2dTraverser::getElement(KvBrElement2d& element) const {
  const KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->validate(); status != KvBr::kOk) return status;
  return handOutItem<KvBrElement2d, KvBrElement2dData>(imp->mesh(), imp->position(), imp->level(), element);
}

KvBr::ErrorStatus KvBrElement2dNodeTraverser::setElement(const KvBrElement2d& element) {
  KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  const KvBrImpMeshEntity* source = nullptr;
  if (const KvBr::ErrorStatus status = sourceOf(element, source); status != KvBr::kOk) return status;
  imp->walkNodes(source->mesh(), source->index(), source->level());
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrElement2dNodeTraverser::setElement(const KvBrMesh2dElement2dTraverser& elements) {
  if (KvBrMeshAccess::imp(*this) == nullptr) return KvBr::kNullHandle;
  const KvBrImpMeshTraverser* walk = KvBrMeshAccess::imp(elements);
  if (walk == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = walk->validate(); status != KvBr::kOk) return status;
  KvBrElement2d element;
  if (const KvBr::ErrorStatus status = elements.getElement(element); status != KvBr::kOk) return status;
  return setElement(element);
}

KvBr::ErrorStatus KvBrElement2dNodeTraverser::getElement(KvBrElement2d& element) const {
  const KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->validate(); status != KvBr::kOk) return status;
  return handOutItem<KvBrElement2d, KvBrElement2dData>(imp->mesh(), imp->element(), imp->level(), element);
}

KvBr::ErrorStatus KvBrElement2dNodeTraverser::setNode(const KvBrNode& node) {
  KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->validate(); status != KvBr::kOk) return status;
  const KvBrImpMeshEntity* source = nullptr;
  if (const KvBr::ErrorStatus status = sourceOf(node, source); status != KvBr::kOk) return status;
  // A node of another element would stand outside this walk.
  const int position = source->index() - imp->mesh()->firstNode(imp->element());
  if (source->mesh() != imp->mesh() || position < 0 || position >= imp->count()) return KvBr::kBadArgument;
  imp->moveTo(position, source->level());
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrElement2dNodeTraverser::getNode(KvBrNode& node) const {
  const KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->validate(); status != KvBr::kOk) return status;
  return handOutItem<KvBrNode, KvBrNodeData>(imp->mesh(), imp->nodeIndex(), imp->level(), node);
}

KvBr::ErrorStatus KvBrElement2dNodeTraverser::getSurfaceNormal(KvGeVector3d& normal) const {
  const KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->validate(); status != KvBr::kOk) return status;
  normal = imp->mesh()->normals[imp->nodeIndex()];
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrElement2dNodeTraverser::getParamPoint(KvGePoint2d& point) const {
  const KvBrImpMeshTraverser* imp = KvBrMeshAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->validate(); status != KvBr::kOk) return status;
  point = imp->mesh()->params[imp->nodeIndex()];
  return KvBr::kOk;
}
