// A matrix of the geometry library as OCCT's rigid transform.
#pragma once

#include <Standard_Failure.hxx>
#include <gp_Trsf.hxx>

#include <optional>

#include "geometry/kv_ge.h"

namespace KvModeler {

// The matrix as OCCT's transform of moves, turns, mirrors and one uniform
// scale; none for a matrix that is not uniformly scaled and orthogonal,
// which OCCT's curves, surfaces and shapes cannot follow rigidly.
inline std::optional<gp_Trsf> rigidTrsf(const KvGeMatrix3d& m) {
  if (!m.isUniScaledOrtho()) return std::nullopt;
  try {
    gp_Trsf trsf;
    trsf.SetValues(m(0, 0), m(0, 1), m(0, 2), m(0, 3), m(1, 0), m(1, 1), m(1, 2), m(1, 3), m(2, 0), m(2, 1), m(2, 2),
                   m(2, 3));
    return trsf;
  } catch (const Standard_Failure&) {
    return std::nullopt;
  }
}

}  // namespace KvModeler
