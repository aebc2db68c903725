// The layout (page) names of a drawing, in block-table order.
#pragma once

#include <cstdint>

#include "cadhost/kv_string.h"
#include "import_context.h"

namespace dwgbridge {

// Reads the drawing into a database of its own and appends the names of
// its layout blocks, joined by "|", to `names`. Answers the number of
// layout records; 0 when no host services are installed or the drawing
// cannot be read. An exception from the host sets LastErrorText to
// "\nUnknown Error" and answers the count reached. The working database
// is the caller's again on return.
std::int32_t listPageNames(ImportContext& context, const KvChar* drawingPath, KvString& names);

}  // namespace dwgbridge
