// The geometry records of the save data written from OCCT's curves and
// surfaces: the analytic kinds the format names, and every other curve or
// surface in its exact B-spline form. Private to writeBody. OCCT may throw
// from here: the caller catches.
#pragma once

#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <TopoDS_Face.hxx>

#include <string>

#include "save_file/save_records.h"

namespace KvModeler::SaveFile {

// An edge's curve as its record, with the edge's parameters on it (they
// change where the curve had to be made a B-spline). False, with the
// reason, for a curve that cannot be written.
struct WrittenCurve {
  Record record;
  double first = 0.0;
  double last = 0.0;
};
bool curveRecord(const Handle(Geom_Curve) & curve, double first, double last, WrittenCurve& out, std::string& reason);

// A face's surface as its record; `flipped` tells that the record's normal
// runs against OCCT's (the face's sense turns with it).
struct WrittenSurface {
  Record record;
  bool flipped = false;
};
bool surfaceRecord(const TopoDS_Face& face, WrittenSurface& out, std::string& reason);

}  // namespace KvModeler::SaveFile
