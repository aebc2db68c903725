// Flat and unbounded entities: three-dimensional faces, filled solids and
// traces, points, shapes, rays and construction lines. Each keeps the groups
// of its own part of a file that it does not model and writes them back.
#pragma once

#include <cstdint>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_resbuf.h"
#include "cadhost/kv_string.h"

// A face of three or four corners in world coordinates (a triangle repeats
// its third corner as the fourth); each of its four edges visible or not.
// Corner and edge indices run 0..3; beyond is eInvalidIndex.
class KvDbFace : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbFace);
  KvDbFace();
  KvDbFace(const KvGePoint3d& p0, const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3,
           bool e0visible = true, bool e1visible = true, bool e2visible = true, bool e3visible = true);
  Kv::ErrorStatus getVertexAt(std::uint16_t index, KvGePoint3d& point) const;
  Kv::ErrorStatus setVertexAt(std::uint16_t index, const KvGePoint3d& point);
  Kv::ErrorStatus isEdgeVisibleAt(std::uint16_t index, bool& visible) const;
  Kv::ErrorStatus makeEdgeVisibleAt(std::uint16_t index);
  Kv::ErrorStatus makeEdgeInvisibleAt(std::uint16_t index);
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvGePoint3d corners_[4];
  // Invisible-edge bits as filed: 1 << edge index.
  std::int16_t invisibleEdges_ = 0;
  std::vector<KvResBuf> otherGroups_;
};

// What filled solids and traces share: four corners in the entity's own
// coordinate system (fixed by its normal, kvgeObjectToWorld), a thickness
// along the normal. The accessors take and give world coordinates; a
// triangle repeats its third corner as the fourth. Corner indices run
// 0..3; beyond is eInvalidIndex. Not a run-time class of its own: solids
// and traces derive from the entity class as drawing files define them.
class KvDbFilledQuad : public KvDbEntity {
 public:
  Kv::ErrorStatus getPointAt(std::uint16_t index, KvGePoint3d& point) const;
  Kv::ErrorStatus setPointAt(std::uint16_t index, const KvGePoint3d& worldPoint);
  double thickness() const;
  Kv::ErrorStatus setThickness(double thickness);
  KvGeVector3d normal() const;
  // Keeps the corners where they are in the world.
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 protected:
  KvDbFilledQuad() = default;
  KvDbFilledQuad(const KvGePoint3d& p0, const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3);

 private:
  KvGePoint3d toWorld(const KvGePoint3d& ocsPoint) const;
  KvGePoint3d corners_[4];  // in the entity's own coordinate system
  double thickness_ = 0.0;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  std::vector<KvResBuf> otherGroups_;
};

class KvDbSolid : public KvDbFilledQuad {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSolid);
  KvDbSolid() = default;
  // World corners in the world xy plane.
  KvDbSolid(const KvGePoint3d& p0, const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3)
      : KvDbFilledQuad(p0, p1, p2, p3) {}
};

class KvDbTrace : public KvDbFilledQuad {
 public:
  KVRX_DECLARE_MEMBERS(KvDbTrace);
  KvDbTrace() = default;
  KvDbTrace(const KvGePoint3d& p0, const KvGePoint3d& p1, const KvGePoint3d& p2, const KvGePoint3d& p3)
      : KvDbFilledQuad(p0, p1, p2, p3) {}
};

// A point at a world position; its rotation (radians) turns the x axis of
// its own coordinate system, which only its display uses.
class KvDbPoint : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbPoint);
  KvDbPoint() = default;
  explicit KvDbPoint(const KvGePoint3d& position);
  KvGePoint3d position() const;
  Kv::ErrorStatus setPosition(const KvGePoint3d& position);
  double thickness() const;
  KvGeVector3d normal() const;
  // eInvalidInput for a zero or non-finite normal.
  Kv::ErrorStatus setNormal(const KvGeVector3d& normal);
  double ecsRotation() const;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvGePoint3d position_;
  double thickness_ = 0.0;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  double ecsRotation_ = 0.0;
  std::vector<KvResBuf> otherGroups_;
};

// A shape of a shape file, by name, placed at a position in its own
// coordinate system (fixed by its normal) with a size, rotation (radians),
// width factor and oblique angle. Only uniform scaling moves it.
class KvDbShape : public KvDbEntity {
 public:
  KVRX_DECLARE_MEMBERS(KvDbShape);
  KvDbShape() = default;
  KvGePoint3d position() const;
  Kv::ErrorStatus setPosition(const KvGePoint3d& position);
  double size() const;
  Kv::ErrorStatus setSize(double size);  // eInvalidInput unless above 0
  KvString name() const;
  Kv::ErrorStatus setName(const KvChar* name);
  double rotation() const;
  Kv::ErrorStatus setRotation(double radians);
  double widthFactor() const;
  double oblique() const;
  double thickness() const;
  KvGeVector3d normal() const;
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  KvGePoint3d position_;
  double size_ = 1.0;
  KvString name_;
  double rotation_ = 0.0;
  double widthFactor_ = 1.0;
  double oblique_ = 0.0;
  double thickness_ = 0.0;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  std::vector<KvResBuf> otherGroups_;
};

// What rays and construction lines share: a world base point and a unit
// direction. Not a run-time class of its own: rays and construction lines
// derive from the curve class as drawing files define them.
class KvDbUnboundedLine : public KvDbCurve {
 public:
  KvGePoint3d basePoint() const;
  Kv::ErrorStatus setBasePoint(const KvGePoint3d& point);
  KvGeVector3d unitDir() const;
  Kv::ErrorStatus setUnitDir(const KvGeVector3d& direction);  // made unit; eInvalidInput when zero
  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 protected:
  KvDbUnboundedLine() = default;
  // The marker of the class's own part of a file.
  virtual const KvChar* subclassMarker() const = 0;

 private:
  KvGePoint3d basePoint_;
  KvGeVector3d unitDir_ = KvGeVector3d::kXAxis;
  std::vector<KvResBuf> otherGroups_;
};

// A line from its base point on without end.
class KvDbRay : public KvDbUnboundedLine {
 public:
  KVRX_DECLARE_MEMBERS(KvDbRay);

 private:
  const KvChar* subclassMarker() const override { return u"AcDbRay"; }
};

// A line without end either way through its base point.
class KvDbXline : public KvDbUnboundedLine {
 public:
  KVRX_DECLARE_MEMBERS(KvDbXline);

 private:
  const KvChar* subclassMarker() const override { return u"AcDbXline"; }
};
