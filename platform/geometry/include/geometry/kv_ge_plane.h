// Planes: an unbounded plane through a point with a unit normal, and the
// bounded plane (a parallelogram) spanned from an origin by two axes, as
// planar entities give their own plane.
#pragma once


#include "geometry/kv_ge.h"

class KvGePlane {
 public:
  // The world XY plane.
  KvGePlane() = default;
  KvGePlane(const KvGePoint3d& point, const KvGeVector3d& normal) : point_(point), normal_(normal.normal()) {}
  // Through `origin`, spanned by the two axes (normal u × v).
  KvGePlane(const KvGePoint3d& origin, const KvGeVector3d& uAxis, const KvGeVector3d& vAxis)
      : point_(origin), normal_(uAxis.crossProduct(vAxis).normal()) {}
  virtual ~KvGePlane() = default;
  KvGePlane(const KvGePlane&) = default;
  KvGePlane& operator=(const KvGePlane&) = default;

  KvGePoint3d pointOnPlane() const { return point_; }
  // Unit length; zero for axes that span no plane.
  KvGeVector3d normal() const { return normal_; }
  // Signed distance along the normal.
  double signedDistanceTo(const KvGePoint3d& point) const { return (point - point_).dotProduct(normal_); }
  KvGePoint3d closestPointTo(const KvGePoint3d& point) const { return point - normal_ * signedDistanceTo(point); }

 private:
  KvGePoint3d point_;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
};

// The parallelogram origin, origin + u, origin + u + v, origin + v.
class KvGeBoundedPlane : public KvGePlane {
 public:
  KvGeBoundedPlane() = default;
  KvGeBoundedPlane(const KvGePoint3d& origin, const KvGeVector3d& uAxis, const KvGeVector3d& vAxis)
      : KvGePlane(origin, uAxis, vAxis), origin_(origin), u_(uAxis), v_(vAxis) {}

  void get(KvGePoint3d& origin, KvGeVector3d& uAxis, KvGeVector3d& vAxis) const {
    origin = origin_;
    uAxis = u_;
    vAxis = v_;
  }

 private:
  KvGePoint3d origin_;
  KvGeVector3d u_ = KvGeVector3d::kXAxis;
  KvGeVector3d v_ = KvGeVector3d::kYAxis;
};
