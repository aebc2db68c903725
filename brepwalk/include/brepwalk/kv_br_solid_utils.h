// Two edits of a 3D solid the host asks of the module: split it into one
// solid per lump, and round listed edges with a constant radius. They
// answer the host's own statuses for solid edits, not KvBr::ErrorStatus.
#pragma once

#include "cadhost/kv_array.h"

class KvDb3dSolid;
class KvDbSubentId;

namespace Kvad {
enum ErrorStatus : int {
  eOk = 0,
  eOutOfMemory = 6,          // a new solid could not be made
  eNullSolid = 15,
  eNoKernelEntity = 20,      // the solid has no body, or an edge id names nothing
  eTooFewEdges = 24,
  eRadiusNotPositive = 29,
  eNotA3dSolid = 34,
  eModelerFailed = 150,
  eNotAnEdge = 230,          // a subentity id of another type than edge
};
}  // namespace Kvad

// Appends a new solid (not in any database; the caller's) for each lump but
// the first, which the solid keeps. Nothing of the solid changes unless
// every new solid was made; solids made before a failure stay the caller's.
Kvad::ErrorStatus spi_KvDb3dSolid_getSeparate(KvDb3dSolid* solid, KvArray<void*>& solids);
// Rounds the edges the ids name; on failure the solid keeps its body.
Kvad::ErrorStatus spi_KvDb3dSolid_fillet(KvDb3dSolid* solid, int edgeCount, KvDbSubentId* const edges,
                                                    double radius);
