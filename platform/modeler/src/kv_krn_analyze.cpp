#include "modeler/kv_krn_analyze.h"

#include <BRepBuilderAPI_GTransform.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <GProp_PrincipalProps.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_GTrsf.hxx>
#include <gp_Trsf.hxx>

#include <cmath>
#include <optional>

#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_topo.h"
#include "occt_transform.h"
#include "topology_graph.h"

namespace KvModeler {
namespace {

// The shape an entity's measures are taken of: any but a vertex's.
const TopoDS_Shape* measuredShapeOf(const ENTITY* entity) {
  return entity != nullptr && entity->type() == EntityType::kVertex ? nullptr : Graph::shapeOf(entity);
}

// The shape as the placement puts it: moved, turned and scaled by OCCT's
// rigid transform where it can, otherwise by a general one (which turns its
// geometry into B-splines).
std::optional<TopoDS_Shape> placed(const TopoDS_Shape& shape, const KvGeMatrix3d* placement) {
  if (placement == nullptr || placement->isEqualTo(KvGeMatrix3d::kIdentity)) return shape;
  const KvGeMatrix3d& m = *placement;
  if (m.isSingular()) return std::nullopt;
  if (const std::optional<gp_Trsf> trsf = rigidTrsf(m)) {
    BRepBuilderAPI_Transform moved(shape, *trsf, true);
    return moved.IsDone() ? std::optional<TopoDS_Shape>(moved.Shape()) : std::nullopt;
  }
  gp_GTrsf general;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) general.SetValue(row + 1, column + 1, m(row, column));
    general.SetValue(row + 1, 4, m(row, 3));
  }
  BRepBuilderAPI_GTransform moved(shape, general, true);
  return moved.IsDone() ? std::optional<TopoDS_Shape>(moved.Shape()) : std::nullopt;
}

std::optional<GProp_GProps> solidProps(const ENTITY* entity, double tolerance, const KvGeMatrix3d* placement) {
  if (!Topo::KvKrnBody(const_cast<ENTITY*>(entity)).isClosedSolid()) return std::nullopt;
  const std::optional<TopoDS_Shape> shape = placed(*shapeOf(entity), placement);
  if (!shape) return std::nullopt;
  GProp_GProps props;
  if (tolerance > 0.0) {
    BRepGProp::VolumeProperties(*shape, props, tolerance, true);
  } else {
    BRepGProp::VolumeProperties(*shape, props, true);
  }
  return props;
}

}  // namespace

namespace Analyze {

bool massProps(const ENTITY* entity, double& unused, double& volume, KvGePoint3d& centroid, double moments[3],
               double products[3], double principalMoments[3], KvGeVector3d principalAxes[3], double tolerance,
               const KvGeMatrix3d* placement) {
  unused = 0.0;
  try {
    const std::optional<GProp_GProps> props = solidProps(entity, tolerance, placement);
    if (!props) return false;
    volume = props->Mass();
    const gp_Pnt c = props->CentreOfMass();
    centroid = KvGePoint3d(c.X(), c.Y(), c.Z());
    const gp_Pnt origin(0, 0, 0);
    moments[0] = props->MomentOfInertia(gp_Ax1(origin, gp::DX()));
    moments[1] = props->MomentOfInertia(gp_Ax1(origin, gp::DY()));
    moments[2] = props->MomentOfInertia(gp_Ax1(origin, gp::DZ()));
    // OCCT's matrix holds -∫xy and the like about the centroid; moved to
    // the origin, a product gains volume × the centroid's coordinates.
    const gp_Mat inertia = props->MatrixOfInertia();
    products[0] = -inertia(2, 3) + volume * c.Y() * c.Z();
    products[1] = -inertia(3, 1) + volume * c.Z() * c.X();
    products[2] = -inertia(1, 2) + volume * c.X() * c.Y();
    const GProp_PrincipalProps principal = props->PrincipalProperties();
    principal.Moments(principalMoments[0], principalMoments[1], principalMoments[2]);
    const gp_Vec axes[3] = {principal.FirstAxisOfInertia(), principal.SecondAxisOfInertia(),
                            principal.ThirdAxisOfInertia()};
    for (int i = 0; i < 3; ++i) principalAxes[i] = KvGeVector3d(axes[i].X(), axes[i].Y(), axes[i].Z());
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

bool volume(const ENTITY* entity, double& volume, double tolerance, const KvGeMatrix3d* placement) {
  try {
    const std::optional<GProp_GProps> props = solidProps(entity, tolerance, placement);
    if (!props) return false;
    volume = props->Mass();
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

bool length(const ENTITY* entity, double& length, const KvGeMatrix3d* placement) {
  const TopoDS_Shape* shape = measuredShapeOf(entity);
  if (shape == nullptr || shape->IsNull()) return false;
  try {
    const std::optional<TopoDS_Shape> moved = placed(*shape, placement);
    if (!moved) return false;
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(*moved, TopAbs_EDGE, edges);
    double total = 0.0;
    for (int i = 1; i <= edges.Extent(); ++i) {
      const TopoDS_Edge& edge = TopoDS::Edge(edges(i));
      if (BRep_Tool::Degenerated(edge)) continue;
      GProp_GProps props;
      BRepGProp::LinearProperties(edge, props);
      total += props.Mass();
    }
    length = total;
    return true;
  } catch (const Standard_Failure&) {
    return false;
  }
}

}  // namespace Analyze

namespace Topo {

bool KvKrnBody::isClosedSolid() const {
  if (isNull()) return false;
  const auto* body = static_cast<const Graph::Body*>(entity());
  if (body->firstLump == nullptr) return false;
  for (const Graph::Lump* lump = body->firstLump; lump != nullptr; lump = lump->next) {
    if (lump->shape.ShapeType() != TopAbs_SOLID) return false;
    for (const Graph::Shell* shell = lump->firstShell; shell != nullptr; shell = shell->next) {
      if (shell->shape.ShapeType() != TopAbs_SHELL || !BRep_Tool::IsClosed(shell->shape)) return false;
    }
  }
  return true;
}

}  // namespace Topo
}  // namespace KvModeler

namespace KRN {

outcome KFX_MASSPROP::compute_area(double& area, double& achieved) const {
  achieved = 0.0;
  const TopoDS_Shape* shape = KvModeler::measuredShapeOf(entity_);
  if (shape == nullptr || shape->IsNull() || shape->ShapeType() >= TopAbs_WIRE) return {kNothingToMeasure};
  try {
    const std::optional<TopoDS_Shape> moved = KvModeler::placed(*shape, placement_);
    if (!moved) return {kNothingToMeasure};
    GProp_GProps props;
    if (accuracy_ > 0.0) {
      const double reached = BRepGProp::SurfaceProperties(*moved, props, accuracy_);
      area = props.Mass();
      achieved = reached;
      return reached > accuracy_ ? outcome{kAccuracyNotReached} : outcome{};
    }
    BRepGProp::SurfaceProperties(*moved, props);
    area = props.Mass();
    return {};
  } catch (const Standard_Failure&) {
    return {kNothingToMeasure};
  }
}

}  // namespace KRN
