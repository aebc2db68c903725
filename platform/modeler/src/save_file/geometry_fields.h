// Points, directions and vectors of geometry records, read as OCCT's types:
// a direction of no length or a value that is not finite is refused here,
// before OCCT would throw on it.
#pragma once

#include <gp_Dir.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include <cmath>

#include "save_file/save_records.h"

namespace KvModeler::SaveFile {

inline bool finite(const double (&value)[3]) {
  return std::isfinite(value[0]) && std::isfinite(value[1]) && std::isfinite(value[2]);
}

inline bool readPoint(Fields& fields, gp_Pnt& point) {
  double value[3];
  if (!fields.position(value) || !finite(value)) return false;
  point.SetCoord(value[0], value[1], value[2]);
  return true;
}

inline bool readVector(Fields& fields, gp_Vec& vector) {
  double value[3];
  if (!fields.vector(value) || !finite(value)) return false;
  vector.SetCoord(value[0], value[1], value[2]);
  return true;
}

inline bool readDirection(Fields& fields, gp_Dir& direction) {
  gp_Vec vector;
  if (!readVector(fields, vector) || !(vector.Magnitude() > 1e-12)) return false;
  direction = gp_Dir(vector);
  return true;
}

}  // namespace KvModeler::SaveFile
