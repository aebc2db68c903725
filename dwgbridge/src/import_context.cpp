/*
 * Resets a context to its starting state, with every layout wanted and the whole explode budget
 * unspent.
 */
#include "import_context.h"

#include <algorithm>
#include <iterator>

namespace dwgbridge {

void initImportContext(ImportContext& context) {
  context.explodeResults.setGrowLength(8);
  // Values go by field order, so 0.0 is AngTol and 0.5 DistTol, alike for all surface kinds.
  std::fill(std::begin(context.meshSettings), std::end(context.meshSettings),
            SurfaceMeshSettings{1000000, 1000000.0, 0.0, 0.5, 1000000.0});
  context.progress = nullptr;
  context.userValue = 0;
  std::fill(std::begin(context.drawingPath), std::end(context.drawingPath), u'\0');
  context.explodeResults.setPhysicalLength(kExplodeReserve);
  context.chosenLayout = -1;
  context.layoutCounter = 0;
  context.explodeBudget = kExplodedPiecesBudget;
  context.explodedPieces = 0;
}

}  // namespace dwgbridge
