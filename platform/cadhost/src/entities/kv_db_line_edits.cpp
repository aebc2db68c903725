// A line's part in editing: its snap points and its crossings with other
// entities, with or without a plane both are projected onto.
#include <algorithm>
#include <cmath>

#include "cadhost/kv_db_curves.h"
#include "geometry/kv_ge_plane.h"

namespace {

struct Segment {
  KvGePoint3d start;
  KvGeVector3d direction;  // start to end
};

// How far a parameter may lie outside [0, 1] and still count as on the
// segment, so that a crossing at an end is not lost to rounding.
double parameterSlack(const Segment& segment) {
  const double length = segment.direction.length();
  return length > 0.0 ? KvGeContext::gTol.equalPoint() / length : 0.0;
}

bool within(double parameter, const Segment& segment, bool extended) {
  if (extended) return true;
  const double slack = parameterSlack(segment);
  return parameter >= -slack && parameter <= 1.0 + slack;
}

// The parameters on `a` and `b` where their infinite lines meet; false for
// parallel lines and for lines that pass each other without meeting.
bool lineParameters(const Segment& a, const Segment& b, double& t, double& s) {
  const KvGeVector3d across = a.direction.crossProduct(b.direction);
  const double acrossSquared = across.lengthSqrd();
  const double scale = a.direction.length() * b.direction.length();
  if (scale == 0.0 || std::sqrt(acrossSquared) <= KvGeContext::gTol.equalVector() * scale) return false;
  const KvGeVector3d between = b.start - a.start;
  // Coordinates far from the origin carry rounding of their own size.
  const double size = std::max({1.0, a.start.asVector().length(), b.start.asVector().length(), a.direction.length(),
                                b.direction.length()});
  const double apart = std::fabs(between.dotProduct(across)) / std::sqrt(acrossSquared);
  if (apart > KvGeContext::gTol.equalPoint() * size * 1e3) return false;
  t = between.crossProduct(b.direction).dotProduct(across) / acrossSquared;
  s = between.crossProduct(a.direction).dotProduct(across) / acrossSquared;
  return true;
}

bool extendsThis(KvDb::Intersect type) { return type == KvDb::kExtendThis || type == KvDb::kExtendBoth; }
bool extendsArgument(KvDb::Intersect type) { return type == KvDb::kExtendArg || type == KvDb::kExtendBoth; }

// The same extension seen from the other operand.
KvDb::Intersect swapped(KvDb::Intersect type) {
  if (type == KvDb::kExtendThis) return KvDb::kExtendArg;
  if (type == KvDb::kExtendArg) return KvDb::kExtendThis;
  return type;
}

// Where `mine` meets `theirs` as `seenMine` meets `seenTheirs` (the same
// segments, or their projections): the point of `mine` at that parameter.
void appendCrossing(const Segment& mine, const Segment& theirs, const Segment& seenMine, const Segment& seenTheirs,
                    KvDb::Intersect type, KvGePoint3dArray& points) {
  double t = 0.0;
  double s = 0.0;
  if (!lineParameters(seenMine, seenTheirs, t, s)) return;
  if (!within(t, mine, extendsThis(type)) || !within(s, theirs, extendsArgument(type))) return;
  points.append(mine.start + mine.direction * t);
}

Segment segmentOf(const KvDbLine& line) {
  const KvGePoint3d start = line.startPoint();
  return {start, line.endPoint() - start};
}

Segment projected(const Segment& segment, const KvGePlane& plane) {
  const KvGePoint3d start = plane.closestPointTo(segment.start);
  return {start, plane.closestPointTo(segment.start + segment.direction) - start};
}

// The parameter of the point nearest `pick` as the view shows them:
// measured in the view's XY plane, where depth does not count.
double nearestParameter(const Segment& segment, const KvGePoint3d& pick, const KvGeMatrix3d& viewXform) {
  KvGePoint3d start = segment.start;
  KvGePoint3d end = segment.start + segment.direction;
  KvGePoint3d seenPick = pick;
  start.transformBy(viewXform);
  end.transformBy(viewXform);
  seenPick.transformBy(viewXform);
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double squared = dx * dx + dy * dy;
  // A line seen end on shows as its start point.
  if (squared <= KvGeContext::gTol.equalPoint() * KvGeContext::gTol.equalPoint()) return 0.0;
  const double t = ((seenPick.x - start.x) * dx + (seenPick.y - start.y) * dy) / squared;
  return std::clamp(t, 0.0, 1.0);
}

}  // namespace

Kv::ErrorStatus KvDbLine::getOsnapPoints(KvDb::OsnapMode mode, KvGsMarker, const KvGePoint3d& pickPoint,
                                         const KvGePoint3d& lastPoint, const KvGeMatrix3d& viewXform,
                                         KvGePoint3dArray& snapPoints, KvDbIntArray&) const {
  assertReadEnabled();
  const Segment segment{start_, end_ - start_};
  switch (mode) {
    case KvDb::kOsModeEnd:
      snapPoints.append(start_);
      snapPoints.append(end_);
      break;
    case KvDb::kOsModeMid: snapPoints.append(start_ + segment.direction * 0.5); break;
    case KvDb::kOsModePerp: {
      const double squared = segment.direction.lengthSqrd();
      if (squared == 0.0) break;
      snapPoints.append(start_ + segment.direction * ((lastPoint - start_).dotProduct(segment.direction) / squared));
      break;
    }
    case KvDb::kOsModeNear:
      snapPoints.append(start_ + segment.direction * nearestParameter(segment, pickPoint, viewXform));
      break;
    default: break;
  }
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::intersectWith(const KvDbEntity* other, KvDb::Intersect type, KvGePoint3dArray& points,
                                        KvGsMarker thisGsMarker, KvGsMarker otherGsMarker) const {
  assertReadEnabled();
  if (other == nullptr) return Kv::eNullPtr;
  const KvDbLine* line = KvDbLine::cast(other);
  if (line == nullptr) return other->intersectWith(this, swapped(type), points, otherGsMarker, thisGsMarker);
  const Segment mine = segmentOf(*this);
  const Segment theirs = segmentOf(*line);
  appendCrossing(mine, theirs, mine, theirs, type, points);
  return Kv::eOk;
}

Kv::ErrorStatus KvDbLine::intersectWith(const KvDbEntity* other, KvDb::Intersect type, const KvGePlane& projPlane,
                                        KvGePoint3dArray& points, KvGsMarker, KvGsMarker) const {
  assertReadEnabled();
  if (other == nullptr) return Kv::eNullPtr;
  const KvDbLine* line = KvDbLine::cast(other);
  // The crossing of the projections is answered on this line; asked the
  // other way round, an entity would answer it on itself.
  if (line == nullptr) return Kv::eNotApplicable;
  const Segment mine = segmentOf(*this);
  const Segment theirs = segmentOf(*line);
  appendCrossing(mine, theirs, projected(mine, projPlane), projected(theirs, projPlane), type, points);
  return Kv::eOk;
}
