/*
 * Evaluates NURBS surfaces and surfaces whose geometry lives in an external source. A NURBS
 * surface checks its data in both getEnvelope and evalPoint, so unusable data gives empty ranges
 * and a default point. Evaluation clamps u and v to the envelope, then runs one de Boor pass along
 * u whose control values are themselves de Boor passes along v. An external surface owns its
 * source, hands calls on to it, and answers with false or an empty value when there is none.
 */
#include "geometry/kv_ge_surfaces.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "de_boor.h"

namespace {

using Homogeneous = std::array<double, 4>;

// The curve is defined between knots[degree] and knots[count]: for {0, 0, 0, 1, 1, 1}, degree 2
// and 3 points, knots[2] = 0 and knots[3] = 1. Both indexes rely on data that passed isValid.
KvGeInterval rangeOf(const std::vector<double>& knots, int degree, int count) {
  return {knots[static_cast<std::size_t>(degree)], knots[static_cast<std::size_t>(count)]};
}

double clampTo(const KvGeInterval& range, double t) { return std::clamp(t, range.lowerBound(), range.upperBound()); }

}  // namespace

bool KvGeNurbSurfaceData::isValid() const {
  if (degreeU < 1 || degreeV < 1 || countU < degreeU + 1 || countV < degreeV + 1) return false;
  if (!kvge_detail::knotsFit(knotsU, static_cast<std::size_t>(degreeU), static_cast<std::size_t>(countU)) ||
      !kvge_detail::knotsFit(knotsV, static_cast<std::size_t>(degreeV), static_cast<std::size_t>(countV))) {
    return false;
  }
  // The counts are at least 2 here, so the casts cannot wrap a negative number.
  const auto net = static_cast<std::size_t>(countU) * static_cast<std::size_t>(countV);
  if (controlPoints.size() != net || weights.size() != net) return false;
  return kvge_detail::weightsValid(weights);
}

bool KvGeNurbSurface::transformBy(const KvGeMatrix3d& matrix) {
  // The weights stay as they are, since for an affine matrix moving the control points moves the
  // whole surface.
  for (KvGePoint3d& point : data_.controlPoints) point.transformBy(matrix);
  return true;
}

void KvGeNurbSurface::getEnvelope(KvGeInterval& rangeU, KvGeInterval& rangeV) const {
  if (!data_.isValid()) {
    rangeU = {};
    rangeV = {};
    return;
  }
  rangeU = rangeOf(data_.knotsU, data_.degreeU, data_.countU);
  rangeV = rangeOf(data_.knotsV, data_.degreeV, data_.countV);
}

KvGePoint3d KvGeNurbSurface::evalPoint(double u, double v) const {
  if (!data_.isValid()) return {};
  KvGeInterval rangeU;
  KvGeInterval rangeV;
  getEnvelope(rangeU, rangeV);
  const double s = clampTo(rangeU, u);
  const double t = clampTo(rangeV, v);
  const auto degreeU = static_cast<std::size_t>(data_.degreeU);
  const auto degreeV = static_cast<std::size_t>(data_.degreeV);
  const auto countU = static_cast<std::size_t>(data_.countU);
  const auto countV = static_cast<std::size_t>(data_.countV);
  // Only the rows the u span touches are evaluated along v.
  const auto rowAt = [&](std::size_t i) {
    return kvge_detail::deBoor<Homogeneous>(degreeV, countV, data_.knotsV, t, [&](std::size_t j) {
      const KvGePoint3d& p = data_.controlPoint(static_cast<int>(i), static_cast<int>(j));
      const double w = data_.weight(static_cast<int>(i), static_cast<int>(j));
      // Points are multiplied by their weight so that they can be blended linearly. The summed
      // weight travels along as the fourth component and is divided out once, after both passes.
      return Homogeneous{p.x * w, p.y * w, p.z * w, w};
    });
  };
  const Homogeneous h = kvge_detail::deBoor<Homogeneous>(degreeU, countU, data_.knotsU, s, rowAt);
  return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
}

bool KvGeNurbSurface::isRational() const { return kvge_detail::weightsDiffer(data_.weights); }

KvGeExternalBoundedSurface::KvGeExternalBoundedSurface(std::unique_ptr<KvGeExternalSurfaceSource> source,
                                                       int externalKind)
    : source_(std::move(source)), kind_(externalKind) {}

// Cloning gives the copy a source of its own, so moving one surface leaves the other where it was.
KvGeExternalBoundedSurface::KvGeExternalBoundedSurface(const KvGeExternalBoundedSurface& other)
    : KvGeSurface(other), source_(other.source_ ? other.source_->clone() : nullptr), kind_(other.kind_) {}

bool KvGeExternalBoundedSurface::transformBy(const KvGeMatrix3d& matrix) {
  return source_ && source_->transformBy(matrix);
}

void KvGeExternalBoundedSurface::getEnvelope(KvGeInterval& rangeU, KvGeInterval& rangeV) const {
  if (!source_) {
    rangeU = {};
    rangeV = {};
    return;
  }
  source_->envelope(rangeU, rangeV);
}

KvGePoint3d KvGeExternalBoundedSurface::evalPoint(double u, double v) const {
  return source_ ? source_->evalPoint(u, v) : KvGePoint3d();
}

bool KvGeExternalBoundedSurface::isNurbSurface(KvGeNurbSurface& nurbs) const {
  return source_ && source_->toNurbs(nurbs);
}
