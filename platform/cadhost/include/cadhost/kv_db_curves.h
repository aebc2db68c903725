// The host's simple curves: lines, circles, arcs and ellipses, with their
// curve operations (through KvDbCurve) in world coordinates.
#pragma once

#include "cadhost/kv_db_entity.h"
#include "geometry/kv_ge.h"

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
  // Ends (1), midpoint (2), the foot of the perpendicular from the last
  // point on the infinite line (8) and the point nearest the pick point as
  // the view shows them (10); other modes give nothing.
  Kv::ErrorStatus getOsnapPoints(KvDb::OsnapMode mode, KvGsMarker gsMarker, const KvGePoint3d& pickPoint,
                                 const KvGePoint3d& lastPoint, const KvGeMatrix3d& viewXform,
                                 KvGePoint3dArray& snapPoints, KvDbIntArray& geomIds) const override;
  // Crossings with another line (an extended operand counts as the
  // infinite line); other entities are asked the other way round.
  // eNullPtr for no entity.
  Kv::ErrorStatus intersectWith(const KvDbEntity* other, KvDb::Intersect type, KvGePoint3dArray& points,
                                KvGsMarker thisGsMarker = 0, KvGsMarker otherGsMarker = 0) const override;
  // With a projection plane, lines only (eNotApplicable otherwise).
  Kv::ErrorStatus intersectWith(const KvDbEntity* other, KvDb::Intersect type, const KvGePlane& projPlane,
                                KvGePoint3dArray& points, KvGsMarker thisGsMarker = 0,
                                KvGsMarker otherGsMarker = 0) const override;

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
