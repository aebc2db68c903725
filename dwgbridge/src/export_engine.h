// The export: exchange records read back into entities of a drawing, which
// is then saved in a chosen release.
#pragma once

#include "cadhost/kv_types.h"
#include "import_context.h"

namespace dwgbridge {

// Reads the exchange file derived from `drawingPath` and adds its
// polylines, ellipses, texts, arcs, layers and polyface meshes to the model
// space of the host services' working database (or of a new default
// drawing when there is none), then saves that database at `drawingPath`
// in `version`. Records the drawing cannot hold (no points, coordinates
// that are no number, a text without a positive height) are left out; a
// mesh too large for the drawing's 16-bit counts is left out with
// LastErrorText naming its record, and the export goes on. A failure (no
// services, tables that do not open, a failed save, an exception from the
// host) saves nothing new and sets LastErrorText to the reason; the working
// database is the caller's again on return.
void runExport(ImportContext& context, const KvChar* drawingPath, KvDb::KvDbDwgVersion version);

}  // namespace dwgbridge
