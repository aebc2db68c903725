// Bounding boxes and ray tests of the modeller's entities.
#include <BRepBndLib.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <Geom_Line.hxx>
#include <Extrema_ExtCC.hxx>
#include <Bnd_Box.hxx>
#include <IntCurvesFace_ShapeIntersector.hxx>
#include <Precision.hxx>
#include <Standard_Failure.hxx>
#include <gp_Lin.hxx>

#include <algorithm>

#include "modeler/kv_krn_analyze.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_contains.h"
#include "modeler/kv_krn_topo.h"
#include "topology_graph.h"

namespace KvModeler {
namespace {

// The body's faces, edges and vertices with the shapes they stand for.
struct BodyParts {
  std::vector<const Graph::Face*> faces;
  std::vector<const Graph::Edge*> edges;
  std::vector<const Graph::Vertex*> vertices;
};

BodyParts partsOf(const ENTITY* entity) {
  BodyParts parts;
  ENTITY_LIST faces;
  switch (entity->type()) {
    case EntityType::kBody: Topo::KvKrnBody(const_cast<ENTITY*>(entity)).getFaces(faces); break;
    case EntityType::kFace: faces.add(const_cast<ENTITY*>(entity)); break;
    default: break;
  }
  ENTITY_LIST edges;
  if (entity->type() == EntityType::kEdge) edges.add(const_cast<ENTITY*>(entity));
  for (int i = 0; i < faces.count(); ++i) {
    parts.faces.push_back(static_cast<const Graph::Face*>(faces[i]));
    Topo::KvKrnFace(faces[i]).getEdges(edges, false);
  }
  ENTITY_LIST vertices;
  for (int i = 0; i < edges.count(); ++i) {
    const auto* edge = static_cast<const Graph::Edge*>(edges[i]);
    parts.edges.push_back(edge);
    vertices.add(edge->start);
    vertices.add(edge->end);
  }
  for (int i = 0; i < vertices.count(); ++i) parts.vertices.push_back(static_cast<const Graph::Vertex*>(vertices[i]));
  return parts;
}

KvGePoint3d pointOf(const gp_Pnt& p) { return {p.X(), p.Y(), p.Z()}; }

// What the ray meets at a point of a face: a vertex there, else an edge
// through it, else the face.
const ENTITY* entityAt(const BodyParts& parts, const ENTITY* face, const KvGePoint3d& point, double tolerance) {
  for (const Graph::Vertex* vertex : parts.vertices) {
    if (pointOf(BRep_Tool::Pnt(vertex->shape)).distanceTo(point) <= tolerance) return vertex;
  }
  for (const Graph::Edge* edge : parts.edges) {
    KvGe::PointContainment containment = KvGe::kOutside;
    if (Geom::contains(edge, point, containment) && containment != KvGe::kOutside) return edge;
  }
  return face;
}

}  // namespace

namespace Analyze {

bool boundingBox(const ENTITY* entity, bool, const KvGeMatrix3d* placement, KvGeBoundBlock3d& block) {
  if (entity == nullptr) return false;
  const TopoDS_Shape* shape = Graph::shapeOf(entity);
  if (shape == nullptr || shape->IsNull()) return false;
  try {
    Bnd_Box box;
    BRepBndLib::AddOptimal(*shape, box, false, false);
    if (box.IsVoid()) return false;
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    block.set(KvGePoint3d(x0, y0, z0), KvGePoint3d(x1, y1, z1));
    if (placement != nullptr) block.transformBy(*placement);
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

bool entityRayTest(const KvGePoint3d& origin, const KvGeVector3d& direction, double tolerance, const ENTITY* entity,
                   std::vector<ENTITY*>& hits, std::vector<double>& params) {
  const double length = direction.length();
  if (entity == nullptr || !(length > 0.0)) return false;
  const TopoDS_Shape* shape = shapeOf(entity);
  if (shape == nullptr || shape->IsNull()) return false;
  try {
    const BodyParts parts = partsOf(entity);
    const gp_Lin line(gp_Pnt(origin.x, origin.y, origin.z),
                      gp_Dir(direction.x / length, direction.y / length, direction.z / length));
    struct Hit {
      double t;
      const ENTITY* entity;
    };
    std::vector<Hit> found;
    if (entity->type() == EntityType::kEdge) {
      // A ray meets an edge where the two curves come within the
      // tolerance; along a straight edge it meets the edge's two ends.
      const auto* edge = static_cast<const Graph::Edge*>(entity);
      double first = 0.0;
      double last = 0.0;
      const Handle(Geom_Curve) curve = BRep_Tool::Curve(edge->shape, first, last);
      if (curve.IsNull()) return false;
      const auto meet = [&](const gp_Pnt& p) {
        const double t = gp_Vec(line.Location(), p).Dot(gp_Vec(line.Direction()));
        if (t >= -tolerance) found.push_back({t / length, entityAt(parts, edge, pointOf(p), tolerance)});
      };
      const Handle(Geom_Line) ray = new Geom_Line(line);
      GeomAPI_ExtremaCurveCurve extrema(ray, curve, -Precision::Infinite(), Precision::Infinite(), first, last);
      // Along a straight edge only the edge's ends are points of meeting.
      if (!extrema.Extrema().IsParallel()) {
        for (int i = 1; i <= extrema.NbExtrema(); ++i) {
          if (extrema.Distance(i) > tolerance) continue;
          gp_Pnt onRay;
          gp_Pnt onEdge;
          extrema.Points(i, onRay, onEdge);
          meet(onEdge);
        }
      }
      // The edge's ends are met when the ray passes through them (extrema
      // between curves leave out ends they do not reach inside the range).
      for (const double end : {first, last}) {
        if (line.Distance(curve->Value(end)) <= tolerance) meet(curve->Value(end));
      }
    } else {
      IntCurvesFace_ShapeIntersector intersector;
      intersector.Load(*shape, tolerance);
      intersector.Perform(line, -tolerance, Precision::Infinite());
      if (!intersector.IsDone()) return false;
      for (int i = 1; i <= intersector.NbPnt(); ++i) {
        const TopoDS_Face& face = intersector.Face(i);
        const auto at = std::find_if(parts.faces.begin(), parts.faces.end(),
                                     [&](const Graph::Face* node) { return node->shape.IsSame(face); });
        if (at == parts.faces.end()) continue;
        const KvGePoint3d point = pointOf(intersector.Pnt(i));
        const ENTITY* met = intersector.State(i) == TopAbs_ON ? entityAt(parts, *at, point, tolerance) : *at;
        found.push_back({intersector.WParameter(i) / length, met});
      }
    }
    std::sort(found.begin(), found.end(), [](const Hit& a, const Hit& b) { return a.t < b.t; });
    // One hit per point met: faces meeting at an edge or vertex report it
    // once each.
    const double step = tolerance / length;
    double lastT = -1e300;
    for (const Hit& hit : found) {
      if (!params.empty() && hit.t - lastT <= 2 * step) continue;
      hits.push_back(const_cast<ENTITY*>(hit.entity));
      params.push_back(hit.t);
      lastT = hit.t;
    }
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace Analyze
}  // namespace KvModeler
