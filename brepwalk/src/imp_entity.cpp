#include "imp_entity.h"

#include "db_resolution.h"

using KvModeler::ENTITY;
using namespace brepwalk;

KvBrImpEntity::KvBrImpEntity(const KvBrImpEntity& other) : kind_(other.kind_), level_(other.level_) {
  replaceHeld(data_, other.data_);
}

KvBrImpEntity::~KvBrImpEntity() { replaceHeld<KvBrBrepData>(data_, nullptr); }

bool KvBrImpEntity::isNull() const { return data_ == nullptr || data_->isNull(); }

KvBr::ErrorStatus KvBrImpEntity::setFromPath(const KvDbFullSubentPath&) { return notSupported(); }

KvBr::ErrorStatus KvBrImpEntity::getSubentPath(KvDbFullSubentPath&) const { return notSupported(); }

KvBr::ErrorStatus KvBrImpEntity::setFromData(KvBrBrepData* data) {
  if (data == nullptr || data->isNull()) return KvBr::kBadArgument;
  if (kernelEntityKind(data->entity()) != kind_) return KvBr::kWrongTopologyKind;
  // An edge in no loop has no faces around it to answer queries.
  if (kind_ == kKindEdge && isWireEdge(data->entity())) return KvBr::kUnsupportedTopology;
  return bind(data);
}

KvBr::ErrorStatus KvBrImpEntity::bind(KvBrBrepData* data) {
  replaceHeld(data_, data);
  level_ = levelOf(data);
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrImpEntity::bindEntity(ENTITY* entity, const KvDbFullSubentPath* path) {
  DataRef<KvBrBrepData> data(new KvBrBrepData());
  if (const KvBr::ErrorStatus status = data->set(entity, path); status != KvBr::kOk) return status;
  return setFromData(data.get());
}

KvBr::ErrorStatus KvBrImpEntity::prologue() const { return validateAt(data_, level_); }

namespace {

// Get path, shared by the classes that bind through paths.
KvBr::ErrorStatus pathOfData(const KvBrImpEntity& imp, KvDbFullSubentPath& path) {
  if (imp.isNull()) return KvBr::kEntityNotSet;
  path = imp.data()->subentPath();
  return path == nullSubentPath() ? KvBr::kEntityNotFound : KvBr::kOk;
}

class KvBrImpBrep : public KvBrImpEntity {
 public:
  KvBrImpBrep() : KvBrImpEntity(kKindBody) {}
  KvBrImpEntity* clone() const override { return new KvBrImpBrep(*this); }
  KvBr::ErrorStatus setFromPath(const KvDbFullSubentPath& path) override {
    ENTITY* body = nullptr;
    if (const KvBr::ErrorStatus status = bodyOfPath(path, body); status != KvBr::kOk) return status;
    if (body == nullptr) return KvBr::kSubentNotFound;
    return bindEntity(body, &path);
  }
  KvBr::ErrorStatus getSubentPath(KvDbFullSubentPath& path) const override { return pathOfData(*this, path); }
};

// Complexes, shells and loops have no subentity ids: no paths lead to them.
class KvBrImpPathless : public KvBrImpEntity {
 public:
  using KvBrImpEntity::KvBrImpEntity;
  KvBrImpEntity* clone() const override { return new KvBrImpPathless(*this); }
};

// Faces, edges and vertices bind through the subentity a path names.
class KvBrImpSubentity : public KvBrImpEntity {
 public:
  KvBrImpSubentity(int kind, KvDb::SubentType type) : KvBrImpEntity(kind), type_(type) {}
  KvBrImpEntity* clone() const override { return new KvBrImpSubentity(*this); }
  KvBr::ErrorStatus setFromPath(const KvDbFullSubentPath& path) override {
    ENTITY* entity = nullptr;
    if (const KvBr::ErrorStatus status = subentEntityOfPath(path, type_, entity); status != KvBr::kOk) {
      return status;
    }
    if (entity == nullptr) return KvBr::kSubentNotFound;
    if (kind() == kKindEdge && isWireEdge(entity)) return KvBr::kUnsupportedTopology;
    return bindEntity(entity, &path);
  }
  KvBr::ErrorStatus getSubentPath(KvDbFullSubentPath& path) const override { return pathOfData(*this, path); }

 private:
  KvDb::SubentType type_;
};

}  // namespace

namespace brepwalk {

KvBrImpEntity* newImpEntity(int kind) {
  switch (kind) {
    case kKindBody: return new KvBrImpBrep();
    case kKindFace: return new KvBrImpSubentity(kind, KvDb::kFaceSubentType);
    case kKindEdge: return new KvBrImpSubentity(kind, KvDb::kEdgeSubentType);
    case kKindVertex: return new KvBrImpSubentity(kind, KvDb::kVertexSubentType);
    default: return new KvBrImpPathless(kind);
  }
}

std::unique_ptr<KvBrEntity> newTopologyHandle(int kind) {
  switch (kind) {
    case kKindBody: return std::make_unique<KvBrBrep>();
    case kKindLump: return std::make_unique<KvBrComplex>();
    case kKindShell: return std::make_unique<KvBrShell>();
    case kKindFace: return std::make_unique<KvBrFace>();
    case kKindLoop: return std::make_unique<KvBrLoop>();
    case kKindEdge: return std::make_unique<KvBrEdge>();
    case kKindVertex: return std::make_unique<KvBrVertex>();
    default: return nullptr;
  }
}

KvBr::ErrorStatus bindHandle(KvBrEntity& out, KvBrBrepData* data, KvBr::ValidationLevel level) {
  KvBrImpEntity* imp = KvBrHandleAccess::imp(out);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->setFromData(data); status != KvBr::kOk) return status;
  imp->setLevel(level);
  return KvBr::kOk;
}

KvBr::ErrorStatus bindDerived(KvBrEntity& out, ENTITY* entity, KvBrInsertData* insertData,
                              KvBr::ValidationLevel level) {
  DataRef<KvBrBrepData> data;
  if (const KvBr::ErrorStatus status = deriveBrepData(entity, insertData, data); status != KvBr::kOk) return status;
  return bindHandle(out, data.get(), level);
}

}  // namespace brepwalk
