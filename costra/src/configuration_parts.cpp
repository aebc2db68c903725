#include "configuration_parts.h"

namespace costra {

Norvane::Estimating::ZqwPaths& programPaths() {
  static Norvane::Estimating::ZqwPaths paths;
  return paths;
}

}  // namespace costra
