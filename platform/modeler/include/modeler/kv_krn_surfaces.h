// Surfaces of the kernel: a face's surface bounded by the face's parameter
// box, and the modeller's wrappers that hand it out as the geometry
// library's surfaces (a NURBS surface, or an external bounded surface of
// kind 0 over the face). A kernel surface belongs to whoever asked for it.
#pragma once
#include <memory>

#include "geometry/kv_ge_surfaces.h"
#include "modeler/kv_krn_topo.h"

namespace KRN {

class surface_xs {
 public:
  ~surface_xs();
  surface_xs(const surface_xs&) = delete;
  surface_xs& operator=(const surface_xs&) = delete;
  // A new surface the caller owns; null when the kernel fails.
  surface_xs* make_copy() const;
  void envelope(KvGeInterval& rangeU, KvGeInterval& rangeV) const;
  KvGePoint3d eval(double u, double v) const;
  // Its NURBS form over its bounds (periodic forms are opened); false when
  // the kernel cannot make one.
  bool toNurbs(KvGeNurbSurface& nurbs) const;
  // False, leaving the surface as it was, for a matrix that is not
  // uniformly scaled and orthogonal (the kernel's surfaces cannot follow
  // shears).
  bool transformBy(const KvGeMatrix3d& matrix);
  struct Impl;
  explicit surface_xs(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace KRN

namespace KvModeler::Geom {

// A kernel surface offered as a spline: any surface the kernel can convert
// (planes, quadrics and tori included), not only B-splines. Null without a
// surface.
class KvKrnSplineSurface {
 public:
  explicit KvKrnSplineSurface(const KRN::surface_xs* surface) : surface_(surface) {}
  bool isNull() const { return surface_ == nullptr; }
  // A new surface the caller owns: the NURBS form when `asSpline`, else an
  // external bounded surface over a copy. Null when null or when the
  // kernel fails.
  KvGeSurface* getGeSurface(bool asSpline) const;

 private:
  const KRN::surface_xs* surface_;
};

// An external bounded surface of kind 0 over the face's surface, bounded by
// the face's parameter box; it keeps a copy of the surface (`copy` is the
// kernel's flag: the face's own surface is shared by no one either way).
// Null for a null or degenerate face, or when the kernel fails.
KvGeExternalBoundedSurface* newBoundedSurface(const Topo::KvKrnFace& face, bool copy);

}  // namespace KvModeler::Geom
