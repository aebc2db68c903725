#include "elliptical_cone_surface.h"

#include <GeomConvert.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>

#include <cmath>

IMPLEMENT_STANDARD_RTTIEXT(KvModeler::EllipticalConeSurface, Geom_BSplineSurface)

namespace KvModeler {

Handle(EllipticalConeSurface) EllipticalConeSurface::make(const gp_Ax2& base, double major, double minor,
                                                          double tangent, double low, double high) {
  if (!(major > 0.0) || !(minor > 0.0) || !(minor <= major) || !std::isfinite(tangent) || tangent == 0.0 ||
      !(low < high)) {
    return nullptr;
  }
  // Every section is the base ellipse scaled about the axis; the apex,
  // where the scale is 0, must not lie inside the range.
  const auto scale = [&](double height) { return 1.0 + height * tangent / major; };
  if (scale(low) < 0.0 || scale(high) < 0.0) return nullptr;
  try {
    // A scaling about the axis maps the rational form of the base ellipse
    // onto the section's, with the same weights, so two rows of poles
    // joined linearly in v give the cone exactly. The near-angular form of
    // the ellipse, not the half-angle tangent one: OCCT's integration of
    // areas and volumes is off by tenths of a percent on the latter.
    const Handle(Geom_BSplineCurve) ellipse = GeomConvert::CurveToBSplineCurve(
        new Geom_TrimmedCurve(new Geom_Ellipse(base, major, minor), 0.0, 2 * M_PI), Convert_QuasiAngular);
    const int count = ellipse->NbPoles();
    TColgp_Array2OfPnt poles(1, count, 1, 2);
    TColStd_Array2OfReal weights(1, count, 1, 2);
    const gp_XYZ centre = base.Location().XYZ();
    const gp_XYZ axis = base.Direction().XYZ();
    for (int i = 1; i <= count; ++i) {
      const gp_XYZ offset = ellipse->Pole(i).XYZ() - centre;
      poles.SetValue(i, 1, gp_Pnt(centre + axis * low + offset * scale(low)));
      poles.SetValue(i, 2, gp_Pnt(centre + axis * high + offset * scale(high)));
      weights.SetValue(i, 1, ellipse->Weight(i));
      weights.SetValue(i, 2, ellipse->Weight(i));
    }
    TColStd_Array1OfReal uKnots(1, ellipse->NbKnots());
    TColStd_Array1OfInteger uMults(1, ellipse->NbKnots());
    ellipse->Knots(uKnots);
    ellipse->Multiplicities(uMults);
    TColStd_Array1OfReal vKnots(1, 2);
    vKnots.SetValue(1, low);
    vKnots.SetValue(2, high);
    TColStd_Array1OfInteger vMults(1, 2);
    vMults.Init(2);
    return new EllipticalConeSurface(poles, weights, uKnots, vKnots, uMults, vMults, ellipse->Degree(), 1,
                                     ellipse->IsPeriodic());
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

Handle(Geom_Geometry) EllipticalConeSurface::Copy() const {
  TColgp_Array2OfPnt poles(1, NbUPoles(), 1, NbVPoles());
  Poles(poles);
  TColStd_Array2OfReal weights(1, NbUPoles(), 1, NbVPoles());
  Weights(weights);
  TColStd_Array1OfReal uKnots(1, NbUKnots());
  UKnots(uKnots);
  TColStd_Array1OfReal vKnots(1, NbVKnots());
  VKnots(vKnots);
  TColStd_Array1OfInteger uMults(1, NbUKnots());
  UMultiplicities(uMults);
  TColStd_Array1OfInteger vMults(1, NbVKnots());
  VMultiplicities(vMults);
  return new EllipticalConeSurface(poles, weights, uKnots, vKnots, uMults, vMults, UDegree(), VDegree(), IsUPeriodic());
}

}  // namespace KvModeler
