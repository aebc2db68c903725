#include "modeler/kv_krn_contains.h"

#include <BRepClass3d_SolidClassifier.hxx>
#include <BRepClass_FaceClassifier.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include "modeler/kv_krn_body.h"
#include "topology_graph.h"

namespace KvModeler {
namespace {
// Points this close are one point, and a point this close to an entity
// lies on it: one resolution for every test, so a point that lies on an
// edge's end also lies at its vertex. Above OCCT's own (1e-7), for points
// that went through a transform and back.
constexpr double kResolution = 1e-6;
}  // namespace
}  // namespace KvModeler

namespace KRN {
double get_resabs() { return KvModeler::kResolution; }
}  // namespace KRN

namespace KvModeler::Query {
double resabs() { return KRN::get_resabs(); }
}  // namespace KvModeler::Query

namespace KvModeler::Geom {
namespace {


KvGe::PointContainment inFace(const TopoDS_Face& face, const gp_Pnt& point) {
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
  if (surface.IsNull()) return KvGe::kOutside;
  GeomAPI_ProjectPointOnSurf projection(point, surface);
  if (!projection.IsDone() || projection.NbPoints() == 0 || projection.LowerDistance() > kResolution) {
    return KvGe::kOutside;
  }
  double u = 0.0;
  double v = 0.0;
  projection.LowerDistanceParameters(u, v);
  BRepClass_FaceClassifier classifier(face, gp_Pnt2d(u, v), kResolution);
  switch (classifier.State()) {
    case TopAbs_IN: return KvGe::kInside;
    case TopAbs_ON: return KvGe::kOnBoundary;
    default: return KvGe::kOutside;
  }
}

bool onEdge(const TopoDS_Edge& edge, const gp_Pnt& point) {
  if (BRep_Tool::Degenerated(edge)) return BRep_Tool::Pnt(TopExp::FirstVertex(edge)).Distance(point) <= kResolution;
  double first = 0.0;
  double last = 0.0;
  const Handle(Geom_Curve) curve = BRep_Tool::Curve(edge, first, last);
  if (curve.IsNull()) return false;
  if (curve->Value(first).Distance(point) <= kResolution || curve->Value(last).Distance(point) <= kResolution) {
    return true;
  }
  GeomAPI_ProjectPointOnCurve projection(point, curve, first, last);
  return projection.NbPoints() > 0 && projection.LowerDistance() <= kResolution;
}

KvGe::PointContainment inBody(const TopoDS_Shape& shape, const gp_Pnt& point) {
  bool anySolid = false;
  for (TopExp_Explorer solids(shape, TopAbs_SOLID); solids.More(); solids.Next()) {
    anySolid = true;
    BRepClass3d_SolidClassifier classifier(solids.Current(), point, kResolution);
    if (classifier.State() == TopAbs_IN) return KvGe::kInside;
    if (classifier.State() == TopAbs_ON) return KvGe::kOnBoundary;
  }
  // Faces outside any solid bound nothing: on them is on the boundary.
  for (TopExp_Explorer faces(shape, TopAbs_FACE, anySolid ? TopAbs_SOLID : TopAbs_SHAPE); faces.More();
       faces.Next()) {
    if (inFace(TopoDS::Face(faces.Current()), point) != KvGe::kOutside) return KvGe::kOnBoundary;
  }
  return KvGe::kOutside;
}

}  // namespace

bool contains(const ENTITY* entity, const KvGePoint3d& where, KvGe::PointContainment& containment) {
  containment = KvGe::kOutside;
  const TopoDS_Shape* shape = shapeOf(entity);
  if (shape == nullptr || shape->IsNull()) return false;
  const gp_Pnt point(where.x, where.y, where.z);
  try {
    switch (entity->type()) {
      case EntityType::kBody: containment = inBody(*shape, point); return true;
      case EntityType::kFace: containment = inFace(TopoDS::Face(*shape), point); return true;
      case EntityType::kEdge:
        containment = onEdge(TopoDS::Edge(*shape), point) ? KvGe::kOnBoundary : KvGe::kOutside;
        return true;
      case EntityType::kVertex:
        containment = BRep_Tool::Pnt(TopoDS::Vertex(*shape)).Distance(point) <= kResolution ? KvGe::kOnBoundary
                                                                                                : KvGe::kOutside;
        return true;
      default: return false;
    }
  } catch (const Standard_Failure&) {
    containment = KvGe::kOutside;
    return false;
  }
}

}  // namespace KvModeler::Geom
