// Surface records made into OCCT surfaces. The record's own normal is kept
// apart (`Surface::reversed`), so a face's sense can be told against it.
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Plane.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <gp_Ax3.hxx>

#include <cmath>

#include "save_file/build_geometry.h"
#include "save_file/geometry_fields.h"

namespace KvModeler::SaveFile {
namespace {

// A cone's slope below this is a cylinder's.
constexpr double kNoSlope = 1e-12;

// Axes through `origin` about `axis`, with X along `reference` where it
// stands off the axis and OCCT's own choice otherwise.
gp_Ax3 axesOf(const gp_Pnt& origin, const gp_Dir& axis, const gp_Dir* reference) {
  if (reference != nullptr && !reference->IsParallel(axis, 1e-9)) return gp_Ax3(origin, axis, *reference);
  return gp_Ax3(origin, axis);
}

bool plane(Fields& fields, Surface& out, std::string& reason) {
  gp_Pnt root;
  gp_Dir normal;
  gp_Dir across;
  if (!readPoint(fields, root) || !readDirection(fields, normal)) {
    reason = "no root and normal";
    return false;
  }
  const bool hasAcross = readDirection(fields, across);
  out.surface = new Geom_Plane(axesOf(root, normal, hasAcross ? &across : nullptr));
  return true;
}

// An interval as the format writes it: "I" for an unbounded end, "F" and a
// value for a bounded one.
void skipInterval(Fields& fields) {
  for (int end = 0; end < 2; ++end) {
    bool bounded = false;
    if (!fields.logical("I", "F", bounded)) return;
    double value = 0.0;
    if (bounded) fields.real(value);
  }
}

bool cone(Fields& fields, double resabs, Surface& out, std::string& reason) {
  gp_Pnt centre;
  gp_Dir axis;
  gp_Vec major;
  double ratio = 0.0;
  double sine = 0.0;
  double cosine = 0.0;
  if (!readPoint(fields, centre) || !readDirection(fields, axis) || !readVector(fields, major) || !fields.real(ratio)) {
    reason = "no centre, axis, major axis and ratio";
    return false;
  }
  skipInterval(fields);
  if (!fields.real(sine) || !fields.real(cosine)) {
    reason = "no sine and cosine of its half-angle";
    return false;
  }
  double radius = major.Magnitude();
  if (!(radius > resabs) || !(ratio > 0.0) || !std::isfinite(ratio) || major.IsParallel(axis, 1e-9) ||
      !std::isfinite(sine) || !std::isfinite(cosine) || !(std::fabs(cosine) > kNoSlope)) {
    reason = "a base of no size, a ratio that is not positive, a major axis along the axis or a right half-angle";
    return false;
  }
  gp_Dir majorDirection(major);
  double tangent = sine / cosine;
  // A ratio above 1 makes the second axis the major one.
  if (ratio > 1.0 + 1e-12) {
    majorDirection = axis.Crossed(majorDirection);
    radius *= ratio;
    tangent *= ratio;
    ratio = 1.0 / ratio;
  }
  const gp_Ax3 axes(centre, axis, majorDirection);
  const bool circular = std::fabs(ratio - 1.0) < 1e-12;
  const bool cylindrical = std::fabs(tangent) < kNoSlope;
  if (cylindrical && circular) {
    out.surface = new Geom_CylindricalSurface(axes, radius);
  } else if (cylindrical) {
    out.surface = new Geom_SurfaceOfLinearExtrusion(new Geom_Ellipse(axes.Ax2(), radius, radius * ratio), axis);
  } else if (circular) {
    out.surface = new Geom_ConicalSurface(axes, std::atan(tangent), radius);
  } else {
    out.cone = EllipticalCone{.base = axes.Ax2(), .major = radius, .minor = radius * ratio, .tangent = tangent};
  }
  return true;
}

bool sphere(Fields& fields, double resabs, Surface& out, std::string& reason) {
  gp_Pnt centre;
  double radius = 0.0;
  if (!readPoint(fields, centre) || !fields.real(radius) || !std::isfinite(radius) || !(std::fabs(radius) > resabs)) {
    reason = "no centre and radius";
    return false;
  }
  gp_Dir across;
  gp_Dir pole;
  const bool hasAxes = readDirection(fields, across) && readDirection(fields, pole);
  const gp_Ax3 axes = hasAxes ? axesOf(centre, pole, &across) : gp_Ax3(centre, gp_Dir(0, 0, 1));
  out.surface = new Geom_SphericalSurface(axes, std::fabs(radius));
  out.reversed = radius < 0.0;
  return true;
}

bool torus(Fields& fields, double resabs, Surface& out, std::string& reason) {
  gp_Pnt centre;
  gp_Dir axis;
  double major = 0.0;
  double minor = 0.0;
  if (!readPoint(fields, centre) || !readDirection(fields, axis) || !fields.real(major) || !fields.real(minor) ||
      !std::isfinite(major) || !std::isfinite(minor) || !(major > resabs) || !(std::fabs(minor) > resabs)) {
    reason = "no centre, axis and radii";
    return false;
  }
  gp_Dir across;
  const bool hasAcross = readDirection(fields, across);
  out.surface = new Geom_ToroidalSurface(axesOf(centre, axis, hasAcross ? &across : nullptr), major, std::fabs(minor));
  out.reversed = minor < 0.0;
  return true;
}

bool spline(const Record& record, Fields& fields, Surface& out, std::string& reason) {
  bool reversed = false;
  if (!fields.logical("forward", "reversed", reversed)) {
    reason = "no sense";
    return false;
  }
  Handle(Geom_BSplineSurface) surface;
  if (!readSplineSurface(record, surface, reason)) return false;
  out.surface = surface;
  out.reversed = reversed;
  return true;
}

}  // namespace

bool readSurface(const Document& document, std::int32_t index, Surface& surface, std::string& reason) {
  static constexpr GeometryKind<Surface> kKinds[] = {
      {"plane-surface",
       [](const GeometryInput& in, Surface& out, std::string& why) { return plane(in.fields, out, why); }},
      {"cone-surface",
       [](const GeometryInput& in, Surface& out, std::string& why) { return cone(in.fields, in.resabs, out, why); }},
      {"sphere-surface",
       [](const GeometryInput& in, Surface& out, std::string& why) { return sphere(in.fields, in.resabs, out, why); }},
      {"torus-surface",
       [](const GeometryInput& in, Surface& out, std::string& why) { return torus(in.fields, in.resabs, out, why); }},
      {"spline-surface",
       [](const GeometryInput& in, Surface& out, std::string& why) { return spline(in.record, in.fields, out, why); }},
  };
  return readGeometryRecord(document, index, kKinds, "surface", surface, reason);
}

}  // namespace KvModeler::SaveFile
