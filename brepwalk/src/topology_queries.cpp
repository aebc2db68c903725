// What the topology handles answer about their own entity: owners and
// neighbours, kinds of curve and surface, orientation, loop and shell
// types, vertex positions, and the brep's body as a database entity.
#include "cadhost/kv_db_kept_entities.h"
#include "db_resolution.h"
#include "imp_entity.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_query.h"
#include "modeler/kv_krn_topo.h"
#include "nucl_traversers.h"

using KvModeler::ENTITY;
using namespace KvModeler::Topo;
using namespace brepwalk;

namespace {

// The implementation of a handle that passed the query prologue.
KvBr::ErrorStatus prologue(const KvBrEntity& handle, KvBrImpEntity*& imp) {
  // `imp` is written before either check, so callers get the implementation through the reference
  // and use it only after kOk comes back.
  imp = KvBrHandleAccess::imp(handle);
  if (imp == nullptr) return KvBr::kNullHandle;
  return imp->prologue();
}

// Binds `out` to a related entity of the same object, with the level of
// the asking handle.
KvBr::ErrorStatus bindRelated(const KvBrEntity& asking, ENTITY* (*related)(ENTITY*), KvBrEntity& out) {
  KvBrImpEntity* imp = nullptr;
  if (const KvBr::ErrorStatus status = prologue(asking, imp); status != KvBr::kOk) return status;
  // `related` runs only once the prologue has passed. A null answer means the entity has no such
  // relative and is reported as kEntityNotFound, with `out` not yet touched.
  ENTITY* entity = related(imp->entity());
  if (entity == nullptr) return KvBr::kEntityNotFound;
  KvBrInsertData* insertData = imp->data()->insertData();
  if (insertData == nullptr) return KvBr::kNullHandle;
  // The new handle shares the asking handle's insert data and level, so points read through it go
  // through the same insert transform and its queries validate as the asker's do.
  return bindDerived(out, entity, insertData, imp->level());
}

// These three fit the kernel's typed getters to the plain ENTITY*-to-ENTITY* signature that
// bindRelated takes as a function pointer.
ENTITY* faceShell(ENTITY* face) { return KvKrnFace(face).getShell().entity(); }
ENTITY* edgeStart(ENTITY* edge) { return KvKrnEdge(edge).getStartVertex().entity(); }
ENTITY* edgeEnd(ENTITY* edge) { return KvKrnEdge(edge).getEndVertex().entity(); }

// Hands out a new database entity of the class holding a copy of the body
// bound; the caller owns it from the start.
template <class Entity>
KvBr::ErrorStatus copyBodyInto(const KvBrEntity& brep, Entity*& out) {
  KvBrImpEntity* imp = KvBrHandleAccess::imp(brep);
  if (imp == nullptr) return KvBr::kNullHandle;
  // The object is made before the data and entity are checked, so `out` may hold a new entity
  // without a body when kNullHandle is returned below; a caller has to free it then too.
  out = new Entity();
  if (imp->data() == nullptr || imp->entity() == nullptr) return KvBr::kNullHandle;
  // The solid or surface gets a copy, so later changes to it do not reach the body this brep is
  // bound to. The insert transform is not applied here, unlike in getPoint: the copy stays in the
  // body's own space.
  out->setBody(KvModeler::Base::copyWithOwner(imp->entity(), true, true));
  return KvBr::kOk;
}

}  // namespace

KvBr::ErrorStatus KvBrEntity::getBrep(KvBrBrep& brep) const { return bindRelated(*this, &ownerBody, brep); }
KvBr::ErrorStatus KvBrShell::getComplex(KvBrComplex& complex) const { return bindRelated(*this, &shellLump, complex); }
KvBr::ErrorStatus KvBrFace::getShell(KvBrShell& shell) const { return bindRelated(*this, &faceShell, shell); }
KvBr::ErrorStatus KvBrLoop::getFace(KvBrFace& face) const { return bindRelated(*this, &loopFace, face); }
KvBr::ErrorStatus KvBrEdge::getVertex1(KvBrVertex& vertex) const { return bindRelated(*this, &edgeStart, vertex); }
KvBr::ErrorStatus KvBrEdge::getVertex2(KvBrVertex& vertex) const { return bindRelated(*this, &edgeEnd, vertex); }

// Binds the brep to the body of a database entity. The entity must resolve to a modeler entity,
// else kWrongObjectClass, and must have a body, else kNullHandle; both are checked before the
// handle is rebound.
KvBr::ErrorStatus KvBrBrep::set(const KvDbEntity& entity) {
  KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  const KvDbModelerEntity* object = modelerEntityOf(const_cast<KvDbEntity*>(&entity), true);
  if (object == nullptr) return KvBr::kWrongObjectClass;
  ENTITY* body = object->body();
  if (body == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->bindEntity(body, nullptr); status != KvBr::kOk) return status;
  // Set only after a successful bind. Handles reached from this brep through bindRelated take the
  // level over.
  imp->setLevel(KvBr::kSkipValidation);
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrBrep::get(KvDb3dSolid*& solid) const { return copyBodyInto(*this, solid); }
KvBr::ErrorStatus KvBrBrep::get(KvDbSurface*& surface) const { return copyBodyInto(*this, surface); }

KvBr::ErrorStatus KvBrFace::getSurfaceType(KvGe::EntityId& type) const {
  KvBrImpEntity* imp = nullptr;
  if (const KvBr::ErrorStatus status = prologue(*this, imp); status != KvBr::kOk) return status;
  // The fallback is stored before the checks, so a face that fits none of the kinds below returns
  // it with kOk, and a null or degenerate face leaves it behind with kNoKernelEntity.
  type = KvGe::kExternalBoundedSurface;
  const KvKrnFace face(imp->entity());
  if (face.isNull() || face.isDegenerate()) return KvBr::kNoKernelEntity;
  if (face.isSpline()) {
    type = KvGe::kNurbSurface;
  } else if (face.isPlanar()) {
    type = KvGe::kPlane;
  } else if (face.isConical()) {
    // The kernel keeps cylinders and cones in one conical class, so two questions separate four
    // types: circular and cylindrical gives kCylinder, while not circular and not cylindrical
    // gives kEllipCone.
    KRN::cone_const_xs cone;
    face.getUntransformedSurface(cone);
    if (cone.circular()) {
      type = cone.cylindrical() ? KvGe::kCylinder : KvGe::kCone;
    } else {
      type = cone.cylindrical() ? KvGe::kEllipCylinder : KvGe::kEllipCone;
    }
  } else if (face.isSpherical()) {
    type = KvGe::kSphere;
  } else if (face.isToroidal()) {
    type = KvGe::kTorus;
  }
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrEdge::getCurveType(KvGe::EntityId& type) const {
  KvBrImpEntity* imp = nullptr;
  if (const KvBr::ErrorStatus status = prologue(*this, imp); status != KvBr::kOk) return status;
  // As with surfaces, the fallback stands for a curve of no listed kind, returned with kOk. A
  // degenerate edge has its own status here, where a degenerate face shares kNoKernelEntity with a
  // null one.
  type = KvGe::kExternalCurve3d;
  const KvKrnEdge edge(imp->entity());
  if (edge.isNull()) return KvBr::kNoKernelEntity;
  if (edge.isDegenerate()) return KvBr::kDegenerateGeometry;
  if (edge.isLinear()) {
    type = KvGe::kLineSeg3d;
  } else if (edge.isElliptical()) {
    // Circles count as elliptical in the kernel, so the circular test has to sit inside this
    // branch.
    type = edge.isCircular() ? KvGe::kCircArc3d : KvGe::kEllipArc3d;
  } else if (edge.isSpline()) {
    type = KvGe::kNurbCurve3d;
  }
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrFace::getOrientToSurface(bool& sameSense) const {
  KvBrImpEntity* imp = nullptr;
  if (const KvBr::ErrorStatus status = prologue(*this, imp); status != KvBr::kOk) return status;
  const KvKrnFace face(imp->entity());
  // False has several meanings: the face is reversed, null or degenerate. The status is kOk in
  // each case, so a caller who must tell them apart has to ask getSurfaceType as well.
  sameSense = !face.isNull() && !face.isDegenerate() && !face.isReversed();
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrEdge::getOrientToCurve(bool& sameSense) const {
  KvBrImpEntity* imp = nullptr;
  if (const KvBr::ErrorStatus status = prologue(*this, imp); status != KvBr::kOk) return status;
  const KvKrnEdge edge(imp->entity());
  // Same rule as for faces: false with kOk also covers a null or degenerate edge, which
  // getCurveType reports by status.
  sameSense = !edge.isNull() && !edge.isDegenerate() && !edge.isReversed();
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrLoop::getType(KvBr::LoopType& type) const {
  KvBrImpEntity* imp = nullptr;
  if (const KvBr::ErrorStatus status = prologue(*this, imp); status != KvBr::kOk) return status;
  const KvKrnLoop loop(imp->entity());
  // A null loop is told by the type, not by the status, which stays kOk.
  type = loop.isNull() ? KvBr::kLoopUnclassified : loop.isInternal() ? KvBr::kLoopInterior : KvBr::kLoopExterior;
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrShell::getType(KvBr::ShellType& type) const {
  KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  // Validated whatever the level.
  const KvBr::ErrorStatus status = validateAt(imp->data(), KvBr::kValidateEachQuery);
  if (status != KvBr::kOk) {
    type = KvBr::kShellUnclassified;
    return status;
  }
  // Counts the shells of the lump by walking once round from this shell. The first `next` records
  // this shell as the start mark, so the loop must step before it tests `atStart`. With shells A,
  // B, C and this one B, the steps reach C, A and B again, and the count is 3. A lone shell wraps
  // to itself at once and gives 1.
  NuclComplexShellTraverser shells;
  shells.setOwner(shellLump(imp->entity()));
  shells.find(imp->entity());
  int count = 0;
  do {
    ++count;
    shells.next();
  } while (!shells.done() && !shells.atStart());
  // The only shell of a lump must be its outer boundary, so the kernel's classification is needed
  // only when there are several.
  if (count == 1) {
    type = KvBr::kShellExterior;
    return KvBr::kOk;
  }
  // Starts as unknown, so if the kernel cannot decide, the answer is kShellUnclassified with kOk.
  KvModeler::Topo::ShellType kernelType = KvModeler::Topo::kShellUnknown;
  KvKrnShell(imp->entity()).isExternal(kernelType);
  type = kernelType == KvModeler::Topo::kShellExternal   ? KvBr::kShellExterior
         : kernelType == KvModeler::Topo::kShellInternal ? KvBr::kShellInterior
                                                          : KvBr::kShellUnclassified;
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrVertex::getPoint(KvGePoint3d& point) const {
  KvBrImpEntity* imp = nullptr;
  if (const KvBr::ErrorStatus status = prologue(*this, imp); status != KvBr::kOk) return status;
  const KvKrnVertex vertex(imp->entity());
  if (vertex.isNull()) return KvBr::kNoKernelEntity;
  const KvModeler::Position3d position = vertex.getPoint(false);
  point = KvGePoint3d(position.x, position.y, position.z);
  // The kernel position is in the body's own space; the insert transform carries it to the space
  // of the outermost insert. With an insert that moves by (10, 0, 0), a vertex at (1, 2, 3) is
  // reported as (11, 2, 3). relations.cpp takes points the opposite way before relating them.
  const KvGeMatrix3d& transform = imp->insertTransform();
  if (!isIdentity(transform)) point.transformBy(transform);
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrVertex::getPoint(KvGePoint3d*& point) const {
  KvGePoint3d found;
  const KvBr::ErrorStatus status = getPoint(found);
  // Allocated only on success, and then the caller's to delete; on failure the caller's pointer
  // keeps its old value.
  if (status == KvBr::kOk) point = new KvGePoint3d(found);
  return status;
}
