// Making and remaking bodies from what a caller holds: bodies from faces of
// other bodies, bodies whose geometry is all splines, and wire bodies of one
// edge over a curve of the geometry library. Every body made here belongs
// to the caller, who deletes it with `Base::deleteEntity`.
#pragma once
#include "geometry/kv_ge_curves.h"
#include "modeler/kv_krn_entity.h"

namespace KvModeler::Create {

// A new body of loose faces, each a copy of one of the `count` faces given
// (any body's). Null when a pointer is not a face, when `count` is not
// positive, or when the kernel fails. The flags are the kernel's and change
// nothing here.
ENTITY* bodyFromFaces(int count, ENTITY* const* faces, bool checkFaces = false, bool copyGeometry = true);

// A new wire body holding one edge over the curve: a line segment, or a
// NURBS curve, or an external curve over a kernel curve, each over its
// interval. False, with `body` null, for unbounded curves (lines, rays),
// other kinds, or when the kernel fails. The graph keeps no nodes for a
// loose edge: the body stands for its edge (`shapeOf` answers the edge).
bool edgeFromKvGeCurve(const KvGeCurve3d& curve, ENTITY*& body);

}  // namespace KvModeler::Create

namespace KvModeler::Geom {

// Replaces every surface and curve of the body with its B-spline form, in
// place: the body keeps its address, but its faces, edges and vertices are
// new entities (the old ones are kept, unlinked, until the body goes, but
// name nothing of it any more).
// False, with the body as it was, for anything but a body or when the
// kernel fails.
bool convertToSpline(ENTITY* body);

}  // namespace KvModeler::Geom
