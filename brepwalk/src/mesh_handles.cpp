// The mesh handles and mesh controls as handles: construction, copying and
// their run-time classes.
#include "brepwalk/kv_br_mesh.h"
#include "module_classes.h"

// The kind of mesh entity (1 mesh, 2 element, 3 node) and its level.
class KvBrImpMeshEntity {
 public:
  explicit KvBrImpMeshEntity(int kind) : kind(kind) {}
  virtual ~KvBrImpMeshEntity() = default;
  virtual KvBrImpMeshEntity* clone() const { return new KvBrImpMeshEntity(*this); }

  int kind;
  KvBr::ValidationLevel level = KvBr::kValidateEachQuery;

 protected:
  KvBrImpMeshEntity(const KvBrImpMeshEntity&) = default;
};

// What steers the faceter; every value 0 means "not set".
class KvBrImpMeshControl {
 public:
  KvBrImpMeshControl() = default;
  virtual ~KvBrImpMeshControl() = default;
  virtual KvBrImpMeshControl* clone() const { return new KvBrImpMeshControl(*this); }

  std::uint32_t maxSubdivisions = 0;
  double maxNodeSpacing = 0.0;
  double angularTolerance = 0.0;
  double distanceTolerance = 0.0;
  double maxAspectRatio = 0.0;
  std::int32_t elementShape = 0;

 protected:
  KvBrImpMeshControl(const KvBrImpMeshControl&) = default;
};

namespace {
constexpr int kMeshKind = 1;
constexpr int kElementKind = 2;
constexpr int kNodeKind = 3;
}  // namespace

KVBR_DEFINE_RX_MEMBERS(KvBrMeshEntity, kClassMeshEntity)
KVBR_DEFINE_RX_MEMBERS(KvBrMesh, kClassMesh)
KVBR_DEFINE_RX_MEMBERS(KvBrElement, kClassElement)
KVBR_DEFINE_RX_MEMBERS(KvBrMeshControl, kClassMeshControl)

KvBrMeshEntity::KvBrMeshEntity(const KvBrMeshEntity& other)
    : KvRxObject(), imp_(other.imp_ != nullptr ? other.imp_->clone() : nullptr) {}

KvBrMeshEntity& KvBrMeshEntity::operator=(const KvBrMeshEntity& other) {
  if (this == &other || other.imp_ == nullptr) return *this;
  delete imp_;
  imp_ = other.imp_->clone();
  return *this;
}

KvBrMeshEntity::~KvBrMeshEntity() {
  delete imp_;
  imp_ = nullptr;
}

KvBrMeshControl::KvBrMeshControl(const KvBrMeshControl& other)
    : KvRxObject(), imp_(other.imp_ != nullptr ? other.imp_->clone() : nullptr) {}

KvBrMeshControl& KvBrMeshControl::operator=(const KvBrMeshControl& other) {
  if (this == &other || other.imp_ == nullptr) return *this;
  delete imp_;
  imp_ = other.imp_->clone();
  return *this;
}

KvBrMeshControl::~KvBrMeshControl() {
  delete imp_;
  imp_ = nullptr;
}

#define KVBR_DEFINE_MESH_HANDLE(CLASS_NAME, BASE, CLASS_INDEX, NEW_IMP)     \
  KVBR_DEFINE_RX_MEMBERS(CLASS_NAME, CLASS_INDEX)                           \
  CLASS_NAME::CLASS_NAME() : BASE(NEW_IMP) {}                               \
  CLASS_NAME::CLASS_NAME(const CLASS_NAME& other) : BASE(other) {}          \
  CLASS_NAME::~CLASS_NAME() = default;                                      \
  CLASS_NAME& CLASS_NAME::operator=(const CLASS_NAME& other) {              \
    BASE::operator=(other);                                                 \
    return *this;                                                           \
  }

KVBR_DEFINE_MESH_HANDLE(KvBrMesh2d, KvBrMesh, kClassMesh2d, new KvBrImpMeshEntity(kMeshKind))
KVBR_DEFINE_MESH_HANDLE(KvBrElement2d, KvBrElement, kClassElement2d, new KvBrImpMeshEntity(kElementKind))
KVBR_DEFINE_MESH_HANDLE(KvBrNode, KvBrMeshEntity, kClassNode, new KvBrImpMeshEntity(kNodeKind))
KVBR_DEFINE_MESH_HANDLE(KvBrMesh2dElement2dTraverser, KvBrTraverser, kClassMesh2dElement2dTraverser, nullptr)
KVBR_DEFINE_MESH_HANDLE(KvBrElement2dNodeTraverser, KvBrTraverser, kClassElement2dNodeTraverser, nullptr)
KVBR_DEFINE_MESH_HANDLE(KvBrMesh2dControl, KvBrMeshControl, kClassMesh2dControl, new KvBrImpMeshControl())
