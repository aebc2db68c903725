// Small routines over the modeller's wrappers that the whole module uses:
// what kind a kernel entity is, the owners above it, and whether an owner
// has the first item a traversal would visit.
#pragma once

#include <memory>
#include "brepwalk/kv_br.h"

#include "geometry/kv_ge.h"
#include "geometry/kv_ge_curves.h"
#include "modeler/kv_krn_entity.h"

namespace KRN {
class curve_xs;
}

namespace brepwalk {

class NuclLoopVertexTraverser;

// Kinds of kernel entities; also the kind codes of the topology handles.
enum KernelKind : int {
  kKindNull = 0,
  kKindBody = 1,
  kKindLump = 2,
  kKindShell = 3,
  kKindFace = 4,
  kKindLoop = 5,
  kKindCoedge = 6,
  kKindEdge = 7,
  kKindVertex = 8,
};

// The traversals, numbered as the topology traversers' kinds.
enum TraversalKind : int {
  kBrepComplexes = 1,
  kBrepShells = 2,
  kBrepFaces = 3,
  kBrepEdges = 4,
  kBrepVertices = 5,
  kComplexShells = 6,
  kShellFaces = 7,
  kFaceLoops = 8,
  kLoopEdges = 9,
  kLoopVertices = 10,
  kVertexLoops = 11,
  kVertexEdges = 12,
  kEdgeLoops = 13,
  kMeshElements = 14,
  kElementNodes = 15,
};

int kernelEntityKind(const KvModeler::ENTITY* entity);

// The body an entity belongs to; null for a coedge, null or anything else.
KvModeler::ENTITY* ownerBody(KvModeler::ENTITY* entity);
KvModeler::ENTITY* lumpBody(KvModeler::ENTITY* lump);
KvModeler::ENTITY* shellLump(KvModeler::ENTITY* shell);
KvModeler::ENTITY* shellBody(KvModeler::ENTITY* shell);
// The loop starts at a coedge of an edge of some length.
bool loopHasEdge(KvModeler::ENTITY* loop);
// The edge belongs to no loop (or is null).
bool isWireEdge(KvModeler::ENTITY* edge);

// kNoKernelEntity when the owner lacks the first item the traversal would
// visit; kOk otherwise.
KvBr::ErrorStatus checkFirstEntity(KvModeler::ENTITY* owner, int traversal);

// A copy of the edge's kernel curve, in the edge's direction:
// kNoKernelEntity for a null or degenerate edge, kDegenerateGeometry when
// the edge has no curve.
KvBr::ErrorStatus edgeCurveCopy(KvModeler::ENTITY* edge, std::unique_ptr<KRN::curve_xs>& copy);
// The edge's curve as NURBS, reversed when asked: kNoKernelEntity for no
// edge, kDegenerateGeometry for a degenerate edge or one without a curve,
// kKernelFailed when the kernel makes no NURBS form.
KvBr::ErrorStatus edgeCurveAsNurb(KvModeler::ENTITY* edge, KvGeNurbCurve3d& out, bool reversed);

// The vertex lies closer than the resolution to the point.
bool isNearVertex(KvModeler::ENTITY* vertex, const KvGePoint3d& point, double resolution);
// The end of the edge at the point (within the kernel's resolution): its
// start vertex when that is near, else its end vertex when near, else null.
KvModeler::ENTITY* edgeEndAt(KvModeler::ENTITY* edge, const KvGePoint3d& point);
// The first of the edges on which the point lies (at an end or between);
// null for none. An edge the kernel cannot classify against is passed over.
KvModeler::ENTITY* firstEdgeHolding(const KvModeler::ENTITY_LIST& edges, const KvGePoint3d& point);
// The face a loop belongs to.
KvModeler::ENTITY* loopFace(KvModeler::ENTITY* loop);

// How the point (in the entity's own space) relates to the entity: a body,
// face, edge or vertex; kUnsupportedTopology for other kinds, kOk with
// kRelationUndetermined for none.
KvBr::ErrorStatus relatePoint(KvModeler::ENTITY* entity, const KvGePoint3d& point, KvBr::Relation& relation);

// The current vertex of a loop-vertex walk, in the parameters of the loop's
// face.
KvBr::ErrorStatus vertexParamPoint(const NuclLoopVertexTraverser& traverser, KvGePoint2d& point);

}  // namespace brepwalk
