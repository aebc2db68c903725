// Geometry values of the host: points, vectors, matrices, a circular arc
// and extents, compared with the global tolerance.
#pragma once

#include <array>

class KvGeVector3d;
class KvGeMatrix3d;

class KvGeTol {
 public:
  KvGeTol() = default;
  KvGeTol(double equalPoint, double equalVector) : equalPoint_(equalPoint), equalVector_(equalVector) {}
  double equalPoint() const { return equalPoint_; }
  double equalVector() const { return equalVector_; }
  void setEqualPoint(double value) { equalPoint_ = value; }
  void setEqualVector(double value) { equalVector_ = value; }

 private:
  double equalPoint_ = 1e-10;
  double equalVector_ = 1e-12;
};

struct KvGeContext {
  static KvGeTol gTol;
};

class KvGePoint2d {
 public:
  KvGePoint2d() = default;
  KvGePoint2d(double px, double py) : x(px), y(py) {}
  bool isEqualTo(const KvGePoint2d& other, const KvGeTol& tol = KvGeContext::gTol) const;
  double distanceTo(const KvGePoint2d& other) const;
  bool operator==(const KvGePoint2d& other) const { return isEqualTo(other); }
  static const KvGePoint2d kOrigin;
  double x = 0.0;
  double y = 0.0;
};

class KvGeVector2d {
 public:
  KvGeVector2d() = default;
  KvGeVector2d(double px, double py) : x(px), y(py) {}
  double length() const;
  double angle() const;  // from the x axis, in [0, 2π)
  static const KvGeVector2d kXAxis;
  double x = 0.0;
  double y = 0.0;
};

// A 3 × 3 matrix acting on 2D points as column vectors: entry[row][column],
// the last row (0, 0, 1) for affine transforms.
class KvGeMatrix2d {
 public:
  KvGeMatrix2d();  // identity
  static const KvGeMatrix2d kIdentity;
  KvGeMatrix2d operator*(const KvGeMatrix2d& other) const;
  KvGeMatrix2d& setToTranslation(const KvGeVector2d& v);
  KvGeMatrix2d& setToScaling(double scale, const KvGePoint2d& center = KvGePoint2d::kOrigin);
  KvGeMatrix2d& setToRotation(double angle, const KvGePoint2d& center = KvGePoint2d::kOrigin);
  // The affine map taking the first frame (origin and two axes) onto the
  // second, lengths included; from-axes that span no area give the
  // identity, so callers that may meet them check first.
  KvGeMatrix2d& setToAlignCoordSys(const KvGePoint2d& fromOrigin, const KvGeVector2d& fromXAxis,
                                   const KvGeVector2d& fromYAxis, const KvGePoint2d& toOrigin,
                                   const KvGeVector2d& toXAxis, const KvGeVector2d& toYAxis);
  KvGePoint2d transform(const KvGePoint2d& point) const;
  // The inverse of the affine part; false (result untouched) when its
  // determinant is within tol.equalVector() of zero, relative to its size.
  bool inverse(KvGeMatrix2d& result, const KvGeTol& tol = KvGeContext::gTol) const;
  bool isSingular(const KvGeTol& tol = KvGeContext::gTol) const;
  double entry[3][3];
};

class KvGePoint3d {
 public:
  KvGePoint3d() = default;
  KvGePoint3d(double px, double py, double pz) : x(px), y(py), z(pz) {}
  bool isEqualTo(const KvGePoint3d& other, const KvGeTol& tol = KvGeContext::gTol) const;
  bool operator==(const KvGePoint3d& other) const { return isEqualTo(other); }
  double distanceTo(const KvGePoint3d& other) const;
  KvGePoint3d operator+(const KvGeVector3d& v) const;
  KvGePoint3d operator-(const KvGeVector3d& v) const;
  KvGeVector3d operator-(const KvGePoint3d& other) const;
  KvGePoint3d& transformBy(const KvGeMatrix3d& m);
  KvGeVector3d asVector() const;
  double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
  static const KvGePoint3d kOrigin;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

class KvGeVector3d {
 public:
  KvGeVector3d() = default;
  KvGeVector3d(double px, double py, double pz) : x(px), y(py), z(pz) {}
  double length() const;
  double lengthSqrd() const { return x * x + y * y + z * z; }
  KvGeVector3d normal(const KvGeTol& tol = KvGeContext::gTol) const;  // zero stays zero
  KvGeVector3d& normalize(const KvGeTol& tol = KvGeContext::gTol);
  double dotProduct(const KvGeVector3d& v) const { return x * v.x + y * v.y + z * v.z; }
  KvGeVector3d crossProduct(const KvGeVector3d& v) const;
  double angleTo(const KvGeVector3d& v) const;  // in [0, π]
  // Angle from this vector to v seen from the tip of `reference`, in [0, 2π).
  double angleTo(const KvGeVector3d& v, const KvGeVector3d& reference) const;
  bool isZeroLength(const KvGeTol& tol = KvGeContext::gTol) const;
  bool isEqualTo(const KvGeVector3d& v, const KvGeTol& tol = KvGeContext::gTol) const;
  bool operator==(const KvGeVector3d& v) const { return isEqualTo(v); }
  bool isParallelTo(const KvGeVector3d& v, const KvGeTol& tol = KvGeContext::gTol) const;
  KvGeVector3d perpVector() const;  // some unit vector perpendicular to this one
  KvGeVector3d operator+(const KvGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
  KvGeVector3d operator-(const KvGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
  KvGeVector3d operator-() const { return {-x, -y, -z}; }
  KvGeVector3d operator*(double s) const { return {x * s, y * s, z * s}; }
  KvGeVector3d operator/(double s) const { return {x / s, y / s, z / s}; }
  KvGeVector3d& transformBy(const KvGeMatrix3d& m);
  static const KvGeVector3d kXAxis;
  static const KvGeVector3d kYAxis;
  static const KvGeVector3d kZAxis;
  static const KvGeVector3d kIdentity;
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// Scale factors along three axes; a negative factor mirrors along its axis.
struct KvGeScale3d {
  KvGeScale3d() = default;
  KvGeScale3d(double x, double y, double z) : sx(x), sy(y), sz(z) {}
  double sx = 1.0;
  double sy = 1.0;
  double sz = 1.0;
};

// A 4 × 4 matrix acting on column vectors: entry[row][column].
class KvGeMatrix3d {
 public:
  KvGeMatrix3d();  // identity
  static const KvGeMatrix3d kIdentity;
  KvGeMatrix3d operator*(const KvGeMatrix3d& other) const;
  // this = this × right: `right` acts first on a point the result transforms.
  KvGeMatrix3d& postMultBy(const KvGeMatrix3d& right);
  // this = left × this: `left` acts last.
  KvGeMatrix3d& preMultBy(const KvGeMatrix3d& left);
  KvGeMatrix3d& setToIdentity();
  KvGeMatrix3d& setToTranslation(const KvGeVector3d& v);
  KvGeMatrix3d& setToRotation(double angle, const KvGeVector3d& axis, const KvGePoint3d& center = KvGePoint3d::kOrigin);
  KvGeMatrix3d& setToScaling(double scale, const KvGePoint3d& center = KvGePoint3d::kOrigin);
  // Scales each world axis by its own factor about `center`.
  KvGeMatrix3d& setToScaling(const KvGeScale3d& scale, const KvGePoint3d& center = KvGePoint3d::kOrigin);
  // The matrix taking the world system to the system with this origin and axes.
  KvGeMatrix3d& setCoordSystem(const KvGePoint3d& origin, const KvGeVector3d& xAxis, const KvGeVector3d& yAxis,
                               const KvGeVector3d& zAxis);
  // The matrix taking the first system onto the second: fromOrigin goes to
  // toOrigin and each from-axis to the to-axis of the same place, lengths
  // included (an axis of length 100 onto one of length 2 scales by 1/50
  // along it). From-axes that span no space have no such matrix: the
  // result is then the identity, so callers that may meet them check first.
  KvGeMatrix3d& setToAlignCoordSys(const KvGePoint3d& fromOrigin, const KvGeVector3d& fromXAxis,
                                   const KvGeVector3d& fromYAxis, const KvGeVector3d& fromZAxis,
                                   const KvGePoint3d& toOrigin, const KvGeVector3d& toXAxis,
                                   const KvGeVector3d& toYAxis, const KvGeVector3d& toZAxis);
  KvGeMatrix3d& transposeIt();
  KvGeMatrix3d transpose() const;
  // False, with `result` untouched, when elimination meets a pivot within
  // 1e-14 of the largest entry.
  bool inverse(KvGeMatrix3d& result) const;
  // True when elimination meets a pivot within tol.equalVector() of the
  // largest entry (all entries zero included). The default tolerance is
  // looser than inverse()'s, so a nearly singular matrix may still invert.
  bool isSingular(const KvGeTol& tol = KvGeContext::gTol) const;
  // The upper 3 × 3 part's columns are mutually perpendicular and of one
  // non-zero length, and the bottom row is (0, 0, 0, 1), each within
  // tol.equalVector() taken relative to the column lengths: a rotation,
  // mirror and translation with at most a uniform scaling.
  bool isUniScaledOrtho(const KvGeTol& tol = KvGeContext::gTol) const;
  // The largest length of the upper 3 × 3 part's columns: the factor by
  // which the images of the axes grow at most.
  double scale() const;
  bool isFinite() const;  // every entry a finite number
  bool isEqualTo(const KvGeMatrix3d& other, const KvGeTol& tol = KvGeContext::gTol) const;
  double operator()(int row, int column) const { return entry[row][column]; }
  double& operator()(int row, int column) { return entry[row][column]; }
  double entry[4][4];

 private:
  bool invertInto(double relativeZero, KvGeMatrix3d* inverse) const;
  KvGeVector3d axis(int column) const;  // of the upper 3 × 3 part
};

// The matrix taking an entity's own coordinate system, fixed by its normal
// alone as drawing files define it, to world coordinates: its columns are
// that system's x axis (the world y axis crossed with the normal while the
// normal lies within 1/64 of the world z axis in x and y, the world z axis
// crossed with it elsewhere), y axis (normal × x axis) and the unit normal,
// with no translation. A zero normal counts as the world z axis, and the
// world z axis itself gives the identity exactly.
KvGeMatrix3d kvgeObjectToWorld(const KvGeVector3d& normal);

// A circular arc in space: centre, unit normal, reference direction of
// angle 0, radius, and start and end angles measured counter-clockwise
// about the normal.
class KvGeCircArc3d {
 public:
  KvGeCircArc3d() = default;
  KvGeCircArc3d(const KvGePoint3d& center, const KvGeVector3d& normal, double radius);
  KvGeCircArc3d(const KvGePoint3d& center, const KvGeVector3d& normal, const KvGeVector3d& refVec, double radius,
                double startAngle, double endAngle);
  // The arc from start through middle to end. Collinear or coincident
  // points make no arc: isValid() answers false. The normal is
  // (middle - start) × (end - start), so the arc runs counter-clockwise
  // about it (an arc drawn clockwise in the XY plane gets -Z); refVec() is
  // the world x axis laid into the plane (y when the normal is almost x),
  // whichever way the normal points; startAng() is in [0, 2π) and endAng()
  // in (startAng(), startAng() + 2π].
  KvGeCircArc3d(const KvGePoint3d& start, const KvGePoint3d& middle, const KvGePoint3d& end);
  bool isValid() const { return valid_; }
  KvGePoint3d center() const { return center_; }
  KvGeVector3d normal() const { return normal_; }
  KvGeVector3d refVec() const { return refVec_; }
  double radius() const { return radius_; }
  double startAng() const { return startAngle_; }
  double endAng() const { return endAngle_; }
  KvGePoint3d startPoint() const;
  KvGePoint3d endPoint() const;
  KvGePoint3d evalPoint(double angle) const;

 private:
  KvGePoint3d center_;
  KvGeVector3d normal_ = KvGeVector3d::kZAxis;
  KvGeVector3d refVec_ = KvGeVector3d::kXAxis;
  double radius_ = 0.0;
  double startAngle_ = 0.0;
  double endAngle_ = 0.0;
  bool valid_ = true;
};

class KvDbExtents {
 public:
  KvDbExtents();  // empty: min above max
  KvDbExtents(const KvGePoint3d& min, const KvGePoint3d& max) : min_(min), max_(max) {}
  void addPoint(const KvGePoint3d& p);
  void addExt(const KvDbExtents& other);
  bool isValid() const;
  const KvGePoint3d& minPoint() const { return min_; }
  const KvGePoint3d& maxPoint() const { return max_; }

 private:
  KvGePoint3d min_;
  KvGePoint3d max_;
};
