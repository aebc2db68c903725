// The arc of a bulged polyline segment, and the piece a segment explodes
// into, for the lightweight and the heavy 2D polylines alike.
#pragma once

#include <cmath>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_entity.h"
#include "geometry/kv_ge.h"
#include "database/kv_db_model_support.h"
#include "geometry/kv_db_ocs.h"

// The arc in the polyline's own plane: its centre, its radius and its
// angles counter-clockwise from `startAngle` to `endAngle`. A clockwise
// segment (negative bulge) runs the same arc from its end.
struct KvDbBulgeArc {
  KvGePoint2d center;
  double radius = 0.0;
  double startAngle = 0.0;
  double endAngle = 0.0;
};

// For a segment of some length and a bulge other than 0.
inline KvDbBulgeArc kvdbBulgeArc(const KvGePoint2d& from, const KvGePoint2d& to, double bulge) {
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double chord = std::hypot(dx, dy);
  // The centre lies on the chord's perpendicular bisector, to the left of
  // the direction of travel for a counter-clockwise segment of less than a
  // half turn.
  const double offset = (1.0 - bulge * bulge) / (4.0 * bulge);
  KvDbBulgeArc arc;
  arc.center = KvGePoint2d((from.x + to.x) / 2.0 - dy * offset, (from.y + to.y) / 2.0 + dx * offset);
  arc.radius = chord * (1.0 + bulge * bulge) / (4.0 * std::fabs(bulge));
  const double fromAngle = std::atan2(from.y - arc.center.y, from.x - arc.center.x);
  const double toAngle = std::atan2(to.y - arc.center.y, to.x - arc.center.x);
  arc.startAngle = bulge > 0.0 ? fromAngle : toAngle;
  arc.endAngle = bulge > 0.0 ? toAngle : fromAngle;
  return arc;
}

// The length of a segment of the plane, straight for a bulge of 0.
inline double kvdbBulgeSegmentLength(const KvGePoint2d& from, const KvGePoint2d& to, double bulge) {
  const double chord = from.distanceTo(to);
  if (bulge == 0.0 || chord == 0.0) return chord;
  return kvdbBulgeArc(from, to, bulge).radius * 4.0 * std::atan(std::fabs(bulge));
}

// The point `distance` along such a segment from its start.
inline KvGePoint2d kvdbBulgeSegmentPoint(const KvGePoint2d& from, const KvGePoint2d& to, double bulge,
                                         double distance) {
  const double chord = from.distanceTo(to);
  if (chord == 0.0) return from;
  if (bulge == 0.0) {
    const double f = distance / chord;
    return KvGePoint2d(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f);
  }
  const KvDbBulgeArc arc = kvdbBulgeArc(from, to, bulge);
  // Counter-clockwise for a positive bulge, from the segment's start.
  const double startAngle = std::atan2(from.y - arc.center.y, from.x - arc.center.x);
  const double angle = startAngle + std::copysign(distance / arc.radius, bulge);
  return KvGePoint2d(arc.center.x + arc.radius * std::cos(angle), arc.center.y + arc.radius * std::sin(angle));
}

// Appends the piece a segment between own points explodes into, with the
// owner's properties: a line, or an arc for a bulge other than 0. The arc
// keeps its centre in the same own coordinate system as the polyline keeps
// its vertices, the elevation as its height. A segment of no length gives
// nothing.
inline void kvdbAppendSegmentPiece(const KvDbEntity& owner, const KvGePoint2d& from, const KvGePoint2d& to,
                                   double bulge, double elevation, const KvGeVector3d& normal,
                                   KvDbVoidPtrArray& entitySet) {
  if (from.distanceTo(to) == 0.0) return;
  KvDbEntity* piece = nullptr;
  if (bulge == 0.0) {
    auto* line = new KvDbLine(kvdbOcsToWorld(normal, KvGePoint3d(from.x, from.y, elevation)),
                              kvdbOcsToWorld(normal, KvGePoint3d(to.x, to.y, elevation)));
    line->setNormal(normal);
    piece = line;
  } else {
    const KvDbBulgeArc shape = kvdbBulgeArc(from, to, bulge);
    auto* arc = new KvDbArc(KvGePoint3d(shape.center.x, shape.center.y, elevation), shape.radius, shape.startAngle,
                            shape.endAngle);
    arc->setNormal(normal);
    piece = arc;
  }
  kvdbTakeProperties(*piece, owner);
  entitySet.append(piece);
}
