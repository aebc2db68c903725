/*
 * Creates the shell's single paths object on first use and looks the job folder up through it
 * afresh on each call.
 */
#include "configuration_parts.h"

namespace costra {

Norvane::Estimating::ZqwPaths& programPaths() {
  static Norvane::Estimating::ZqwPaths paths;
  return paths;
}

std::filesystem::path JobFolder() {
  constexpr int kJobFolderKind = 4;
  return programPaths().directory(kJobFolderKind).value_or(programPaths().folder());
}

}  // namespace costra
