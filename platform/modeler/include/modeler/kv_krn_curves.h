// Curves of the kernel: an edge's curve in space and a coedge's curve in
// its face's parameter plane, each over the edge's parameter range, and
// the modeller's wrappers that hand them out as the geometry library's
// curves. A kernel curve belongs to whoever asked for it (delete it).
#pragma once

#include <memory>

#include "geometry/kv_ge_curves.h"

namespace KRN {

class curve_xs {
 public:
  ~curve_xs();
  curve_xs(const curve_xs&) = delete;
  curve_xs& operator=(const curve_xs&) = delete;

  // A new curve the caller owns; null when the kernel fails.
  curve_xs* make_copy() const;
  // Runs the other way over the same points, in place.
  void negate();
  KvGeInterval range() const;
  KvGePoint3d eval(double param) const;
  // Its NURBS form over its range; false when the kernel cannot make one.
  bool toNurbs(KvGeNurbCurve3d& nurbs) const;
  // False, leaving the curve as it was, for a matrix that is not uniformly
  // scaled and orthogonal (the kernel's curves cannot follow shears).
  bool transformBy(const KvGeMatrix3d& matrix);

  struct Impl;
  explicit curve_xs(std::unique_ptr<Impl> impl);
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

class pcurve_xs {
 public:
  ~pcurve_xs();
  pcurve_xs(const pcurve_xs&) = delete;
  pcurve_xs& operator=(const pcurve_xs&) = delete;

  pcurve_xs* make_copy() const;
  void negate();
  KvGeInterval range() const;
  KvGePoint2d eval(double param) const;
  bool toNurbs(KvGeNurbCurve2d& nurbs) const;

  struct Impl;
  explicit pcurve_xs(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace KRN

namespace KvModeler::Geom {

// A kernel curve as the geometry library sees it.
class KvKrnCurve {
 public:
  explicit KvKrnCurve(const KRN::curve_xs* curve) : curve_(curve) {}
  // A new curve the caller owns: the NURBS form when `asSpline`, else an
  // external curve over a copy of the kernel curve. Null without a curve or
  // when the kernel fails.
  KvGeCurve3d* getGeCurve(bool asSpline) const;

 private:
  const KRN::curve_xs* curve_;
};

// External curves of kind 0 (the modeller) over a kernel curve: over a
// copy of it when `copy`, else over the curve itself, which the external
// curve then owns. Null when copying fails.
KvGeExternalCurve3d* newExternalCurve(KRN::curve_xs* curve, bool copy);
KvGeExternalCurve2d* newExternalCurve(KRN::pcurve_xs* curve, bool copy);

// The kernel curve an external curve of kind 0 stands on (it stays the
// external curve's); null for other kinds or a curve without its source.
const KRN::curve_xs* kernelCurveOf(const KvGeExternalCurve3d& curve);

}  // namespace KvModeler::Geom
