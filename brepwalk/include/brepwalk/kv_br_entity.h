// The topology handles: a brep (kernel body), complex (lump), shell, face,
// loop, edge and vertex. Each handle owns one implementation object that
// holds the counted brep data it is bound to (see kv_br_brep_data.h);
// copying a handle clones the implementation, which shares the data.
//
// Every operation answers a KvBr::ErrorStatus and throws nothing; boolean
// and pointer queries answer false or null without an implementation
// (true for isNull and brepChanged). What a query hands out through a
// pointer belongs to the caller. Handles are used from one thread at a time.
#pragma once

#include "brepwalk/kv_br.h"
#include "brepwalk/kv_br_rx.h"
#include "cadhost/kv_db_subent.h"
#include "geometry/kv_ge.h"
#include "geometry/kv_ge_entity_id.h"

namespace KvModeler {
class ENTITY;
}

class KvBrBrepData;
class KvBrImpEntity;
struct KvBrMassProps;
class KvBrBrep;
class KvBrComplex;
class KvBrShell;
class KvBrFace;
class KvBrVertex;
class KvBrHit;
class KvGeBoundBlock3d;
class KvGeLinearEnt3d;
class KvDbEntity;
class KvDb3dSolid;
class KvGeCurve3d;
class KvGeNurbCurve3d;
class KvGeSurface;
class KvGeNurbSurface;
class KvGeExternalBoundedSurface;
class KvDbSurface;
struct KvBrHandleAccess;

class KvBrEntity : public KvRxObject {
 public:
  KVBR_DECLARE_RX_MEMBERS(KvBrEntity);
  ~KvBrEntity() override;

  // Same kind of entity, bound to equal brep data.
  bool isEqualTo(const KvRxObject* other) const override;

  // Not bound (or bound to data that reports null).
  bool isNull() const;
  // The kernel's checker finds the entity sound.
  bool checkEntity() const;
  // The kernel entity bound, or null.
  void* getEntity() const;
  // Binds to the kernel entity of the object the path names.
  KvBr::ErrorStatus setEntity(KvModeler::ENTITY* entity, KvDbFullSubentPath& path);
  // Binds to the subentity (or, for a brep, the body) the path names.
  KvBr::ErrorStatus set(const KvDbFullSubentPath& path);
  KvBr::ErrorStatus setSubentPath(KvDbFullSubentPath& path);
  // kEntityNotFound when the binding has no path (the null path).
  KvBr::ErrorStatus get(KvDbFullSubentPath& path) const;
  KvBr::ErrorStatus getSubentPath(KvDbFullSubentPath& path) const;
  // Binds to the data, which must have been made with new: its count owns
  // it from now on.
  KvBr::ErrorStatus set(KvBrBrepData* data);
  // The data bound; it stays the handle's (no reference is added).
  KvBr::ErrorStatus get(KvBrBrepData*& data) const;
  KvBr::ErrorStatus setValidationLevel(const KvBr::ValidationLevel& level);
  KvBr::ErrorStatus getValidationLevel(KvBr::ValidationLevel& level) const;
  // The database object changed since the handle was bound.
  bool brepChanged() const;
  KvBr::ErrorStatus getBrep(KvBrBrep& brep) const;

  // Measures, taken of the entity as its insert transform places it, so
  // they hold in the outermost space. Mass properties and volumes are
  // those of a brep of closed solids (kNotSupported otherwise); surface
  // area is offered by breps, complexes, shells and faces, perimeter length
  // by all but vertices. A negative density or tolerance: kNegativeValue.
  KvBr::ErrorStatus getMassProps(KvBrMassProps& props, const double& density, const double& tolerance,
                                 double& achievedTolerance) const;
  KvBr::ErrorStatus getVolume(double& volume, const double& tolerance, double& achievedTolerance) const;
  KvBr::ErrorStatus getSurfaceArea(double& area, const double& tolerance, double& achievedTolerance) const;
  KvBr::ErrorStatus getPerimeterLength(double& length, const double& tolerance, double& achievedTolerance) const;
  // The entity's box in the outermost space.
  KvBr::ErrorStatus getBoundBlock(KvGeBoundBlock3d& block) const;

  // Where a point of the outermost space lies. Inside or on the boundary,
  // `entity` receives a new handle (the caller's) of the entity that holds
  // the point (below a brep or face the search stops at edges); outside it
  // is set to null. What `entity` pointed to before is only overwritten,
  // never deleted: the caller keeps what it had. kNotImplemented for a
  // complex or a shell.
  KvBr::ErrorStatus getPointContainment(const KvGePoint3d& point, KvGe::PointContainment& containment,
                                        KvBrEntity*& entity) const;
  // Where a line, ray or segment of the outermost space meets the entity,
  // in order along it: a new array of hits the caller deletes with
  // delete[] (null for none), every hit found whatever number was asked.
  // kKernelFailed when the kernel cannot intersect.
  KvBr::ErrorStatus getLineContainment(const KvGeLinearEnt3d& line, const unsigned& requested, unsigned& numHits,
                                       KvBrHit*& hits) const;

 protected:
  KvBrEntity() = default;
  explicit KvBrEntity(KvBrImpEntity* imp) : imp_(imp) {}
  KvBrEntity(const KvBrEntity& other);
  // Leaves this handle as it was when the source is unbound or is this.
  KvBrEntity& operator=(const KvBrEntity& other);

 private:
  friend struct KvBrHandleAccess;
  KvBrImpEntity* imp_ = nullptr;
};

#define KVBR_TOPOLOGY_HANDLE_MEMBERS(CLASS_NAME) \
  KVBR_DECLARE_RX_MEMBERS(CLASS_NAME);           \
  CLASS_NAME();                                  \
  CLASS_NAME(const CLASS_NAME& other);           \
  ~CLASS_NAME() override;                        \
  CLASS_NAME& operator=(const CLASS_NAME& other)

class KvBrBrep : public KvBrEntity {
 public:
  KVBR_TOPOLOGY_HANDLE_MEMBERS(KvBrBrep);
  // Binds to the body of an open 3D solid, surface, region or body; the
  // handle then skips validation.
  KvBr::ErrorStatus set(const KvDbEntity& entity);
  using KvBrEntity::set;
  // A new solid (surface) holding a copy of the body; the caller owns it,
  // also when the call fails after making it.
  KvBr::ErrorStatus get(KvDb3dSolid*& solid) const;
  KvBr::ErrorStatus get(KvDbSurface*& surface) const;
  using KvBrEntity::get;
  // Where a point (in the outermost space) lies: inside, outside or on the
  // boundary of the brep's solids.
  KvBr::ErrorStatus getPointRelationToBrep(const KvGePoint3d& point, KvBr::Relation& relation) const;

  // Curves and surfaces, and curve relations.
  // kRelationInside when the curve (in the outermost space) lies wholly in
  // or on the brep's solids, else kRelationUndetermined; see
  // KvBrEdge::getCurveRelationToEdge for the curves accepted.
  KvBr::ErrorStatus getCurveRelationToBrep(const KvGeCurve3d& curve, KvBr::Relation& relation) const;
};

class KvBrComplex : public KvBrEntity {
 public:
  KVBR_TOPOLOGY_HANDLE_MEMBERS(KvBrComplex);
};

class KvBrShell : public KvBrEntity {
 public:
  KVBR_TOPOLOGY_HANDLE_MEMBERS(KvBrShell);
  KvBr::ErrorStatus getComplex(KvBrComplex& complex) const;
  // Validates whatever the level.
  KvBr::ErrorStatus getType(KvBr::ShellType& type) const;
};

class KvBrFace : public KvBrEntity {
 public:
  KVBR_TOPOLOGY_HANDLE_MEMBERS(KvBrFace);
  KvBr::ErrorStatus getShell(KvBrShell& shell) const;
  // kNoKernelEntity for a degenerate face; the answer stays
  // KvGe::kExternalBoundedSurface then.
  KvBr::ErrorStatus getSurfaceType(KvGe::EntityId& type) const;
  KvBr::ErrorStatus getOrientToSurface(bool& sameSense) const;
  // The face's area; the tolerance (0 when not given) goes to the kernel
  // as it is, and the accuracy reached is written when asked for.
  KvBr::ErrorStatus getArea(double& area, const double* tolerance = nullptr, double* achievedTolerance = nullptr) const;
  KvBr::ErrorStatus getPointRelationToFace(const KvGePoint3d& point, KvBr::Relation& relation) const;

  // Curves and surfaces, and curve relations. Surfaces handed out follow
  // the insert transform when it is uniformly scaled and orthogonal; under
  // any other it is kNonUniformTransform, and what was handed out stays the
  // caller's, untransformed.
  // A new bounded surface (kind 0) over the face, which the caller deletes.
  // kNoKernelEntity for a degenerate face.
  KvBr::ErrorStatus getSurface(KvGeSurface*& surface) const;
  // The face's surface as NURBS over the face's parameter box, assigned to
  // `nurb`. A given required tolerance must not be negative
  // (kNegativeValue); it asks nothing more. The achieved tolerance, when
  // asked, is 0: the conversion is exact, and stays so when transformed.
  KvBr::ErrorStatus getSurfaceAsNurb(KvGeNurbSurface& nurb, const double* requiredFitTolerance = nullptr,
                                     double* achievedFitTolerance = nullptr) const;
  // The face rebuilt with spline geometry, as an array (made with array
  // new) of `count` new bounded surfaces; the caller deletes the array and
  // every surface in it. Validates whatever the level. On a failure after
  // the array was made, `count` stays the number of faces counted and the
  // slots not filled hold null, so deleting every slot is always safe;
  // without an array, `count` is 0 and `surfaces` null.
  KvBr::ErrorStatus getSurfaceAsTrimmedNurbs(unsigned int& count, KvGeExternalBoundedSurface**& surfaces) const;
  // kRelationInside when the curve lies wholly on the face (within its
  // loops or on them), else kRelationUndetermined.
  KvBr::ErrorStatus getCurveRelationToFace(const KvGeCurve3d& curve, KvBr::Relation& relation) const;
};

class KvBrLoop : public KvBrEntity {
 public:
  KVBR_TOPOLOGY_HANDLE_MEMBERS(KvBrLoop);
  KvBr::ErrorStatus getFace(KvBrFace& face) const;
  KvBr::ErrorStatus getType(KvBr::LoopType& type) const;
};

class KvBrEdge : public KvBrEntity {
 public:
  KVBR_TOPOLOGY_HANDLE_MEMBERS(KvBrEdge);
  // kDegenerateGeometry for a degenerate edge; the answer stays
  // KvGe::kExternalCurve3d then.
  KvBr::ErrorStatus getCurveType(KvGe::EntityId& type) const;
  KvBr::ErrorStatus getOrientToCurve(bool& sameSense) const;
  KvBr::ErrorStatus getVertex1(KvBrVertex& vertex) const;
  KvBr::ErrorStatus getVertex2(KvBrVertex& vertex) const;
  // On the edge between its ends is inside, at an end on the boundary.
  KvBr::ErrorStatus getPointRelationToEdge(const KvGePoint3d& point, KvBr::Relation& relation) const;

  // Curves and surfaces, and curve relations.
  // A new external curve (kind 0) over a copy of the edge's curve, which
  // the caller deletes; it follows the insert transform as the face's
  // surfaces do. kNoKernelEntity for a degenerate edge.
  KvBr::ErrorStatus getCurve(KvGeCurve3d*& curve) const;
  // The edge's curve as NURBS, assigned to `nurb`, transformed by any
  // insert transform (NURBS follow any affine map). Tolerances as
  // KvBrFace::getSurfaceAsNurb's. kDegenerateGeometry for a degenerate
  // edge or one without a curve.
  KvBr::ErrorStatus getCurveAsNurb(KvGeNurbCurve3d& nurb, const double* requiredFitTolerance = nullptr,
                                   double* achievedFitTolerance = nullptr) const;
  // kRelationInside when the curve lies wholly along the edge, else
  // kRelationUndetermined. The curve is a line segment, or an external
  // curve over a kernel curve; anything else (lines and rays, unbounded;
  // NURBS curves) answers kOk with kRelationUndetermined. Under an insert
  // transform only external curves are accepted, and only when the
  // transform is uniformly scaled and orthogonal (else kNonUniformTransform).
  KvBr::ErrorStatus getCurveRelationToEdge(const KvGeCurve3d& curve, KvBr::Relation& relation) const;
};

class KvBrVertex : public KvBrEntity {
 public:
  KVBR_TOPOLOGY_HANDLE_MEMBERS(KvBrVertex);
  // In the coordinates of the outermost space the binding went through.
  KvBr::ErrorStatus getPoint(KvGePoint3d& point) const;
  // A new point the caller owns.
  KvBr::ErrorStatus getPoint(KvGePoint3d*& point) const;
  KvBr::ErrorStatus getPointRelationToVertex(const KvGePoint3d& point, KvBr::Relation& relation) const;

  // Curves and surfaces, and curve relations.
  // Always kUnsupportedTopology for a bound vertex: curves do not lie in
  // points.
  KvBr::ErrorStatus getCurveRelationToVertex(const KvGeCurve3d& curve, KvBr::Relation& relation) const;
};

#undef KVBR_TOPOLOGY_HANDLE_MEMBERS
