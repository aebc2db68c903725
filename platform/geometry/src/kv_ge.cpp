/*
 * Implements double-precision points, vectors, matrices, circular arcs and bounding boxes in 2D
 * and 3D. Matrices act on column vectors: translation sits in the last column, and in a product
 * the right-hand factor reaches the point first. The setTo functions overwrite the whole matrix
 * and return it for chaining. Comparisons take a tolerance whose equalPoint() limits distances and
 * whose equalVector() limits directions and ratios. Degenerate input shows up as a false return,
 * an identity matrix, a zero vector or an invalid arc, so callers have to check for it. Arcs rest
 * on the vector operations, measuring angles from a reference direction about their normal.
 */
#include "geometry/kv_ge.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Brings an angle into [0, 2π). fmod keeps the sign of its input, so -π/2 stays -π/2 and one added
// turn makes it 3π/2.
double normalizedAngle(double angle) {
  double result = std::fmod(angle, kTwoPi);
  if (result < 0.0) result += kTwoPi;
  // A tiny negative such as -1e-20 plus 2π rounds to 2π itself; returning 0 keeps the upper end of
  // the range open.
  return result >= kTwoPi ? 0.0 : result;
}

// The direction of angle 0 in the plane of `normal`: the world x axis laid
// into the plane (so arcs in the XY plane count from +X whichever way their
// normal points), or the world y axis when the normal is almost x.
KvGeVector3d referenceFor(const KvGeVector3d& normal) {
  // Expects a unit or zero normal, since the subtraction removes the component along it only at
  // unit length. For +Z and -Z alike normal.x is 0 and the x axis comes through unchanged.
  KvGeVector3d ref = KvGeVector3d::kXAxis - normal * normal.x;
  // The length left over is the sine of the angle between the normal and the x axis. Below 1/64,
  // about 0.9 degrees, the direction would be mostly rounding noise.
  if (ref.length() < 1.0 / 64.0) ref = KvGeVector3d::kYAxis - normal * normal.y;
  return ref.normal();
}

}  // namespace

// Shared state: the three-point arc constructor reads it directly, so changing it changes which
// points count there as coincident or collinear.
KvGeTol KvGeContext::gTol;

// --- 2D ---

const KvGePoint2d KvGePoint2d::kOrigin(0.0, 0.0);
const KvGeVector2d KvGeVector2d::kXAxis(1.0, 0.0);

// The limit is inclusive: points exactly equalPoint() apart are still equal.
bool KvGePoint2d::isEqualTo(const KvGePoint2d& other, const KvGeTol& tol) const {
  return distanceTo(other) <= tol.equalPoint();
}

// hypot does not overflow on squares of large differences, as a plain square root of a sum could.
double KvGePoint2d::distanceTo(const KvGePoint2d& other) const { return std::hypot(x - other.x, y - other.y); }

double KvGeVector2d::length() const { return std::hypot(x, y); }

// atan2 answers in [-π, π]; the shift gives (0, -1) the angle 3π/2 instead of -π/2.
double KvGeVector2d::angle() const { return normalizedAngle(std::atan2(y, x)); }

KvGeMatrix2d::KvGeMatrix2d() : entry{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}} {}

const KvGeMatrix2d KvGeMatrix2d::kIdentity;

KvGeMatrix2d KvGeMatrix2d::operator*(const KvGeMatrix2d& other) const {
  // The sum goes into a separate matrix because both operands are read until the last entry, and
  // either may also be the target of the assignment.
  KvGeMatrix2d product;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += entry[row][k] * other.entry[k][column];
      product.entry[row][column] = sum;
    }
  }
  return product;
}

KvGeMatrix2d& KvGeMatrix2d::setToTranslation(const KvGeVector2d& v) {
  *this = KvGeMatrix2d();
  entry[0][2] = v.x;
  entry[1][2] = v.y;
  return *this;
}

// Resets first, so nothing of an earlier transformation survives.
KvGeMatrix2d& KvGeMatrix2d::setToScaling(double scale, const KvGePoint2d& center) {
  *this = KvGeMatrix2d();
  entry[0][0] = scale;
  entry[1][1] = scale;
  // The offset holds the centre still. With scale 2 about x = 3 it is -3, so 3 maps to 6 - 3 = 3
  // and 4 maps to 5.
  entry[0][2] = center.x * (1.0 - scale);
  entry[1][2] = center.y * (1.0 - scale);
  return *this;
}

KvGeMatrix2d& KvGeMatrix2d::setToRotation(double angle, const KvGePoint2d& center) {
  *this = KvGeMatrix2d();
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  entry[0][0] = c;
  entry[0][1] = -s;
  entry[1][0] = s;
  entry[1][1] = c;
  // The offset is the centre minus its rotated image. A quarter turn about (1, 0) gives the offset
  // (1, -1); the centre rotates to (0, 1) and lands back on (1, 0).
  entry[0][2] = center.x - c * center.x + s * center.y;
  entry[1][2] = center.y - s * center.x - c * center.y;
  return *this;
}

namespace {

// The affine map taking the unit frame onto the frame (origin, x, y).
KvGeMatrix2d frameMatrix(const KvGePoint2d& origin, const KvGeVector2d& xAxis, const KvGeVector2d& yAxis) {
  // The axes become columns as given, without normalising, so their lengths act as scale factors.
  KvGeMatrix2d frame;
  frame.entry[0][0] = xAxis.x;
  frame.entry[1][0] = xAxis.y;
  frame.entry[0][1] = yAxis.x;
  frame.entry[1][1] = yAxis.y;
  frame.entry[0][2] = origin.x;
  frame.entry[1][2] = origin.y;
  return frame;
}

}  // namespace

KvGeMatrix2d& KvGeMatrix2d::setToAlignCoordSys(const KvGePoint2d& fromOrigin, const KvGeVector2d& fromXAxis,
                                               const KvGeVector2d& fromYAxis, const KvGePoint2d& toOrigin,
                                               const KvGeVector2d& toXAxis, const KvGeVector2d& toYAxis) {
  // Undoes the source frame, then applies the target frame: fromOrigin lands on toOrigin and each
  // source axis on its target axis.
  KvGeMatrix2d fromInverse;
  *this = KvGeMatrix2d();
  // The matrix was reset just before, so a source frame with parallel or zero axes yields the
  // identity.
  if (!frameMatrix(fromOrigin, fromXAxis, fromYAxis).inverse(fromInverse)) return *this;
  *this = frameMatrix(toOrigin, toXAxis, toYAxis) * fromInverse;
  return *this;
}

// Looks at the 2×2 linear part alone, because a translation cannot make the map singular.
bool KvGeMatrix2d::isSingular(const KvGeTol& tol) const {
  const double determinant = entry[0][0] * entry[1][1] - entry[0][1] * entry[1][0];
  const double size = std::max({std::abs(entry[0][0]), std::abs(entry[0][1]), std::abs(entry[1][0]),
                                std::abs(entry[1][1])});
  // Dividing out size squared makes the test independent of scale: a uniform scaling by 1e-6 has
  // determinant 1e-12 but a ratio of 1, so it passes. A NaN or overflowed determinant counts as
  // singular explicitly, since a comparison with NaN would be false.
  return !std::isfinite(determinant) || size == 0.0 || std::abs(determinant) <= tol.equalVector() * size * size;
}

// On failure `result` is left untouched. The bottom row is taken to be 0, 0, 1 and is not read.
bool KvGeMatrix2d::inverse(KvGeMatrix2d& result, const KvGeTol& tol) const {
  if (isSingular(tol)) return false;
  const double determinant = entry[0][0] * entry[1][1] - entry[0][1] * entry[1][0];
  // Built aside so that `result` may be this same matrix; writing straight into it would destroy
  // entries still needed below.
  KvGeMatrix2d inverted;
  inverted.entry[0][0] = entry[1][1] / determinant;
  inverted.entry[0][1] = -entry[0][1] / determinant;
  inverted.entry[1][0] = -entry[1][0] / determinant;
  inverted.entry[1][1] = entry[0][0] / determinant;
  // The inverse translation is the old one sent through the inverted linear part and negated, so
  // it needs the four entries above first.
  inverted.entry[0][2] = -(inverted.entry[0][0] * entry[0][2] + inverted.entry[0][1] * entry[1][2]);
  inverted.entry[1][2] = -(inverted.entry[1][0] * entry[0][2] + inverted.entry[1][1] * entry[1][2]);
  result = inverted;
  return true;
}

// An affine map: the bottom row is ignored and there is no division by w.
KvGePoint2d KvGeMatrix2d::transform(const KvGePoint2d& point) const {
  return {entry[0][0] * point.x + entry[0][1] * point.y + entry[0][2],
          entry[1][0] * point.x + entry[1][1] * point.y + entry[1][2]};
}

// --- 3D points ---

const KvGePoint3d KvGePoint3d::kOrigin(0.0, 0.0, 0.0);

bool KvGePoint3d::isEqualTo(const KvGePoint3d& other, const KvGeTol& tol) const {
  return distanceTo(other) <= tol.equalPoint();
}

double KvGePoint3d::distanceTo(const KvGePoint3d& other) const { return (*this - other).length(); }

KvGePoint3d KvGePoint3d::operator+(const KvGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }

KvGePoint3d KvGePoint3d::operator-(const KvGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }

KvGeVector3d KvGePoint3d::operator-(const KvGePoint3d& other) const { return {x - other.x, y - other.y, z - other.z}; }

// Treats the point as (x, y, z, 1). All four sums are taken before any coordinate is overwritten,
// since each needs the old values.
KvGePoint3d& KvGePoint3d::transformBy(const KvGeMatrix3d& m) {
  const double px = m(0, 0) * x + m(0, 1) * y + m(0, 2) * z + m(0, 3);
  const double py = m(1, 0) * x + m(1, 1) * y + m(1, 2) * z + m(1, 3);
  const double pz = m(2, 0) * x + m(2, 1) * y + m(2, 2) * z + m(2, 3);
  const double w = m(3, 0) * x + m(3, 1) * y + m(3, 2) * z + m(3, 3);
  // Only projective matrices need the division. A w of 1 skips it, and a w of 0, a point at
  // infinity, keeps its undivided coordinates instead of dividing by zero.
  const double scale = w != 0.0 && w != 1.0 ? 1.0 / w : 1.0;
  x = px * scale;
  y = py * scale;
  z = pz * scale;
  return *this;
}

KvGeVector3d KvGePoint3d::asVector() const { return {x, y, z}; }

// --- 3D vectors ---

const KvGeVector3d KvGeVector3d::kXAxis(1.0, 0.0, 0.0);
const KvGeVector3d KvGeVector3d::kYAxis(0.0, 1.0, 0.0);
const KvGeVector3d KvGeVector3d::kZAxis(0.0, 0.0, 1.0);
// The zero vector, neutral under addition; it is not a direction and normalises to itself.
const KvGeVector3d KvGeVector3d::kIdentity(0.0, 0.0, 0.0);

double KvGeVector3d::length() const { return std::sqrt(lengthSqrd()); }

KvGeVector3d KvGeVector3d::normal(const KvGeTol& tol) const {
  KvGeVector3d result = *this;
  return result.normalize(tol);
}

// A vector no longer than the tolerance becomes exactly zero, so callers detect a missing
// direction with isZeroLength() afterwards. Longer ones get unit length: (3, 0, 4) becomes (0.6,
// 0, 0.8).
KvGeVector3d& KvGeVector3d::normalize(const KvGeTol& tol) {
  const double len = length();
  if (len <= tol.equalVector()) {
    x = y = z = 0.0;
    return *this;
  }
  x /= len;
  y /= len;
  z /= len;
  return *this;
}

KvGeVector3d KvGeVector3d::crossProduct(const KvGeVector3d& v) const {
  return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
}

double KvGeVector3d::angleTo(const KvGeVector3d& v) const {
  // atan2 keeps its precision near 0 and π, where acos of the cosine loses it.
  return std::atan2(crossProduct(v).length(), dotProduct(v));
}

// Angle in [0, 2π) counted counter-clockwise about `reference`. From X to -Y about Z the plain
// angle is π/2, but the cross product points along -Z, so the answer is 3π/2.
double KvGeVector3d::angleTo(const KvGeVector3d& v, const KvGeVector3d& reference) const {
  const double angle = angleTo(v);
  if (crossProduct(v).dotProduct(reference) < 0.0) return normalizedAngle(kTwoPi - angle);
  return normalizedAngle(angle);
}

bool KvGeVector3d::isZeroLength(const KvGeTol& tol) const { return length() <= tol.equalVector(); }

bool KvGeVector3d::isEqualTo(const KvGeVector3d& v, const KvGeTol& tol) const {
  return (*this - v).length() <= tol.equalVector();
}

// The cross product of two unit vectors is as long as the sine of their angle, so opposite
// directions count as parallel too. A zero vector is parallel to nothing.
bool KvGeVector3d::isParallelTo(const KvGeVector3d& v, const KvGeTol& tol) const {
  if (isZeroLength(tol) || v.isZeroLength(tol)) return false;
  return normal(tol).crossProduct(v.normal(tol)).length() <= tol.equalVector();
}

KvGeVector3d KvGeVector3d::perpVector() const {
  // The drawing format's arbitrary-axis choice: stable for every direction.
  const KvGeVector3d unit = normal();
  if (unit.isZeroLength()) return kXAxis;
  // Crossing with Z degenerates when the direction is almost Z, so Y takes over there: Z itself
  // gives Y × Z = X, while X gives Z × X = Y.
  const bool nearZ = std::fabs(unit.x) < 1.0 / 64.0 && std::fabs(unit.y) < 1.0 / 64.0;
  return (nearZ ? kYAxis : kZAxis).crossProduct(unit).normal();
}

// Only the upper 3×3 part applies: a vector is a difference of points, so translation cancels out.
// Lengths change if the matrix scales.
KvGeVector3d& KvGeVector3d::transformBy(const KvGeMatrix3d& m) {
  const double vx = m(0, 0) * x + m(0, 1) * y + m(0, 2) * z;
  const double vy = m(1, 0) * x + m(1, 1) * y + m(1, 2) * z;
  const double vz = m(2, 0) * x + m(2, 1) * y + m(2, 2) * z;
  x = vx;
  y = vy;
  z = vz;
  return *this;
}

// --- matrices ---

const KvGeMatrix3d KvGeMatrix3d::kIdentity;

KvGeMatrix3d::KvGeMatrix3d() : entry{} { setToIdentity(); }

// Applied to a point, the product does `other` first and this matrix second.
KvGeMatrix3d KvGeMatrix3d::operator*(const KvGeMatrix3d& other) const {
  KvGeMatrix3d result;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += entry[row][k] * other.entry[k][column];
      result.entry[row][column] = sum;
    }
  }
  return result;
}

KvGeMatrix3d& KvGeMatrix3d::setToIdentity() {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) entry[row][column] = row == column ? 1.0 : 0.0;
  }
  return *this;
}

KvGeMatrix3d& KvGeMatrix3d::setToTranslation(const KvGeVector3d& v) {
  setToIdentity();
  entry[0][3] = v.x;
  entry[1][3] = v.y;
  entry[2][3] = v.z;
  return *this;
}

// Rotation about the line through `center` along `axis`, by Rodrigues' formula. A quarter turn
// about Z takes X to Y.
KvGeMatrix3d& KvGeMatrix3d::setToRotation(double angle, const KvGeVector3d& axis, const KvGePoint3d& center) {
  setToIdentity();
  const KvGeVector3d u = axis.normal();
  // The formula needs a unit axis; without a usable one the matrix stays the identity.
  if (u.isZeroLength()) return *this;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double t = 1.0 - c;
  entry[0][0] = c + u.x * u.x * t;
  entry[0][1] = u.x * u.y * t - u.z * s;
  entry[0][2] = u.x * u.z * t + u.y * s;
  entry[1][0] = u.y * u.x * t + u.z * s;
  entry[1][1] = c + u.y * u.y * t;
  entry[1][2] = u.y * u.z * t - u.x * s;
  entry[2][0] = u.z * u.x * t - u.y * s;
  entry[2][1] = u.z * u.y * t + u.x * s;
  entry[2][2] = c + u.z * u.z * t;
  // The centre stays where it is.
  for (int row = 0; row < 3; ++row) {
    entry[row][3] = center[row] - (entry[row][0] * center.x + entry[row][1] * center.y + entry[row][2] * center.z);
  }
  return *this;
}

KvGeMatrix3d& KvGeMatrix3d::setToScaling(double scale, const KvGePoint3d& center) {
  setToIdentity();
  for (int row = 0; row < 3; ++row) {
    entry[row][row] = scale;
    entry[row][3] = center[row] * (1.0 - scale);
  }
  return *this;
}

// Scales each world axis by its own factor. A factor of 0 flattens onto the plane through the
// centre: with sz = 0 and center.z = 5 every z becomes 5, and the matrix has no inverse.
KvGeMatrix3d& KvGeMatrix3d::setToScaling(const KvGeScale3d& scale, const KvGePoint3d& center) {
  setToIdentity();
  const double factors[3] = {scale.sx, scale.sy, scale.sz};
  for (int row = 0; row < 3; ++row) {
    entry[row][row] = factors[row];
    entry[row][3] = center[row] * (1.0 - factors[row]);
  }
  return *this;
}

// Maps local coordinates to the outer space: the columns are the images of the unit axes. The axes
// are neither normalised nor made perpendicular, so the caller decides whether scale or shear
// comes in.
KvGeMatrix3d& KvGeMatrix3d::setCoordSystem(const KvGePoint3d& origin, const KvGeVector3d& xAxis,
                                           const KvGeVector3d& yAxis, const KvGeVector3d& zAxis) {
  setToIdentity();
  const KvGeVector3d* axes[3] = {&xAxis, &yAxis, &zAxis};
  for (int column = 0; column < 3; ++column) {
    entry[0][column] = axes[column]->x;
    entry[1][column] = axes[column]->y;
    entry[2][column] = axes[column]->z;
  }
  entry[0][3] = origin.x;
  entry[1][3] = origin.y;
  entry[2][3] = origin.z;
  return *this;
}

KvGeMatrix3d& KvGeMatrix3d::setToAlignCoordSys(const KvGePoint3d& fromOrigin, const KvGeVector3d& fromXAxis,
                                               const KvGeVector3d& fromYAxis, const KvGeVector3d& fromZAxis,
                                               const KvGePoint3d& toOrigin, const KvGeVector3d& toXAxis,
                                               const KvGeVector3d& toYAxis, const KvGeVector3d& toZAxis) {
  KvGeMatrix3d from;
  from.setCoordSystem(fromOrigin, fromXAxis, fromYAxis, fromZAxis);
  KvGeMatrix3d intoFrom;
  // Source axes that do not span space cannot be undone; the result is then the identity, not a
  // partial map.
  if (!from.inverse(intoFrom)) return setToIdentity();
  KvGeMatrix3d to;
  to.setCoordSystem(toOrigin, toXAxis, toYAxis, toZAxis);
  return *this = to * intoFrom;
}

KvGeMatrix3d& KvGeMatrix3d::transposeIt() {
  for (int row = 0; row < 4; ++row) {
    // Starting right of the diagonal swaps each pair once; a full sweep would swap twice and
    // restore the original.
    for (int column = row + 1; column < 4; ++column) std::swap(entry[row][column], entry[column][row]);
  }
  return *this;
}

KvGeMatrix3d KvGeMatrix3d::transpose() const {
  KvGeMatrix3d result = *this;
  return result.transposeIt();
}

// `right` acts on points before the present transformation, whereas the left factor in preMultBy
// acts after it.
KvGeMatrix3d& KvGeMatrix3d::postMultBy(const KvGeMatrix3d& right) { return *this = *this * right; }

KvGeMatrix3d& KvGeMatrix3d::preMultBy(const KvGeMatrix3d& left) { return *this = left * *this; }

// Gauss-Jordan with partial pivoting on [matrix | identity]: false when a
// pivot is within `relativeZero` of the largest entry. The one home of the
// singularity test, for inverse() and isSingular() alike; `inverse` may be
// null when only the answer counts.
bool KvGeMatrix3d::invertInto(double relativeZero, KvGeMatrix3d* inverse) const {
  // The left half starts as the matrix and is reduced to the identity, while the same row steps
  // turn the right half into the inverse. Working in a copy lets `inverse` point to this very
  // matrix.
  double work[4][8];
  double largest = 0.0;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      work[row][column] = entry[row][column];
      work[row][column + 4] = row == column ? 1.0 : 0.0;
      largest = std::max(largest, std::fabs(entry[row][column]));
    }
  }
  if (largest == 0.0) return false;
  // The limit follows the largest entry, translations included: with a largest entry of 1000 and a
  // relativeZero of 1e-14, pivots up to 1e-11 count as zero.
  const double singular = largest * relativeZero;
  for (int column = 0; column < 4; ++column) {
    int pivot = column;
    for (int row = column + 1; row < 4; ++row) {
      // Taking the largest candidate keeps the factors below small and limits the growth of
      // rounding errors.
      if (std::fabs(work[row][column]) > std::fabs(work[pivot][column])) pivot = row;
    }
    if (std::fabs(work[pivot][column]) <= singular) return false;
    if (pivot != column) std::swap(work[pivot], work[column]);
    // Copied because the loop below overwrites this entry with 1 part way through the row.
    const double divisor = work[column][column];
    for (double& value : work[column]) value /= divisor;
    for (int row = 0; row < 4; ++row) {
      if (row == column || work[row][column] == 0.0) continue;
      // Also a copy: the subtraction clears this entry while later columns still need its old
      // value.
      const double factor = work[row][column];
      for (int k = 0; k < 8; ++k) work[row][k] -= factor * work[column][k];
    }
  }
  if (inverse == nullptr) return true;
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) inverse->entry[row][column] = work[row][column + 4];
  }
  return true;
}

// This limit is fixed and does not follow a tolerance, so for nearly singular matrices the answer
// may differ from isSingular(). `result` changes only on success.
bool KvGeMatrix3d::inverse(KvGeMatrix3d& result) const { return invertInto(1e-14, &result); }

bool KvGeMatrix3d::isSingular(const KvGeTol& tol) const { return !invertInto(tol.equalVector(), nullptr); }

// Columns 0 to 2 are the images of the unit axes; column 3 is the translation.
KvGeVector3d KvGeMatrix3d::axis(int column) const { return {entry[0][column], entry[1][column], entry[2][column]}; }

// True for rotation, translation and uniform scaling combined. Mirrored matrices pass as well,
// since handedness is not looked at.
bool KvGeMatrix3d::isUniScaledOrtho(const KvGeTol& tol) const {
  // A comparison with NaN is false, which would let a broken matrix through.
  if (!isFinite()) return false;
  const double limit = tol.equalVector();
  const KvGeVector3d axes[3] = {axis(0), axis(1), axis(2)};
  const double lengths[3] = {axes[0].length(), axes[1].length(), axes[2].length()};
  // The bottom row must be 0, 0, 0, 1: a projective matrix does not keep shapes.
  if (std::fabs(entry[3][0]) > limit || std::fabs(entry[3][1]) > limit || std::fabs(entry[3][2]) > limit ||
      std::fabs(entry[3][3] - 1.0) > limit) {
    return false;
  }
  const double longest = std::max({lengths[0], lengths[1], lengths[2]});
  // A collapsed matrix would satisfy the relative tests below, because all its lengths agree.
  if (longest <= limit) return false;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    // Relative to the lengths, so a drawing in millimetres and one in
    // kilometres pass alike.
    if (std::fabs(lengths[i] - lengths[j]) > limit * longest) return false;
    if (std::fabs(axes[i].dotProduct(axes[j])) > limit * lengths[i] * lengths[j]) return false;
  }
  return true;
}

// With unequal scaling this is the largest axis factor, and a mirror still gives a positive
// number.
double KvGeMatrix3d::scale() const { return std::max({axis(0).length(), axis(1).length(), axis(2).length()}); }

bool KvGeMatrix3d::isFinite() const {
  return std::all_of(&entry[0][0], &entry[0][0] + 16, [](double value) { return std::isfinite(value); });
}

bool KvGeMatrix3d::isEqualTo(const KvGeMatrix3d& other, const KvGeTol& tol) const {
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      // Translations are lengths; the other entries are ratios.
      const double limit = column == 3 && row < 3 ? tol.equalPoint() : tol.equalVector();
      if (std::fabs(entry[row][column] - other.entry[row][column]) > limit) return false;
    }
  }
  return true;
}

// Builds a right-handed frame from the normal alone by the arbitrary-axis rule. For (0, 0, -1) its
// x axis is Y × n = -X, whereas referenceFor() gives +X for that normal, so angles counted in the
// two frames are not interchangeable.
KvGeMatrix3d kvgeObjectToWorld(const KvGeVector3d& normal) {
  constexpr double kNearZ = 1.0 / 64.0;
  const KvGeVector3d n = normal.normal();
  if (n.isZeroLength()) return KvGeMatrix3d::kIdentity;
  const bool nearZ = std::fabs(n.x) < kNearZ && std::fabs(n.y) < kNearZ;
  const KvGeVector3d xAxis = (nearZ ? KvGeVector3d::kYAxis : KvGeVector3d::kZAxis).crossProduct(n).normal();
  const KvGeVector3d yAxis = n.crossProduct(xAxis).normal();
  KvGeMatrix3d result;
  return result.setCoordSystem(KvGePoint3d::kOrigin, xAxis, yAxis, n);
}

// --- circular arcs ---

KvGeCircArc3d::KvGeCircArc3d(const KvGePoint3d& center, const KvGeVector3d& normal, double radius)
    : KvGeCircArc3d(center, normal, referenceFor(normal.normal()), radius, 0.0, kTwoPi) {}

// The angles are stored as given, neither ordered nor reduced to one turn.
KvGeCircArc3d::KvGeCircArc3d(const KvGePoint3d& center, const KvGeVector3d& normal, const KvGeVector3d& refVec,
                             double radius, double startAngle, double endAngle)
    : center_(center), normal_(normal.normal()), radius_(radius), startAngle_(startAngle), endAngle_(endAngle) {
  // Validity depends on the normal alone here; the radius is not examined.
  valid_ = !normal_.isZeroLength();
  if (!valid_) return;
  // The reference direction is laid into the arc's plane.
  refVec_ = (refVec - normal_ * refVec.dotProduct(normal_)).normal();
  // A reference parallel to the normal, or zero, leaves nothing in the plane, so the default
  // direction steps in.
  if (refVec_.isZeroLength()) refVec_ = referenceFor(normal_);
}

KvGeCircArc3d::KvGeCircArc3d(const KvGePoint3d& start, const KvGePoint3d& middle, const KvGePoint3d& end) {
  // For (0,0,0), (1,0,0), (0,1,0): u = X, v = Y and n = Z, so the offset is (X + Y) / 2 and the
  // centre (0.5, 0.5, 0).
  const KvGeVector3d u = middle - start;
  const KvGeVector3d v = end - start;
  const KvGeVector3d n = u.crossProduct(v);
  const KvGeTol& tol = KvGeContext::gTol;
  const bool coincident = u.length() <= tol.equalPoint() || v.length() <= tol.equalPoint() ||
                          (end - middle).length() <= tol.equalPoint();
  // The sine of the angle at the start point tells collinear points apart
  // whatever the arc's size.
  if (coincident || n.length() <= tol.equalVector() * u.length() * v.length()) {
    valid_ = false;
    return;
  }
  // Circumcentre relative to the start point.
  const KvGeVector3d offset =
      (v.crossProduct(n) * u.lengthSqrd() + n.crossProduct(u) * v.lengthSqrd()) / (2.0 * n.lengthSqrd());
  center_ = start + offset;
  radius_ = offset.length();
  // (middle - start) × (end - start) points so that start, middle and end
  // follow each other counter-clockwise about it.
  normal_ = n.normal();
  refVec_ = referenceFor(normal_);
  startAngle_ = refVec_.angleTo(start - center_, normal_);
  endAngle_ = refVec_.angleTo(end - center_, normal_);
  // Keeps the sweep running forward through the middle point. In the example above the start lies
  // at 5π/4 and the end at 3π/4, which becomes 11π/4; the middle point at 7π/4 falls between them.
  if (endAngle_ <= startAngle_) endAngle_ += kTwoPi;
}

KvGePoint3d KvGeCircArc3d::startPoint() const { return evalPoint(startAngle_); }

KvGePoint3d KvGeCircArc3d::endPoint() const { return evalPoint(endAngle_); }

// The second axis has unit length because normal and reference are perpendicular unit vectors.
// With normal -Z and reference X it is -Y, so growing angles run clockwise as seen from +Z.
KvGePoint3d KvGeCircArc3d::evalPoint(double angle) const {
  const KvGeVector3d yAxis = normal_.crossProduct(refVec_);
  return center_ + (refVec_ * std::cos(angle) + yAxis * std::sin(angle)) * radius_;
}

// --- extents ---

KvDbExtents::KvDbExtents()
    : min_(std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
           std::numeric_limits<double>::max()),
      max_(-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
           -std::numeric_limits<double>::max()) {}

// A new box starts with its minimum above its maximum, so the first point sets both corners.
void KvDbExtents::addPoint(const KvGePoint3d& p) {
  min_ = {std::min(min_.x, p.x), std::min(min_.y, p.y), std::min(min_.z, p.z)};
  max_ = {std::max(max_.x, p.x), std::max(max_.y, p.y), std::max(max_.z, p.z)};
}

void KvDbExtents::addExt(const KvDbExtents& other) {
  // An empty box still holds those inverted limits; adding its corners would stretch this box over
  // the whole number range.
  if (!other.isValid()) return;
  addPoint(other.min_);
  addPoint(other.max_);
}

// A single point is valid, with both corners equal; a box that got no point is not.
bool KvDbExtents::isValid() const { return min_.x <= max_.x && min_.y <= max_.y && min_.z <= max_.z; }
