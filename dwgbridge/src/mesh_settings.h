// The meshing parameters of each surface kind, from the settings file
// "mesh.ini" in the current folder: a "Common" section whose values every
// kind's section inherits, and one section per kind that may set its own.
#pragma once

#include "import_context.h"

namespace dwgbridge {

// Replaces all five values of the eight settings (in SurfaceKind order) with
// those of the file, whose missing file, sections or keys give defaults:
// MaxSubDiv 1000000, MaxNodeSpacing 1000000, AngTol 0 degrees (Plane 90,
// NurbSurface 30, whatever "Common" says), DistTol 0.5, MaxAspectRatio
// 1000000. Texts longer than 19 characters are cut there; a text that does
// not start with a number gives 0.
void readMeshSettings(SurfaceMeshSettings (&settings)[kSurfaceKindCount]);

}  // namespace dwgbridge
