// An elliptical cone, which OCCT has no surface for: kept in its exact
// rational B-spline form under a type of its own, so that the face kind
// tests tell it from a free-form spline.
#pragma once

#include <Geom_BSplineSurface.hxx>
#include <gp_Ax2.hxx>

namespace KvModeler {

class EllipticalConeSurface;
DEFINE_STANDARD_HANDLE(EllipticalConeSurface, Geom_BSplineSurface)

class EllipticalConeSurface : public Geom_BSplineSurface {
 public:
  // The cone whose section at height h along `base`'s axis is the ellipse
  // of semi-axes major*k and minor*k (major along `base`'s X direction),
  // k = 1 + h*tangent/major, between heights `low` < `high`; u runs round
  // the axis, v is the height, and the normal points away from the axis.
  // Null for data no cone has (non-positive axes, no slope, a range that
  // crosses the apex); never throws.
  static Handle(EllipticalConeSurface)
      make(const gp_Ax2& base, double major, double minor, double tangent, double low, double high);

  // A copy keeps the type, so a transformed or copied face stays a cone.
  Handle(Geom_Geometry) Copy() const override;

  DEFINE_STANDARD_RTTIEXT(EllipticalConeSurface, Geom_BSplineSurface)

 private:
  EllipticalConeSurface(const TColgp_Array2OfPnt& poles, const TColStd_Array2OfReal& weights,
                        const TColStd_Array1OfReal& uKnots, const TColStd_Array1OfReal& vKnots,
                        const TColStd_Array1OfInteger& uMults, const TColStd_Array1OfInteger& vMults, int uDegree,
                        int vDegree, bool uPeriodic)
      : Geom_BSplineSurface(poles, weights, uKnots, vKnots, uMults, vMults, uDegree, vDegree, uPeriodic, false) {}
};

}  // namespace KvModeler
