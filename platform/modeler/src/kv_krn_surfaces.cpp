#include "modeler/kv_krn_surfaces.h"

#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Geom_Surface.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TopoDS.hxx>
#include <gp_Trsf.hxx>

#include "modeler/kv_krn_query.h"
#include "occt_transform.h"
#include "topology_graph.h"

namespace KRN {

struct surface_xs::Impl {
  Handle(Geom_Surface) surface;
  double u1 = 0.0;
  double u2 = 0.0;
  double v1 = 0.0;
  double v2 = 0.0;
};

surface_xs::surface_xs(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

surface_xs::~surface_xs() = default;

surface_xs* surface_xs::make_copy() const {
  try {
    auto copy = std::make_unique<Impl>(*impl_);
    copy->surface = Handle(Geom_Surface)::DownCast(impl_->surface->Copy());
    return new surface_xs(std::move(copy));
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

void surface_xs::envelope(KvGeInterval& rangeU, KvGeInterval& rangeV) const {
  rangeU = {impl_->u1, impl_->u2};
  rangeV = {impl_->v1, impl_->v2};
}

KvGePoint3d surface_xs::eval(double u, double v) const {
  try {
    const gp_Pnt p = impl_->surface->Value(u, v);
    return {p.X(), p.Y(), p.Z()};
  } catch (const Standard_Failure&) {
    return {};
  }
}

bool surface_xs::toNurbs(KvGeNurbSurface& nurbs) const {
  try {
    Handle(Geom_BSplineSurface) spline = GeomConvert::SurfaceToBSplineSurface(
        new Geom_RectangularTrimmedSurface(impl_->surface, impl_->u1, impl_->u2, impl_->v1, impl_->v2));
    if (spline.IsNull()) return false;
    // Opened so the knot vectors clamp the net's edges.
    if (spline->IsUPeriodic() || spline->IsVPeriodic()) {
      spline = Handle(Geom_BSplineSurface)::DownCast(spline->Copy());
      if (spline->IsUPeriodic()) spline->SetUNotPeriodic();
      if (spline->IsVPeriodic()) spline->SetVNotPeriodic();
    }
    KvGeNurbSurfaceData data;
    data.degreeU = spline->UDegree();
    data.degreeV = spline->VDegree();
    data.countU = spline->NbUPoles();
    data.countV = spline->NbVPoles();
    TColStd_Array1OfReal knotsU(1, data.countU + data.degreeU + 1);
    TColStd_Array1OfReal knotsV(1, data.countV + data.degreeV + 1);
    spline->UKnotSequence(knotsU);
    spline->VKnotSequence(knotsV);
    data.knotsU.assign(knotsU.begin(), knotsU.end());
    data.knotsV.assign(knotsV.begin(), knotsV.end());
    for (int i = 1; i <= data.countU; ++i) {
      for (int j = 1; j <= data.countV; ++j) {
        const gp_Pnt& p = spline->Pole(i, j);
        data.controlPoints.emplace_back(p.X(), p.Y(), p.Z());
        data.weights.push_back(spline->Weight(i, j));
      }
    }
    if (!data.isValid()) return false;
    nurbs = KvGeNurbSurface(std::move(data));
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

bool surface_xs::transformBy(const KvGeMatrix3d& matrix) {
  const std::optional<gp_Trsf> rigid = KvModeler::rigidTrsf(matrix);
  if (!rigid) return false;
  try {
    const gp_Trsf& trsf = *rigid;
    Handle(Geom_Surface) moved = Handle(Geom_Surface)::DownCast(impl_->surface->Copy());
    moved->Transform(trsf);
    // A scaled plane's parameters scale with it; a sphere's angles do not.
    double u1 = impl_->u1;
    double v1 = impl_->v1;
    double u2 = impl_->u2;
    double v2 = impl_->v2;
    moved->TransformParameters(u1, v1, trsf);
    moved->TransformParameters(u2, v2, trsf);
    impl_->surface = moved;
    impl_->u1 = std::min(u1, u2);
    impl_->u2 = std::max(u1, u2);
    impl_->v1 = std::min(v1, v2);
    impl_->v2 = std::max(v1, v2);
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace KRN

namespace KvModeler::Topo {

KRN::surface_xs* KvKrnFace::getSurface(bool, bool, bool) const {
  if (isNull()) return nullptr;
  try {
    const TopoDS_Face& face = TopoDS::Face(static_cast<const Graph::Face*>(entity())->shape);
    auto impl = std::make_unique<KRN::surface_xs::Impl>();
    impl->surface = BRep_Tool::Surface(face);
    if (impl->surface.IsNull()) return nullptr;
    BRepTools::UVBounds(face, impl->u1, impl->u2, impl->v1, impl->v2);
    return new KRN::surface_xs(std::move(impl));
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

ENTITY* KvKrnBody::copy(bool withGeometry) const {
  return isNull() ? nullptr : Base::copyWithOwner(entity(), true, withGeometry);
}

}  // namespace KvModeler::Topo

namespace KvModeler::Geom {
namespace {

class KernelSurfaceSource : public KvGeExternalSurfaceSource {
 public:
  explicit KernelSurfaceSource(std::unique_ptr<KRN::surface_xs> surface) : surface_(std::move(surface)) {}
  std::unique_ptr<KvGeExternalSurfaceSource> clone() const override {
    std::unique_ptr<KRN::surface_xs> copy(surface_->make_copy());
    return copy ? std::make_unique<KernelSurfaceSource>(std::move(copy)) : nullptr;
  }
  void envelope(KvGeInterval& rangeU, KvGeInterval& rangeV) const override { surface_->envelope(rangeU, rangeV); }
  KvGePoint3d evalPoint(double u, double v) const override { return surface_->eval(u, v); }
  bool transformBy(const KvGeMatrix3d& matrix) override { return surface_->transformBy(matrix); }
  bool toNurbs(KvGeNurbSurface& nurbs) const override { return surface_->toNurbs(nurbs); }

 private:
  std::unique_ptr<KRN::surface_xs> surface_;
};

KvGeExternalBoundedSurface* boundedOver(std::unique_ptr<KRN::surface_xs> surface) {
  if (!surface) return nullptr;
  return new KvGeExternalBoundedSurface(std::make_unique<KernelSurfaceSource>(std::move(surface)), 0);
}

}  // namespace

KvGeSurface* KvKrnSplineSurface::getGeSurface(bool asSpline) const {
  if (surface_ == nullptr) return nullptr;
  if (!asSpline) return boundedOver(std::unique_ptr<KRN::surface_xs>(surface_->make_copy()));
  auto nurbs = std::make_unique<KvGeNurbSurface>();
  return surface_->toNurbs(*nurbs) ? nurbs.release() : nullptr;
}

KvGeExternalBoundedSurface* newBoundedSurface(const Topo::KvKrnFace& face, bool) {
  if (face.isNull() || face.isDegenerate()) return nullptr;
  return boundedOver(std::unique_ptr<KRN::surface_xs>(face.getSurface(true, true, false)));
}

}  // namespace KvModeler::Geom
