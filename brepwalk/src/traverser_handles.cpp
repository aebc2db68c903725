// The public traversers: each forwards to its implementation, or answers
// kNullHandle (true for done, isNull and brepChanged) without one.
#include <functional>

#include "imp_traverser.h"
#include "kernel_utils.h"
#include "modeler/kv_krn_curves.h"
#include "module_classes.h"

using KvModeler::ENTITY;
using namespace brepwalk;

namespace {

// Runs an operation on the implementation behind a handle, so the null check sits in one place for
// the forwarding members below. The handle comes in as const, yet the operation gets a mutable
// implementation; that is how setters and getters can share this one helper.
KvBr::ErrorStatus onWalk(const KvBrTraverser& handle,
                         const std::function<KvBr::ErrorStatus(KvBrImpEntityTraverser&)>& operation) {
  KvBrImpTraverser* imp = KvBrTraverserAccess::imp(handle);
  if (imp == nullptr) return KvBr::kNullHandle;
  // The cast is unchecked. It holds because the traverser classes defined below build their
  // implementation as a KvBrImpEntityTraverser, and copying clones that same object; a class built
  // on another implementation must not be passed here.
  return operation(*static_cast<KvBrImpEntityTraverser*>(imp));
}

// Gives a copied handle an implementation of its own, so that moving one traverser does not move
// the other. A handle without an implementation yields null, and the copy then answers as a null
// handle too.
KvBrImpTraverser* cloneOf(const KvBrTraverser& other) {
  KvBrImpTraverser* imp = KvBrTraverserAccess::imp(other);
  return imp != nullptr ? imp->clone() : nullptr;
}

}  // namespace

KVBR_DEFINE_RX_MEMBERS(KvBrTraverser, kClassTraverser)

KvBrTraverser::KvBrTraverser(const KvBrTraverser& other) : KvRxObject(), imp_(cloneOf(other)) {}

// Replaces this traverser's implementation with a clone of the other's. Assigning from a null
// traverser changes nothing: the target keeps the walk it had, whereas the copy constructor clones
// whatever implementation is there.
KvBrTraverser& KvBrTraverser::operator=(const KvBrTraverser& other) {
  // The self check must come first, since the code below deletes imp_ and then clones from other,
  // which would be the object just deleted.
  if (this == &other || other.imp_ == nullptr || other.imp_->isNull()) return *this;
  delete imp_;
  imp_ = other.imp_->clone();
  return *this;
}

// The handle is the sole owner of its implementation, which is why copies clone instead of sharing
// the pointer.
KvBrTraverser::~KvBrTraverser() { delete imp_; }

KvBr::ErrorStatus KvBrTraverser::next() { return imp_ == nullptr ? KvBr::kNullHandle : imp_->next(); }
KvBr::ErrorStatus KvBrTraverser::restart() { return imp_ == nullptr ? KvBr::kNullHandle : imp_->restart(); }
// A handle without an implementation counts as done, so a loop of the form "while not done" ends
// at once instead of calling next() on nothing.
bool KvBrTraverser::done() const { return imp_ == nullptr || imp_->done(); }
bool KvBrTraverser::isNull() const { return imp_ == nullptr || imp_->isNull(); }
// Without an implementation the answer is true, the cautious one: a caller that rebinds whenever
// this says changed will rebind here as well.
bool KvBrTraverser::brepChanged() const { return imp_ == nullptr || imp_->brepChanged(); }

// The level is stored in the implementation and not in the handle, so a clone made later is taken
// from an implementation that already holds it.
KvBr::ErrorStatus KvBrTraverser::setValidationLevel(const KvBr::ValidationLevel& level) {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  imp_->setLevel(level);
  return KvBr::kOk;
}

// On kNullHandle the caller's level is left as it was, so the status has to be read before the
// value.
KvBr::ErrorStatus KvBrTraverser::getValidationLevel(KvBr::ValidationLevel& level) const {
  if (imp_ == nullptr) return KvBr::kNullHandle;
  level = imp_->level();
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrTraverser::get(KvBrTraverserData*& data) const {
  return imp_ == nullptr ? KvBr::kNullHandle : imp_->getData(data);
}

// Accepts no data in either state: kNullHandle without an implementation, kNotSupported with one.
// The parameter is unnamed because it is not looked at, so ownership of the data stays with the
// caller.
KvBr::ErrorStatus KvBrTraverser::set(KvBrTraverserData*) {
  return imp_ == nullptr ? KvBr::kNullHandle : KvBr::kNotSupported;
}

// Compares two traversers by what their implementations hold. The class test has to precede the
// cast, because other may be any KvRxObject, and the private imp_ can be read only once it is
// known to be a traverser.
bool KvBrTraverser::isEqualTo(const KvRxObject* other) const {
  if (other == nullptr || !other->isKindOf(KvBrTraverser::desc())) return false;
  const KvBrImpTraverser* theirs = static_cast<const KvBrTraverser*>(other)->imp_;
  // Null traversers equal nothing, not even themselves: a default handle compared with its own
  // address gives false.
  if (imp_ == nullptr || imp_->isNull() || theirs == nullptr || theirs->isNull()) return false;
  return imp_->isEqualTo(theirs);
}

// Defines the members that each traverser class shares. The constructor fixes the kind of walk for
// good and hands the new implementation to the base, which deletes it; copying and assignment go
// through the base so that the cloning rules above hold for the derived classes as well.
#define KVBR_DEFINE_TRAVERSER(CLASS_NAME, KIND, CLASS_INDEX)                                        \
  KVBR_DEFINE_RX_MEMBERS(CLASS_NAME, CLASS_INDEX)                                                   \
  CLASS_NAME::CLASS_NAME() : KvBrTraverser(new KvBrImpEntityTraverser(KIND)) {}                     \
  CLASS_NAME::CLASS_NAME(const CLASS_NAME& other) : KvBrTraverser(other) {}                         \
  CLASS_NAME::~CLASS_NAME() = default;                                                              \
  CLASS_NAME& CLASS_NAME::operator=(const CLASS_NAME& other) {                                      \
    KvBrTraverser::operator=(other);                                                                \
    return *this;                                                                                   \
  }

// One forwarding member: the operation of the implementation it names.
#define KVBR_FORWARD(CLASS_NAME, MEMBER, ARGUMENT, CALL, CONST)                              \
  KvBr::ErrorStatus CLASS_NAME::MEMBER(ARGUMENT argument) CONST {                           \
    return onWalk(*this, [&](KvBrImpEntityTraverser& walk) { return walk.CALL(argument); }); \
  }

// The last argument is left empty on purpose: it is the CONST slot of KVBR_FORWARD, so setters
// come out as non-const members while the getters below pass const there.
#define KVBR_SET_OWNER(CLASS_NAME, MEMBER, OWNER) KVBR_FORWARD(CLASS_NAME, MEMBER, const OWNER&, setOwner, )
// Takes the owner from another walk instead of an entity, which lets walks be chained downwards:
// complexes of a brep, then shells of a complex, then faces of a shell, loops of a face and edges
// of a loop.
#define KVBR_SET_OWNER_FROM_WALK(CLASS_NAME, MEMBER, WALK) \
  KVBR_FORWARD(CLASS_NAME, MEMBER, const WALK&, setOwnerFromWalk, )
// Only the item is passed, although the members made with it name the owner too, as in
// setBrepAndFace(face); the implementation has to find the owner from the item.
#define KVBR_SET_OWNER_AND_START(CLASS_NAME, MEMBER, ITEM) KVBR_FORWARD(CLASS_NAME, MEMBER, const ITEM&, setOwnerAndStart, )
// Here the argument is a walk in the opposite direction, such as edge to loops for a loop to edges
// traverser. One call sets both the owner and the place to start from.
#define KVBR_SET_FROM_INVERSE(CLASS_NAME, MEMBER, WALK) \
  KVBR_FORWARD(CLASS_NAME, MEMBER, const WALK&, setOwnerAndStartFromInverse, )
#define KVBR_SET_START(CLASS_NAME, MEMBER, ITEM) KVBR_FORWARD(CLASS_NAME, MEMBER, const ITEM&, setStart, )
// Getters take the caller's handle by non-const reference and fill it, while the traverser itself
// stays const.
#define KVBR_GET_OWNER(CLASS_NAME, MEMBER, OWNER) KVBR_FORWARD(CLASS_NAME, MEMBER, OWNER&, getOwner, const)
#define KVBR_GET_ITEM(CLASS_NAME, MEMBER, ITEM) KVBR_FORWARD(CLASS_NAME, MEMBER, ITEM&, getItem, const)

// From here on each block gives one traverser class its shared members, then its setters, then its
// getters. Some classes also define a setter twice, for a const and a non-const argument; both
// overloads end in the same operation, so KvBrBrepFaceTraverser::setBrep reaches setOwner either
// way. A change to one of such a pair belongs in the other too.
KVBR_DEFINE_TRAVERSER(KvBrBrepComplexTraverser, kBrepComplexes, kClassBrepComplexTraverser)
KVBR_SET_OWNER(KvBrBrepComplexTraverser, setBrep, KvBrBrep)
KVBR_SET_OWNER_AND_START(KvBrBrepComplexTraverser, setBrepAndComplex, KvBrComplex)
KVBR_SET_START(KvBrBrepComplexTraverser, setComplex, KvBrComplex)
KVBR_GET_OWNER(KvBrBrepComplexTraverser, getBrep, KvBrBrep)
KVBR_GET_ITEM(KvBrBrepComplexTraverser, getComplex, KvBrComplex)

KVBR_DEFINE_TRAVERSER(KvBrBrepShellTraverser, kBrepShells, kClassBrepShellTraverser)
KVBR_SET_OWNER(KvBrBrepShellTraverser, setBrep, KvBrBrep)
KVBR_SET_OWNER_AND_START(KvBrBrepShellTraverser, setBrepAndShell, KvBrShell)
KVBR_SET_START(KvBrBrepShellTraverser, setShell, KvBrShell)
KVBR_GET_OWNER(KvBrBrepShellTraverser, getBrep, KvBrBrep)
KVBR_GET_ITEM(KvBrBrepShellTraverser, getShell, KvBrShell)

KVBR_DEFINE_TRAVERSER(KvBrBrepFaceTraverser, kBrepFaces, kClassBrepFaceTraverser)
KVBR_FORWARD(KvBrBrepFaceTraverser, setBrep, KvBrBrep&, setOwner, )
KVBR_SET_OWNER(KvBrBrepFaceTraverser, setBrep, KvBrBrep)
KVBR_SET_OWNER_AND_START(KvBrBrepFaceTraverser, setBrepAndFace, KvBrFace)
KVBR_FORWARD(KvBrBrepFaceTraverser, setFace, KvBrFace&, setStart, )
KVBR_SET_START(KvBrBrepFaceTraverser, setFace, KvBrFace)
KVBR_GET_OWNER(KvBrBrepFaceTraverser, getBrep, KvBrBrep)
KVBR_GET_ITEM(KvBrBrepFaceTraverser, getFace, KvBrFace)

KVBR_DEFINE_TRAVERSER(KvBrBrepEdgeTraverser, kBrepEdges, kClassBrepEdgeTraverser)
KVBR_SET_OWNER(KvBrBrepEdgeTraverser, setBrep, KvBrBrep)
KVBR_SET_OWNER_AND_START(KvBrBrepEdgeTraverser, setBrepAndEdge, KvBrEdge)
KVBR_SET_START(KvBrBrepEdgeTraverser, setEdge, KvBrEdge)
KVBR_GET_OWNER(KvBrBrepEdgeTraverser, getBrep, KvBrBrep)
KVBR_GET_ITEM(KvBrBrepEdgeTraverser, getEdge, KvBrEdge)

KVBR_DEFINE_TRAVERSER(KvBrBrepVertexTraverser, kBrepVertices, kClassBrepVertexTraverser)
KVBR_SET_OWNER(KvBrBrepVertexTraverser, setBrep, KvBrBrep)
KVBR_SET_OWNER_AND_START(KvBrBrepVertexTraverser, setBrepAndVertex, KvBrVertex)
KVBR_SET_START(KvBrBrepVertexTraverser, setVertex, KvBrVertex)
KVBR_GET_OWNER(KvBrBrepVertexTraverser, getBrep, KvBrBrep)
KVBR_GET_ITEM(KvBrBrepVertexTraverser, getVertex, KvBrVertex)

KVBR_DEFINE_TRAVERSER(KvBrComplexShellTraverser, kComplexShells, kClassComplexShellTraverser)
KVBR_SET_OWNER(KvBrComplexShellTraverser, setComplex, KvBrComplex)
KVBR_SET_OWNER_FROM_WALK(KvBrComplexShellTraverser, setComplex, KvBrBrepComplexTraverser)
KVBR_SET_OWNER_AND_START(KvBrComplexShellTraverser, setComplexAndShell, KvBrShell)
KVBR_SET_START(KvBrComplexShellTraverser, setShell, KvBrShell)
KVBR_GET_OWNER(KvBrComplexShellTraverser, getComplex, KvBrComplex)
KVBR_GET_ITEM(KvBrComplexShellTraverser, getShell, KvBrShell)

KVBR_DEFINE_TRAVERSER(KvBrShellFaceTraverser, kShellFaces, kClassShellFaceTraverser)
KVBR_SET_OWNER(KvBrShellFaceTraverser, setShell, KvBrShell)
KVBR_SET_OWNER_FROM_WALK(KvBrShellFaceTraverser, setShell, KvBrComplexShellTraverser)
KVBR_SET_OWNER_AND_START(KvBrShellFaceTraverser, setShellAndFace, KvBrFace)
KVBR_SET_START(KvBrShellFaceTraverser, setFace, KvBrFace)
KVBR_GET_OWNER(KvBrShellFaceTraverser, getShell, KvBrShell)
KVBR_GET_ITEM(KvBrShellFaceTraverser, getFace, KvBrFace)

KVBR_DEFINE_TRAVERSER(KvBrFaceLoopTraverser, kFaceLoops, kClassFaceLoopTraverser)
KVBR_FORWARD(KvBrFaceLoopTraverser, setFace, KvBrFace&, setOwner, )
KVBR_SET_OWNER(KvBrFaceLoopTraverser, setFace, KvBrFace)
KVBR_SET_OWNER_FROM_WALK(KvBrFaceLoopTraverser, setFace, KvBrShellFaceTraverser)
KVBR_SET_OWNER_AND_START(KvBrFaceLoopTraverser, setFaceAndLoop, KvBrLoop)
KVBR_FORWARD(KvBrFaceLoopTraverser, setLoop, KvBrLoop&, setStart, )
KVBR_SET_START(KvBrFaceLoopTraverser, setLoop, KvBrLoop)
KVBR_GET_OWNER(KvBrFaceLoopTraverser, getFace, KvBrFace)
KVBR_GET_ITEM(KvBrFaceLoopTraverser, getLoop, KvBrLoop)

KVBR_DEFINE_TRAVERSER(KvBrLoopEdgeTraverser, kLoopEdges, kClassLoopEdgeTraverser)
KVBR_SET_OWNER(KvBrLoopEdgeTraverser, setLoop, KvBrLoop)
KVBR_FORWARD(KvBrLoopEdgeTraverser, setLoop, KvBrFaceLoopTraverser&, setOwnerFromWalk, )
KVBR_SET_OWNER_FROM_WALK(KvBrLoopEdgeTraverser, setLoop, KvBrFaceLoopTraverser)
KVBR_FORWARD(KvBrLoopEdgeTraverser, setLoopAndEdge, KvBrEdgeLoopTraverser&, setOwnerAndStartFromInverse, )
KVBR_SET_FROM_INVERSE(KvBrLoopEdgeTraverser, setLoopAndEdge, KvBrEdgeLoopTraverser)
KVBR_FORWARD(KvBrLoopEdgeTraverser, setEdge, KvBrEdge&, setStart, )
KVBR_SET_START(KvBrLoopEdgeTraverser, setEdge, KvBrEdge)
KVBR_GET_OWNER(KvBrLoopEdgeTraverser, getLoop, KvBrLoop)
KVBR_GET_ITEM(KvBrLoopEdgeTraverser, getEdge, KvBrEdge)

namespace {

// The loop-edge walk of a validated traverser: its current coedge and edge.
struct LoopEdgeAt {
  // Plain pointers into the kernel's walk, not owned here. The edge may be null, so users that
  // read it must test it first.
  ENTITY* coedge;
  ENTITY* edge;
  // Held by reference, so a LoopEdgeAt is good only for the duration of the operation it is passed
  // to and must not be stored.
  const KvGeMatrix3d& transform;
  // The coedge runs against its edge's curve (the edge keeps its curve's
  // direction unless it says otherwise).
  bool againstCurve() const {
    // Two reversals cancel out, hence the comparison. A reversed coedge on an edge that is not
    // reversed runs against the curve; a reversed coedge on a reversed edge runs with it. This
    // reads edge without a null test, so callers check it before.
    return KvModeler::Topo::KvKrnCoedge(coedge).isReversed() != KvModeler::Topo::KvKrnEdge(edge).isReversed();
  }
};

// Shared entry for the queries that need the current coedge. It adds validation to the null check
// of onWalk and gathers what the operations read, so none of them runs on a walk that failed to
// validate.
KvBr::ErrorStatus onLoopEdge(const KvBrLoopEdgeTraverser& handle,
                             const std::function<KvBr::ErrorStatus(const LoopEdgeAt&)>& operation) {
  return onWalk(handle, [&](KvBrImpEntityTraverser& walk) {
    // Must precede the reads below: a walk that is unset or stale is reported through this status
    // before its coedge, edge or insert data is touched.
    if (const KvBr::ErrorStatus status = walk.validate(); status != KvBr::kOk) return status;
    // The cast relies on the handle type: a KvBrLoopEdgeTraverser is built with kLoopEdges, so its
    // kernel walk is taken to be a loop to edges one.
    const auto& edges = static_cast<const NuclLoopEdgeTraverser&>(walk.kernelWalk());
    return operation(LoopEdgeAt{edges.currentCoedge(), edges.current(), walk.data()->insertData()->transform()});
  });
}

// Wraps the pointer at once, so the caller of this helper owns the curve on every way out. An
// empty result means that the coedge has no parameter curve.
std::unique_ptr<KRN::pcurve_xs> paramCurveOf(ENTITY* coedge) {
  return std::unique_ptr<KRN::pcurve_xs>(KvModeler::Topo::KvKrnCoedge(coedge).getParamCurve());
}

}  // namespace

// Reports the coedge's own flag and leaves the edge's flag out, unlike againstCurve(): the
// question is whether edge and loop agree, not whether loop and curve do.
KvBr::ErrorStatus KvBrLoopEdgeTraverser::getEdgeOrientToLoop(bool& sameSense) const {
  return onLoopEdge(*this, [&](const LoopEdgeAt& at) {
    sameSense = !KvModeler::Topo::KvKrnCoedge(at.coedge).isReversed();
    return KvBr::kOk;
  });
}

// Hands out a new two-dimensional curve that the caller owns. The insert's transform is not
// applied, since the curve lies in the parameter space of the face's surface and not in the
// drawing. The output is written only on success.
KvBr::ErrorStatus KvBrLoopEdgeTraverser::getParamCurve(KvGeCurve2d*& curve) const {
  return onLoopEdge(*this, [&](const LoopEdgeAt& at) {
    // Freed when the lambda ends, so the curve built from it must not depend on it afterwards.
    const std::unique_ptr<KRN::pcurve_xs> pcurve = paramCurveOf(at.coedge);
    if (!pcurve) return KvBr::kDegenerateGeometry;
    KvGeCurve2d* made = KvModeler::Geom::newExternalCurve(pcurve.get(), true);
    if (made == nullptr) return KvBr::kOutOfMemory;
    curve = made;
    return KvBr::kOk;
  });
}

// Builds the same external curve as getParamCurve, asks it for its NURBS form and then drops it.
// Validation comes first, so a stale walk reports that even when the tolerance is negative as
// well.
KvBr::ErrorStatus KvBrLoopEdgeTraverser::getParamCurveAsNurb(KvGeNurbCurve2d& nurb, const double& fitTolerance,
                                                             double&) const {
  return onLoopEdge(*this, [&](const LoopEdgeAt& at) {
    if (fitTolerance < 0.0) return KvBr::kNegativeValue;
    const std::unique_ptr<KRN::pcurve_xs> pcurve = paramCurveOf(at.coedge);
    if (!pcurve) return KvBr::kDegenerateGeometry;
    const std::unique_ptr<KvGeExternalCurve2d> external(KvModeler::Geom::newExternalCurve(pcurve.get(), true));
    if (!external) return KvBr::kOutOfMemory;
    // A curve that has no NURBS form to give is reported as kKernelFailed.
    return external->isNurbCurve(nurb) ? KvBr::kOk : KvBr::kKernelFailed;
  });
}

// Returns the edge's curve in the direction of the loop and in the space of the drawing. Work is
// done on a copy, because negating the kernel's own curve would turn it round for all else that
// uses the edge.
KvBr::ErrorStatus KvBrLoopEdgeTraverser::getOrientedCurve(KvGeCurve3d*& curve) const {
  return onLoopEdge(*this, [&](const LoopEdgeAt& at) {
    // Tested before againstCurve(), which reads the edge.
    if (at.edge == nullptr) return KvBr::kNoKernelEntity;
    std::unique_ptr<KRN::curve_xs> copy;
    if (const KvBr::ErrorStatus status = edgeCurveCopy(at.edge, copy); status != KvBr::kOk) return status;
    if (at.againstCurve()) copy->negate();
    KvGeExternalCurve3d* made = KvModeler::Geom::newExternalCurve(copy.get(), true);
    if (made == nullptr) return KvBr::kOutOfMemory;
    curve = made;
    // The curve is handed out before this runs, so when the transform is refused the caller gets
    // an error status together with an untransformed curve, and has to delete it all the same.
    return transformResult(*made, at.transform);
  });
}

// The NURBS counterpart of getOrientedCurve, filled into the caller's object, so nothing has to be
// deleted.
KvBr::ErrorStatus KvBrLoopEdgeTraverser::getOrientedCurveAsNurb(KvGeNurbCurve3d& nurb, const double& fitTolerance,
                                                                double& achievedTolerance) const {
  return onLoopEdge(*this, [&](const LoopEdgeAt& at) {
    if (fitTolerance < 0.0) return KvBr::kNegativeValue;
    if (at.edge == nullptr) return KvBr::kNoKernelEntity;
    // The direction goes in as a flag and the conversion does the turning, so no separate copy has
    // to be negated here.
    if (const KvBr::ErrorStatus status = edgeCurveAsNurb(at.edge, nurb, at.againstCurve()); status != KvBr::kOk) {
      return status;
    }
    // Skipped for an identity transform, which leaves the control points exactly as the conversion
    // gave them.
    if (!isIdentity(at.transform)) {
      nurb.transformBy(at.transform);
      achievedTolerance *= at.transform.scale();
    }
    return KvBr::kOk;
  });
}

// The setters from an inverse walk come in pairs: this class starts from a
// KvBrVertexLoopTraverser, and that class starts from this one.
KVBR_DEFINE_TRAVERSER(KvBrLoopVertexTraverser, kLoopVertices, kClassLoopVertexTraverser)
KVBR_SET_OWNER(KvBrLoopVertexTraverser, setLoop, KvBrLoop)
KVBR_FORWARD(KvBrLoopVertexTraverser, setLoop, KvBrFaceLoopTraverser&, setOwnerFromWalk, )
KVBR_SET_OWNER_FROM_WALK(KvBrLoopVertexTraverser, setLoop, KvBrFaceLoopTraverser)
KVBR_SET_FROM_INVERSE(KvBrLoopVertexTraverser, setLoopAndVertex, KvBrVertexLoopTraverser)
KVBR_SET_START(KvBrLoopVertexTraverser, setVertex, KvBrVertex)
KVBR_GET_OWNER(KvBrLoopVertexTraverser, getLoop, KvBrLoop)
KVBR_GET_ITEM(KvBrLoopVertexTraverser, getVertex, KvBrVertex)

KvBr::ErrorStatus KvBrLoopVertexTraverser::getParamPoint(KvGePoint2d& point) const {
  // Goes through onWalk and validates by itself, because onLoopEdge accepts only loop to edges
  // handles.
  return onWalk(*this, [&](KvBrImpEntityTraverser& walk) {
    if (const KvBr::ErrorStatus status = walk.validate(); status != KvBr::kOk) return status;
    // A vertex may have a different parameter point in each loop it belongs to, so the whole walk
    // is passed and not just the vertex.
    return vertexParamPoint(static_cast<const NuclLoopVertexTraverser&>(walk.kernelWalk()), point);
  });
}

// The variant that allocates: the caller owns the point. It delegates to the overload above, so
// both give the same values and statuses.
KvBr::ErrorStatus KvBrLoopVertexTraverser::getParamPoint(KvGePoint2d*& point) const {
  // Allocated before the query, so the caller has a point to delete on failure too; it then holds
  // (0, 0), and only the status tells that apart from a real result at the origin.
  point = new KvGePoint2d(0.0, 0.0);
  KvGePoint2d found;
  const KvBr::ErrorStatus status = getParamPoint(found);
  if (status == KvBr::kOk) *point = found;
  return status;
}

// No setter here takes a vertex to edges walk as its owner; the traversers that can continue from
// such a walk are the edge to loops ones below.
KVBR_DEFINE_TRAVERSER(KvBrVertexLoopTraverser, kVertexLoops, kClassVertexLoopTraverser)
KVBR_SET_OWNER(KvBrVertexLoopTraverser, setVertex, KvBrVertex)
KVBR_SET_FROM_INVERSE(KvBrVertexLoopTraverser, setVertexAndLoop, KvBrLoopVertexTraverser)
KVBR_SET_START(KvBrVertexLoopTraverser, setLoop, KvBrLoop)
KVBR_GET_OWNER(KvBrVertexLoopTraverser, getVertex, KvBrVertex)
KVBR_GET_ITEM(KvBrVertexLoopTraverser, getLoop, KvBrLoop)

KVBR_DEFINE_TRAVERSER(KvBrVertexEdgeTraverser, kVertexEdges, kClassVertexEdgeTraverser)
KVBR_SET_OWNER(KvBrVertexEdgeTraverser, setVertex, KvBrVertex)
KVBR_SET_START(KvBrVertexEdgeTraverser, setEdge, KvBrEdge)
KVBR_GET_OWNER(KvBrVertexEdgeTraverser, getVertex, KvBrVertex)
KVBR_GET_ITEM(KvBrVertexEdgeTraverser, getEdge, KvBrEdge)

KVBR_DEFINE_TRAVERSER(KvBrEdgeLoopTraverser, kEdgeLoops, kClassEdgeLoopTraverser)
KVBR_FORWARD(KvBrEdgeLoopTraverser, setEdge, KvBrEdge&, setOwner, )
KVBR_SET_OWNER(KvBrEdgeLoopTraverser, setEdge, KvBrEdge)
KVBR_SET_OWNER_FROM_WALK(KvBrEdgeLoopTraverser, setEdge, KvBrVertexEdgeTraverser)
KVBR_FORWARD(KvBrEdgeLoopTraverser, setEdgeAndLoop, KvBrLoopEdgeTraverser&, setOwnerAndStartFromInverse, )
KVBR_SET_FROM_INVERSE(KvBrEdgeLoopTraverser, setEdgeAndLoop, KvBrLoopEdgeTraverser)
KVBR_SET_START(KvBrEdgeLoopTraverser, setLoop, KvBrLoop)
KVBR_GET_OWNER(KvBrEdgeLoopTraverser, getEdge, KvBrEdge)
KVBR_GET_ITEM(KvBrEdgeLoopTraverser, getLoop, KvBrLoop)
