#include "module_classes.h"

#include <array>

#include "brepwalk/kv_br_entity.h"
#include "brepwalk/kv_br_hit.h"
#include "brepwalk/kv_br_mesh.h"
#include "brepwalk/kv_br_traverser.h"
#include "cadhost/kv_rx_module.h"

namespace brepwalk {
namespace {

struct ClassEntry {
  const KvChar* name;
  const KvChar* parent;
  KvPseudoConstructor constructor;  // null for the abstract bases
};

template <class Handle>
KvRxObject* construct() {
  return new Handle();
}

#define KVBR_CONCRETE(CLASS_NAME, PARENT) {u"" #CLASS_NAME, u"" #PARENT, &construct<CLASS_NAME>}
#define KVBR_ABSTRACT(CLASS_NAME, PARENT) {u"" #CLASS_NAME, u"" #PARENT, nullptr}

// In ClassIndex order.
const std::array<ClassEntry, kClassCount> kClasses = {{
    KVBR_ABSTRACT(KvBrEntity, KvRxObject),
    KVBR_CONCRETE(KvBrBrep, KvBrEntity),
    KVBR_CONCRETE(KvBrComplex, KvBrEntity),
    KVBR_CONCRETE(KvBrShell, KvBrEntity),
    KVBR_CONCRETE(KvBrFace, KvBrEntity),
    KVBR_CONCRETE(KvBrLoop, KvBrEntity),
    KVBR_CONCRETE(KvBrEdge, KvBrEntity),
    KVBR_CONCRETE(KvBrVertex, KvBrEntity),
    KVBR_ABSTRACT(KvBrTraverser, KvRxObject),
    KVBR_CONCRETE(KvBrBrepComplexTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrBrepShellTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrBrepFaceTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrBrepEdgeTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrBrepVertexTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrComplexShellTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrShellFaceTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrFaceLoopTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrLoopEdgeTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrLoopVertexTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrVertexLoopTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrVertexEdgeTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrEdgeLoopTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrHit, KvRxObject),
    KVBR_ABSTRACT(KvBrMeshEntity, KvRxObject),
    KVBR_ABSTRACT(KvBrMesh, KvBrMeshEntity),
    KVBR_CONCRETE(KvBrMesh2d, KvBrMesh),
    KVBR_ABSTRACT(KvBrElement, KvBrMeshEntity),
    KVBR_CONCRETE(KvBrElement2d, KvBrElement),
    KVBR_CONCRETE(KvBrNode, KvBrMeshEntity),
    KVBR_CONCRETE(KvBrMesh2dElement2dTraverser, KvBrTraverser),
    KVBR_CONCRETE(KvBrElement2dNodeTraverser, KvBrTraverser),
    KVBR_ABSTRACT(KvBrMeshControl, KvRxObject),
    KVBR_CONCRETE(KvBrMesh2dControl, KvBrMeshControl),
}};

#undef KVBR_CONCRETE
#undef KVBR_ABSTRACT

std::array<KvRxModuleClass, kClassCount>& slots() {
  static std::array<KvRxModuleClass, kClassCount> kept{};
  return kept;
}

}  // namespace

KvRxClass* classDescriptor(ClassIndex index) { return kvrxModuleClass(slots()[index], kClasses[index].name); }

void registerClass(ClassIndex index) {
  const ClassEntry& entry = kClasses[index];
  KvRxClassSpec spec{entry.name, entry.parent};
  spec.proxyFlags = entry.constructor != nullptr ? 1 : 0;
  spec.constructor = entry.constructor;
  kvrxRegisterModuleClass(slots()[index], spec);
}

void registerAllClasses() {
  for (int i = 0; i < kClassCount; ++i) registerClass(static_cast<ClassIndex>(i));
}

void removeAllClasses() {
  for (int i = kClassCount - 1; i >= 0; --i) {
    const auto index = static_cast<std::size_t>(i);
    kvrxRemoveModuleClass(slots()[index], kClasses[index].name);
  }
}

}  // namespace brepwalk
