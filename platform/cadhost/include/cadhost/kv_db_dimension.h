// Dimensions, leaders and multilines: annotation entities a drawing keeps
// as defining points plus what draws them (a dimension's anonymous block,
// a multiline's style). Each reads and writes every group of its record,
// also the ones the host does not model.
#pragma once

#include <cstdint>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "geometry/kv_ge.h"
#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_string.h"

// The dimension family. The definition point and the points of each kind
// are in world coordinates; the text position in the dimension's own
// coordinate system (fixed by its normal). The block that draws the
// dimension is placed by a transform whose translation is the block
// position: a dimension that is moved, turned or scaled carries the whole
// transform, so its block explodes into the moved pieces (also in copies).
// A drawing file keeps only the translation; a turned or scaled dimension
// is saved with its block as it was.
class KvDbDimension : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDimension);

  // The block that draws the dimension; null when it has none or names a
  // block the drawing lacks (the name is then kept and written back).
  KvDbObjectId dimBlockId() const;
  // A block table record of the dimension's database, or null to drop it;
  // eInvalidInput otherwise.
  Kv::ErrorStatus setDimBlockId(KvDbObjectId blockId);
  KvGePoint3d dimBlockPosition() const;  // the origin unless the record says
  Kv::ErrorStatus setDimBlockPosition(const KvGePoint3d& position);
  // The whole transform that places the block's contents.
  KvGeMatrix3d dimBlockTransform() const;

  KvGePoint3d definitionPoint() const;
  KvGePoint3d textPosition() const;
  Kv::ErrorStatus setTextPosition(const KvGePoint3d& position);
  // The text that overrides the measurement ("<>" stands for it); empty
  // when the measurement is shown as it is.
  KvString dimensionText() const;
  Kv::ErrorStatus setDimensionText(const KvChar* text);
  KvGeVector3d normal() const;
  // The dimension style record; null when the record names none the
  // drawing has.
  KvDbObjectId dimensionStyle() const;
  // The measurement the record keeps, else the one its points give (a
  // distance, or an angle in radians); -1 when neither says.
  double measurement() const;

  // Copies of the block's pieces placed by the block transform; the
  // dimension's own properties are not given to them. eNotApplicable
  // without a block.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  // Moves the points and the normal and composes the block transform.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

  // "DIMENSION" for the kinds without a record name of their own.
  const KvChar* dxfRecordName() const override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 protected:
  // The type number a new dimension of the kind files (group 70).
  explicit KvDbDimension(std::int16_t kind);

  // The kinds read their points and values from the groups after the
  // common dimension data (kept as the record gave them, subclass markers
  // included). A group the record lacks answers the origin, or the
  // fallback.
  KvGePoint3d kindPoint(int code) const;
  double kindReal(int code, double fallback) const;
  void setKindReal(int code, double value);
  // What the points of the kind measure; -1 when they do not say.
  virtual double measureFromPoints() const { return -1.0; }

 private:
  KvDbObjectId block_;
  KvString pendingBlockName_;
  KvDbObjectId style_;
  KvString pendingStyleName_;
  KvGePoint3d definitionPoint_;
  KvGePoint3d textPosition_;
  KvGeMatrix3d blockTransform_;
  bool blockPositionFiled_ = false;  // the record gave group 12
  std::int16_t typeFlags_ = 0;
  KvString text_;
  bool hasMeasurement_ = false;
  double measurement_ = 0.0;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  // Groups of the common dimension data the host does not model.
  std::vector<KvResBuf> otherGroups_;
  std::vector<KvResBuf> kindGroups_;
};

// A linear dimension along a direction (the rotation, in the dimension's
// plane).
class KvDbRotatedDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRotatedDimension);
  KvDbRotatedDimension();
  KvGePoint3d xLine1Point() const;
  KvGePoint3d xLine2Point() const;
  KvGePoint3d dimLinePoint() const;
  double rotation() const;  // radians
  // Turns the rotation with the points.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;

 protected:
  double measureFromPoints() const override;
};

// A linear dimension along the line between its two points.
class KvDbAlignedDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbAlignedDimension);
  KvDbAlignedDimension();
  KvGePoint3d xLine1Point() const;
  KvGePoint3d xLine2Point() const;
  KvGePoint3d dimLinePoint() const;

 protected:
  double measureFromPoints() const override;
};

// The angle between two lines, each given by its start and end.
class KvDb2LineAngularDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDb2LineAngularDimension);
  KvDb2LineAngularDimension();
  KvGePoint3d xLine1Start() const;
  KvGePoint3d xLine1End() const;
  KvGePoint3d xLine2Start() const;
  KvGePoint3d xLine2End() const;
  KvGePoint3d arcPoint() const;
};

class KvDbDiametricDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbDiametricDimension);
  KvDbDiametricDimension();
  KvGePoint3d chordPoint() const;
  KvGePoint3d farChordPoint() const;
  double leaderLength() const;

 protected:
  double measureFromPoints() const override;
};

class KvDbRadialDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRadialDimension);
  KvDbRadialDimension();
  KvGePoint3d center() const;
  KvGePoint3d chordPoint() const;
  double leaderLength() const;

 protected:
  double measureFromPoints() const override;
};

// The angle at a vertex between two points.
class KvDb3PointAngularDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDb3PointAngularDimension);
  KvDb3PointAngularDimension();
  KvGePoint3d centerPoint() const;
  KvGePoint3d xLine1Point() const;
  KvGePoint3d xLine2Point() const;
  KvGePoint3d arcPoint() const;

 protected:
  double measureFromPoints() const override;
};

class KvDbOrdinateDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbOrdinateDimension);
  KvDbOrdinateDimension();
  KvGePoint3d origin() const;
  KvGePoint3d definingPoint() const;
  KvGePoint3d leaderEndPoint() const;
};

// The length of an arc between two points about a centre.
class KvDbArcDimension : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbArcDimension);
  KvDbArcDimension();
  KvGePoint3d centerPoint() const;
  KvGePoint3d xLine1Point() const;
  KvGePoint3d xLine2Point() const;
  KvGePoint3d arcPoint() const;
};

// A radius whose centre lies off the drawing: the line jogs.
class KvDbRadialDimensionLarge : public KvDbDimension {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRadialDimensionLarge);
  KvDbRadialDimensionLarge();
  KvGePoint3d center() const;
  KvGePoint3d chordPoint() const;
  KvGePoint3d overrideCenter() const;
  KvGePoint3d jogPoint() const;

 protected:
  double measureFromPoints() const override;
};

// A leader: a path of vertices (straight segments, or a spline through
// them) usually ending in an arrowhead, pointing from an annotation.
// Vertices are in world coordinates. As a curve it runs along its straight
// segments, whatever its path type; it is never closed.
class KvDbLeader : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbLeader);
  KvDbLeader() = default;

  unsigned int numVertices() const;
  Kv::ErrorStatus vertexAt(unsigned int index, KvGePoint3d& point) const;  // eInvalidIndex past the last
  Kv::ErrorStatus appendVertex(const KvGePoint3d& point);                   // eInvalidInput when not finite
  bool hasArrowHead() const;
  Kv::ErrorStatus setHasArrowHead(bool arrowHead);
  bool isSplined() const;
  KvDbObjectId annotationObjId() const;
  KvDbObjectId dimensionStyle() const;
  KvGeVector3d normal() const;

  bool isClosed() const override;
  Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const override;
  Kv::ErrorStatus getLength(double& length) const override;

  // A line per segment with the leader's properties; a splined leader
  // gives the same lines between its vertices. Segments of no length and
  // the arrowhead give nothing.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  std::vector<KvGePoint3d> vertices_;
  KvDbObjectId style_;
  KvString pendingStyleName_;
  bool arrowHead_ = true;
  std::int16_t pathType_ = 0;
  KvDbObjectId annotation_;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  // Groups of the leader's own data the host does not model (hook line,
  // text size, offsets...).
  std::vector<KvResBuf> otherGroups_;
};

// A multiline: parallel lines (its elements) along a path of vertices.
// Each vertex has its position, the direction of the segment leaving it,
// the miter direction along which the elements are offset there, and per
// element the offsets (the first is the element's distance along the
// miter) and fill parameters the style gave. All in world coordinates.
class KvDbMline : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbMline);
  KvDbMline() = default;

  unsigned int numVertices() const;
  Kv::ErrorStatus vertexAt(unsigned int index, KvGePoint3d& point) const;  // eInvalidIndex past the last
  bool closedMline() const;
  Kv::ErrorStatus setClosedMline(bool closed);
  double scale() const;
  // The elements the vertices carry (the record's count when it has no
  // vertex).
  unsigned int elementCount() const;
  KvDbObjectId style() const;
  KvGeVector3d normal() const;

  // For every element a line per segment (and back to the first vertex
  // when closed), with the multiline's properties. A vertex without the
  // element's offset gives no line; caps and fills give nothing.
  Kv::ErrorStatus explode(KvDbVoidPtrArray& entitySet) const override;
  // eCannotScaleNonUniformly for a transform that would shear the offsets.
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  struct Element {
    std::vector<double> offsets;
    std::vector<double> fills;
  };
  struct Vertex {
    KvGePoint3d position;
    KvGeVector3d direction;
    KvGeVector3d miter;
    std::vector<Element> elements;
  };

  std::vector<Vertex> vertices_;
  KvString styleName_;
  KvDbObjectId style_;
  double scale_ = 1.0;
  std::int16_t justification_ = 0;
  // Flag bits as filed: 2 closed; the others are kept as read.
  std::int16_t flags_ = 1;
  std::int16_t elementCount_ = 0;
  KvGePoint3d startPoint_;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  std::vector<KvResBuf> otherGroups_;
};
