// Heavy polylines beyond the 3D polyline and the polyface mesh: the 2D
// polyline (vertices in the plane of its normal, with widths and bulges)
// and the polygon mesh (an M × N grid of vertices), each with its own
// vertex class. Both own their vertices as the 3D polyline does: resident
// followers in a database, held by the owner before it joins one.
#pragma once

#include <cstdint>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_follower_run.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_resbuf.h"

// A vertex of a 2D polyline. Its position is in the polyline's own
// coordinate system, its z the elevation; the widths and bulge belong to
// the segment that leaves it (bulge: the tangent of a quarter of the arc's
// included angle, 0 straight, below 0 clockwise).
class KvDb2dVertex : public KvDbVertex {
 public:
  KVRX_DECLARE_MEMBERS(KvDb2dVertex);
  // Flag bits of the format.
  enum Flags : std::int16_t {
    kExtraVertex = 1,         // made by curve fitting
    kTangentDefined = 2,      // curve-fit tangent given (tangent())
    kSplineVertex = 8,        // made by spline fitting
    kSplineControlPoint = 16  // spline frame control point: not drawn
  };
  KvDb2dVertex() = default;
  explicit KvDb2dVertex(const KvGePoint3d& position, double bulge = 0.0, double startWidth = 0.0,
                        double endWidth = 0.0);
  KvGePoint3d position() const;
  Kv::ErrorStatus setPosition(const KvGePoint3d& position);  // eInvalidInput when not finite
  double bulge() const;
  Kv::ErrorStatus setBulge(double bulge);
  double startWidth() const;
  double endWidth() const;
  Kv::ErrorStatus setWidths(double startWidth, double endWidth);  // eInvalidInput below 0
  double tangent() const;  // radians
  Kv::ErrorStatus setTangent(double radians);
  std::int16_t flags() const;
  Kv::ErrorStatus setFlags(std::int16_t flags);
  std::int32_t vertexIdentifier() const;
  // Drawn unless it is a spline frame control point.
  bool isDrawn() const;

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvGePoint3d position_;
  double startWidth_ = 0.0;
  double endWidth_ = 0.0;
  double bulge_ = 0.0;
  double tangent_ = 0.0;
  std::int16_t flags_ = 0;
  std::int32_t identifier_ = 0;
  std::vector<KvResBuf> otherGroups_;
};

// A 2D polyline: its vertices lie in the plane of its normal at its
// elevation. Curve operations walk the drawn vertices (spline frame control
// points left out) in world coordinates.
class KvDb2dPolyline : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDb2dPolyline);
  // The fitting the vertices came from (group 75 with the fit flags).
  enum PolyType { kSimplePoly = 0, kFitCurvePoly = 1, kQuadSplinePoly = 2, kCubicSplinePoly = 3 };
  KvDb2dPolyline();
  ~KvDb2dPolyline() override;

  // As KvDb3dPolyline::appendVertex.
  Kv::ErrorStatus appendVertex(KvDb2dVertex* vertex);
  Kv::ErrorStatus appendVertex(KvDbObjectId& vertexId, KvDb2dVertex* vertex);
  // Ids of the resident vertices (none while the polyline holds them).
  KvDbObjectIdArray vertexIds() const;
  // Each vertex that is not erased, drawn or not, in order.
  struct VertexData {
    KvGePoint3d position;  // own coordinates
    double bulge = 0.0;
    double startWidth = 0.0;
    double endWidth = 0.0;
    std::int16_t flags = 0;
  };
  std::vector<VertexData> vertices() const;
  // A drawn vertex in world coordinates (index among the drawn vertices);
  // eInvalidIndex past the last.
  Kv::ErrorStatus getPointAt(unsigned int index, KvGePoint3d& point) const;

  bool isClosed() const override;
  Kv::ErrorStatus makeClosed();
  Kv::ErrorStatus makeOpen();
  PolyType polyType() const;
  Kv::ErrorStatus setPolyType(PolyType type);
  bool isLinetypeGenerationOn() const;
  double elevation() const;
  Kv::ErrorStatus setElevation(double elevation);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);  // eInvalidInput for a zero or non-finite one
  double thickness() const;
  Kv::ErrorStatus setThickness(double thickness);
  double defaultStartWidth() const;
  double defaultEndWidth() const;

  Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const override;
  Kv::ErrorStatus getLength(double& length) const override;

  // A line per straight segment and an arc per bulged one between drawn
  // vertices (and back to the first when closed), in the polyline's plane,
  // each with its properties; segments of no length give nothing.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  // As for a lightweight polyline; the vertices move with it.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

  bool ownsFollowers() const override { return true; }
  KvDbObjectIdArray followerIds() const override;
  KvDbObjectId sequenceEndId() const override;
  Kv::ErrorStatus adoptFollower(KvDbObjectId follower) override;
  // As for a 3D polyline: the vertices it held join first.
  Kv::ErrorStatus adoptSequenceEnd(KvDbObjectId sequenceEnd) override;
  const KvChar* dxfRecordName() const override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  struct Segment;
  std::vector<Segment> segments() const;
  KvDbFollowerRun vertices_;
  KvDbObjectId sequenceEnd_;
  // Flag bits as filed: 1 closed, 2 curve-fit, 4 spline-fit, 128 linetype
  // generation; others are kept as read.
  std::int16_t flags_ = 0;
  std::int16_t curveType_ = 0;  // group 75
  double elevation_ = 0.0;
  double thickness_ = 0.0;
  double defaultStartWidth_ = 0.0;
  double defaultEndWidth_ = 0.0;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  std::vector<KvResBuf> otherGroups_;
};

// A vertex of a polygon mesh, in world coordinates.
class KvDbPolygonMeshVertex : public KvDbPointVertex {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolygonMeshVertex);
  KvDbPolygonMeshVertex() : KvDbPolygonMeshVertex(KvGePoint3d()) {}
  explicit KvDbPolygonMeshVertex(const KvGePoint3d& position);
};

// A polygon mesh: M rows of N vertices, vertex (i, j) the (i × N + j)th
// appended; closed in M the last row joins the first, closed in N the last
// column the first. Only the first M × N vertices count.
class KvDbPolygonMesh : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolygonMesh);
  KvDbPolygonMesh();
  // A negative size counts as 0.
  KvDbPolygonMesh(std::int16_t mSize, std::int16_t nSize, bool closedInM = false, bool closedInN = false);
  ~KvDbPolygonMesh() override;

  std::int16_t mSize() const;
  std::int16_t nSize() const;
  Kv::ErrorStatus setMSize(std::int16_t size);  // eInvalidInput below 0
  Kv::ErrorStatus setNSize(std::int16_t size);
  bool isMClosed() const;
  bool isNClosed() const;
  Kv::ErrorStatus makeMClosed(bool closed = true);
  Kv::ErrorStatus makeNClosed(bool closed = true);
  std::int16_t mSurfaceDensity() const;
  std::int16_t nSurfaceDensity() const;
  std::int16_t surfaceType() const;

  // As KvDb3dPolyline::appendVertex.
  Kv::ErrorStatus appendVertex(KvDbPolygonMeshVertex* vertex);
  Kv::ErrorStatus appendVertex(KvDbObjectId& vertexId, KvDbPolygonMeshVertex* vertex);
  KvDbObjectIdArray vertexIds() const;
  std::vector<KvGePoint3d> vertexPositions() const;

  // One face (3DFACE) per quad of the grid (wrapping round where the mesh
  // is closed), corners (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1);
  // quads whose vertices the mesh lacks give nothing. Each face takes the
  // mesh's properties.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

  bool ownsFollowers() const override { return true; }
  KvDbObjectIdArray followerIds() const override;
  KvDbObjectId sequenceEndId() const override;
  Kv::ErrorStatus adoptFollower(KvDbObjectId follower) override;
  Kv::ErrorStatus adoptSequenceEnd(KvDbObjectId sequenceEnd) override;
  const KvChar* dxfRecordName() const override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:

  KvDbFollowerRun vertices_;
  KvDbObjectId sequenceEnd_;
  // Flag bits as filed: 1 closed in M, 16 polygon mesh, 32 closed in N;
  // others are kept as read.
  std::int16_t flags_ = 16;
  std::int16_t mSize_ = 0;
  std::int16_t nSize_ = 0;
  std::int16_t mDensity_ = 0;
  std::int16_t nDensity_ = 0;
  std::int16_t surfaceType_ = 0;
  std::vector<KvResBuf> otherGroups_;
};
