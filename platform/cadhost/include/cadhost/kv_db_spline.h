// Splines: non-uniform rational B-spline curves given by control points,
// knots and weights, or by the fit points a drawing program passed them
// through (the curve itself then exists only in that program).
#pragma once

#include <cstdint>
#include <vector>

#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_resbuf.h"

class KvDbSpline : public KvDbCurve {
 public:
  KVRX_DECLARE_MEMBERS(KvDbSpline);
  // The highest degree a spline may have.
  static constexpr int kMaxDegree = 25;

  KvDbSpline() = default;

  // eNotApplicable for a spline of fit points only, and for data that make
  // no curve: a degree outside 1..kMaxDegree, fewer control points than
  // degree + 1, a knot count other than control points + degree + 1, knots
  // that decrease, weights (rational splines) not one above 0 per control
  // point. `weights` stays empty for a non-rational spline.
  Kv::ErrorStatus getNurbsData(int& degree, bool& rational, bool& closed, bool& periodic,
                               std::vector<KvGePoint3d>& controlPoints, std::vector<double>& knots,
                               std::vector<double>& weights, double& controlPtTol, double& knotTol) const;
  // Replaces the curve (fit points and tangents go); eInvalidInput for data
  // getNurbsData would refuse. Non-empty weights make the spline rational.
  Kv::ErrorStatus setNurbsData(int degree, const std::vector<KvGePoint3d>& controlPoints,
                               const std::vector<double>& knots, const std::vector<double>& weights, bool periodic,
                               double controlPtTol = 1e-10, double knotTol = 1e-10);
  int degree() const;
  bool isRational() const;
  bool isPeriodic() const;
  bool isPlanar() const;
  KvGeVector3d normal() const;  // of a planar spline
  int numFitPoints() const;
  // index from 0; eInvalidIndex past the last.
  Kv::ErrorStatus getFitPointAt(int index, KvGePoint3d& point) const;
  double fitTolerance() const;

  // The closed flag, or a curve that ends where it starts.
  bool isClosed() const override;
  // The curve at the first and last knots of its valid range.
  Kv::ErrorStatus getStartPoint(KvGePoint3d& point) const override;
  Kv::ErrorStatus getEndPoint(KvGePoint3d& point) const override;
  // Distances and lengths are integrated numerically.
  Kv::ErrorStatus getPointAtDist(double distance, KvGePoint3d& point) const override;
  Kv::ErrorStatus getLength(double& length) const override;

  Kv::ErrorStatus transformBy(const KvGeMatrix3d& transform) override;
  Kv::ErrorStatus getGeomExtents(KvDbExtents& extents) const override;
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* filer) const override;
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* filer) override;
  Kv::ErrorStatus dxfOutFields(KvDbDxfFiler* filer) const override;
  Kv::ErrorStatus dxfInFields(KvDbDxfFiler* filer) override;

 private:
  // Flag bits as filed: 1 closed, 2 periodic, 4 rational, 8 planar,
  // 16 linear; others are kept as read.
  std::int16_t flags_ = 0;
  std::int16_t degree_ = 3;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  std::vector<double> knots_;
  std::vector<double> weights_;
  std::vector<KvGePoint3d> controlPoints_;
  std::vector<KvGePoint3d> fitPoints_;
  double knotTolerance_ = 1e-10;
  double controlPointTolerance_ = 1e-10;
  double fitTolerance_ = 1e-10;
  bool hasStartTangent_ = false;
  bool hasEndTangent_ = false;
  KvGeVector3d startTangent_;
  KvGeVector3d endTangent_;
  std::vector<KvResBuf> otherGroups_;
};
