// Surfaces of the geometry library: the surface base, NURBS surfaces, and
// bounded surfaces whose definition lives in another system (the solid
// modeller) behind a source that system supplies. Entities are values the
// caller owns; `copy` answers a new one.
#pragma once
#include <memory>
#include <vector>

#include "geometry/kv_ge.h"
#include "geometry/kv_ge_curves.h"
#include "geometry/kv_ge_entity_id.h"

// A surface over a rectangle of parameters (u, v).
class KvGeSurface : public KvGeEntity3d {
 public:
  virtual void getEnvelope(KvGeInterval& rangeU, KvGeInterval& rangeV) const = 0;
  virtual KvGePoint3d evalPoint(double u, double v) const = 0;
};

// A NURBS surface: a degree and a knot vector per direction, and a net of
// countU × countV control points with their weights, stored with v running
// fastest (the point (i, j) is at i × countV + j). Each knot vector holds
// count + degree + 1 knots.
struct KvGeNurbSurfaceData {
  int degreeU = 0;
  int degreeV = 0;
  std::vector<double> knotsU;
  std::vector<double> knotsV;
  int countU = 0;
  int countV = 0;
  std::vector<KvGePoint3d> controlPoints;
  std::vector<double> weights;
  // Degrees ≥ 1, counts that fit the degrees, knots and net, rising knots,
  // positive finite weights.
  bool isValid() const;
  const KvGePoint3d& controlPoint(int i, int j) const {
    return controlPoints[static_cast<std::size_t>(i * countV + j)];
  }
  double weight(int i, int j) const { return weights[static_cast<std::size_t>(i * countV + j)]; }
};

// Evaluated by de Boor's algorithm along v for each row of the net, then
// along u, in homogeneous coordinates; parameters outside the envelope are
// clamped to it. An invalid surface evaluates to the origin and has empty
// ranges. Transformed by moving its control points, which any affine map
// allows.
class KvGeNurbSurface : public KvGeSurface {
 public:
  KvGeNurbSurface() = default;
  explicit KvGeNurbSurface(KvGeNurbSurfaceData data) : data_(std::move(data)) {}
  KvGe::EntityId type() const override { return KvGe::kNurbSurface; }
  KvGeEntity3d* copy() const override { return new KvGeNurbSurface(*this); }
  bool transformBy(const KvGeMatrix3d& matrix) override;
  void getEnvelope(KvGeInterval& rangeU, KvGeInterval& rangeV) const override;
  KvGePoint3d evalPoint(double u, double v) const override;
  const KvGeNurbSurfaceData& data() const { return data_; }
  bool isRational() const;

 private:
  KvGeNurbSurfaceData data_;
};

// What an external bounded surface stands on: a surface of another system,
// bounded in its parameters, which evaluates, transforms and converts itself.
class KvGeExternalSurfaceSource {
 public:
  virtual ~KvGeExternalSurfaceSource() = default;
  // Null when the other system cannot copy the surface.
  virtual std::unique_ptr<KvGeExternalSurfaceSource> clone() const = 0;
  virtual void envelope(KvGeInterval& rangeU, KvGeInterval& rangeV) const = 0;
  virtual KvGePoint3d evalPoint(double u, double v) const = 0;
  // False, leaving the surface as it was, when it cannot follow the matrix.
  virtual bool transformBy(const KvGeMatrix3d& matrix) = 0;
  // Its NURBS form over its bounds; false when it has none.
  virtual bool toNurbs(KvGeNurbSurface& nurbs) const = 0;
};

// An external bounded surface names its system by a kind (0: the solid
// modeller). Without a source (a copy whose source could not be cloned) it
// evaluates to the origin, has empty ranges and converts to nothing.
class KvGeExternalBoundedSurface : public KvGeSurface {
 public:
  KvGeExternalBoundedSurface(std::unique_ptr<KvGeExternalSurfaceSource> source, int externalKind);
  KvGeExternalBoundedSurface(const KvGeExternalBoundedSurface& other);
  KvGeExternalBoundedSurface& operator=(const KvGeExternalBoundedSurface&) = delete;
  KvGe::EntityId type() const override { return KvGe::kExternalBoundedSurface; }
  KvGeEntity3d* copy() const override { return new KvGeExternalBoundedSurface(*this); }
  bool transformBy(const KvGeMatrix3d& matrix) override;
  void getEnvelope(KvGeInterval& rangeU, KvGeInterval& rangeV) const override;
  KvGePoint3d evalPoint(double u, double v) const override;
  int externalKind() const { return kind_; }
  bool hasSource() const { return source_ != nullptr; }
  // Assigns the NURBS form to `nurbs`; false, leaving it alone, when there
  // is none.
  bool isNurbSurface(KvGeNurbSurface& nurbs) const;

 private:
  std::unique_ptr<KvGeExternalSurfaceSource> source_;
  int kind_;
};
