// The working context of one export call: built when the call starts and
// released when it returns, so nothing of it outlives the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cadhost/kv_array.h"
#include "cadhost/kv_types.h"
#include "dwgbridge/dwgbridge.h"

class KvDbEntity;

namespace dwgbridge {

// Meshing parameters of one kind of surface; AngTol is in degrees.
struct SurfaceMeshSettings {
  std::int32_t MaxSubDiv = 0;
  double MaxNodeSpacing = 0.0;
  double AngTol = 0.0;
  double DistTol = 0.0;
  double MaxAspectRatio = 0.0;
};

// The surface kinds, in the order of ImportContext::meshSettings.
enum SurfaceKind : int {
  kPlane,
  kSphere,
  kTorus,
  kCylinder,
  kCone,
  kNurbSurface,
  kEllipCylinder,
  kEllipCone,
  kSurfaceKindCount
};

inline constexpr std::size_t kDrawingPathUnits = 260;

// Nested blocks that each place the one below several times explode into
// exponentially many pieces; past this many in one import the rest is left
// out, so such a drawing cannot keep the import writing without end.
inline constexpr std::int64_t kExplodedPiecesBudget = 10'000'000;

// Members start cleared; initImportContext gives them their defaults. The
// explode array's storage is given back when the context goes.
struct ImportContext {
  std::int32_t layoutCounter = 0;  // block-table position being walked; the page index of records
  std::int32_t chosenLayout = 0;   // the layout asked for, from 0; -1 for every layout
  KvArray<KvDbEntity*> explodeResults;
  std::int64_t explodeBudget = 0;   // pieces the explodes of this import may give
  std::int64_t explodedPieces = 0;  // pieces they gave, also those left out
  SurfaceMeshSettings meshSettings[kSurfaceKindCount] = {};
  ProgressCallback progress = nullptr;
  std::intptr_t userValue = 0;
  KvChar drawingPath[kDrawingPathUnits] = {};
};

// Room for this many exploded pieces is reserved up front, so explosions
// rarely move the array.
inline constexpr int kExplodeReserve = 65535;

void initImportContext(ImportContext& context);

}  // namespace dwgbridge
