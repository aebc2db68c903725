// De Boor's algorithm over homogeneous coordinates, shared by the NURBS
// curves and surfaces: a surface evaluates as curves of curves.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kvge_detail {

// Weights that differ make a curve or surface rational; equal ones do not.
inline bool weightsDiffer(const std::vector<double>& weights) {
  return std::any_of(weights.begin(), weights.end(), [&](double w) { return std::abs(w - weights.front()) > 1e-12; });
}

// Knots that fit `count` control points of `degree`: count + degree + 1
// of them, rising, with a span of some length between the degree-th and
// the count-th.
inline bool knotsFit(const std::vector<double>& knots, std::size_t degree, std::size_t count) {
  if (knots.size() != count + degree + 1 || !std::is_sorted(knots.begin(), knots.end())) return false;
  return knots[count] > knots[degree];
}

// Weights a rational shape may have: positive and finite.
inline bool weightsValid(const std::vector<double>& weights) {
  return std::all_of(weights.begin(), weights.end(), [](double w) { return w > 0.0 && std::isfinite(w); });
}

// The span k with knots[k] <= t < knots[k + 1], kept within [degree, count - 1]
// so the last parameter falls into the last span.
inline std::size_t knotSpan(std::size_t degree, std::size_t count, const std::vector<double>& knots, double t) {
  std::size_t k = degree;
  while (k + 1 < count && knots[k + 1] <= t) ++k;
  return k;
}

// The point at `t` of the curve of degree `degree` with `count` homogeneous
// control points given by `point(i)`; `t` must lie in the knots' range.
template <class Array, class PointAt>
Array deBoor(std::size_t degree, std::size_t count, const std::vector<double>& knots, double t, PointAt point) {
  const std::size_t k = knotSpan(degree, count, knots, t);
  std::vector<Array> d(degree + 1);
  for (std::size_t j = 0; j <= degree; ++j) d[j] = point(j + k - degree);
  for (std::size_t r = 1; r <= degree; ++r) {
    for (std::size_t j = degree; j >= r; --j) {
      const double left = knots[j + k - degree];
      const double right = knots[j + 1 + k - r];
      const double alpha = right > left ? (t - left) / (right - left) : 0.0;
      for (std::size_t c = 0; c < d[j].size(); ++c) d[j][c] = (1.0 - alpha) * d[j - 1][c] + alpha * d[j][c];
    }
  }
  return d[degree];
}

}  // namespace kvge_detail
