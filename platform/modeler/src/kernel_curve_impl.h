// What a kernel curve holds, for the modeller's files that make edges of
// curves as well as those that hand curves out.
#pragma once
#include <Geom_Curve.hxx>

#include "modeler/kv_krn_curves.h"

namespace KRN {

struct curve_xs::Impl {
  Handle(Geom_Curve) curve;
  double first = 0.0;
  double last = 0.0;
};

}  // namespace KRN
