// The converters of the import: each takes one entity opened for read and
// writes its exchange records to the process-wide record stream, with the
// entity header of the walker. Each answers non-zero when it handled the
// entity and 0 to let the dispatcher try its next class and, at the end,
// explode the entity.
#pragma once

#include <cstdint>
#include <string>

#include "import_context.h"

class KvDbEntity;

namespace dwgbridge {

// Arcs and circles become circular-arc records through three of their
// points; a circle becomes two half circles from its start round and back.
std::int32_t convertArc(ImportContext& context, KvDbEntity* entity);
std::int32_t convertCircle(ImportContext& context, KvDbEntity* entity);
// An ellipse or elliptical arc flattened to a polyline, with steps that
// depend on its radius ratio and the angle, not its size. 0 for an ellipse
// that has no shape to flatten (no major axis, a ratio of 0, values that
// are no number).
std::int32_t convertEllipse(ImportContext& context, KvDbEntity* entity);
std::int32_t convertLine(ImportContext& context, KvDbEntity* entity);
// A lightweight polyline with arc segments is exploded into lines and arcs
// and its pieces dispatched; otherwise, or when that gives nothing, one
// polyline record through its vertices, the first again at the end when it
// is closed.
std::int32_t convertLightweightPolyline(ImportContext& context, KvDbEntity* entity);
// One shell record of a facet per face record; pieces of a mesh that are
// not faces do not exist in the host's meshes.
std::int32_t convertPolyFaceMesh(ImportContext& context, KvDbEntity* entity);
// A Font record when the text's style names a font file, then one Text
// record per paragraph line of the text cleaned of its formatting codes.
std::int32_t convertText(ImportContext& context, KvDbEntity* entity);

// The text of a single-line text with its formatting codes removed or
// replaced, paragraph breaks ("\P") left in.
std::u16string cleanTextCodes(std::u16string text);

}  // namespace dwgbridge
