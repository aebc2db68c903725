#include "import_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_planar.h"
#include "cadhost/kv_db_polyline2d.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_spline.h"
#include "geometry/kv_ge.h"
#include "exploded_pieces.h"
#include "import_walker.h"
#include "record_stream.h"
#include "records.h"

namespace dwgbridge {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFullTurn = 2.0 * kPi;

bool isFinite(const KvGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool isFinite(const KvGeVector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The host keeps a circle's and an arc's centre in the entity's own
// coordinate system, as the drawing file does; the record wants it in the
// world, as the curve gives its points.
KvGePoint3d worldCentre(KvGePoint3d ownCentre, const KvGeVector3d& normal) {
  return ownCentre.transformBy(kvgeObjectToWorld(normal));
}

void writeArc(const KvGePoint3d& centre, const KvGePoint3d& start, const KvGePoint3d& middle, const KvGePoint3d& end,
              const KvDbEntity& entity, const ImportContext& context) {
  Entity_Circular_Arc record;
  fillEntityHeader(record, entity, context);
  record.centre = centre;
  record.start = start;
  record.middle = middle;
  record.end = end;
  record.flag = 1;
  record.write(recordStream());
}

// ---- ellipse

// Steps shorter than this would make a nearly flat ellipse (ratio far below
// 1/1000) take millions of points, or never end for a ratio that rounds to 0.
constexpr double kMinimumEllipseStep = kPi / 30000.0;
// An end this close to the last step's angle is reached: the sum of steps
// rounds, and a full ellipse would otherwise end with a second point a
// rounding error from its last.
constexpr double kReachedAngle = 1e-9;

double ellipseStep(double t, double a, double b) {
  const double sine = std::sin(t);
  const double cosine = std::cos(t);
  const double step = (a * sine * sine + b * cosine * cosine) * (kPi / 30.0) / (a + b);
  return std::max(step, kMinimumEllipseStep);
}

// The polar angle from the major axis of the point at parameter p, in the
// same quarter turn as p. The host keeps an ellipse's start and end as
// parameters, as the drawing file does; the flattening walks polar angles.
double polarAngle(double p, double ratio) {
  const double polar = std::atan2(ratio * std::sin(p), std::cos(p));
  return polar + kFullTurn * std::round((p - polar) / kFullTurn);
}

// `v` turned by `angle` about the unit axis `n`.
KvGeVector3d rotated(const KvGeVector3d& v, double angle, const KvGeVector3d& n) {
  const double cosine = std::cos(angle);
  const double sine = std::sin(angle);
  return v * cosine + n.crossProduct(v) * sine + n * (n.dotProduct(v) * (1.0 - cosine));
}

// ---- faces

// A corner the host cannot give keeps its place, at the origin.
template <class Quad>
Entity_Shell::Facet quadFacet(const Quad& quad, Kv::ErrorStatus (Quad::*cornerAt)(std::uint16_t, KvGePoint3d&) const) {
  Entity_Shell::Facet facet;
  for (std::uint16_t corner = 0; corner < 4; ++corner) (quad.*cornerAt)(corner, facet.points[corner]);
  facet.validPoints = 4;
  return facet;
}

Entity_Shell::Facet faceFacet(const KvDbFace& face) { return quadFacet(face, &KvDbFace::getVertexAt); }
Entity_Shell::Facet filledQuadFacet(const KvDbFilledQuad& quad) { return quadFacet(quad, &KvDbFilledQuad::getPointAt); }

std::int32_t writeFacet(ImportContext& context, const KvDbEntity& entity, const Entity_Shell::Facet& facet) {
  Entity_Shell record;
  fillEntityHeader(record, entity, context);
  record.facets = {facet};
  record.write(recordStream());
  return 1;
}

// `countedFaces`: for a polyface mesh, the faces it counts, as many facets
// filled by the face pieces in order and the shell written whenever it
// counts one; none for a polygon mesh, one facet per piece and the shell
// written when a face was among them. Facets no face filled hold no points.
std::int32_t convertMesh(ImportContext& context, const KvDbEntity& mesh, std::optional<int> countedFaces) {
  const ExplodedPieces pieces(context, mesh);
  if (!pieces.exploded()) return 0;
  const int facets = countedFaces ? std::max(*countedFaces, 0) : pieces.count();
  Entity_Shell record;
  fillEntityHeader(record, mesh, context);
  Entity_Shell::Facet unfilled;
  unfilled.validPoints = 0;
  record.facets.assign(static_cast<std::size_t>(facets), unfilled);
  std::int32_t answer = 0;
  int faces = 0;
  for (int i = 0; i < pieces.count(); ++i) {
    KvDbEntity* piece = pieces.at(i);
    if (piece == nullptr) continue;
    const KvDbFace* face = KvDbFace::cast(piece);
    if (face == nullptr) {
      answer = dispatchEntity(context, piece);
      continue;
    }
    const int at = countedFaces ? faces : i;
    if (at < facets) record.facets[static_cast<std::size_t>(at)] = faceFacet(*face);
    ++faces;
  }
  if (countedFaces ? facets == 0 : faces == 0) return answer;
  record.write(recordStream());
  return 1;
}

}  // namespace

std::int32_t convertArc(ImportContext& context, KvDbEntity* entity) {
  const KvDbArc* arc = KvDbArc::cast(entity);
  if (arc == nullptr) return 0;
  // Drawings may give angles more than a turn apart; an arc covers at most
  // one, from its start counter-clockwise to its end (a whole turn when
  // they coincide).
  double sweep = std::fmod(arc->endAngle() - arc->startAngle(), kFullTurn);
  if (sweep <= 0.0) sweep += kFullTurn;
  KvGePoint3d startPoint;
  KvGePoint3d middle;
  KvGePoint3d endPoint;
  if (arc->getPointAtDist(sweep * 0.5 * arc->radius(), middle) != Kv::eOk) return 0;
  arc->getStartPoint(startPoint);
  arc->getEndPoint(endPoint);
  writeArc(worldCentre(arc->center(), arc->normal()), startPoint, middle, endPoint, *arc, context);
  return 1;
}

std::int32_t convertCircle(ImportContext& context, KvDbEntity* entity) {
  const KvDbCircle* circle = KvDbCircle::cast(entity);
  if (circle == nullptr) return 0;
  const double r = circle->radius();
  KvGePoint3d start;
  KvGePoint3d quarter;
  KvGePoint3d half;
  if (circle->getPointAtDist(0.0, start) != Kv::eOk || circle->getPointAtDist(kPi * r / 2.0, quarter) != Kv::eOk ||
      circle->getPointAtDist(kPi * r, half) != Kv::eOk)
    return 0;
  const KvGePoint3d centre = worldCentre(circle->center(), circle->normal());
  writeArc(centre, start, quarter, half, *circle, context);
  KvGePoint3d threeQuarters;
  if (circle->getPointAtDist(1.5 * kPi * r, threeQuarters) == Kv::eOk)
    writeArc(centre, half, threeQuarters, start, *circle, context);
  return 1;
}

std::int32_t convertEllipse(ImportContext& context, KvDbEntity* entity) {
  const KvDbEllipse* ellipse = KvDbEllipse::cast(entity);
  if (ellipse == nullptr) return 0;
  const KvGePoint3d centre = ellipse->center();
  const KvGeVector3d normal = ellipse->normal().normal();
  const KvGeVector3d majorAxis = ellipse->majorAxis();
  const double ratio = ellipse->radiusRatio();
  const double a = majorAxis.length();
  const double b = a * ratio;
  if (!isFinite(centre) || !isFinite(majorAxis) || !isFinite(normal) || normal.isZeroLength() || !(a > 0.0) ||
      !(b > 0.0) || !std::isfinite(b) || !std::isfinite(ellipse->startAngle()) ||
      !std::isfinite(ellipse->endAngle()))
    return 0;

  const double s = polarAngle(ellipse->startAngle(), ratio);
  double e = polarAngle(ellipse->endAngle(), ratio);
  // An end at the start is the whole ellipse; more than a turn repeats it.
  if (e <= s) e += kFullTurn;
  if (e - s > kFullTurn) e = s + kFullTurn;

  auto pointAt = [&](double t) {
    const double sine = std::sin(t);
    const double cosine = std::cos(t);
    const double polarRadius = b / std::sqrt(a * a * sine * sine + b * b * cosine * cosine);
    return centre + rotated(majorAxis * polarRadius, t, normal);
  };

  Entity_Polyline record;
  fillEntityHeader(record, *ellipse, context);
  for (double t = s; e - t > kReachedAngle; t += ellipseStep(t, a, b)) record.points.push_back(pointAt(t));
  record.points.push_back(pointAt(e));
  record.closed = 0;
  record.write(recordStream());
  return 1;
}

std::int32_t convertLine(ImportContext& context, KvDbEntity* entity) {
  const KvDbLine* line = KvDbLine::cast(entity);
  if (line == nullptr) return 0;
  Entity_Polyline record;
  fillEntityHeader(record, *line, context);
  record.points = {line->startPoint(), line->endPoint()};
  record.closed = 0;
  record.write(recordStream());
  return 1;
}

std::int32_t convertLightweightPolyline(ImportContext& context, KvDbEntity* entity) {
  const KvDbPolyline* polyline = KvDbPolyline::cast(entity);
  if (polyline == nullptr) return 0;
  if (polyline->hasBulges()) {
    if (const std::int32_t answer = explodeEntity(context, entity); answer != 0) return answer;
  }
  Entity_Polyline record;
  fillEntityHeader(record, *polyline, context);
  const unsigned int count = polyline->numVerts();
  for (unsigned int i = 0; i < count; ++i) {
    KvGePoint3d point;
    polyline->getPointAt(i, point);
    record.points.push_back(point);
  }
  if (record.points.empty()) return 1;
  if (polyline->isClosed()) record.points.push_back(record.points.front());
  record.closed = 0;
  record.write(recordStream());
  return 1;
}

std::int32_t convertFace(ImportContext& context, KvDbEntity* entity) {
  const KvDbFace* face = KvDbFace::cast(entity);
  if (face == nullptr) return 0;
  return writeFacet(context, *face, faceFacet(*face));
}

std::int32_t convertSolid2d(ImportContext& context, KvDbEntity* entity) {
  const KvDbSolid* solid = KvDbSolid::cast(entity);
  if (solid == nullptr) return 0;
  return writeFacet(context, *solid, filledQuadFacet(*solid));
}

std::int32_t convertTrace(ImportContext& context, KvDbEntity* entity) {
  const KvDbTrace* trace = KvDbTrace::cast(entity);
  if (trace == nullptr) return 0;
  return writeFacet(context, *trace, filledQuadFacet(*trace));
}

std::int32_t convertPolyFaceMesh(ImportContext& context, KvDbEntity* entity) {
  const KvDbPolyFaceMesh* mesh = KvDbPolyFaceMesh::cast(entity);
  if (mesh == nullptr) return 0;
  return convertMesh(context, *mesh, mesh->numFaces());
}

std::int32_t convertPolygonMesh(ImportContext& context, KvDbEntity* entity) {
  const KvDbPolygonMesh* mesh = KvDbPolygonMesh::cast(entity);
  if (mesh == nullptr) return 0;
  return convertMesh(context, *mesh, std::nullopt);
}

std::int32_t convertSpline(ImportContext& context, KvDbEntity* entity) {
  const KvDbSpline* spline = KvDbSpline::cast(entity);
  if (spline == nullptr) return 0;
  int degree = 0;
  bool rational = false;
  bool closed = false;
  bool periodic = false;
  Entity_Spline record;
  if (spline->getNurbsData(degree, rational, closed, periodic, record.controlPoints, record.knots, record.weights,
                           record.controlTolerance, record.knotTolerance) != Kv::eOk)
    return 0;
  fillEntityHeader(record, *spline, context);
  record.degree = static_cast<std::uint32_t>(degree);
  record.rational = rational ? 1 : 0;
  record.closed = closed ? 1 : 0;
  record.periodic = periodic ? 1 : 0;
  record.invalid = 0;
  record.write(recordStream());
  return 1;
}

}  // namespace dwgbridge
