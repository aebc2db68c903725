// Bounding blocks, and where points and lines meet topology entities.
#include <cmath>
#include <memory>
#include <vector>

#include "geometry/kv_ge_linear.h"
#include "imp_entity.h"
#include "imp_hit.h"
#include "modeler/kv_krn_analyze.h"
#include "modeler/kv_krn_contains.h"
#include "modeler/kv_krn_topo.h"

using KvModeler::ENTITY;
using KvModeler::ENTITY_LIST;
using namespace KvModeler::Topo;
using namespace brepwalk;

namespace {

bool isComplexOrShell(const KvBrImpEntity& imp) { return imp.kind() == kKindLump || imp.kind() == kKindShell; }

// The entity a query asks the kernel about: a lump stands for its body, a
// shell for its lump, a loop for its face.
ENTITY* askedEntity(ENTITY* entity) {
  switch (kernelEntityKind(entity)) {
    case kKindLump: return lumpBody(entity);
    case kKindShell: return shellLump(entity);
    case kKindLoop: return loopFace(entity);
    default: return entity;
  }
}

KvBr::ErrorStatus containPoint(ENTITY* entity, const KvGePoint3d& point, KvGe::PointContainment& containment,
                               ENTITY*& found);

// The first face (in the body's order) that holds the point gives what it
// holds; else the body itself.
ENTITY* findBodyBoundaryEntity(ENTITY* body, const KvGePoint3d& point) {
  ENTITY_LIST faces;
  KvKrnBody(body).getFaces(faces);
  for (int i = 0; i < faces.count(); ++i) {
    KvGe::PointContainment containment = KvGe::kOutside;
    ENTITY* found = nullptr;
    if (containPoint(faces[i], point, containment, found) == KvBr::kOk && containment != KvGe::kOutside) return found;
  }
  return body;
}

// Asked only of a point the kernel found on the face's boundary.
ENTITY* findFaceBoundaryEntity(ENTITY* face, const KvGePoint3d& point) {
  if (face == nullptr) return nullptr;
  ENTITY_LIST edges;
  KvKrnFace(face).getEdges(edges, false);
  ENTITY* edge = firstEdgeHolding(edges, point);
  return edge != nullptr ? edge : face;
}

ENTITY* findLoopBoundaryEntity(ENTITY* loop, const KvGePoint3d& point) {
  if (loop == nullptr) return nullptr;
  ENTITY_LIST edges;
  KvKrnLoop(loop).getEdges(edges);
  if (ENTITY* edge = firstEdgeHolding(edges, point)) return edge;
  ENTITY_LIST vertices;
  KvKrnLoop(loop).getVertices(vertices);
  for (int i = 0; i < vertices.count(); ++i) {
    if (isNearVertex(vertices[i], point, KRN::get_resabs())) return vertices[i];
  }
  return loop;
}

ENTITY* findEdgeBoundaryEntity(ENTITY* edge, const KvGePoint3d& point) {
  ENTITY* end = edgeEndAt(edge, point);
  return end != nullptr ? end : edge;
}

KvBr::ErrorStatus containPoint(ENTITY* entity, const KvGePoint3d& point, KvGe::PointContainment& containment,
                               ENTITY*& found) {
  containment = KvGe::kOutside;
  found = nullptr;
  const int kind = kernelEntityKind(entity);
  KvBr::Relation relation = KvBr::kRelationUndetermined;
  if (const KvBr::ErrorStatus status = relatePoint(askedEntity(entity), point, relation); status != KvBr::kOk) {
    return status;
  }
  switch (relation) {
    case KvBr::kRelationInside:
      containment = KvGe::kInside;
      found = entity;
      return KvBr::kOk;
    case KvBr::kRelationBoundary: break;
    default: return KvBr::kOk;
  }
  containment = KvGe::kOnBoundary;
  switch (kind) {
    case kKindBody: found = findBodyBoundaryEntity(entity, point); break;
    case kKindLump:
    case kKindShell: found = entity; break;
    case kKindFace: found = findFaceBoundaryEntity(entity, point); break;
    case kKindLoop: found = findLoopBoundaryEntity(entity, point); break;
    case kKindEdge: found = findEdgeBoundaryEntity(entity, point); break;
    default: found = nullptr; break;
  }
  if (found == entity) containment = KvGe::kInside;
  return KvBr::kOk;
}

// Where the ray for the line starts and runs: an unbounded line starts
// before the entity's whole box, so hits on both sides of its point count.
KvBr::ErrorStatus rayStart(ENTITY* entity, const KvGeLinearEnt3d& line, KvGePoint3d& origin,
                           KvGeVector3d& direction) {
  origin = line.pointOnLine();
  direction = line.direction();
  if (!line.isKindOf(KvGe::kLine3d)) return KvBr::kOk;
  if (entity == nullptr) return KvBr::kNoKernelEntity;
  KvGeBoundBlock3d block;
  if (!KvModeler::Analyze::boundingBox(entity, true, nullptr, block)) return KvBr::kKernelFailed;
  KvGePoint3d low;
  KvGePoint3d high;
  block.getMinMaxPoints(low, high);
  if (!(low.x <= high.x) || !std::isfinite(low.x + low.y + low.z + high.x + high.y + high.z)) {
    return KvBr::kKernelFailed;
  }
  const double length = direction.length();
  if (!(length > 0.0)) return KvBr::kOk;
  const KvGeVector3d unit = direction * (1.0 / length);
  const KvGePoint3d foot = origin + unit * (low - origin).dotProduct(unit);
  origin = foot - unit * high.distanceTo(low);
  return KvBr::kOk;
}

KvBr::ErrorStatus lineContainment(KvBrBrepData* data, KvBr::ValidationLevel level, const KvGeLinearEnt3d& line,
                                  unsigned& numHits, KvBrHit*& hits) {
  numHits = 0;
  hits = nullptr;
  ENTITY* own = data->entity();
  ENTITY* tested = askedEntity(own);
  KvGePoint3d origin;
  KvGeVector3d direction;
  if (const KvBr::ErrorStatus status = rayStart(tested, line, origin, direction); status != KvBr::kOk) return status;
  const double tolerance = KRN::get_resabs();
  std::vector<ENTITY*> entities;
  std::vector<double> params;
  if (!KvModeler::Analyze::entityRayTest(origin, direction, tolerance, tested, entities, params)) {
    return KvBr::kKernelFailed;
  }
  const KvGeLine3d ray(origin, direction);
  const auto pointAt = [&](double t) { return ray.evalPoint(t); };
  // A segment or ray starting inside the entity is met at its start.
  if (line.isKindOf(KvGe::kLineSeg3d) || line.isKindOf(KvGe::kRay3d)) {
    const KvGePoint3d start = line.pointOnLine();
    if (entities.empty() || pointAt(params.front()).distanceTo(start) > 2 * tolerance) {
      KvGe::PointContainment containment = KvGe::kOutside;
      ENTITY* found = nullptr;
      if (const KvBr::ErrorStatus status = containPoint(own, start, containment, found); status != KvBr::kOk) {
        return status;
      }
      if (found != nullptr && containment != KvGe::kOutside) {
        entities.insert(entities.begin(), found);
        params.insert(params.begin(), ray.paramOf(start));
      }
    }
  }
  // A segment ends where it ends: later hits go, and one ending inside is
  // met at its end.
  if (line.isKindOf(KvGe::kLineSeg3d)) {
    const KvGePoint3d end = static_cast<const KvGeLineSeg3d&>(line).endPoint();
    const double a = ray.paramOf(end);
    while (!entities.empty() && params.back() > a && pointAt(params.back()).distanceTo(end) > 2 * tolerance) {
      entities.pop_back();
      params.pop_back();
    }
    const KvGePoint3d last = entities.empty() ? origin : pointAt(params.back());
    if (last.distanceTo(end) > 2 * tolerance) {
      KvGe::PointContainment containment = KvGe::kOutside;
      ENTITY* found = nullptr;
      if (const KvBr::ErrorStatus status = containPoint(own, end, containment, found); status != KvBr::kOk) {
        return status;
      }
      if (found != nullptr && containment != KvGe::kOutside) {
        entities.push_back(found);
        params.push_back(a);
      }
    }
  }
  if (entities.empty()) return KvBr::kOk;
  const KvGeMatrix3d& transform = data->insertData()->transform();
  hits = new KvBrHit[entities.size()];
  numHits = static_cast<unsigned>(entities.size());
  for (std::size_t i = 0; i < entities.size(); ++i) {
    KvGePoint3d point = pointAt(params[i]);
    if (!isIdentity(transform)) point.transformBy(transform);
    auto* hitData = new KvBrHitData();
    hitData->set(data, point, entities[i], i + 1 < entities.size() ? entities[i + 1] : nullptr);
    if (const KvBr::ErrorStatus status = hits[i].set(hitData); status != KvBr::kOk) return status;
    hits[i].setValidationLevel(level);
  }
  return KvBr::kOk;
}

}  // namespace

KvBr::ErrorStatus KvBrEntity::getBoundBlock(KvGeBoundBlock3d& block) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->prologue(); status != KvBr::kOk) return status;
  if (imp->entity() == nullptr) return KvBr::kNoKernelEntity;
  const KvGeMatrix3d& transform = imp->insertTransform();
  // The box around the placed corners of the body's own box.
  KvGeBoundBlock3d found;
  if (!KvModeler::Analyze::boundingBox(imp->entity(), true, isIdentity(transform) ? nullptr : &transform, found)) {
    return KvBr::kKernelFailed;
  }
  block = found;
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrEntity::getPointContainment(const KvGePoint3d& point, KvGe::PointContainment& containment,
                                                  KvBrEntity*& entity) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->prologue(); status != KvBr::kOk) return status;
  if (isComplexOrShell(*imp)) return KvBr::kNotImplemented;
  KvGePoint3d local = point;
  if (const KvBr::ErrorStatus status = intoOwnSpace(local, imp->insertTransform()); status != KvBr::kOk) {
    return status;
  }
  ENTITY* found = nullptr;
  KvGe::PointContainment where = KvGe::kOutside;
  if (const KvBr::ErrorStatus status = containPoint(imp->entity(), local, where, found); status != KvBr::kOk) {
    return status;
  }
  if (where == KvGe::kOutside) {
    containment = where;
    entity = nullptr;
    return KvBr::kOk;
  }
  if (found == nullptr) return KvBr::kKernelFailed;
  std::unique_ptr<KvBrEntity> handle = newTopologyHandle(kernelEntityKind(found));
  if (!handle) return KvBr::kKernelFailed;
  if (imp->data()->insertData() == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = bindDerived(*handle, found, imp->data()->insertData(), imp->level());
      status != KvBr::kOk) {
    return status;
  }
  containment = where;
  entity = handle.release();
  return KvBr::kOk;
}

KvBr::ErrorStatus KvBrEntity::getLineContainment(const KvGeLinearEnt3d& line, const unsigned&, unsigned& numHits,
                                                 KvBrHit*& hits) const {
  const KvBrImpEntity* imp = KvBrHandleAccess::imp(*this);
  if (imp == nullptr) return KvBr::kNullHandle;
  if (const KvBr::ErrorStatus status = imp->prologue(); status != KvBr::kOk) return status;
  if (isComplexOrShell(*imp)) return KvBr::kNotImplemented;
  std::unique_ptr<KvGeLinearEnt3d> local(static_cast<KvGeLinearEnt3d*>(line.copy()));
  if (const KvBr::ErrorStatus status = intoOwnSpace(*local, imp->insertTransform()); status != KvBr::kOk) {
    return status;
  }
  return lineContainment(imp->data(), imp->level(), *local, numHits, hits);
}
