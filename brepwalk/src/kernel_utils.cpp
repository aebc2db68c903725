#include "kernel_utils.h"

#include "modeler/kv_krn_contains.h"
#include "modeler/kv_krn_curves.h"
#include "modeler/kv_krn_query.h"
#include "modeler/kv_krn_topo.h"
#include "nucl_traversers.h"

using namespace KvModeler::Topo;
using KvModeler::ENTITY;

namespace brepwalk {
namespace {

// The first edge of a body, as the brep-to-edges walk meets it.
KvKrnEdge firstEdgeOfBody(const KvKrnBody& body) {
  return body.getFirstLump().getFirstShell().getFirstFace().getFirstLoop().getStartCoedge().getEdge();
}

}  // namespace

int kernelEntityKind(const ENTITY* entity) {
  using namespace KvModeler::Query;
  if (isEntityBody(entity)) return kKindBody;
  if (isEntityLump(entity)) return kKindLump;
  if (isEntityShell(entity)) return kKindShell;
  if (isEntityFace(entity)) return kKindFace;
  if (isEntityLoop(entity)) return kKindLoop;
  if (isEntityCoedge(entity)) return kKindCoedge;
  if (isEntityEdge(entity)) return kKindEdge;
  if (isEntityVertex(entity)) return kKindVertex;
  return kKindNull;
}

ENTITY* loopFace(ENTITY* loop) { return KvKrnLoop(loop).getFace().entity(); }

ENTITY* lumpBody(ENTITY* lump) { return KvKrnLump(lump).getBody().entity(); }

ENTITY* shellLump(ENTITY* shell) { return KvKrnShell(shell).getLump().entity(); }

ENTITY* shellBody(ENTITY* shell) {
  const KvKrnLump lump = KvKrnShell(shell).getLump();
  return lump.isNull() ? nullptr : lump.getBody().entity();
}

ENTITY* ownerBody(ENTITY* entity) {
  switch (kernelEntityKind(entity)) {
    case kKindBody: return entity;
    case kKindLump: return lumpBody(entity);
    case kKindShell: return shellBody(entity);
    case kKindFace: return KvKrnFace(entity).getBody().entity();
    case kKindLoop: return KvKrnLoop(entity).getFace().getBody().entity();
    case kKindEdge: return KvKrnEdge(entity).getBody().entity();
    case kKindVertex: return KvKrnVertex(entity).getBody().entity();
    default: return nullptr;
  }
}

bool loopHasEdge(ENTITY* loop) {
  const KvKrnEdge edge = KvKrnLoop(loop).getStartCoedge().getEdge();
  return !edge.isNull() && !edge.isDegenerate();
}

bool isWireEdge(ENTITY* edge) {
  const KvKrnEdge wrapped(edge);
  return wrapped.isNull() || wrapped.getCoedge().isNull() || wrapped.getCoedge().getLoop().isNull();
}

KvBr::ErrorStatus checkFirstEntity(ENTITY* owner, int traversal) {
  bool lacking = false;
  switch (traversal) {
    case kBrepComplexes: lacking = KvKrnBody(owner).getFirstLump().isNull(); break;
    case kBrepShells: lacking = KvKrnBody(owner).getFirstLump().getFirstShell().isNull(); break;
    case kBrepFaces: lacking = KvKrnBody(owner).getFirstLump().getFirstShell().getFirstFace().isNull(); break;
    case kBrepEdges: lacking = firstEdgeOfBody(KvKrnBody(owner)).isNull(); break;
    case kBrepVertices: lacking = firstEdgeOfBody(KvKrnBody(owner)).getStartVertex().isNull(); break;
    case kComplexShells: lacking = KvKrnLump(owner).getFirstShell().isNull(); break;
    case kShellFaces: lacking = KvKrnShell(owner).getFirstFace().isNull(); break;
    case kFaceLoops: lacking = KvKrnFace(owner).getFirstLoop().isNull(); break;
    case kLoopEdges: lacking = !loopHasEdge(owner); break;
    case kLoopVertices:
      lacking = KvKrnLoop(owner).getStartCoedge().getEdge().getStartVertex().isNull();
      break;
    case kVertexEdges: {
      const KvKrnVertex vertex(owner);
      lacking = !vertex.getEdge(0).isNull() && vertex.getEdge(1).isNull() && vertex.getEdge(0).isDegenerate();
      break;
    }
    default: break;  // vertex to loops, edge to loops and the mesh walks need nothing first
  }
  return lacking ? KvBr::kNoKernelEntity : KvBr::kOk;
}

KvBr::ErrorStatus edgeCurveCopy(ENTITY* edge, std::unique_ptr<KRN::curve_xs>& copy) {
  const KvKrnEdge wrapped(edge);
  if (wrapped.isNull() || wrapped.isDegenerate()) return KvBr::kNoKernelEntity;
  const std::unique_ptr<KRN::curve_xs> curve(wrapped.getCurve(true, true, false));
  if (curve) copy.reset(curve->make_copy());
  return copy ? KvBr::kOk : KvBr::kDegenerateGeometry;
}

KvBr::ErrorStatus edgeCurveAsNurb(ENTITY* edge, KvGeNurbCurve3d& out, bool reversed) {
  const KvKrnEdge wrapped(edge);
  if (wrapped.isNull()) return KvBr::kNoKernelEntity;
  if (wrapped.isDegenerate()) return KvBr::kDegenerateGeometry;
  const std::unique_ptr<KRN::curve_xs> curve(wrapped.getCurve(true, false, false));
  if (!curve) return KvBr::kDegenerateGeometry;
  if (reversed) curve->negate();
  const std::unique_ptr<KvGeCurve3d> converted(KvModeler::Geom::KvKrnCurve(curve.get()).getGeCurve(true));
  if (!converted || !converted->isKindOf(KvGe::kNurbCurve3d)) return KvBr::kKernelFailed;
  out = static_cast<const KvGeNurbCurve3d&>(*converted);
  return KvBr::kOk;
}

bool isNearVertex(ENTITY* vertex, const KvGePoint3d& point, double resolution) {
  const KvKrnVertex wrapped(vertex);
  if (wrapped.isNull()) return false;
  const KvModeler::Position3d p = wrapped.getPoint(false);
  return KvGePoint3d(p.x, p.y, p.z).distanceTo(point) < resolution;
}

ENTITY* edgeEndAt(ENTITY* edge, const KvGePoint3d& point) {
  const KvKrnEdge wrapped(edge);
  const double resolution = KRN::get_resabs();
  if (ENTITY* start = wrapped.getStartVertex().entity(); isNearVertex(start, point, resolution)) return start;
  if (ENTITY* end = wrapped.getEndVertex().entity(); isNearVertex(end, point, resolution)) return end;
  return nullptr;
}

ENTITY* firstEdgeHolding(const KvModeler::ENTITY_LIST& edges, const KvGePoint3d& point) {
  for (int i = 0; i < edges.count(); ++i) {
    KvGe::PointContainment containment = KvGe::kOutside;
    if (KvModeler::Geom::contains(edges[i], point, containment) && containment != KvGe::kOutside) return edges[i];
  }
  return nullptr;
}

KvBr::ErrorStatus relatePoint(ENTITY* entity, const KvGePoint3d& point, KvBr::Relation& relation) {
  relation = KvBr::kRelationUndetermined;
  if (entity == nullptr) return KvBr::kOk;
  const int kind = kernelEntityKind(entity);
  if (kind != kKindBody && kind != kKindFace && kind != kKindEdge && kind != kKindVertex) {
    return KvBr::kUnsupportedTopology;
  }
  KvGe::PointContainment containment = KvGe::kOutside;
  // A kernel that cannot classify the point has not found it outside.
  if (!KvModeler::Geom::contains(entity, point, containment)) return KvBr::kKernelFailed;
  switch (containment) {
    case KvGe::kInside: relation = KvBr::kRelationInside; break;
    case KvGe::kOutside: relation = KvBr::kRelationOutside; break;
    case KvGe::kOnBoundary: {
      if (kind != kKindEdge) {
        relation = KvBr::kRelationBoundary;
        break;
      }
      // An edge's boundary is its two ends; the rest of it is its inside.
      relation = edgeEndAt(entity, point) != nullptr ? KvBr::kRelationBoundary : KvBr::kRelationInside;
      break;
    }
  }
  return KvBr::kOk;
}

KvBr::ErrorStatus vertexParamPoint(const NuclLoopVertexTraverser& traverser, KvGePoint2d& point) {
  const KvKrnVertex vertex(traverser.current());
  if (vertex.isNull()) return KvBr::kNoKernelEntity;
  const KvKrnFace face = KvKrnLoop(traverser.owner()).getFace();
  if (face.isNull() || face.isDegenerate()) return KvBr::kNoKernelEntity;
  KvModeler::Param2d param;
  if (!face.paramOf(vertex.getPoint(false), param)) return KvBr::kNoKernelEntity;
  point = KvGePoint2d(param.u, param.v);
  return KvBr::kOk;
}

}  // namespace brepwalk
