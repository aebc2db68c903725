// The faceter over OCCT's incremental mesher, and the bounding box it
// measures an entity's size with.
#include "modeler/kv_krn_facet.h"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GeomLProp_SLProps.hxx>
#include <Geom_Surface.hxx>
#include <IMeshTools_Parameters.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopLoc_Location.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <gp.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "modeler/kv_krn_body.h"
#include "topology_graph.h"

using KvModeler::ENTITY;
using KvModeler::EntityType;

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
// The tolerance is never finer than this part of the entity's size, and
// without one this part is used.
constexpr double kMinRelativeTolerance = 1e-3;
constexpr double kDefaultRelativeTolerance = 0.05;
constexpr double kMinNormalToleranceDegrees = 5.0;
constexpr double kDefaultNormalToleranceDegrees = 28.6;  // OCCT's 0.5 rad
// A face over the node cap is meshed again with the tolerance this many
// times coarser, at most this many times.
constexpr double kCoarsening = 4.0;
constexpr int kMaxAttempts = 6;

// The shape an entity stands for, if it is one the faceter meshes.
// The faceter meshes bodies, lumps, shells and faces.
const TopoDS_Shape* meshedShapeOf(const ENTITY* entity) {
  if (entity == nullptr) return nullptr;
  switch (entity->type()) {
    case EntityType::kBody:
    case EntityType::kLump:
    case EntityType::kShell:
    case EntityType::kFace: return KvModeler::Graph::shapeOf(entity);
    default: return nullptr;
  }
}

std::vector<const KvModeler::Graph::Face*> facesOf(const ENTITY* entity) {
  KvModeler::ENTITY_LIST list;
  auto* mutableEntity = const_cast<ENTITY*>(entity);
  switch (entity->type()) {
    case EntityType::kBody: KvModeler::Topo::KvKrnBody(mutableEntity).getFaces(list); break;
    case EntityType::kLump: KvModeler::Topo::KvKrnLump(mutableEntity).getFaces(list); break;
    case EntityType::kShell: KvModeler::Topo::KvKrnShell(mutableEntity).getFaces(list); break;
    case EntityType::kFace: list.add(mutableEntity); break;
    default: break;
  }
  std::vector<const KvModeler::Graph::Face*> faces;
  for (int i = 0; i < list.count(); ++i) faces.push_back(static_cast<const KvModeler::Graph::Face*>(list[i]));
  return faces;
}

double largestExtent(const Bnd_Box& box) {
  if (box.IsVoid()) return 0.0;
  double x0, y0, z0, x1, y1, z1;
  box.Get(x0, y0, z0, x1, y1, z1);
  return std::max({x1 - x0, y1 - y0, z1 - z0});
}

// One face's mesh in the body's coordinates, triangles wound so that they
// face the face's outside.
struct FaceMesh {
  std::vector<gp_Pnt> nodes;
  std::vector<gp_Pnt2d> params;
  std::vector<std::optional<gp_Dir>> normals;
  std::vector<std::array<int, 3>> triangles;
};

std::optional<gp_Dir> surfaceNormal(const Handle(Geom_Surface)& surface, const gp_Pnt2d& uv, bool reversed) {
  if (surface.IsNull()) return std::nullopt;
  GeomLProp_SLProps props(surface, uv.X(), uv.Y(), 1, 1e-9);
  if (!props.IsNormalDefined()) return std::nullopt;
  const gp_Dir normal = props.Normal();
  return reversed ? normal.Reversed() : normal;
}

// Reads the copy's triangulation of the face as the graph holds it.
FaceMesh readFaceMesh(const TopoDS_Face& copied, bool reversed) {
  FaceMesh mesh;
  TopLoc_Location location;
  const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(copied, location);
  if (triangulation.IsNull()) return mesh;
  const gp_Trsf placement = location.Transformation();
  const Handle(Geom_Surface) surface = BRep_Tool::Surface(copied);
  const int nodeCount = triangulation->NbNodes();
  mesh.nodes.reserve(nodeCount);
  for (int i = 1; i <= nodeCount; ++i) {
    mesh.nodes.push_back(triangulation->Node(i).Transformed(placement));
    const gp_Pnt2d uv = triangulation->HasUVNodes() ? triangulation->UVNode(i) : gp_Pnt2d(0, 0);
    mesh.params.push_back(uv);
    mesh.normals.push_back(triangulation->HasUVNodes() ? surfaceNormal(surface, uv, reversed) : std::nullopt);
  }
  for (int i = 1; i <= triangulation->NbTriangles(); ++i) {
    int a = 0, b = 0, c = 0;
    triangulation->Triangle(i).Get(a, b, c);
    if (reversed) std::swap(b, c);
    // The mesher closes a cone's apex or a sphere's pole with triangles of
    // no area; they carry no surface and no direction.
    const gp_Vec area = gp_Vec(mesh.nodes[a - 1], mesh.nodes[b - 1]).Crossed(gp_Vec(mesh.nodes[a - 1], mesh.nodes[c - 1]));
    if (area.Magnitude() <= gp::Resolution()) continue;
    mesh.triangles.push_back({a - 1, b - 1, c - 1});
  }
  return mesh;
}

class TriangleFacet : public KRN::facet {
 public:
  TriangleFacet(const FaceMesh& mesh, int triangle) : mesh_(mesh), corners_(mesh.triangles[triangle]) {}
  int vertex_count() const override { return 3; }
  KvModeler::Position3d position(int vertex) const override {
    const gp_Pnt& p = mesh_.nodes[corners_[vertex]];
    return {p.X(), p.Y(), p.Z()};
  }
  KRN::outcome normal(int vertex, KvModeler::Vector3d& normal) const override {
    const std::optional<gp_Dir>& n = mesh_.normals[corners_[vertex]];
    if (!n) return {KRN::kNoNormal};
    normal = {n->X(), n->Y(), n->Z()};
    return {};
  }
  KRN::outcome uv(int vertex, KvModeler::Param2d& param) const override {
    const gp_Pnt2d& p = mesh_.params[corners_[vertex]];
    param = {p.X(), p.Y()};
    return {};
  }

 private:
  const FaceMesh& mesh_;
  const std::array<int, 3>& corners_;
};

}  // namespace

namespace KRN {

struct KFX_FACET_ENTITY::Impl {
  ENTITY* entity = nullptr;
  double tolerance = 0.0;
  double normalToleranceDegrees = 0.0;
  unsigned maxGridLines = 0;
  double toleranceUsed = 0.0;
  std::unordered_map<const ENTITY*, FaceMesh> faces;

  IMeshTools_Parameters parameters(double size) const {
    IMeshTools_Parameters p;
    const double floor = kMinRelativeTolerance * size;
    p.Deflection = std::max(tolerance > 0.0 ? tolerance : kDefaultRelativeTolerance * size, floor);
    const double degrees = normalToleranceDegrees > 0.0 ? normalToleranceDegrees : kDefaultNormalToleranceDegrees;
    p.Angle = std::max(degrees, kMinNormalToleranceDegrees) * kRadiansPerDegree;
    if (maxGridLines > 0) p.MinSize = size / maxGridLines;
    p.InParallel = false;
    return p;
  }
};

KFX_FACET_ENTITY::KFX_FACET_ENTITY(ENTITY* entity) : impl_(std::make_unique<Impl>()) { impl_->entity = entity; }
KFX_FACET_ENTITY::~KFX_FACET_ENTITY() = default;

namespace {
outcome settingOutcome(const ENTITY* entity) { return {entity == nullptr ? kNotMeshable : 0}; }
}  // namespace

outcome KFX_FACET_ENTITY::set_index_mode(int) { return settingOutcome(impl_->entity); }
outcome KFX_FACET_ENTITY::set_max_edge_length(double) { return settingOutcome(impl_->entity); }
outcome KFX_FACET_ENTITY::set_max_grid_lines(unsigned count) {
  impl_->maxGridLines = count;
  return settingOutcome(impl_->entity);
}
outcome KFX_FACET_ENTITY::set_tolerance(double tolerance) {
  impl_->tolerance = std::isfinite(tolerance) ? tolerance : 0.0;
  return settingOutcome(impl_->entity);
}
outcome KFX_FACET_ENTITY::set_normal_tolerance(double degrees) {
  impl_->normalToleranceDegrees = std::isfinite(degrees) ? degrees : 0.0;
  return settingOutcome(impl_->entity);
}
outcome KFX_FACET_ENTITY::set_grid_aspect_ratio(double) { return settingOutcome(impl_->entity); }
outcome KFX_FACET_ENTITY::set_max_facet_edges(int) { return settingOutcome(impl_->entity); }
outcome KFX_FACET_ENTITY::set_quad_dominant(bool) { return settingOutcome(impl_->entity); }

double KFX_FACET_ENTITY::tolerance_used() const { return impl_->toleranceUsed; }

outcome KFX_FACET_ENTITY::compute() {
  impl_->faces.clear();
  const TopoDS_Shape* shape = meshedShapeOf(impl_->entity);
  if (shape == nullptr || shape->IsNull()) return {kNotMeshable};
  try {
    Bnd_Box box;
    BRepBndLib::Add(*shape, box, false);
    const double size = largestExtent(box);
    if (!(size > 0.0)) return {kMeshingFailed};
    // OCCT keeps a triangulation on the shape it meshed, shared with every
    // copy of the handle: only a private copy may carry one. The copy's
    // faces and edges are its own; its surfaces and curves, which the mesher
    // does not change, are shared.
    const TopoDS_Shape copy = BRepBuilderAPI_Copy(*shape, false, false).Shape();
    TopTools_IndexedMapOfShape originalFaces;
    TopTools_IndexedMapOfShape copiedFaces;
    TopExp::MapShapes(*shape, TopAbs_FACE, originalFaces);
    TopExp::MapShapes(copy, TopAbs_FACE, copiedFaces);
    if (originalFaces.Extent() != copiedFaces.Extent()) return {kMeshingFailed};

    const std::vector<const KvModeler::Graph::Face*> faces = facesOf(impl_->entity);
    IMeshTools_Parameters parameters = impl_->parameters(size);
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
      BRepTools::Clean(copy);
      BRepMesh_IncrementalMesh mesher(copy, parameters);
      if (!mesher.IsDone()) return {kMeshingFailed};
      impl_->faces.clear();
      bool withinCap = true;
      for (const KvModeler::Graph::Face* face : faces) {
        const int index = originalFaces.FindIndex(face->shape);
        if (index == 0) continue;
        FaceMesh mesh = readFaceMesh(TopoDS::Face(copiedFaces(index)), face->reversed);
        withinCap = withinCap && static_cast<int>(mesh.nodes.size()) <= kMaxNodesPerFace;
        impl_->faces.emplace(face, std::move(mesh));
      }
      impl_->toleranceUsed = parameters.Deflection;
      if (withinCap) return {};
      parameters.Deflection *= kCoarsening;
      parameters.Angle = std::min(parameters.Angle * 2.0, 1.5);
      if (parameters.MinSize > 0.0) parameters.MinSize *= 2.0;
    }
    impl_->faces.clear();
    return {kMeshingFailed};
  } catch (const Standard_Failure&) {
    impl_->faces.clear();
    return {kMeshingFailed};
  }
}

int KFX_FACET_ENTITY::get_num_facets(const ENTITY* face) const {
  const auto found = impl_->faces.find(face);
  return found == impl_->faces.end() ? 0 : static_cast<int>(found->second.triangles.size());
}

outcome KFX_FACET_ENTITY::get_face_results(ENTITY* face, face_output& output) const {
  const auto found = impl_->faces.find(face);
  if (found == impl_->faces.end() || found->second.triangles.empty()) return {kNoFacets};
  const FaceMesh& mesh = found->second;
  if (const int answer = output.face(face); answer != 0) return {answer};
  if (const int answer =
          output.facet_vertices(static_cast<int>(mesh.nodes.size()), static_cast<int>(mesh.triangles.size()));
      answer != 0) {
    return {answer};
  }
  for (int i = 0; i < static_cast<int>(mesh.triangles.size()); ++i) {
    if (const int answer = output.per_facet(TriangleFacet(mesh, i)); answer != 0) return {answer};
  }
  return {};
}

}  // namespace KRN

