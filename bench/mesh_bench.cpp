// Times surface meshing through the boundary-representation module
// (KvBrMesh2d::generate on a brep of a drawing's solid) against OCCT's
// incremental mesher called directly on the same shapes with the same
// tolerance and angle, in one run: a box, a cylinder, a sphere, a torus
// and a curved NURBS patch, each meshed `rounds` times.
//
// Usage: mesh_bench [ROUNDS [brepwalk|occt]]
// Prints one line per phase (bench_phase.h): the module's meshing, its walk
// of every node, OCCT's meshing (counting nodes) and then the module's
// meshing time over the direct one; then a line per shape comparing the two
// when each meshes that shape alone, `rounds` times in a row. Naming a side
// runs only that side's phases, so its peak memory is its own.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <GeomAPI_PointsToBSplineSurface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Poly_Triangulation.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_phase.h"
#include "brepwalk/kv_br_entity.h"
#include "brepwalk/kv_br_mesh.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_kept_entities.h"
#include "cadhost/kv_rx_module.h"
#include "modeler/kv_krn_body.h"

namespace {

// Above the module's floor (a thousandth of the largest extent) for every
// shape, so both sides mesh with the same parameters.
constexpr double kTolerance = 0.02;
constexpr double kAngle = 0.2;  // radians

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TopoDS_Shape curvedPatch() {
  TColgp_Array2OfPnt points(1, 8, 1, 8);
  for (int i = 1; i <= 8; ++i) {
    for (int j = 1; j <= 8; ++j) points(i, j) = gp_Pnt(i, j, std::sin(i * 0.7) * std::cos(j * 0.5));
  }
  return BRepBuilderAPI_MakeFace(GeomAPI_PointsToBSplineSurface(points).Surface(), 1e-7).Face();
}

std::vector<TopoDS_Shape> shapes() {
  return {BRepPrimAPI_MakeBox(10, 10, 10).Shape(), BRepPrimAPI_MakeCylinder(5, 10).Shape(),
          BRepPrimAPI_MakeSphere(5).Shape(), BRepPrimAPI_MakeTorus(5, 1.5).Shape(), curvedPatch()};
}

// Both sides mesh with these.
KvBrMesh2dControl meshControl() {
  KvBrMesh2dControl control;
  control.setDistTol(kTolerance);
  control.setAngTol(kAngle);
  control.setElementShape(KvBr::kAllTriangles);
  return control;
}

void meshDirectly(const TopoDS_Shape& shape) {
  BRepTools::Clean(shape);
  BRepMesh_IncrementalMesh mesher(shape, kTolerance, false, kAngle);
}

KvDbObjectId addSolid(KvDbDatabase& database, const TopoDS_Shape& shape) {
  auto* solid = new KvDb3dSolid();
  if (solid->setBody(KvModeler::Create::bodyFromShape(shape)) != Kv::eOk) std::exit(1);
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, database.modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::exit(1);
  KvDbObjectId id;
  if (space->appendKvDbEntity(id, solid) != Kv::eOk) std::exit(1);
  solid->close();
  space->close();
  return id;
}

// A brep bound through the path of a new solid of the shape.
KvBrBrep brepOf(KvDbDatabase& database, const TopoDS_Shape& shape) {
  KvDbFullSubentPath::ObjectIds ids(0, 8);
  ids.append(addSolid(database, shape));
  KvBrBrep brep;
  if (brep.set(KvDbFullSubentPath(ids, KvDbSubentId())) != KvBr::kOk) std::exit(1);
  return brep;
}

std::size_t directNodes(const TopoDS_Shape& shape) {
  std::size_t nodes = 0;
  for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) {
    TopLoc_Location location;
    const Handle(Poly_Triangulation) triangulation = BRep_Tool::Triangulation(TopoDS::Face(face.Current()), location);
    if (!triangulation.IsNull()) nodes += 3 * static_cast<std::size_t>(triangulation->NbTriangles());
  }
  return nodes;
}

std::size_t directFaces(const TopoDS_Shape& shape) {
  std::size_t faces = 0;
  for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) ++faces;
  return faces;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  const std::string side = argc > 2 ? argv[2] : "";
  if (rounds < 1 || (!side.empty() && side != "brepwalk" && side != "occt")) {
    std::fprintf(stderr, "usage: %s [ROUNDS [brepwalk|occt]]\n", argv[0]);
    return 2;
  }
  const bool moduleSide = side != "occt";
  const bool directSide = side != "brepwalk";
  std::string reason;
  void* module = kvrxLoadExtensionModule(BREPWALK_MODULE_PATH, &reason);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load the module: %s\n", reason.c_str());
    return 1;
  }
  const std::vector<TopoDS_Shape> all = shapes();
  double moduleSeconds = 0.0;
  double directSeconds = 0.0;
  if (moduleSide) {
    KvDbDatabase database;
    std::vector<KvBrBrep> breps;
    for (const TopoDS_Shape& shape : all) breps.push_back(brepOf(database, shape));
    const KvBrMesh2dControl control = meshControl();
    // Meshing alone is what compares with OCCT's mesher; walking the mesh
    // element by element (each step validating against the drawing) is
    // timed apart.
    std::vector<KvBrMesh2d> meshes(breps.size() * static_cast<std::size_t>(rounds));
    {
      bench::Phase phase("brepwalk generate", "meshes");
      const auto start = std::chrono::steady_clock::now();
      std::size_t made = 0;
      for (int round = 0; round < rounds; ++round) {
        for (const KvBrBrep& brep : breps) {
          if (meshes[made++].generate(KvBrMesh2dFilter(&brep, control)) != KvBr::kOk) return 1;
        }
      }
      moduleSeconds = secondsSince(start);
      phase.finish();
      phase.report(made);
    }
    bench::Phase phase("brepwalk walk of every node", "nodes");
    std::size_t nodes = 0;
    for (const KvBrMesh2d& mesh : meshes) {
      KvBrMesh2dElement2dTraverser elements;
      if (elements.setMesh(mesh) != KvBr::kOk) return 1;
      for (; !elements.done(); elements.next()) {
        KvBrElement2dNodeTraverser walk;
        walk.setElement(elements);
        for (; !walk.done(); walk.next()) ++nodes;
      }
    }
    phase.finish();
    phase.report(nodes);
  }
  if (directSide) {
    bench::Phase phase("OCCT incremental mesh", "nodes");
    const auto start = std::chrono::steady_clock::now();
    std::size_t nodes = 0;
    for (int round = 0; round < rounds; ++round) {
      for (const TopoDS_Shape& shape : all) {
        meshDirectly(shape);
        nodes += directNodes(shape);
      }
    }
    directSeconds = secondsSince(start);
    phase.finish();
    phase.report(nodes);
  }
  if (!moduleSide || !directSide) {
    kvrxUnloadExtensionModule(module);
    return 0;
  }
  std::printf("overhead\t%.2fx\n", directSeconds > 0.0 ? moduleSeconds / directSeconds : 0.0);
  // The same comparison shape by shape, each side meshing one shape
  // `rounds` times in a row: what the module adds to one meshing, apart
  // from what a long run of mixed shapes does to either side.
  {
    KvDbDatabase database;
    const KvBrMesh2dControl control = meshControl();
    for (const TopoDS_Shape& shape : all) {
      const KvBrBrep brep = brepOf(database, shape);
      auto start = std::chrono::steady_clock::now();
      for (int round = 0; round < rounds; ++round) {
        KvBrMesh2d mesh;
        if (mesh.generate(KvBrMesh2dFilter(&brep, control)) != KvBr::kOk) return 1;
      }
      const double generated = secondsSince(start);
      start = std::chrono::steady_clock::now();
      for (int round = 0; round < rounds; ++round) meshDirectly(shape);
      const double direct = secondsSince(start);
      std::printf("one shape\t%zu faces\tgenerate %.3f s\tdirect %.3f s\t%.2fx\n", directFaces(shape), generated,
                  direct, direct > 0.0 ? generated / direct : 0.0);
    }
  }
  kvrxUnloadExtensionModule(module);
  return 0;
}
