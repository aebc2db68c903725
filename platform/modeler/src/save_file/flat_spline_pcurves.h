// Exact p-curves on a flat spline surface. A B-spline surface of degree 1
// by 1 over the four corners of a parallelogram, unweighted, is an affine
// map of its parameters (a plane converted to a spline is one): a curve on
// it has as p-curve the same spline with its poles mapped back. ShapeFix's
// projection would approximate it, and areas and volumes with it. Private
// to the body reader.
#pragma once

#include <Geom2d_Curve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>

namespace KvModeler::SaveFile {

// The p-curve of `curve` over [first, last] on the surface; null when the
// surface is not such a flat spline, or the curve is not on it within
// `tolerance`. Never throws.
Handle(Geom2d_Curve) flatSplinePCurve(const Handle(Geom_Surface) & surface, const Handle(Geom_Curve) & curve,
                                      double first, double last, double tolerance);

}  // namespace KvModeler::SaveFile
