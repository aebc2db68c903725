// Traversers walk, one at a time, the items of one topology kind below an
// owner of a brep: set the owner (or the owner and a start item), then
// while not done(): get the item, next(). A walk wraps around: after the
// last item it stands on its start item again and is done. Each traverser
// owns its implementation, which holds the owner's brep data and the
// kernel walk; copying clones both. Operations answer KvBr::ErrorStatus and
// throw nothing; used from one thread at a time.
#pragma once

#include "brepwalk/kv_br.h"
#include "brepwalk/kv_br_entity.h"
#include "brepwalk/kv_br_rx.h"

class KvBrImpTraverser;
class KvBrBrepData;
class KvGeCurve2d;
class KvGeCurve3d;
class KvGeNurbCurve2d;
class KvGeNurbCurve3d;
class KvBrLoop;
class KvBrEdge;
struct KvBrTraverserAccess;

namespace brepwalk {
class NuclTraverser;
}

// What a traverser stands on: its owner's data and its kernel walk. It
// owns neither and is meaningful only while the traverser lives and is not
// set again; whoever receives it deletes the record alone.
struct KvBrTraverserData {
  KvBrBrepData* brepData = nullptr;
  brepwalk::NuclTraverser* kernelTraverser = nullptr;
};

class KvBrTraverser : public KvRxObject {
 public:
  KVBR_DECLARE_RX_MEMBERS(KvBrTraverser);
  ~KvBrTraverser() override;

  KvBr::ErrorStatus next();
  // Back to where the walk began, walkable again.
  KvBr::ErrorStatus restart();
  bool done() const;
  bool isNull() const;
  bool brepChanged() const;
  KvBr::ErrorStatus setValidationLevel(const KvBr::ValidationLevel& level);
  KvBr::ErrorStatus getValidationLevel(KvBr::ValidationLevel& level) const;
  // A new record the caller owns.
  KvBr::ErrorStatus get(KvBrTraverserData*& data) const;
  // kNotSupported: a traverser is set through its owner or items.
  KvBr::ErrorStatus set(KvBrTraverserData* data);
  // Same kind, same done state, standing on the same entity of equal data.
  bool isEqualTo(const KvRxObject* other) const override;

 protected:
  KvBrTraverser() = default;
  explicit KvBrTraverser(KvBrImpTraverser* imp) : imp_(imp) {}
  KvBrTraverser(const KvBrTraverser& other);
  KvBrTraverser& operator=(const KvBrTraverser& other);

 private:
  friend struct KvBrTraverserAccess;
  KvBrImpTraverser* imp_ = nullptr;
};

#define KVBR_TRAVERSER_MEMBERS(CLASS_NAME)     \
  KVBR_DECLARE_RX_MEMBERS(CLASS_NAME);         \
  CLASS_NAME();                                \
  CLASS_NAME(const CLASS_NAME& other);         \
  ~CLASS_NAME() override;                      \
  CLASS_NAME& operator=(const CLASS_NAME& other)

class KvBrBrepComplexTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrBrepComplexTraverser);
  KvBr::ErrorStatus setBrep(const KvBrBrep& brep);
  KvBr::ErrorStatus setBrepAndComplex(const KvBrComplex& complex);
  KvBr::ErrorStatus setComplex(const KvBrComplex& complex);
  KvBr::ErrorStatus getBrep(KvBrBrep& brep) const;
  KvBr::ErrorStatus getComplex(KvBrComplex& complex) const;
};

class KvBrBrepShellTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrBrepShellTraverser);
  KvBr::ErrorStatus setBrep(const KvBrBrep& brep);
  KvBr::ErrorStatus setBrepAndShell(const KvBrShell& shell);
  KvBr::ErrorStatus setShell(const KvBrShell& shell);
  KvBr::ErrorStatus getBrep(KvBrBrep& brep) const;
  KvBr::ErrorStatus getShell(KvBrShell& shell) const;
};

class KvBrBrepFaceTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrBrepFaceTraverser);
  KvBr::ErrorStatus setBrep(KvBrBrep& brep);
  KvBr::ErrorStatus setBrep(const KvBrBrep& brep);
  KvBr::ErrorStatus setBrepAndFace(const KvBrFace& face);
  KvBr::ErrorStatus setFace(KvBrFace& face);
  KvBr::ErrorStatus setFace(const KvBrFace& face);
  KvBr::ErrorStatus getBrep(KvBrBrep& brep) const;
  KvBr::ErrorStatus getFace(KvBrFace& face) const;
};

class KvBrBrepEdgeTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrBrepEdgeTraverser);
  KvBr::ErrorStatus setBrep(const KvBrBrep& brep);
  KvBr::ErrorStatus setBrepAndEdge(const KvBrEdge& edge);
  KvBr::ErrorStatus setEdge(const KvBrEdge& edge);
  KvBr::ErrorStatus getBrep(KvBrBrep& brep) const;
  KvBr::ErrorStatus getEdge(KvBrEdge& edge) const;
};

class KvBrBrepVertexTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrBrepVertexTraverser);
  KvBr::ErrorStatus setBrep(const KvBrBrep& brep);
  KvBr::ErrorStatus setBrepAndVertex(const KvBrVertex& vertex);
  KvBr::ErrorStatus setVertex(const KvBrVertex& vertex);
  KvBr::ErrorStatus getBrep(KvBrBrep& brep) const;
  KvBr::ErrorStatus getVertex(KvBrVertex& vertex) const;
};

class KvBrComplexShellTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrComplexShellTraverser);
  KvBr::ErrorStatus setComplex(const KvBrComplex& complex);
  KvBr::ErrorStatus setComplex(const KvBrBrepComplexTraverser& complexes);
  KvBr::ErrorStatus setComplexAndShell(const KvBrShell& shell);
  KvBr::ErrorStatus setShell(const KvBrShell& shell);
  KvBr::ErrorStatus getComplex(KvBrComplex& complex) const;
  KvBr::ErrorStatus getShell(KvBrShell& shell) const;
};

class KvBrShellFaceTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrShellFaceTraverser);
  KvBr::ErrorStatus setShell(const KvBrShell& shell);
  KvBr::ErrorStatus setShell(const KvBrComplexShellTraverser& shells);
  KvBr::ErrorStatus setShellAndFace(const KvBrFace& face);
  KvBr::ErrorStatus setFace(const KvBrFace& face);
  KvBr::ErrorStatus getShell(KvBrShell& shell) const;
  KvBr::ErrorStatus getFace(KvBrFace& face) const;
};

class KvBrFaceLoopTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrFaceLoopTraverser);
  KvBr::ErrorStatus setFace(KvBrFace& face);
  KvBr::ErrorStatus setFace(const KvBrFace& face);
  KvBr::ErrorStatus setFace(const KvBrShellFaceTraverser& faces);
  KvBr::ErrorStatus setFaceAndLoop(const KvBrLoop& loop);
  KvBr::ErrorStatus setLoop(KvBrLoop& loop);
  KvBr::ErrorStatus setLoop(const KvBrLoop& loop);
  KvBr::ErrorStatus getFace(KvBrFace& face) const;
  KvBr::ErrorStatus getLoop(KvBrLoop& loop) const;
};

class KvBrEdgeLoopTraverser;
class KvBrVertexLoopTraverser;
class KvBrLoopVertexTraverser;

class KvBrLoopEdgeTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrLoopEdgeTraverser);
  KvBr::ErrorStatus setLoop(const KvBrLoop& loop);
  KvBr::ErrorStatus setLoop(KvBrFaceLoopTraverser& loops);
  KvBr::ErrorStatus setLoop(const KvBrFaceLoopTraverser& loops);
  // The edge-loop walk's current loop becomes the owner, its edge the start.
  KvBr::ErrorStatus setLoopAndEdge(KvBrEdgeLoopTraverser& edgeLoops);
  KvBr::ErrorStatus setLoopAndEdge(const KvBrEdgeLoopTraverser& edgeLoops);
  KvBr::ErrorStatus setEdge(KvBrEdge& edge);
  KvBr::ErrorStatus setEdge(const KvBrEdge& edge);
  KvBr::ErrorStatus getLoop(KvBrLoop& loop) const;
  KvBr::ErrorStatus getEdge(KvBrEdge& edge) const;
  // The current coedge runs with its edge (true also without a coedge).
  KvBr::ErrorStatus getEdgeOrientToLoop(bool& sameSense) const;
  // The current coedge's curve in its face's parameter plane, in the
  // edge's direction: a new curve the caller owns. kDegenerateGeometry
  // without one.
  KvBr::ErrorStatus getParamCurve(KvGeCurve2d*& curve) const;
  // The same as a NURBS curve. The fit tolerance must not be negative; the
  // conversion is exact, so the achieved tolerance is left as it was.
  KvBr::ErrorStatus getParamCurveAsNurb(KvGeNurbCurve2d& nurb, const double& fitTolerance,
                                        double& achievedTolerance) const;
  // The current edge's curve in the coedge's direction, in the coordinates
  // of the outermost space: a new curve the caller owns, handed out also
  // when an insert transform that is not uniformly scaled and orthogonal
  // cannot be applied (kNonUniformTransform).
  KvBr::ErrorStatus getOrientedCurve(KvGeCurve3d*& curve) const;
  // The same as a NURBS curve, which follows any insert transform; the
  // achieved tolerance is scaled with it.
  KvBr::ErrorStatus getOrientedCurveAsNurb(KvGeNurbCurve3d& nurb, const double& fitTolerance,
                                           double& achievedTolerance) const;
};

class KvBrLoopVertexTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrLoopVertexTraverser);
  KvBr::ErrorStatus setLoop(const KvBrLoop& loop);
  KvBr::ErrorStatus setLoop(KvBrFaceLoopTraverser& loops);
  KvBr::ErrorStatus setLoop(const KvBrFaceLoopTraverser& loops);
  KvBr::ErrorStatus setLoopAndVertex(const KvBrVertexLoopTraverser& vertexLoops);
  KvBr::ErrorStatus setVertex(const KvBrVertex& vertex);
  KvBr::ErrorStatus getLoop(KvBrLoop& loop) const;
  KvBr::ErrorStatus getVertex(KvBrVertex& vertex) const;
  // The current vertex in the parameters of the loop's face (untransformed).
  KvBr::ErrorStatus getParamPoint(KvGePoint2d& point) const;
  // A new point the caller owns, (0, 0) when the projection fails.
  KvBr::ErrorStatus getParamPoint(KvGePoint2d*& point) const;
};

class KvBrVertexLoopTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrVertexLoopTraverser);
  KvBr::ErrorStatus setVertex(const KvBrVertex& vertex);
  KvBr::ErrorStatus setVertexAndLoop(const KvBrLoopVertexTraverser& loopVertices);
  KvBr::ErrorStatus setLoop(const KvBrLoop& loop);
  KvBr::ErrorStatus getVertex(KvBrVertex& vertex) const;
  KvBr::ErrorStatus getLoop(KvBrLoop& loop) const;
};

class KvBrVertexEdgeTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrVertexEdgeTraverser);
  KvBr::ErrorStatus setVertex(const KvBrVertex& vertex);
  KvBr::ErrorStatus setEdge(const KvBrEdge& edge);
  KvBr::ErrorStatus getVertex(KvBrVertex& vertex) const;
  KvBr::ErrorStatus getEdge(KvBrEdge& edge) const;
};

class KvBrEdgeLoopTraverser : public KvBrTraverser {
 public:
  KVBR_TRAVERSER_MEMBERS(KvBrEdgeLoopTraverser);
  KvBr::ErrorStatus setEdge(KvBrEdge& edge);
  KvBr::ErrorStatus setEdge(const KvBrEdge& edge);
  KvBr::ErrorStatus setEdge(const KvBrVertexEdgeTraverser& vertexEdges);
  KvBr::ErrorStatus setEdgeAndLoop(KvBrLoopEdgeTraverser& loopEdges);
  KvBr::ErrorStatus setEdgeAndLoop(const KvBrLoopEdgeTraverser& loopEdges);
  KvBr::ErrorStatus setLoop(const KvBrLoop& loop);
  KvBr::ErrorStatus getEdge(KvBrEdge& edge) const;
  KvBr::ErrorStatus getLoop(KvBrLoop& loop) const;
};

#undef KVBR_TRAVERSER_MEMBERS
