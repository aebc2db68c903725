#include "modeler/kv_krn_create.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRep_Builder.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Line.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopoDS_Compound.hxx>
#include <vector>

#include "geometry/kv_ge_linear.h"
#include "kernel_curve_impl.h"
#include "modeler/kv_krn_body.h"
#include "topology_graph.h"

namespace KvModeler {
namespace {

gp_Pnt pointOf(const KvGePoint3d& p) { return {p.x, p.y, p.z}; }

// OCCT keeps knots once each with a multiplicity; the geometry library's
// flat sequence repeats them.
Handle(Geom_BSplineCurve) splineOf(const KvGeNurbData<KvGePoint3d>& data) {
  if (!data.isValid()) return nullptr;
  std::vector<double> distinct;
  std::vector<int> multiplicities;
  for (double knot : data.knots) {
    if (!distinct.empty() && knot == distinct.back()) {
      ++multiplicities.back();
      continue;
    }
    distinct.push_back(knot);
    multiplicities.push_back(1);
  }
  const int count = static_cast<int>(data.controlPoints.size());
  TColgp_Array1OfPnt poles(1, count);
  TColStd_Array1OfReal weights(1, count);
  for (int i = 0; i < count; ++i) {
    poles.SetValue(i + 1, pointOf(data.controlPoints[static_cast<std::size_t>(i)]));
    weights.SetValue(i + 1, data.weights[static_cast<std::size_t>(i)]);
  }
  TColStd_Array1OfReal knots(1, static_cast<int>(distinct.size()));
  TColStd_Array1OfInteger mults(1, static_cast<int>(distinct.size()));
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    knots.SetValue(static_cast<int>(i) + 1, distinct[i]);
    mults.SetValue(static_cast<int>(i) + 1, multiplicities[i]);
  }
  return new Geom_BSplineCurve(poles, weights, knots, mults, data.degree);
}

// The kernel curve and its range for a curve of the geometry library.
bool kernelCurve(const KvGeCurve3d& curve, Handle(Geom_Curve)& out, double& first, double& last) {
  KvGeInterval interval;
  curve.getInterval(interval);
  if (interval.isUnBounded()) return false;
  first = interval.lowerBound();
  last = interval.upperBound();
  switch (curve.type()) {
    case KvGe::kLine3d:
    case KvGe::kLineSeg3d:
    case KvGe::kRay3d: {
      const auto& linear = static_cast<const KvGeLinearEnt3d&>(curve);
      const KvGeVector3d direction = linear.direction();
      const double length = direction.length();
      if (length <= 0.0) return false;
      // OCCT's lines run at unit speed: the range scales with the direction.
      out = new Geom_Line(pointOf(linear.pointOnLine()), gp_Dir(direction.x, direction.y, direction.z));
      first *= length;
      last *= length;
      return true;
    }
    case KvGe::kNurbCurve3d:
      out = splineOf(static_cast<const KvGeNurbCurve3d&>(curve).data());
      return !out.IsNull();
    case KvGe::kExternalCurve3d: {
      const KRN::curve_xs* kernel = Geom::kernelCurveOf(static_cast<const KvGeExternalCurve3d&>(curve));
      if (kernel == nullptr) return false;
      out = kernel->impl().curve;
      first = kernel->impl().first;
      last = kernel->impl().last;
      return true;
    }
    default: return false;
  }
}

}  // namespace

namespace Create {

ENTITY* bodyFromFaces(int count, ENTITY* const* faces, bool, bool) {
  if (count <= 0 || faces == nullptr) return nullptr;
  try {
    BRep_Builder builder;
    TopoDS_Compound compound;
    builder.MakeCompound(compound);
    for (int i = 0; i < count; ++i) {
      if (faces[i] == nullptr || faces[i]->type() != EntityType::kFace) return nullptr;
      // Shapes are shared, never changed in place: the new body may hold the
      // face's own, and changing it (convertToSpline) makes new ones.
      builder.Add(compound, *shapeOf(faces[i]));
    }
    return bodyFromShape(compound);
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

bool edgeFromKvGeCurve(const KvGeCurve3d& curve, ENTITY*& body) {
  body = nullptr;
  try {
    Handle(Geom_Curve) kernel;
    double first = 0.0;
    double last = 0.0;
    if (!kernelCurve(curve, kernel, first, last)) return false;
    BRepBuilderAPI_MakeEdge edge(kernel, first, last);
    if (!edge.IsDone()) return false;
    body = bodyFromShape(edge.Edge());
    return body != nullptr;
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace Create

namespace Geom {

bool convertToSpline(ENTITY* body) {
  if (body == nullptr || body->type() != EntityType::kBody) return false;
  auto* node = static_cast<Graph::Body*>(body);
  try {
    BRepBuilderAPI_NurbsConvert convert(node->shape, Standard_True);
    if (!convert.IsDone()) return false;
    return Graph::rebuild(*node, convert.Shape());
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace Geom
}  // namespace KvModeler
