// The converters of curves and faces: each takes one entity opened for
// read, writes its exchange records with the walker's entity header, and
// answers non-zero when it handled the entity, 0 to let the dispatcher try
// its next rows and, at the end, explode the entity.
#pragma once

#include <cstdint>

#include "import_context.h"

class KvDbEntity;

namespace dwgbridge {

// Arcs and circles become circular-arc records through points the curve
// gives at distances along it: an arc through its middle, a circle as two
// half circles from its start round and back. 0 when a point the record
// needs cannot be given.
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
// A 3D face, a 2D solid or a trace: one shell record of one facet of the
// four corners in the host's order.
std::int32_t convertFace(ImportContext& context, KvDbEntity* entity);
std::int32_t convertSolid2d(ImportContext& context, KvDbEntity* entity);
std::int32_t convertTrace(ImportContext& context, KvDbEntity* entity);
// Meshes are exploded: the face pieces become the facets of one shell
// record, other pieces are dispatched as entities of their own. A polyface
// mesh's shell has one facet per face the mesh counts (those no face filled
// hold no points) and is written whenever it counts one; a polygon mesh's
// has one facet per piece and is written when a face was among them. 1 when
// the shell was written, else the last dispatched piece's answer.
std::int32_t convertPolyFaceMesh(ImportContext& context, KvDbEntity* entity);
std::int32_t convertPolygonMesh(ImportContext& context, KvDbEntity* entity);
// A spline record of the curve's NURBS data; 0 for a spline that has none
// (one given by fit points only).
std::int32_t convertSpline(ImportContext& context, KvDbEntity* entity);

}  // namespace dwgbridge
