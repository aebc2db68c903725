// Curve and surface records. The format's analytic kinds hold the exact
// geometry; everything else goes out as an exact B-spline, since a reader
// of the format is only sure to know those.
#include "save_file/write_geometry.h"

#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Circle.hxx>
#include <Geom_ConicalSurface.hxx>
#include <Geom_CylindricalSurface.hxx>
#include <Geom_Ellipse.hxx>
#include <Geom_Line.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_SphericalSurface.hxx>
#include <Geom_SurfaceOfLinearExtrusion.hxx>
#include <Geom_ToroidalSurface.hxx>
#include <Geom_TrimmedCurve.hxx>

#include <cmath>

#include "save_file/record_values.h"

namespace KvModeler::SaveFile {
namespace {

// The knots of one direction: the format keeps a clamped end's knot
// `degree` times where OCCT keeps it `degree + 1` times.
void knots(RecordValues& out, const TColStd_Array1OfReal& values, const TColStd_Array1OfInteger& multiplicities,
           int degree) {
  for (int i = values.Lower(); i <= values.Upper(); ++i) {
    int multiplicity = multiplicities(i);
    if ((i == values.Lower() || i == values.Upper()) && multiplicity == degree + 1) --multiplicity;
    out.real(values(i)).integer(multiplicity);
  }
}

// The format knows clamped splines only: an unclamped one is cut to its
// own bounds, which clamps it without moving a point or a parameter.
void clamp(const Handle(Geom_BSplineCurve) & spline) {
  if (spline->IsPeriodic()) spline->SetNotPeriodic();
  const int full = spline->Degree() + 1;
  if (spline->Multiplicity(1) < full || spline->Multiplicity(spline->NbKnots()) < full) {
    spline->Segment(spline->FirstParameter(), spline->LastParameter());
  }
}

void clamp(const Handle(Geom_BSplineSurface) & spline) {
  if (spline->IsUPeriodic()) spline->SetUNotPeriodic();
  if (spline->IsVPeriodic()) spline->SetVNotPeriodic();
  const int fullU = spline->UDegree() + 1, fullV = spline->VDegree() + 1;
  if (spline->UMultiplicity(1) < fullU || spline->UMultiplicity(spline->NbUKnots()) < fullU ||
      spline->VMultiplicity(1) < fullV || spline->VMultiplicity(spline->NbVKnots()) < fullV) {
    double u1 = 0.0, u2 = 0.0, v1 = 0.0, v2 = 0.0;
    spline->Bounds(u1, u2, v1, v2);
    spline->Segment(u1, u2, v1, v2);
  }
}

void splineCurve(Record& record, const Handle(Geom_BSplineCurve) & spline) {
  record.type = "intcurve-curve";
  RecordValues out(record);
  const bool rational = spline->IsRational();
  out.word("forward").open().word("exactcur").word(rational ? "nurbs" : "nubs").integer(spline->Degree());
  out.word("open").integer(spline->NbKnots());
  knots(out, spline->Knots(), spline->Multiplicities(), spline->Degree());
  for (int i = 1; i <= spline->NbPoles(); ++i) {
    const gp_Pnt pole = spline->Pole(i);
    out.real(pole.X()).real(pole.Y()).real(pole.Z());
    if (rational) out.real(spline->Weight(i));
  }
  out.close().unbounded(2);
}

void splineSurface(Record& record, const Handle(Geom_BSplineSurface) & spline) {
  record.type = "spline-surface";
  RecordValues out(record);
  const bool rational = spline->IsURational() || spline->IsVRational();
  out.word("forward").open().word("exactsur").word(rational ? "nurbs" : "nubs");
  out.integer(spline->UDegree()).integer(spline->VDegree()).word("open").word("open").word("none").word("none");
  out.integer(spline->NbUKnots()).integer(spline->NbVKnots());
  knots(out, spline->UKnots(), spline->UMultiplicities(), spline->UDegree());
  knots(out, spline->VKnots(), spline->VMultiplicities(), spline->VDegree());
  for (int i = 1; i <= spline->NbUPoles(); ++i) {
    for (int j = 1; j <= spline->NbVPoles(); ++j) {
      const gp_Pnt pole = spline->Pole(i, j);
      out.real(pole.X()).real(pole.Y()).real(pole.Z());
      if (rational) out.real(spline->Weight(i, j));
    }
  }
  out.close().unbounded(4);
}

// The format's cone-surface for an elliptical or circular cylinder, or a
// cone: radius at height h along the axis is the major radius plus
// h * sine / cosine.
void coneSurface(Record& record, const gp_Pnt& centre, const gp_Dir& axis, const gp_Vec& major, double ratio,
                 double sine, double cosine) {
  record.type = "cone-surface";
  RecordValues out(record);
  out.position(centre.XYZ()).vector(axis.XYZ()).vector(major.XYZ()).real(ratio).unbounded(2);
  out.real(sine).real(cosine).real(major.Magnitude()).word("forward").unbounded(4);
}

Handle(Geom_Curve) unwrapped(Handle(Geom_Curve) curve) {
  while (auto trimmed = Handle(Geom_TrimmedCurve)::DownCast(curve)) curve = trimmed->BasisCurve();
  return curve;
}

// A circle's or an ellipse's frame and radii (a circle's both its radius);
// false for any other curve.
bool conicOf(const Handle(Geom_Curve) & curve, gp_Ax2& frame, double& major, double& minor) {
  if (const auto ellipse = Handle(Geom_Ellipse)::DownCast(curve)) {
    frame = ellipse->Position();
    major = ellipse->MajorRadius();
    minor = ellipse->MinorRadius();
    return true;
  }
  if (const auto circle = Handle(Geom_Circle)::DownCast(curve)) {
    frame = circle->Position();
    major = minor = circle->Radius();
    return true;
  }
  return false;
}

bool ellipticalCylinder(const Handle(Geom_SurfaceOfLinearExtrusion) & extrusion, WrittenSurface& out) {
  gp_Ax2 frame;
  double major = 0.0, minor = 0.0;
  if (!conicOf(unwrapped(extrusion->BasisCurve()), frame, major, minor)) return false;
  const double along = extrusion->Direction().Dot(frame.Direction());
  if (std::fabs(along) < 1.0 - 1e-12) return false;
  if (!(major > 0.0)) return false;
  coneSurface(out.record, frame.Location(), frame.Direction(), gp_Vec(frame.XDirection()) * major, minor / major, 0.0,
              1.0);
  // Swept along its normal the ellipse's outside is OCCT's normal side.
  out.flipped = along < 0.0;
  return true;
}

// A left-handed frame turns OCCT's normal inward: the record keeps the
// right-handed frame (its axis reversed) and says the face is flipped, so
// the face keeps its outside.
gp_Dir rightHandedAxis(const gp_Ax3& frame, bool& flipped) {
  flipped = !frame.Direct();
  return flipped ? frame.Direction().Reversed() : frame.Direction();
}

Handle(Geom_Surface) unwrapped(Handle(Geom_Surface) surface) {
  while (auto trimmed = Handle(Geom_RectangularTrimmedSurface)::DownCast(surface)) surface = trimmed->BasisSurface();
  return surface;
}

}  // namespace

bool curveRecord(const Handle(Geom_Curve) & given, double first, double last, WrittenCurve& out, std::string& reason) {
  const Handle(Geom_Curve) curve = unwrapped(given);
  out.first = first;
  out.last = last;
  if (const auto line = Handle(Geom_Line)::DownCast(curve)) {
    out.record.type = "straight-curve";
    RecordValues(out.record)
        .position(line->Position().Location().XYZ())
        .vector(line->Position().Direction().XYZ())
        .unbounded(2);
    return true;
  }
  gp_Ax2 frame;
  double major = 0.0, minor = 0.0;
  if (conicOf(curve, frame, major, minor)) {
    const double ratio = major > 0.0 ? minor / major : 0.0;
    out.record.type = "ellipse-curve";
    RecordValues(out.record)
        .position(frame.Location().XYZ())
        .vector(frame.Direction().XYZ())
        .vector(frame.XDirection().XYZ() * major)
        .real(ratio)
        .unbounded(2);
    return true;
  }
  Handle(Geom_BSplineCurve) spline = Handle(Geom_BSplineCurve)::DownCast(curve);
  if (spline.IsNull()) {
    spline = GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(curve, first, last));
    if (spline.IsNull()) {
      reason = std::string("a curve of kind ") + curve->DynamicType()->Name() + " has no B-spline form";
      return false;
    }
    out.first = spline->FirstParameter();
    out.last = spline->LastParameter();
  } else {
    spline = Handle(Geom_BSplineCurve)::DownCast(spline->Copy());
  }
  clamp(spline);
  splineCurve(out.record, spline);
  return true;
}

bool surfaceRecord(const TopoDS_Face& face, WrittenSurface& out, std::string& reason) {
  const Handle(Geom_Surface) located = BRep_Tool::Surface(face);
  if (located.IsNull()) {
    reason = "a face has no surface";
    return false;
  }
  const Handle(Geom_Surface) surface = unwrapped(located);
  out.flipped = false;
  if (const auto plane = Handle(Geom_Plane)::DownCast(surface)) {
    const gp_Ax3 frame = plane->Position();
    out.record.type = "plane-surface";
    // OCCT's normal is X ^ Y whichever hand the frame has.
    RecordValues(out.record)
        .position(frame.Location().XYZ())
        .vector(frame.XDirection().XYZ().Crossed(frame.YDirection().XYZ()))
        .vector(frame.XDirection().XYZ())
        .word("forward_v")
        .unbounded(4);
    return true;
  }
  if (const auto cylinder = Handle(Geom_CylindricalSurface)::DownCast(surface)) {
    const gp_Ax3 frame = cylinder->Position();
    const gp_Dir axis = rightHandedAxis(frame, out.flipped);
    coneSurface(out.record, frame.Location(), axis, gp_Vec(frame.XDirection()) * cylinder->Radius(), 1.0, 0.0, 1.0);
    return true;
  }
  if (const auto cone = Handle(Geom_ConicalSurface)::DownCast(surface)) {
    const gp_Ax3 frame = cone->Position();
    const gp_Dir axis = rightHandedAxis(frame, out.flipped);
    const double angle = out.flipped ? -cone->SemiAngle() : cone->SemiAngle();
    double radius = cone->RefRadius();
    gp_Pnt centre = frame.Location();
    // At the apex the cone has no major axis to write; move along to radius 1.
    if (radius < 1e-9) {
      const double height = std::cos(angle) / std::sin(angle);
      centre.Translate(gp_Vec(axis) * height);
      radius = 1.0;
    }
    coneSurface(out.record, centre, axis, gp_Vec(frame.XDirection()) * radius, 1.0, std::sin(angle), std::cos(angle));
    return true;
  }
  if (const auto sphere = Handle(Geom_SphericalSurface)::DownCast(surface)) {
    const gp_Ax3 frame = sphere->Position();
    const gp_Dir pole = rightHandedAxis(frame, out.flipped);
    out.record.type = "sphere-surface";
    RecordValues(out.record)
        .position(frame.Location().XYZ())
        .real(sphere->Radius())
        .vector(frame.XDirection().XYZ())
        .vector(pole.XYZ())
        .word("forward_v")
        .unbounded(4);
    return true;
  }
  if (const auto torus = Handle(Geom_ToroidalSurface)::DownCast(surface)) {
    const gp_Ax3 frame = torus->Position();
    const gp_Dir axis = rightHandedAxis(frame, out.flipped);
    out.record.type = "torus-surface";
    RecordValues(out.record)
        .position(frame.Location().XYZ())
        .vector(axis.XYZ())
        .real(torus->MajorRadius())
        .real(torus->MinorRadius())
        .vector(frame.XDirection().XYZ())
        .word("forward_v")
        .unbounded(4);
    return true;
  }
  if (const auto extrusion = Handle(Geom_SurfaceOfLinearExtrusion)::DownCast(surface);
      !extrusion.IsNull() && ellipticalCylinder(extrusion, out)) {
    return true;
  }
  Handle(Geom_BSplineSurface) spline = Handle(Geom_BSplineSurface)::DownCast(surface);
  if (spline.IsNull()) {
    double u1 = 0.0, u2 = 0.0, v1 = 0.0, v2 = 0.0;
    BRepTools::UVBounds(face, u1, u2, v1, v2);
    spline = GeomConvert::SurfaceToBSplineSurface(new Geom_RectangularTrimmedSurface(located, u1, u2, v1, v2));
    if (spline.IsNull()) {
      reason = std::string("a surface of kind ") + surface->DynamicType()->Name() + " has no B-spline form";
      return false;
    }
  } else {
    spline = Handle(Geom_BSplineSurface)::DownCast(surface->Copy());
  }
  clamp(spline);
  splineSurface(out.record, spline);
  return true;
}

}  // namespace KvModeler::SaveFile
