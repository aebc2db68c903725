// Curves of the geometry library: parameter intervals, the curve bases,
// NURBS curves in the plane and in space, and external curves, whose
// definition lives in another system (the solid modeller) behind a source
// that system supplies. Entities are values the caller owns; `copy` answers
// a new one.
#pragma once

#include <memory>
#include <vector>

#include "geometry/kv_ge.h"
#include "geometry/kv_ge_entity_id.h"

// A parameter interval, bounded at both ends or at neither (a line's).
class KvGeInterval {
 public:
  KvGeInterval() = default;
  KvGeInterval(double lower, double upper) : lower_(lower), upper_(upper) {}
  static KvGeInterval unbounded() {
    KvGeInterval interval;
    interval.bounded_ = false;
    return interval;
  }
  double lowerBound() const { return lower_; }
  double upperBound() const { return upper_; }
  double length() const { return upper_ - lower_; }
  bool isBounded() const { return bounded_; }
  bool isUnBounded() const { return !bounded_; }
  void set(double lower, double upper) {
    lower_ = lower;
    upper_ = upper;
    bounded_ = true;
  }

 private:
  double lower_ = 0.0;
  double upper_ = 0.0;
  bool bounded_ = true;
};

class KvGeEntity2d {
 public:
  virtual ~KvGeEntity2d() = default;
  virtual KvGe::EntityId type() const = 0;
  bool isKindOf(KvGe::EntityId kind) const { return type() == kind; }
  virtual KvGeEntity2d* copy() const = 0;
};

class KvGeEntity3d {
 public:
  virtual ~KvGeEntity3d() = default;
  virtual KvGe::EntityId type() const = 0;
  bool isKindOf(KvGe::EntityId kind) const { return type() == kind; }
  virtual KvGeEntity3d* copy() const = 0;
  // False when the entity cannot follow the matrix (and is left as it was).
  virtual bool transformBy(const KvGeMatrix3d& matrix) = 0;
};

class KvGeCurve2d : public KvGeEntity2d {
 public:
  virtual void getInterval(KvGeInterval& interval) const = 0;
  virtual KvGePoint2d evalPoint(double param) const = 0;
  // Runs the other way over the same interval.
  virtual KvGeCurve2d& reverseParam() = 0;
};

class KvGeCurve3d : public KvGeEntity3d {
 public:
  virtual void getInterval(KvGeInterval& interval) const = 0;
  virtual KvGePoint3d evalPoint(double param) const = 0;
  virtual KvGeCurve3d& reverseParam() = 0;
  // The parameter of the curve point nearest to `point`, searched over the
  // interval.
  virtual double paramOf(const KvGePoint3d& point) const;
};

// A NURBS curve: degree, a clamped or unclamped knot vector of
// (control points + degree + 1) knots, control points and weights (all 1
// for a polynomial curve). Evaluated by de Boor's algorithm; transformed
// by transforming its control points, which any affine map allows.
template <class Point>
struct KvGeNurbData {
  int degree = 0;
  std::vector<double> knots;
  std::vector<Point> controlPoints;
  std::vector<double> weights;
  // Whether the data makes a curve: degree ≥ 1, matching counts, rising
  // knots, positive weights.
  bool isValid() const;
};

class KvGeNurbCurve2d : public KvGeCurve2d {
 public:
  KvGeNurbCurve2d() = default;
  explicit KvGeNurbCurve2d(KvGeNurbData<KvGePoint2d> data) : data_(std::move(data)) {}
  KvGe::EntityId type() const override { return KvGe::kNurbCurve2d; }
  KvGeEntity2d* copy() const override { return new KvGeNurbCurve2d(*this); }
  void getInterval(KvGeInterval& interval) const override;
  KvGePoint2d evalPoint(double param) const override;
  KvGeCurve2d& reverseParam() override;
  const KvGeNurbData<KvGePoint2d>& data() const { return data_; }
  bool isRational() const;

 private:
  KvGeNurbData<KvGePoint2d> data_;
};

class KvGeNurbCurve3d : public KvGeCurve3d {
 public:
  KvGeNurbCurve3d() = default;
  explicit KvGeNurbCurve3d(KvGeNurbData<KvGePoint3d> data) : data_(std::move(data)) {}
  KvGe::EntityId type() const override { return KvGe::kNurbCurve3d; }
  KvGeEntity3d* copy() const override { return new KvGeNurbCurve3d(*this); }
  bool transformBy(const KvGeMatrix3d& matrix) override;
  void getInterval(KvGeInterval& interval) const override;
  KvGePoint3d evalPoint(double param) const override;
  KvGeCurve3d& reverseParam() override;
  const KvGeNurbData<KvGePoint3d>& data() const { return data_; }
  bool isRational() const;

 private:
  KvGeNurbData<KvGePoint3d> data_;
};

// What an external curve stands on: a curve of another system, which
// evaluates, reverses, transforms and converts itself.
template <class Point, class Nurb>
class KvGeExternalCurveSource {
 public:
  virtual ~KvGeExternalCurveSource() = default;
  virtual std::unique_ptr<KvGeExternalCurveSource> clone() const = 0;
  virtual KvGeInterval interval() const = 0;
  virtual Point evalPoint(double param) const = 0;
  virtual void reverse() = 0;
  // False when the curve has no NURBS form.
  virtual bool toNurbs(Nurb& nurbs) const = 0;
};

using KvGeExternalCurve2dSource = KvGeExternalCurveSource<KvGePoint2d, KvGeNurbCurve2d>;

class KvGeExternalCurve3dSource : public KvGeExternalCurveSource<KvGePoint3d, KvGeNurbCurve3d> {
 public:
  // False when the curve cannot follow the matrix.
  virtual bool transformBy(const KvGeMatrix3d& matrix) = 0;
};

// An external curve names its system by a kind (0: the solid modeller).
class KvGeExternalCurve2d : public KvGeCurve2d {
 public:
  KvGeExternalCurve2d(std::unique_ptr<KvGeExternalCurve2dSource> source, int externalKind);
  KvGeExternalCurve2d(const KvGeExternalCurve2d& other);
  KvGe::EntityId type() const override { return KvGe::kExternalCurve2d; }
  KvGeEntity2d* copy() const override { return new KvGeExternalCurve2d(*this); }
  void getInterval(KvGeInterval& interval) const override;
  KvGePoint2d evalPoint(double param) const override;
  KvGeCurve2d& reverseParam() override;
  int externalKind() const { return kind_; }
  bool isNurbCurve(KvGeNurbCurve2d& nurbs) const;

 private:
  std::unique_ptr<KvGeExternalCurve2dSource> source_;
  int kind_;
};

class KvGeExternalCurve3d : public KvGeCurve3d {
 public:
  KvGeExternalCurve3d(std::unique_ptr<KvGeExternalCurve3dSource> source, int externalKind);
  KvGeExternalCurve3d(const KvGeExternalCurve3d& other);
  KvGe::EntityId type() const override { return KvGe::kExternalCurve3d; }
  KvGeEntity3d* copy() const override { return new KvGeExternalCurve3d(*this); }
  bool transformBy(const KvGeMatrix3d& matrix) override;
  void getInterval(KvGeInterval& interval) const override;
  KvGePoint3d evalPoint(double param) const override;
  KvGeCurve3d& reverseParam() override;
  int externalKind() const { return kind_; }
  bool isNurbCurve(KvGeNurbCurve3d& nurbs) const;
  // What the curve stands on, for its own system to look into; null when a
  // copy could not clone it.
  const KvGeExternalCurve3dSource* source() const { return source_.get(); }

 private:
  std::unique_ptr<KvGeExternalCurve3dSource> source_;
  int kind_;
};
