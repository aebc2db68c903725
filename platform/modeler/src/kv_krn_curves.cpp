#include "modeler/kv_krn_curves.h"

#include <BRep_Tool.hxx>
#include <Geom2dConvert.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_Curve.hxx>
#include <Geom2d_TrimmedCurve.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_Curve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <Standard_Failure.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TopoDS.hxx>
#include <gp_Trsf.hxx>

#include "kernel_curve_impl.h"
#include "modeler/kv_krn_topo.h"
#include "occt_transform.h"
#include "topology_graph.h"

namespace KRN {

struct pcurve_xs::Impl {
  Handle(Geom2d_Curve) curve;
  double first = 0.0;
  double last = 0.0;
};

namespace {

// OCCT's B-spline as NURBS data: the flat knot sequence, poles and weights,
// made non-periodic first so the knots clamp the ends.
template <class BSpline, class Point, class MakePoint>
bool nurbsDataOf(Handle(BSpline) spline, KvGeNurbData<Point>& data, MakePoint makePoint) {
  if (spline.IsNull()) return false;
  if (spline->IsPeriodic()) {
    spline = Handle(BSpline)::DownCast(spline->Copy());
    spline->SetNotPeriodic();
  }
  data.degree = spline->Degree();
  TColStd_Array1OfReal knots(1, spline->NbPoles() + spline->Degree() + 1);
  spline->KnotSequence(knots);
  data.knots.assign(knots.begin(), knots.end());
  data.controlPoints.clear();
  data.weights.clear();
  for (int i = 1; i <= spline->NbPoles(); ++i) {
    data.controlPoints.push_back(makePoint(spline->Pole(i)));
    data.weights.push_back(spline->Weight(i));
  }
  return data.isValid();
}

// What curves in space and in the plane share: a copy of the OCCT curve
// over the same range, and the reversal that keeps the same points.
template <class Impl>
std::unique_ptr<Impl> copiedCurve(const Impl& impl) {
  try {
    auto copy = std::make_unique<Impl>(impl);
    copy->curve = decltype(impl.curve)::DownCast(impl.curve->Copy());
    return copy;
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

template <class Impl>
void reverseCurve(Impl& impl) {
  try {
    const double first = impl.curve->ReversedParameter(impl.last);
    const double last = impl.curve->ReversedParameter(impl.first);
    impl.curve = impl.curve->Reversed();
    impl.first = first;
    impl.last = last;
  } catch (const Standard_Failure&) {
    // The curve stays as it was.
  }
}

}  // namespace

curve_xs::curve_xs(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
curve_xs::~curve_xs() = default;

curve_xs* curve_xs::make_copy() const {
  std::unique_ptr<Impl> copy = copiedCurve(*impl_);
  return copy ? new curve_xs(std::move(copy)) : nullptr;
}

void curve_xs::negate() { reverseCurve(*impl_); }

KvGeInterval curve_xs::range() const { return {impl_->first, impl_->last}; }

KvGePoint3d curve_xs::eval(double param) const {
  try {
    const gp_Pnt p = impl_->curve->Value(param);
    return {p.X(), p.Y(), p.Z()};
  } catch (const Standard_Failure&) {
    return {};
  }
}

bool curve_xs::toNurbs(KvGeNurbCurve3d& nurbs) const {
  try {
    Handle(Geom_BSplineCurve) spline =
        GeomConvert::CurveToBSplineCurve(new Geom_TrimmedCurve(impl_->curve, impl_->first, impl_->last));
    KvGeNurbData<KvGePoint3d> data;
    if (!nurbsDataOf(spline, data, [](const gp_Pnt& p) { return KvGePoint3d(p.X(), p.Y(), p.Z()); })) return false;
    nurbs = KvGeNurbCurve3d(std::move(data));
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

bool curve_xs::transformBy(const KvGeMatrix3d& matrix) {
  const std::optional<gp_Trsf> rigid = KvModeler::rigidTrsf(matrix);
  if (!rigid) return false;
  try {
    const gp_Trsf& trsf = *rigid;
    Handle(Geom_Curve) moved = Handle(Geom_Curve)::DownCast(impl_->curve->Copy());
    moved->Transform(trsf);
    // A scaled curve's parameters may scale with it (a line's do).
    const double first = moved->TransformedParameter(impl_->first, trsf);
    const double last = moved->TransformedParameter(impl_->last, trsf);
    impl_->curve = moved;
    impl_->first = std::min(first, last);
    impl_->last = std::max(first, last);
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

pcurve_xs::pcurve_xs(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
pcurve_xs::~pcurve_xs() = default;

pcurve_xs* pcurve_xs::make_copy() const {
  std::unique_ptr<Impl> copy = copiedCurve(*impl_);
  return copy ? new pcurve_xs(std::move(copy)) : nullptr;
}

void pcurve_xs::negate() { reverseCurve(*impl_); }

KvGeInterval pcurve_xs::range() const { return {impl_->first, impl_->last}; }

KvGePoint2d pcurve_xs::eval(double param) const {
  try {
    const gp_Pnt2d p = impl_->curve->Value(param);
    return {p.X(), p.Y()};
  } catch (const Standard_Failure&) {
    return {};
  }
}

bool pcurve_xs::toNurbs(KvGeNurbCurve2d& nurbs) const {
  try {
    Handle(Geom2d_BSplineCurve) spline =
        Geom2dConvert::CurveToBSplineCurve(new Geom2d_TrimmedCurve(impl_->curve, impl_->first, impl_->last));
    KvGeNurbData<KvGePoint2d> data;
    if (!nurbsDataOf(spline, data, [](const gp_Pnt2d& p) { return KvGePoint2d(p.X(), p.Y()); })) return false;
    nurbs = KvGeNurbCurve2d(std::move(data));
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace KRN

namespace KvModeler::Topo {

KRN::curve_xs* KvKrnEdge::getCurve(bool, bool, bool) const {
  if (isNull() || isDegenerate()) return nullptr;
  try {
    auto impl = std::make_unique<KRN::curve_xs::Impl>();
    impl->curve = BRep_Tool::Curve(static_cast<const Graph::Edge*>(entity())->shape, impl->first, impl->last);
    if (impl->curve.IsNull()) return nullptr;
    return new KRN::curve_xs(std::move(impl));
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

KRN::pcurve_xs* KvKrnCoedge::getParamCurve() const {
  if (isNull()) return nullptr;
  const auto* coedge = static_cast<const Graph::Coedge*>(entity());
  if (coedge->loop == nullptr || coedge->loop->face == nullptr) return nullptr;
  try {
    // A seam's two coedges differ only in the edge's orientation.
    const TopoDS_Shape edge = coedge->reversed ? coedge->edge->shape.Reversed() : coedge->edge->shape;
    auto impl = std::make_unique<KRN::pcurve_xs::Impl>();
    impl->curve = BRep_Tool::CurveOnSurface(TopoDS::Edge(edge), coedge->loop->face->shape, impl->first, impl->last);
    if (impl->curve.IsNull()) return nullptr;
    return new KRN::pcurve_xs(std::move(impl));
  } catch (const Standard_Failure&) {
    return nullptr;
  }
}

}  // namespace KvModeler::Topo

namespace KvModeler::Geom {
namespace {

template <class Curve, class Point, class Nurb, class Source>
class KernelCurveSource : public Source {
 public:
  explicit KernelCurveSource(std::unique_ptr<Curve> curve) : curve_(std::move(curve)) {}
  KvGeInterval interval() const override { return curve_->range(); }
  Point evalPoint(double param) const override { return curve_->eval(param); }
  void reverse() override { curve_->negate(); }
  bool toNurbs(Nurb& nurbs) const override { return curve_->toNurbs(nurbs); }

 protected:
  std::unique_ptr<Curve> curve_;
};

class KernelCurve3dSource
    : public KernelCurveSource<KRN::curve_xs, KvGePoint3d, KvGeNurbCurve3d, KvGeExternalCurve3dSource> {
 public:
  using KernelCurveSource::KernelCurveSource;
  std::unique_ptr<KvGeExternalCurveSource<KvGePoint3d, KvGeNurbCurve3d>> clone() const override {
    std::unique_ptr<KRN::curve_xs> copy(curve_->make_copy());
    return copy ? std::make_unique<KernelCurve3dSource>(std::move(copy)) : nullptr;
  }
  bool transformBy(const KvGeMatrix3d& matrix) override { return curve_->transformBy(matrix); }
  const KRN::curve_xs* curve() const { return curve_.get(); }
};

class KernelCurve2dSource
    : public KernelCurveSource<KRN::pcurve_xs, KvGePoint2d, KvGeNurbCurve2d, KvGeExternalCurve2dSource> {
 public:
  using KernelCurveSource::KernelCurveSource;
  std::unique_ptr<KvGeExternalCurveSource<KvGePoint2d, KvGeNurbCurve2d>> clone() const override {
    std::unique_ptr<KRN::pcurve_xs> copy(curve_->make_copy());
    return copy ? std::make_unique<KernelCurve2dSource>(std::move(copy)) : nullptr;
  }
};

template <class Curve>
std::unique_ptr<Curve> takeOrCopy(Curve* curve, bool copy) {
  if (curve == nullptr) return nullptr;
  return std::unique_ptr<Curve>(copy ? curve->make_copy() : curve);
}

}  // namespace

KvGeCurve3d* KvKrnCurve::getGeCurve(bool asSpline) const {
  if (curve_ == nullptr) return nullptr;
  if (!asSpline) return newExternalCurve(const_cast<KRN::curve_xs*>(curve_), true);
  auto nurbs = std::make_unique<KvGeNurbCurve3d>();
  return curve_->toNurbs(*nurbs) ? nurbs.release() : nullptr;
}

KvGeExternalCurve3d* newExternalCurve(KRN::curve_xs* curve, bool copy) {
  std::unique_ptr<KRN::curve_xs> held = takeOrCopy(curve, copy);
  if (!held) return nullptr;
  return new KvGeExternalCurve3d(std::make_unique<KernelCurve3dSource>(std::move(held)), 0);
}

KvGeExternalCurve2d* newExternalCurve(KRN::pcurve_xs* curve, bool copy) {
  std::unique_ptr<KRN::pcurve_xs> held = takeOrCopy(curve, copy);
  if (!held) return nullptr;
  return new KvGeExternalCurve2d(std::make_unique<KernelCurve2dSource>(std::move(held)), 0);
}

const KRN::curve_xs* kernelCurveOf(const KvGeExternalCurve3d& curve) {
  if (curve.externalKind() != 0) return nullptr;
  const auto* source = dynamic_cast<const KernelCurve3dSource*>(curve.source());
  return source != nullptr ? source->curve() : nullptr;
}

}  // namespace KvModeler::Geom
