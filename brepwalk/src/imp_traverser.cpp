#include "imp_traverser.h"

#include "imp_entity.h"
#include "kernel_utils.h"
#include "modeler/kv_krn_topo.h"

using KvModeler::ENTITY;
using namespace KvModeler::Topo;
using namespace brepwalk;

namespace brepwalk {

std::unique_ptr<NuclTraverser> newKernelWalk(int kind) {
  switch (kind) {
    case kBrepComplexes: return std::make_unique<NuclBrepComplexTraverser>();
    case kBrepShells: return std::make_unique<NuclBrepShellTraverser>();
    case kBrepFaces: return std::make_unique<NuclBrepFaceTraverser>();
    case kBrepEdges: return std::make_unique<NuclBrepEdgeTraverser>();
    case kBrepVertices: return std::make_unique<NuclBrepVertexTraverser>();
    case kComplexShells: return std::make_unique<NuclComplexShellTraverser>();
    case kShellFaces: return std::make_unique<NuclShellFaceTraverser>();
    case kFaceLoops: return std::make_unique<NuclFaceLoopTraverser>();
    case kLoopEdges: return std::make_unique<NuclLoopEdgeTraverser>();
    case kLoopVertices: return std::make_unique<NuclLoopVertexTraverser>();
    case kVertexLoops: return std::make_unique<NuclVertexLoopTraverser>();
    case kVertexEdges: return std::make_unique<NuclVertexEdgeTraverser>();
    case kEdgeLoops: return std::make_unique<NuclEdgeLoopTraverser>();
    default: return nullptr;
  }
}

}  // namespace brepwalk

namespace {

// The owner of a walk that stands on `item`, for the walks set from an item.
ENTITY* ownerOfItem(int kind, ENTITY* item) {
  switch (kind) {
    case kBrepComplexes:
    case kBrepShells:
    case kBrepFaces:
    case kBrepEdges:
    case kBrepVertices: return ownerBody(item);
    case kComplexShells: return shellLump(item);
    case kShellFaces: return KvKrnFace(item).getShell().entity();
    case kFaceLoops: return loopFace(item);
    default: return nullptr;
  }
}

// Two records of one body of one object: the caches are emptied whenever
// any drawing goes, after which a body's next binding gets a record of its
// own, and an item bound then is still of the same brep.
bool sameBody(const KvBrDbData* a, const KvBrDbData* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->body() == b->body() && a->bodySerial() == b->bodySerial() && a->objectId() == b->objectId();
}

}  // namespace

KvBrImpEntityTraverser::KvBrImpEntityTraverser(int kind) : KvBrImpTraverser(kind), nucl_(newKernelWalk(kind)) {}

KvBrImpEntityTraverser::KvBrImpEntityTraverser(const KvBrImpEntityTraverser& other)
    : KvBrImpTraverser(other), nucl_(other.nucl_->clone()), done_(other.done_) {
  replaceHeld(data_, other.data_);
}

KvBrImpEntityTraverser::~KvBrImpEntityTraverser() { replaceHeld<KvBrBrepData>(data_, nullptr); }

bool KvBrImpEntityTraverser::isNull() const {
  return data_ == nullptr || data_->isNull() || nucl_ == nullptr || nucl_->done();
}

KvBr::ErrorStatus KvBrImpEntityTraverser::validate() const {
  // A walk with nothing to walk is not set either.
  if (isNull()) return KvBr::kEntityNotSet;
  return validateAt(data_, level());
}

bool KvBrImpEntityTraverser::done() const { return done_ || nucl_ == nullptr || nucl_->atStart(); }

KvBr::ErrorStatus KvBrImpEntityTraverser::next() {
  if (const KvBr::ErrorStatus status = validate(); status != KvBr::kOk) {
    done_ = true;
    return status;
  }
  if (nucl_->next() != nullptr) return KvBr::kOk;
  done_ = true;
  return KvBr::kEntityNotFound;
}

KvBr::ErrorStatus KvBrImpEntityTraverser::restart() {
  if (const KvBr::ErrorStatus status = validate(); status != KvBr::kOk) {
    done_ = true;
    return status;
  }
  done_ = false;
  nucl_->backToStart();
  return KvBr::kOk;
}

bool KvBrImpEntityTraverser::isEqualTo(const KvBrImpTraverser* other) const {
  if (isNull() || !KvBrImpTraverser::isEqualTo(other)) return false;
  const auto* walk = static_cast<const KvBrImpEntityTraverser*>(other);
  if (walk->done_ != done_ || walk->isNull()) return false;
  return nucl_->current() == walk->nucl_->current() && *data_ == *walk->data_;
}

KvBr::ErrorStatus KvBrImpEntityTraverser::getData(KvBrTraverserData*& data) const {
  data = new KvBrTraverserData{data_, nucl_.get()};
  return KvBr::kOk;
}

bool KvBrImpEntityTraverser::brepChanged() const { return !isNull() && data_->hasChanged(); }

void KvBrImpEntityTraverser::store(KvBrBrepData* data, KvBr::ValidationLevel level) {
  replaceHeld(data_, data);
  done_ = false;
  setLevel(level);
}

KvBr::ErrorStatus KvBrImpEntityTraverser::setOwner(const KvBrEntity& owner) {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(owner);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (imp->isNull()) return KvBr::kEntityNotSet;
  KvBrBrepData* data = imp->data();
  if (data == nullptr) return KvBr::kBadArgument;
  if (imp->level() == KvBr::kValidateEachQuery && data->validate() != KvBr::kOk) return KvBr::kBadArgument;
  if (const KvBr::ErrorStatus status = checkFirstEntity(data->entity(), kind()); status != KvBr::kOk) return status;
  nucl_->setOwner(data->entity());
  store(data, imp->level());
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrImpEntityTraverser::sourceOf(const KvBrTraverser& walk,
                                                   std::unique_ptr<KvBrTraverserData>& source) {
  KvBrImpTraverser* imp = KvBrTraverserAccess::imp(walk);
  if (imp == nullptr) return KvBr::kNullHandle;
  KvBrTraverserData* record = nullptr;
  if (const KvBr::ErrorStatus status = imp->getData(record); status != KvBr::kOk) return status;
  source.reset(record);
  if (record == nullptr || record->brepData == nullptr || record->brepData->isNull() ||
      record->kernelTraverser == nullptr || record->kernelTraverser->done() ||
      record->brepData->validate() != KvBr::kOk) {
    return KvBr::kBadArgument;
  }
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrImpEntityTraverser::setOwnerFromWalk(const KvBrTraverser& walk) {
  std::unique_ptr<KvBrTraverserData> source;
  if (const KvBr::ErrorStatus status = sourceOf(walk, source); status != KvBr::kOk) return status;
  ENTITY* owner = source->kernelTraverser->current();
  if (const KvBr::ErrorStatus status = checkFirstEntity(owner, kind()); status != KvBr::kOk) return status;
  return rebind(owner, nullptr, source->brepData->insertData(), KvBrTraverserAccess::imp(walk)->level());
}

KvBr::ErrorStatus KvBrImpEntityTraverser::setOwnerAndStart(const KvBrEntity& item) {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(item);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (imp->isNull()) return KvBr::kEntityNotSet;
  KvBrBrepData* itemData = imp->data();
  if (itemData == nullptr || itemData->validate() != KvBr::kOk) return KvBr::kBadArgument;
  ENTITY* owner = ownerOfItem(kind(), itemData->entity());
  if (owner == nullptr) return KvBr::kEntityNotFound;
  return rebind(owner, itemData->entity(), itemData->insertData(), imp->level());
}

KvBr::ErrorStatus KvBrImpEntityTraverser::setOwnerAndStartFromInverse(const KvBrTraverser& inverse) {
  std::unique_ptr<KvBrTraverserData> source;
  if (const KvBr::ErrorStatus status = sourceOf(inverse, source); status != KvBr::kOk) return status;
  return rebind(source->kernelTraverser->current(), source->kernelTraverser->owner(), source->brepData->insertData(),
                KvBrTraverserAccess::imp(inverse)->level());
}

KvBr::ErrorStatus KvBrImpEntityTraverser::rebind(ENTITY* owner, ENTITY* start, KvBrInsertData* insertData,
                                                 KvBr::ValidationLevel level) {
  // Everything that can fail runs first, on a walk of its own: a set that
  // fails leaves this traverser as it was.
  DataRef<KvBrBrepData> data;
  if (const KvBr::ErrorStatus status = deriveBrepData(owner, insertData, data); status != KvBr::kOk) return status;
  if (!data || data->isNull()) return KvBr::kBadArgument;
  std::unique_ptr<NuclTraverser> walk = newKernelWalk(kind());
  walk->setOwner(owner);
  if (start != nullptr && !walk->find(start)) return KvBr::kBadArgument;
  nucl_ = std::move(walk);
  store(data.get(), level);
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrImpEntityTraverser::setStart(const KvBrEntity& item) {
  if (const KvBr::ErrorStatus status = validate(); status != KvBr::kOk) return status;
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(item);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (imp->isNull()) return KvBr::kEntityNotSet;
  KvBrBrepData* itemData = imp->data();
  if (itemData == nullptr) return KvBr::kBadArgument;
  if (imp->level() == KvBr::kValidateEachQuery && data_->validate() != KvBr::kOk) return KvBr::kBadArgument;
  if (!sameBody(recordOf(itemData), recordOf(data_))) return KvBr::kForeignBrep;
  if (!nucl_->find(itemData->entity())) return KvBr::kForeignBrep;
  setLevel(imp->level());
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrImpEntityTraverser::getOwner(KvBrEntity& owner) const {
  if (const KvBr::ErrorStatus status = validate(); status != KvBr::kOk) return status;
  return bindHandle(owner, data_, level());
}

KvBr::ErrorStatus KvBrImpEntityTraverser::getItem(KvBrEntity& item) const {
  if (const KvBr::ErrorStatus status = validate(); status != KvBr::kOk) return status;
  ENTITY* current = nucl_->current();
  if (current == nullptr) return KvBr::kEntityNotFound;
  if (data_->insertData() == nullptr || KvBrHandleAccess::imp(item) == nullptr) return KvBr::kNullHandle;
  return bindDerived(item, current, data_->insertData(), level());
}
