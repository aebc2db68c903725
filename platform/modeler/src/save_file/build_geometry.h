// The geometry records of a save stream made into OCCT curves and
// surfaces. Private to the body reader; every function catches OCCT's
// failures and answers false with the reason, naming the record.
#pragma once

#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Surface.hxx>
#include <gp_Ax2.hxx>

#include <Standard_Failure.hxx>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "save_file/save_records.h"
#include "save_file/stream_rules.h"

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

// What a reader of one kind of geometry record reads from.
struct GeometryInput {
  const Record& record;
  Fields& fields;  // the record's values, read in order
  double resabs;   // the stream's resolution
};

// A kind of geometry record and its reader.
template <class Out>
struct GeometryKind {
  std::string_view type;
  bool (*read)(const GeometryInput& input, Out& out, std::string& why);
};

// The record at `index`, read by the reader its kind has in `kinds`. False,
// with the reason naming the record, for an index out of range, a kind not
// in the table, a reader's refusal or data the kernel refuses. `family`
// ("curve", "surface") names what was wanted.
template <class Out, std::size_t N>
bool readGeometryRecord(const Document& document, std::int32_t index, const GeometryKind<Out> (&kinds)[N],
                        std::string_view family, Out& out, std::string& reason) {
  if (index < 0 || static_cast<std::size_t>(index) >= document.records.size()) {
    reason = "a " + std::string(family) + " pointer out of range (" + std::to_string(index) + ")";
    return false;
  }
  const Record& record = document.records[static_cast<std::size_t>(index)];
  Fields fields(record);
  std::string why = "a " + std::string(family) + " of a kind this reader does not know";
  bool made = false;
  try {
    for (const GeometryKind<Out>& kind : kinds) {
      if (kind.type != record.type) continue;
      why.clear();
      made = kind.read(GeometryInput{record, fields, document.resabs}, out, why);
      break;
    }
  } catch (const Standard_Failure& failure) {
    why = std::string("data the kernel refuses: ") + failure.GetMessageString();
    made = false;
  }
  if (!made) reason = recordName(static_cast<std::size_t>(index), record.type) + ": " + why;
  return made;
}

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
