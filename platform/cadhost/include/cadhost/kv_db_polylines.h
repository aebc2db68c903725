// The vertex family and the polylines that own or hold vertices: vertices
// with a world position, 3D polylines, the lightweight polyline and the
// polyface mesh with its face records. (The heavy 2D polyline and the
// polygon mesh have headers of their own.)
#pragma once

#include <cstdint>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_follower_run.h"
#include "geometry/kv_ge.h"
#include "cadhost/kv_resbuf.h"

class KvDbVertex : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbVertex);
};

// What the vertices that hold only a world position and flags share. Not a
// run-time class of its own: each derives from the vertex class as drawing
// files define it.
class KvDbPointVertex : public KvDbVertex {
 public:
  KvGePoint3d position() const;
  // eInvalidInput for a position that is not finite.
  Kv::ErrorStatus setPosition(const KvGePoint3d& position);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 protected:
  // `subclass` names the vertex's own part in a file; `kindFlags` are the
  // flag bits that mark its kind, always filed.
  KvDbPointVertex(const KvChar* subclass, std::int16_t kindFlags, const KvGePoint3d& position);

 private:
  const KvChar* subclass_;
  std::int16_t kindFlags_;
  KvGePoint3d position_;
  std::int16_t flags_;  // as read
  // Groups of the vertex's own part that the host does not model.
  std::vector<KvResBuf> otherGroups_;
};

class KvDb3dPolylineVertex : public KvDbPointVertex {
 public:
  KVRX_DECLARE_MEMBERS(KvDb3dPolylineVertex);
  KvDb3dPolylineVertex() : KvDb3dPolylineVertex(KvGePoint3d()) {}
  explicit KvDb3dPolylineVertex(const KvGePoint3d& position);
};

// A 3D polyline owns its vertices (appended in order) and, in a database,
// an end marker. Not in a database it holds its vertices itself; they join
// the database after it when it is appended to a block.
class KvDb3dPolyline : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDb3dPolyline);
  KvDb3dPolyline();
  ~KvDb3dPolyline() override;
  // Adds the vertex after the others. In a database the vertex joins it and
  // stays open for the caller, who closes it; otherwise the polyline takes
  // the vertex (the caller neither closes nor deletes it) and `vertexId`
  // is null. eAlreadyInDb for a vertex that is already someone's.
  Kv::ErrorStatus appendVertex(KvDb3dPolylineVertex* vertex);
  Kv::ErrorStatus appendVertex(KvDbObjectId& vertexId, KvDb3dPolylineVertex* vertex);
  bool isClosed() const override;
  Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const override;
  Kv::ErrorStatus getLength(double& length) const override;
  Kv::ErrorStatus makeClosed();
  Kv::ErrorStatus makeOpen();
  // The ids of the resident vertices (none while the polyline holds them).
  KvDbObjectIdArray vertexIds() const;
  // The positions of the vertices that are not erased, in either state.
  std::vector<KvGePoint3d> vertexPositions() const;

  bool ownsFollowers() const override { return true; }
  KvDbObjectIdArray followerIds() const override;
  KvDbObjectId sequenceEndId() const override;
  Kv::ErrorStatus adoptFollower(KvDbObjectId follower) override;
  // The end marker comes when the polyline joins a database (or from the
  // reader): the vertices it held join first, in order.
  Kv::ErrorStatus adoptSequenceEnd(KvDbObjectId sequenceEnd) override;
  // A copy holds copies of the vertices.
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  // One line per segment (and back to the first vertex when closed), each
  // with the polyline's properties.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  // Moves every vertex.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

 private:
  KvDbFollowerRun vertices_;
  KvDbObjectId sequenceEnd_;
  // Flag bits as filed: 1 closed, 8 3D polyline; others are kept as read.
  std::int16_t flags_ = 8;
  std::vector<KvResBuf> otherGroups_;
};

// A lightweight polyline: its vertices are 2D points in the plane of its
// normal, at its elevation along the normal. Each vertex carries the start
// and end width of the segment that leaves it, the bulge of that segment
// (the tangent of a quarter of its arc's included angle; 0 straight, below
// 0 clockwise) and an identifier (0 when it has none). Indices count from
// 0; an index past the last vertex is eInvalidIndex.
class KvDbPolyline : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolyline);
  KvDbPolyline() = default;

  unsigned int numVerts() const;
  // Inserts before `index`; numVerts() appends. A negative width leaves the
  // vertex without a width of its own (0).
  Kv::ErrorStatus addVertexAt(unsigned int index, const KvGePoint2d& point, double bulge = 0.0,
                              double startWidth = -1.0, double endWidth = -1.0, std::int32_t vertexIdentifier = 0);
  Kv::ErrorStatus removeVertexAt(unsigned int index);
  // The vertex in the polyline's own plane, and in world coordinates.
  Kv::ErrorStatus getPointAt(unsigned int index, KvGePoint2d& point) const;
  Kv::ErrorStatus getPointAt(unsigned int index, KvGePoint3d& point) const;
  Kv::ErrorStatus setPointAt(unsigned int index, const KvGePoint2d& point);
  Kv::ErrorStatus getBulgeAt(unsigned int index, double& bulge) const;
  Kv::ErrorStatus setBulgeAt(unsigned int index, double bulge);
  Kv::ErrorStatus getWidthsAt(unsigned int index, double& startWidth, double& endWidth) const;
  Kv::ErrorStatus setWidthsAt(unsigned int index, double startWidth, double endWidth);
  Kv::ErrorStatus getVertexIdentifierAt(unsigned int index, std::int32_t& vertexIdentifier) const;
  Kv::ErrorStatus setVertexIdentifierAt(unsigned int index, std::int32_t vertexIdentifier);
  bool hasBulges() const;
  bool hasWidth() const;

  bool isClosed() const override;
  Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const override;
  Kv::ErrorStatus getLength(double& length) const override;
  Kv::ErrorStatus setClosed(bool closed);
  // Linetype pattern generated along the whole polyline, not per segment.
  bool hasPlinegen() const;
  Kv::ErrorStatus setPlinegen(bool plinegen);
  // eNotApplicable when the polyline has no constant width.
  Kv::ErrorStatus getConstantWidth(double& width) const;
  Kv::ErrorStatus setConstantWidth(double width);  // eInvalidInput below 0
  double elevation() const;
  Kv::ErrorStatus setElevation(double elevation);
  double thickness() const;
  Kv::ErrorStatus setThickness(double thickness);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);

  // A line per straight segment and an arc per bulged one (and the segment
  // back to the first vertex when closed), each with the polyline's
  // properties; segments of no length give nothing.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  // The vertices follow the transform into the image of the polyline's
  // plane; widths and thickness take its scale. A mirror flips the bulges
  // (the normal keeps to the side the old one was moved to). A transform
  // that scales the plane unevenly is eCannotScaleNonUniformly when the
  // polyline has bulges; one that flattens the plane is eInvalidInput.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  struct Vertex {
    KvGePoint2d point;
    double startWidth = 0.0;
    double endWidth = 0.0;
    double bulge = 0.0;
    std::int32_t identifier = 0;
  };
  KvGePoint3d toWorld(const KvGePoint2d& point) const;
  bool validIndex(unsigned int index) const { return index < vertices_.size(); }

  std::vector<Vertex> vertices_;
  // Flag bits as filed: 1 closed, 128 plinegen; others are kept as read.
  std::int16_t flags_ = 0;
  bool hasConstantWidth_ = false;
  double constantWidth_ = 0.0;
  double elevation_ = 0.0;
  double thickness_ = 0.0;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  // Groups of the polyline's own part that the host does not model.
  std::vector<KvResBuf> otherGroups_;
};

class KvDbPolyFaceMeshVertex : public KvDbPointVertex {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolyFaceMeshVertex);
  KvDbPolyFaceMeshVertex() : KvDbPolyFaceMeshVertex(KvGePoint3d()) {}
  explicit KvDbPolyFaceMeshVertex(const KvGePoint3d& position);
};

// A face of a polyface mesh: up to four vertex numbers (from 1; 0 unused),
// each edge visible or not (a negative number in the file).
class KvDbFaceRecord : public KvDbVertex {
 public:
  KVRX_DECLARE_MEMBERS(KvDbFaceRecord);
  KvDbFaceRecord() = default;
  KvDbFaceRecord(std::int16_t vtx0, std::int16_t vtx1, std::int16_t vtx2, std::int16_t vtx3,
                 bool e0visible = true, bool e1visible = true, bool e2visible = true, bool e3visible = true);
  // index 0..3; eInvalidIndex otherwise.
  Kv::ErrorStatus getVertexAt(std::uint16_t index, std::int16_t& vertexNumber) const;
  Kv::ErrorStatus setVertexAt(std::uint16_t index, std::int16_t vertexNumber);
  Kv::ErrorStatus isEdgeVisibleAt(std::uint16_t index, bool& visible) const;
  Kv::ErrorStatus makeEdgeVisibleAt(std::uint16_t index);
  Kv::ErrorStatus makeEdgeInvisibleAt(std::uint16_t index);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  std::int16_t vertices_[4] = {0, 0, 0, 0};
  bool visible_[4] = {true, true, true, true};
  std::int16_t flags_ = 128;  // as read; 128 alone marks a face record
  std::vector<KvResBuf> otherGroups_;
};

// A polyface mesh owns its mesh vertices, then its face records, then, in
// a database, an end marker. Vertices and faces are appended as a 3D
// polyline's vertices are, in either state; a vertex after the first face
// is refused (eInvalidInput), as the file keeps all vertices first.
class KvDbPolyFaceMesh : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPolyFaceMesh);
  KvDbPolyFaceMesh();
  ~KvDbPolyFaceMesh() override;
  Kv::ErrorStatus appendVertex(KvDbPolyFaceMeshVertex* vertex);
  Kv::ErrorStatus appendVertex(KvDbObjectId& vertexId, KvDbPolyFaceMeshVertex* vertex);
  Kv::ErrorStatus appendFaceRecord(KvDbFaceRecord* face);
  Kv::ErrorStatus appendFaceRecord(KvDbObjectId& faceId, KvDbFaceRecord* face);
  std::int16_t numVertices() const;
  std::int16_t numFaces() const;
  // Ids of the resident vertices and faces (none while the mesh holds them).
  KvDbObjectIdArray vertexIds() const;
  KvDbObjectIdArray faceIds() const;
  // The positions of the vertices that are not erased, in either state.
  std::vector<KvGePoint3d> vertexPositions() const;

  bool ownsFollowers() const override { return true; }
  KvDbObjectIdArray followerIds() const override;
  KvDbObjectId sequenceEndId() const override;
  Kv::ErrorStatus adoptFollower(KvDbObjectId follower) override;
  // As for a 3D polyline: held vertices, then held faces, join first.
  Kv::ErrorStatus adoptSequenceEnd(KvDbObjectId sequenceEnd) override;
  // A copy holds copies of the vertices and faces.
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  // One face (3DFACE) per face record, its corners at the vertices the
  // record names and its edges visible as the record says; a record of
  // three corners repeats the third as the fourth. Records of fewer corners
  // or naming a vertex the mesh lacks give nothing. Each face takes the
  // mesh's properties.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  // Moves every vertex.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

 private:
  KvDbFollowerRun vertices_;
  KvDbFollowerRun faces_;
  KvDbObjectId sequenceEnd_;
  std::int16_t flags_ = 64;  // as read; 64 marks a polyface mesh
  std::vector<KvResBuf> otherGroups_;
};
