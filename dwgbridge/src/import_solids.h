// 3D solids, regions, bodies and surfaces in the import: each face of the
// boundary representation becomes one shell record of triangles, meshed
// with the settings of its surface kind.
#pragma once

#include <cstdint>

#include "import_context.h"

class KvDbEntity;

namespace dwgbridge {

// 1 when at least one face was meshed and written; 0 otherwise (the brep
// does not bind, or no face meshes), so the dispatch goes on.
std::int32_t meshSolid(ImportContext& context, KvDbEntity* entity);

}  // namespace dwgbridge
