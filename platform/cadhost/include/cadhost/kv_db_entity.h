// Entities: the drawable objects of a block, with their common properties
// (layer, colour, linetype, line weight, visibility), and the concrete
// entity classes the host itself provides.
#pragma once

#include <cstdint>
#include <vector>

#include "cadhost/kv_array.h"
#include "cadhost/kv_cm.h"
#include "cadhost/kv_db_follower_run.h"
#include "cadhost/kv_db_object.h"
#include "cadhost/kv_ge.h"
#include "cadhost/kv_resbuf.h"

class KvDbEntity;
using KvDbVoidPtrArray = KvArray<void*>;

class KvDbEntity : public KvDbObject {
 public:
  KVRX_DECLARE_MEMBERS(KvDbEntity);
  KvDbEntity();
  ~KvDbEntity() override;

  // The block table record that owns the entity (null while not appended).
  KvDbObjectId blockId() const;

  KvCmColor color() const;
  Kv::ErrorStatus setColor(const KvCmColor& color, bool doSubents = true);
  std::uint16_t colorIndex() const;
  Kv::ErrorStatus setColorIndex(std::uint16_t colorIndex, bool doSubents = true);

  // The layer by name and by id. Setting refuses a null or foreign id
  // (eInvalidLayer) and a hidden layer unless allowed (eLayerHidden).
  KvString layer() const;
  KvDbObjectId layerId() const;
  Kv::ErrorStatus setLayer(const KvChar* layerName, bool doSubents = true, bool allowHiddenLayer = false);
  Kv::ErrorStatus setLayer(KvDbObjectId layerId, bool doSubents = true, bool allowHiddenLayer = false);

  KvString linetype() const;
  KvDbObjectId linetypeId() const;
  Kv::ErrorStatus setLinetype(const KvChar* linetypeName, bool doSubents = true);
  Kv::ErrorStatus setLinetype(KvDbObjectId linetypeId, bool doSubents = true);
  double linetypeScale() const;
  Kv::ErrorStatus setLinetypeScale(double scale, bool doSubents = true);

  KvDb::LineWeight lineWeight() const;
  Kv::ErrorStatus setLineWeight(KvDb::LineWeight weight, bool doSubents = true);
  bool visible() const;
  Kv::ErrorStatus setVisible(bool visible, bool doSubents = true);

  // Takes layer, colour, linetype, scale, line weight and visibility from
  // the database's current settings (layer "0", by layer) when the entity
  // has none yet; the database append operations call it.
  void setDatabaseDefaults(KvDbDatabase* database);

  // Pieces that stand for the entity, appended to `entitySet` as new
  // entities the caller owns; eNotApplicable for entities that do not
  // explode.
  virtual Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const;
  virtual Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const;
  // Moves the entity by an affine transform (eNotApplicable when it cannot
  // move; eCannotScaleNonUniformly when the transform scales it unevenly and
  // its kind cannot take that, as for a circle).
  virtual Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform);
  // A copy moved by `transform`, not in any database, that the caller owns.
  // An entity whose kind cannot take the transform gives the nearest kind
  // that can (a circle scaled unevenly gives an ellipse). By default a clone
  // moved by transformBy.
  virtual Kv::ErrorStatus getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const;

  // Entities that own a run of entities following them in the file
  // (vertices, face records, attributes) and an end-of-sequence marker.
  virtual bool ownsFollowers() const { return false; }
  // The owned followers in order, and the end marker (null when none).
  virtual KvDbObjectIdArray followerIds() const { return {}; }
  virtual KvDbObjectId sequenceEndId() const { return KvDbObjectId::kNull; }
  // The reader hands over each follower, then the end marker; the entity
  // becomes their owner. eInvalidInput for a follower of the wrong class.
  virtual Kv::ErrorStatus adoptFollower(KvDbObjectId follower);
  virtual Kv::ErrorStatus adoptSequenceEnd(KvDbObjectId sequenceEnd);

  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvDbObjectId layerId_;
  KvDbObjectId linetypeId_;
  KvString pendingLayerName_;     // a name given before the entity has a database
  KvString pendingLinetypeName_;
  KvCmColor color_;
  double linetypeScale_ = 1.0;
  KvDb::LineWeight lineWeight_ = KvDb::kLineWeightByLayer;
  bool visible_ = true;
  bool paperSpace_ = false;
  // Common entity groups the host does not model (transparency, material,
  // plot style, shadows, proxy graphics, colour name...), kept as read and
  // written back after the modelled ones.
  std::vector<KvResBuf> otherCommonGroups_;
};

// Curve operations, in world coordinates. Distances run along the curve
// from its start point; a distance below 0 or beyond the curve's length is
// eInvalidInput. A curve kind that does not offer an operation answers
// eNotApplicable.
class KvDbCurve : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbCurve);
  virtual bool isClosed() const;
  virtual Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const;
  virtual Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const;
  virtual Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const;
  virtual Kv::ErrorStatus getLength(double& length) const;
};

class KvDbLine : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLine);
  KvDbLine() = default;
  KvDbLine(const KvGePoint3d& start, const KvGePoint3d& end);
  KvGePoint3d startPoint() const;
  KvGePoint3d endPoint() const;
  Kv::ErrorStatus setStartPoint(const KvGePoint3d& p);
  Kv::ErrorStatus setEndPoint(const KvGePoint3d& p);
  double thickness() const;
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

  Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const override;
  Kv::ErrorStatus getLength(double& length) const override;

 private:
  KvGePoint3d start_;
  KvGePoint3d end_;
  double thickness_ = 0.0;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
};

class KvDbCircle : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbCircle);
  KvDbCircle() = default;
  KvDbCircle(const KvGePoint3d& center, const KvGeVector3d& normal, double radius);
  KvGePoint3d center() const;
  Kv::ErrorStatus setCenter(const KvGePoint3d& center);
  double radius() const;
  Kv::ErrorStatus setRadius(double radius);  // eInvalidInput unless above 0
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);
  double thickness() const;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;

  bool isClosed() const override;
  Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const override;
  Kv::ErrorStatus getLength(double& length) const override;

  // A transform that scales the circle's plane unevenly (or shears it) is
  // eCannotScaleNonUniformly; the transformed copy is then an ellipse.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const override;

 protected:
  KvGePoint3d center_;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  double radius_ = 1.0;
  double thickness_ = 0.0;
};

// Angles in radians, counter-clockwise about the normal, measured in the
// entity's own coordinate system (the centre too is stored as the file
// keeps it: in that system).
class KvDbArc : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbArc);
  KvDbArc() = default;
  KvDbArc(const KvGePoint3d& center, double radius, double startAngle, double endAngle);
  KvGePoint3d center() const;
  Kv::ErrorStatus setCenter(const KvGePoint3d& center);
  double radius() const;
  Kv::ErrorStatus setRadius(double radius);  // eInvalidInput unless above 0
  double startAngle() const;
  Kv::ErrorStatus setStartAngle(double angle);
  double endAngle() const;
  Kv::ErrorStatus setEndAngle(double angle);
  KvGeVector3d normal() const;
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);
  double thickness() const;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;

  Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const override;
  Kv::ErrorStatus getLength(double& length) const override;

  // As for a circle; a mirror turns the arc's normal round, so the arc
  // still runs counter-clockwise from its start to its end angle.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus getTransformedCopy(const KvGeMatrix3d& transform, KvDbEntity*& copy) const override;

 private:
  KvGePoint3d center_;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  double radius_ = 1.0;
  double startAngle_ = 0.0;
  double endAngle_ = 0.0;
  double thickness_ = 0.0;
};

// Centre, unit normal, major axis (its length is the major radius), radius
// ratio in (0, 1], start and end parameters in radians.
class KvDbEllipse : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbEllipse);
  KvDbEllipse() = default;
  // eInvalidInput for a zero axis, a normal not perpendicular to it, or a
  // ratio outside (0, 1].
  Kv::ErrorStatus set(const KvGePoint3d& center, const KvGeVector3d& unitNormal, const KvGeVector3d& majorAxis,
                      double radiusRatio, double startAngle = 0.0, double endAngle = 6.283185307179586);
  KvGePoint3d center() const;
  KvGeVector3d normal() const;
  KvGeVector3d majorAxis() const;
  KvGeVector3d minorAxis() const;
  double radiusRatio() const;
  double startAngle() const;
  double endAngle() const;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;

  bool isClosed() const override;
  Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const override;
  Kv::ErrorStatus getLength(double& length) const override;

  // Any affine transform that leaves the ellipse a curve (not a segment or
  // a point, eInvalidInput then): the new axes are the principal axes of
  // the transformed ellipse, and its parameters cover the same points.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

 private:
  KvGePoint3d center_;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  KvGeVector3d majorAxis_ = KvGeVector3d::kXAxis;
  double radiusRatio_ = 1.0;
  double startAngle_ = 0.0;
  double endAngle_ = 6.283185307179586;
};

class KvDbText : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbText);
  KvDbText() = default;
  KvGePoint3d position() const;
  Kv::ErrorStatus setPosition(const KvGePoint3d& position);
  KvGePoint3d alignmentPoint() const;
  Kv::ErrorStatus setAlignmentPoint(const KvGePoint3d& point);
  double height() const;
  Kv::ErrorStatus setHeight(double height);  // eInvalidInput unless above 0
  double rotation() const;                   // radians
  Kv::ErrorStatus setRotation(double radians);
  double widthFactor() const;
  Kv::ErrorStatus setWidthFactor(double factor);
  double oblique() const;
  Kv::ErrorStatus setOblique(double radians);  // eInvalidInput unless finite
  KvDb::TextHorzMode horizontalMode() const;
  Kv::ErrorStatus setHorizontalMode(KvDb::TextHorzMode mode);
  KvDb::TextVertMode verticalMode() const;
  Kv::ErrorStatus setVerticalMode(KvDb::TextVertMode mode);
  KvString textString() const;
  Kv::ErrorStatus setTextString(const KvChar* text);
  KvDbObjectId textStyle() const;
  Kv::ErrorStatus setTextStyle(KvDbObjectId style);
  // Left aligned on the baseline: the text stands at its position, and the
  // alignment point means nothing.
  bool isDefaultAlignment() const;
  KvGeVector3d normal() const;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
  // Points, normal and rotation follow the transform; the height takes the
  // scale across the baseline and the width factor the ratio of the scale
  // along it to that, and an uneven scale slants the text (its oblique
  // angle). eInvalidInput when the transform flattens the text's plane.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

 protected:
  // The text data that texts, attributes and attribute definitions file
  // alike under their first text marker; a text reads `sections` of them
  // (the vertical placement comes under a second one), attributes one.
  Kv::ErrorStatus dxfOutTextData(KvDbDxfFiler* filer) const;
  Kv::ErrorStatus dxfInTextData(KvDbDxfFiler* filer, int sections);
  // Gives `target` this text's placement, size, string and style (not the
  // common entity properties), as when an attribute becomes a plain text.
  void copyTextDataTo(KvDbText& target) const;

 private:
  KvGePoint3d position_;
  KvGePoint3d alignmentPoint_;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  double height_ = 1.0;
  double rotation_ = 0.0;
  double widthFactor_ = 1.0;
  double oblique_ = 0.0;
  double thickness_ = 0.0;
  KvDb::TextHorzMode horizontalMode_ = KvDb::kTextLeft;
  KvDb::TextVertMode verticalMode_ = KvDb::kTextBase;
  KvString text_;
  KvDbObjectId style_;
  KvString pendingStyleName_;
  // Groups of the text data the host does not model (the generation
  // flags among them), kept as read and written back after the others.
  std::vector<KvResBuf> otherTextGroups_;
};

// End marker of a run of followers.
class KvDbSequenceEnd : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSequenceEnd);
};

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

// Block begin and end markers (the BLOCK and ENDBLK records of a block).
class KvDbBlockBegin : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockBegin);
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
};

class KvDbBlockEnd : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbBlockEnd);
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;
};
