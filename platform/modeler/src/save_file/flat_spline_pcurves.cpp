#include "save_file/flat_spline_pcurves.h"

#include <Geom2d_BSplineCurve.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Line.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <gp_Vec.hxx>

#include <cmath>

namespace KvModeler::SaveFile {
namespace {

// S(u, v) = origin + (u - u0) du + (v - v0) dv.
struct Affine {
  gp_Pnt origin;
  gp_Vec du;
  gp_Vec dv;
  double u0 = 0.0;
  double v0 = 0.0;
};

bool affineOf(const Handle(Geom_BSplineSurface) & spline, double tolerance, Affine& map) {
  if (spline->UDegree() != 1 || spline->VDegree() != 1 || spline->NbUPoles() != 2 || spline->NbVPoles() != 2 ||
      spline->IsURational() || spline->IsVRational()) {
    return false;
  }
  double u1 = 0.0;
  double u2 = 0.0;
  double v1 = 0.0;
  double v2 = 0.0;
  spline->Bounds(u1, u2, v1, v2);
  const gp_Pnt p00 = spline->Pole(1, 1);
  const gp_Pnt p10 = spline->Pole(2, 1);
  const gp_Pnt p01 = spline->Pole(1, 2);
  const gp_Pnt p11 = spline->Pole(2, 2);
  const gp_XYZ fourth = p10.XYZ() + p01.XYZ() - p00.XYZ();
  if (!(u2 > u1) || !(v2 > v1) || (fourth - p11.XYZ()).Modulus() > tolerance) return false;
  map.origin = p00;
  map.du = gp_Vec(p00, p10) / (u2 - u1);
  map.dv = gp_Vec(p00, p01) / (v2 - v1);
  map.u0 = u1;
  map.v0 = v1;
  return map.du.Crossed(map.dv).Magnitude() > 1e-12 * map.du.SquareMagnitude() * map.dv.SquareMagnitude();
}

}  // namespace

Handle(Geom2d_Curve) flatSplinePCurve(const Handle(Geom_Surface) & surface, const Handle(Geom_Curve) & curve,
                                      double first, double last, double tolerance) {
  try {
    const Handle(Geom_BSplineSurface) spline = Handle(Geom_BSplineSurface)::DownCast(surface);
    Affine map;
    if (spline.IsNull() || !affineOf(spline, tolerance, map)) return nullptr;
    // A line's spline form keeps its parameter; a conic's does not, and is
    // left to ShapeFix.
    Handle(Geom_BSplineCurve) bspline = Handle(Geom_BSplineCurve)::DownCast(curve);
    if (bspline.IsNull() && curve->IsKind(STANDARD_TYPE(Geom_Line))) {
      bspline = GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(curve, first, last));
    }
    if (bspline.IsNull()) return nullptr;
    // The parameters of a point off the plane by the dual basis of du, dv.
    const double uu = map.du.Dot(map.du);
    const double uv = map.du.Dot(map.dv);
    const double vv = map.dv.Dot(map.dv);
    const double determinant = uu * vv - uv * uv;
    const int count = bspline->NbPoles();
    TColgp_Array1OfPnt2d poles(1, count);
    TColStd_Array1OfReal weights(1, count);
    for (int i = 1; i <= count; ++i) {
      const gp_Vec offset(map.origin, bspline->Pole(i));
      const double a = offset.Dot(map.du);
      const double b = offset.Dot(map.dv);
      const double u = (vv * a - uv * b) / determinant;
      const double v = (uu * b - uv * a) / determinant;
      const gp_Vec back = map.du * u + map.dv * v;
      if ((offset - back).Magnitude() > tolerance) return nullptr;
      poles.SetValue(i, gp_Pnt2d(map.u0 + u, map.v0 + v));
      weights.SetValue(i, bspline->Weight(i));
    }
    TColStd_Array1OfReal knots(1, bspline->NbKnots());
    TColStd_Array1OfInteger multiplicities(1, bspline->NbKnots());
    bspline->Knots(knots);
    bspline->Multiplicities(multiplicities);
    return new Geom2d_BSplineCurve(poles, weights, knots, multiplicities, bspline->Degree(), bspline->IsPeriodic());
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

}  // namespace KvModeler::SaveFile
