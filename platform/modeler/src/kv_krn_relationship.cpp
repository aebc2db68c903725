#include "modeler/kv_krn_relationship.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRep_Tool.hxx>
#include <Precision.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_contains.h"

namespace KvModeler::Geom {
namespace {

constexpr int kSamplesPerEdge = 65;

struct Tally {
  int on = 0;  // in the target or on it
  int off = 0;
};

bool sampleEdges(const TopoDS_Shape& tool, const ENTITY* target, Tally& tally) {
  bool anyEdge = false;
  for (TopExp_Explorer edges(tool, TopAbs_EDGE); edges.More(); edges.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(edges.Current());
    if (BRep_Tool::Degenerated(edge)) continue;
    const BRepAdaptor_Curve curve(edge);
    const double first = curve.FirstParameter();
    const double last = curve.LastParameter();
    if (Precision::IsInfinite(first) || Precision::IsInfinite(last)) return false;
    anyEdge = true;
    for (int i = 0; i < kSamplesPerEdge; ++i) {
      const gp_Pnt p = curve.Value(first + (last - first) * i / (kSamplesPerEdge - 1));
      KvGe::PointContainment containment = KvGe::kOutside;
      if (!contains(target, KvGePoint3d(p.X(), p.Y(), p.Z()), containment)) return false;
      ++(containment == KvGe::kOutside ? tally.off : tally.on);
    }
  }
  return anyEdge;
}

}  // namespace

bool getEntityEntityRelationship(const ENTITY* tool, const ENTITY* target, int& relationship, bool, bool) {
  relationship = kRelationshipUnknown;
  const TopoDS_Shape* toolShape = shapeOf(tool);
  const TopoDS_Shape* targetShape = shapeOf(target);
  if (toolShape == nullptr || targetShape == nullptr || toolShape->IsNull() || targetShape->IsNull()) return false;
  try {
    Tally tally;
    if (!sampleEdges(*toolShape, target, tally)) return false;
    if (tally.off == 0) {
      relationship = kRelationshipWithin;
      return true;
    }
    if (tally.on > 0) {
      relationship = kRelationshipMeets;
      return true;
    }
    // No sample touched, yet the edge may still cross the target between two.
    BRepExtrema_DistShapeShape distance(*toolShape, *targetShape);
    if (!distance.IsDone()) return false;
    relationship = distance.Value() > Precision::Confusion() ? kRelationshipApart : kRelationshipMeets;
    return true;
  } catch (const Standard_Failure&) {
    relationship = kRelationshipUnknown;
    return false;
  }
}

}  // namespace KvModeler::Geom
