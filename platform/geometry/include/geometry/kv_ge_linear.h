// Straight curves and boxes: the line, the ray and the line segment, each
// a point on it and a direction, and the axis-aligned bounding block.
#pragma once

#include "geometry/kv_ge_curves.h"

// A straight curve through `pointOnLine` along `direction`: the point at
// parameter t is pointOnLine + t × direction.
class KvGeLinearEnt3d : public KvGeCurve3d {
 public:
  KvGePoint3d pointOnLine() const { return point_; }
  KvGeVector3d direction() const { return direction_; }
  KvGePoint3d evalPoint(double param) const override { return point_ + direction_ * param; }
  // The foot of the perpendicular, also outside the interval.
  double paramOf(const KvGePoint3d& point) const override;
  bool transformBy(const KvGeMatrix3d& matrix) override;
  KvGeCurve3d& reverseParam() override;

 protected:
  KvGeLinearEnt3d(const KvGePoint3d& point, const KvGeVector3d& direction) : point_(point), direction_(direction) {}

  KvGePoint3d point_;
  KvGeVector3d direction_;
};

// Unbounded both ways.
class KvGeLine3d : public KvGeLinearEnt3d {
 public:
  KvGeLine3d(const KvGePoint3d& point, const KvGeVector3d& direction) : KvGeLinearEnt3d(point, direction) {}
  KvGe::EntityId type() const override { return KvGe::kLine3d; }
  KvGeEntity3d* copy() const override { return new KvGeLine3d(*this); }
  void getInterval(KvGeInterval& interval) const override { interval = KvGeInterval::unbounded(); }
};

// From its start point on: parameters 0 and up.
class KvGeRay3d : public KvGeLinearEnt3d {
 public:
  KvGeRay3d(const KvGePoint3d& start, const KvGeVector3d& direction) : KvGeLinearEnt3d(start, direction) {}
  KvGe::EntityId type() const override { return KvGe::kRay3d; }
  KvGeEntity3d* copy() const override { return new KvGeRay3d(*this); }
  void getInterval(KvGeInterval& interval) const override { interval = KvGeInterval::unbounded(); }
};

// From its start (parameter 0) to its end (parameter 1).
class KvGeLineSeg3d : public KvGeLinearEnt3d {
 public:
  KvGeLineSeg3d(const KvGePoint3d& start, const KvGePoint3d& end) : KvGeLinearEnt3d(start, end - start) {}
  KvGe::EntityId type() const override { return KvGe::kLineSeg3d; }
  KvGeEntity3d* copy() const override { return new KvGeLineSeg3d(*this); }
  void getInterval(KvGeInterval& interval) const override { interval = KvGeInterval(0.0, 1.0); }
  KvGePoint3d startPoint() const { return point_; }
  KvGePoint3d endPoint() const { return point_ + direction_; }
};

// An axis-aligned box; a transformed box is the box around the moved
// corners.
class KvGeBoundBlock3d : public KvGeEntity3d {
 public:
  KvGeBoundBlock3d() = default;
  KvGeBoundBlock3d(const KvGePoint3d& low, const KvGePoint3d& high) : low_(low), high_(high) {}
  KvGe::EntityId type() const override { return KvGe::kBoundBlock3d; }
  KvGeEntity3d* copy() const override { return new KvGeBoundBlock3d(*this); }
  bool transformBy(const KvGeMatrix3d& matrix) override;
  void getMinMaxPoints(KvGePoint3d& low, KvGePoint3d& high) const {
    low = low_;
    high = high_;
  }
  KvGeBoundBlock3d& set(const KvGePoint3d& low, const KvGePoint3d& high) {
    low_ = low;
    high_ = high;
    return *this;
  }
  bool contains(const KvGePoint3d& point) const;

 private:
  KvGePoint3d low_;
  KvGePoint3d high_;
};
