// Curve records made into OCCT curves. An ellipse's parameter is the angle
// from its major axis and a straight line's the distance along it, as in
// OCCT, so an edge's parameters carry over.
#include <Geom_Circle.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <gp_Vec.hxx>

#include <cmath>

#include "save_file/build_geometry.h"
#include "save_file/geometry_fields.h"

namespace KvModeler::SaveFile {
namespace {

bool straight(Fields& fields, Handle(Geom_Curve) & curve, std::string& reason) {
  gp_Pnt root;
  gp_Dir direction;
  if (!readPoint(fields, root) || !readDirection(fields, direction)) {
    reason = "no root and direction";
    return false;
  }
  curve = new Geom_Line(root, direction);
  return true;
}

bool ellipse(Fields& fields, double resabs, Handle(Geom_Curve) & curve, std::string& reason) {
  gp_Pnt centre;
  gp_Dir normal;
  gp_Vec major;
  double ratio = 0.0;
  if (!readPoint(fields, centre) || !readDirection(fields, normal) || !readVector(fields, major) ||
      !fields.real(ratio)) {
    reason = "no centre, normal, major axis and ratio";
    return false;
  }
  const double radius = major.Magnitude();
  if (!(radius > resabs) || !(ratio > 0.0) || !(ratio <= 1.0 + 1e-12) || major.IsParallel(normal, 1e-9)) {
    reason = "an ellipse of no size, a ratio outside (0, 1] or a major axis along its normal";
    return false;
  }
  const gp_Ax2 axes(centre, normal, gp_Dir(major));
  if (std::fabs(ratio - 1.0) < 1e-12) {
    curve = new Geom_Circle(axes, radius);
  } else {
    curve = new Geom_Ellipse(axes, radius, radius * ratio);
  }
  return true;
}

bool intcurve(const Record& record, Fields& fields, Handle(Geom_Curve) & curve, std::string& reason) {
  bool reversed = false;
  if (!fields.logical("forward", "reversed", reversed)) {
    reason = "no sense";
    return false;
  }
  Handle(Geom_BSplineCurve) spline;
  if (!readSplineCurve(record, spline, reason)) return false;
  curve = spline;
  if (reversed) curve = spline->Reversed();
  return true;
}

}  // namespace

bool readCurve(const Document& document, std::int32_t index, Handle(Geom_Curve) & curve, std::string& reason) {
  static constexpr GeometryKind<Handle(Geom_Curve)> kKinds[] = {
      {"straight-curve", [](const GeometryInput& in, Handle(Geom_Curve) & out,
                            std::string & why) { return straight(in.fields, out, why); }},
      {"ellipse-curve", [](const GeometryInput& in, Handle(Geom_Curve) & out,
                           std::string & why) { return ellipse(in.fields, in.resabs, out, why); }},
      {"intcurve-curve", [](const GeometryInput& in, Handle(Geom_Curve) & out,
                            std::string & why) { return intcurve(in.record, in.fields, out, why); }},
  };
  return readGeometryRecord(document, index, kKinds, "curve", curve, reason);
}

}  // namespace KvModeler::SaveFile
