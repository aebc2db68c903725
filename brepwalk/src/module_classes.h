// The module's run-time classes: registered in table order when the module
// loads, removed in the reverse order when it unloads. Each class keeps its
// descriptor here, looked up by name on first use.
#pragma once

#include "cadhost/kv_rx.h"

namespace brepwalk {

enum ClassIndex : int {
  kClassEntity,
  kClassBrep,
  kClassComplex,
  kClassShell,
  kClassFace,
  kClassLoop,
  kClassEdge,
  kClassVertex,
  kClassTraverser,
  kClassBrepComplexTraverser,
  kClassBrepShellTraverser,
  kClassBrepFaceTraverser,
  kClassBrepEdgeTraverser,
  kClassBrepVertexTraverser,
  kClassComplexShellTraverser,
  kClassShellFaceTraverser,
  kClassFaceLoopTraverser,
  kClassLoopEdgeTraverser,
  kClassLoopVertexTraverser,
  kClassVertexLoopTraverser,
  kClassVertexEdgeTraverser,
  kClassEdgeLoopTraverser,
  kClassHit,
  kClassMeshEntity,
  kClassMesh,
  kClassMesh2d,
  kClassElement,
  kClassElement2d,
  kClassNode,
  kClassMesh2dElement2dTraverser,
  kClassElement2dNodeTraverser,
  kClassMeshControl,
  kClassMesh2dControl,
  kClassCount,
};

// The stored descriptor, or the class the host knows by the name (then
// stored).
KvRxClass* classDescriptor(ClassIndex index);
// Registers the class unless the host already has the stored descriptor;
// a different class under the name stops the host ("Class mismatch").
void registerClass(ClassIndex index);
void registerAllClasses();
// Removes the classes in reverse order and forgets their descriptors.
void removeAllClasses();

}  // namespace brepwalk

#define KVBR_DEFINE_RX_MEMBERS(CLASS_NAME, INDEX)                                         \
  KvRxClass* CLASS_NAME::desc() { return brepwalk::classDescriptor(brepwalk::INDEX); }    \
  KvRxClass* CLASS_NAME::isA() const { return brepwalk::classDescriptor(brepwalk::INDEX); } \
  void CLASS_NAME::rxInit() { brepwalk::registerClass(brepwalk::INDEX); }
