// The geometry records of a save stream made into OCCT curves and
// surfaces. Private to the body reader; every function catches OCCT's
// failures and answers false with the reason, naming the record.
#pragma once

#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <gp_Ax2.hxx>

#include <cstdint>
#include <optional>
#include <string>

#include "save_file/save_records.h"

namespace KvModeler::SaveFile {

// An elliptical cone is made only once the heights its face spans are
// known (see EllipticalConeSurface): OCCT's spline form of it is bounded.
struct EllipticalCone {
  gp_Ax2 base;  // centre on the axis, X along the major axis
  double major = 0.0;
  double minor = 0.0;
  double tangent = 0.0;  // growth of the major radius per unit of height
};

struct Surface {
  Handle(Geom_Surface) surface;  // null for an elliptical cone
  std::optional<EllipticalCone> cone;
  // The record's normal is the opposite of the OCCT surface's.
  bool reversed = false;
};

// The surface of a surface record ("plane-surface", "cone-surface" ...).
bool readSurface(const Document& document, std::int32_t index, Surface& surface, std::string& reason);

// The curve of a curve record ("straight-curve", "ellipse-curve",
// "intcurve-curve"), running the way the record's parameter runs.
bool readCurve(const Document& document, std::int32_t index, Handle(Geom_Curve) & curve, std::string& reason);

// The B-spline data of a spline record ("nubs"/"nurbs" and what follows),
// found inside the record's subtype: the exact data, or the approximation a
// procedural subtype keeps. `reason` names what is missing or wrong.
bool readSplineCurve(const Record& record, Handle(Geom_BSplineCurve) & curve, std::string& reason);
bool readSplineSurface(const Record& record, Handle(Geom_BSplineSurface) & surface, std::string& reason);

}  // namespace KvModeler::SaveFile
