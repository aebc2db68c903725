// Block references in the import: references to the connector blocks
// ("Conndef", "SnapPoint", in any letter case) become connector node
// records built from their attributes; every other reference is exploded
// and its pieces converted like any entity.
#pragma once

#include <cstdint>

#include "import_context.h"

class KvDbBlockReference;
class KvDbEntity;
class KvDbObjectIterator;

namespace dwgbridge {

// 1 for a connector block, the explode result for any other block, 0 when
// the block record does not open.
std::int32_t convertBlockReference(ImportContext& context, KvDbEntity* entity);

// Writes a CadNode record each time the attributes, in iterator order,
// complete a triple of a shape ("TYPE" in the tag), a width ("WIDTH") and a
// depth ("DEPTH"), the origin at the depth attribute's point; then, for a
// snap point's reference, one node at the reference's position.
// Attributes that do not open are passed over; a null iterator has none.
void readConnectorAttributes(ImportContext& context, KvDbObjectIterator* attributes,
                             const KvDbBlockReference* snapPoint);

}  // namespace dwgbridge
