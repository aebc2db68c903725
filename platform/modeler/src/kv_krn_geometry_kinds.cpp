// What the surfaces of faces and the curves of edges are, read from OCCT's
// adaptors. Every query catches OCCT's failures: a shape the kernel cannot
// read answers as none of the kinds.
#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <TopoDS.hxx>
#include <gp_Pln.hxx>

#include <cmath>
#include <optional>

#include "elliptical_cone_surface.h"
#include "modeler/kv_krn_topo.h"
#include "topology_graph.h"

namespace KvModeler::Topo {
namespace {

// Faces smaller than this have no area to speak of.
constexpr double kNoArea = 1e-12;

template <class Answer>
std::optional<Answer> guarded(Answer (*ask)(const TopoDS_Shape&), const TopoDS_Shape& shape) {
  try {
    return ask(shape);
  } catch (const Standard_Failure&) {
    return std::nullopt;
  }
}

GeomAbs_SurfaceType surfaceTypeOf(const TopoDS_Shape& face) {
  if (BRep_Tool::Surface(TopoDS::Face(face)).IsNull()) return GeomAbs_OtherSurface;
  return BRepAdaptor_Surface(TopoDS::Face(face)).GetType();
}

// The callers ask isDegenerate once, first; the kind tests do not measure
// the face's area again for every kind asked.
std::optional<GeomAbs_SurfaceType> surfaceType(const KvKrnFace& face) {
  if (face.isNull()) return std::nullopt;
  return guarded(&surfaceTypeOf, static_cast<const Graph::Face*>(face.entity())->shape);
}

// OCCT has no elliptical cone: it is a spline of our own type, which is told
// apart before any spline test.
bool ellipticalCone(const TopoDS_Shape& face) {
  TopLoc_Location location;
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(TopoDS::Face(face), location);
  return !surface.IsNull() && surface->IsKind(STANDARD_TYPE(EllipticalConeSurface));
}

bool isEllipticalCone(const KvKrnFace& face) {
  return !face.isNull() &&
         guarded(&ellipticalCone, static_cast<const Graph::Face*>(face.entity())->shape).value_or(false);
}

// An extrusion of an ellipse along a line is an elliptical cylinder.
bool ellipticalCylinder(const TopoDS_Shape& face) {
  BRepAdaptor_Surface surface(TopoDS::Face(face));
  return surface.GetType() == GeomAbs_SurfaceOfExtrusion && surface.BasisCurve()->GetType() == GeomAbs_Ellipse;
}

std::optional<GeomAbs_CurveType> curveType(const KvKrnEdge& edge) {
  if (edge.isNull() || edge.isDegenerate()) return std::nullopt;
  const TopoDS_Shape& shape = static_cast<const Graph::Edge*>(edge.entity())->shape;
  return guarded<GeomAbs_CurveType>(
      [](const TopoDS_Shape& s) {
        const TopoDS_Edge& e = TopoDS::Edge(s);
        return BRep_Tool::IsGeometric(e) ? BRepAdaptor_Curve(e).GetType() : GeomAbs_OtherCurve;
      },
      shape);
}

}  // namespace

bool KvKrnFace::isDegenerate() const {
  if (isNull()) return false;
  const TopoDS_Shape& shape = static_cast<const Graph::Face*>(entity())->shape;
  const std::optional<bool> degenerate = guarded<bool>(
      [](const TopoDS_Shape& face) {
        if (BRep_Tool::Surface(TopoDS::Face(face)).IsNull()) return true;
        GProp_GProps area;
        BRepGProp::SurfaceProperties(face, area);
        return std::fabs(area.Mass()) < kNoArea;
      },
      shape);
  return degenerate.value_or(true);
}

bool KvKrnFace::isSpline() const {
  const std::optional<GeomAbs_SurfaceType> type = surfaceType(*this);
  return (type == GeomAbs_BSplineSurface && !isEllipticalCone(*this)) || type == GeomAbs_BezierSurface;
}

bool KvKrnFace::isPlanar(double* point, double* normal) const {
  if (surfaceType(*this) != GeomAbs_Plane) return false;
  const Graph::Face* face = static_cast<const Graph::Face*>(entity());
  try {
    const gp_Pln plane = BRepAdaptor_Surface(face->shape).Plane();
    gp_Dir direction = plane.Axis().Direction();
    if (face->reversed) direction.Reverse();
    if (point != nullptr) {
      point[0] = plane.Location().X();
      point[1] = plane.Location().Y();
      point[2] = plane.Location().Z();
    }
    if (normal != nullptr) {
      normal[0] = direction.X();
      normal[1] = direction.Y();
      normal[2] = direction.Z();
    }
  } catch (const Standard_Failure&) {
    return false;
  }
  return true;
}

bool KvKrnFace::getUntransformedSurface(KRN::cone_const_xs& cone) const {
  if (isEllipticalCone(*this)) {
    cone = KRN::cone_const_xs(false, false);
    return true;
  }
  const std::optional<GeomAbs_SurfaceType> type = surfaceType(*this);
  if (type == GeomAbs_Cylinder) {
    cone = KRN::cone_const_xs(true, true);
    return true;
  }
  if (type == GeomAbs_Cone) {
    cone = KRN::cone_const_xs(true, false);
    return true;
  }
  if (type == GeomAbs_SurfaceOfExtrusion &&
      guarded(&ellipticalCylinder, static_cast<const Graph::Face*>(entity())->shape).value_or(false)) {
    cone = KRN::cone_const_xs(false, true);
    return true;
  }
  return false;
}

bool KvKrnFace::isConical() const {
  KRN::cone_const_xs cone;
  return getUntransformedSurface(cone);
}

bool KvKrnFace::isSpherical() const { return surfaceType(*this) == GeomAbs_Sphere; }
bool KvKrnFace::isToroidal() const { return surfaceType(*this) == GeomAbs_Torus; }

bool KvKrnEdge::isReversed() const { return false; }
bool KvKrnEdge::isLinear() const { return curveType(*this) == GeomAbs_Line; }
bool KvKrnEdge::isElliptical() const {
  const std::optional<GeomAbs_CurveType> type = curveType(*this);
  return type == GeomAbs_Ellipse || type == GeomAbs_Circle;
}
bool KvKrnEdge::isCircular() const { return curveType(*this) == GeomAbs_Circle; }
bool KvKrnEdge::isSpline() const {
  const std::optional<GeomAbs_CurveType> type = curveType(*this);
  return type == GeomAbs_BSplineCurve || type == GeomAbs_BezierCurve;
}

}  // namespace KvModeler::Topo
