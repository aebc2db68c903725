// Meshing of modeller entities, seen in the shell records written: solids
// of each surface kind are made with OpenCASCADE, set into the entities the
// import dispatches, and each kind's settings are shown to reach exactly
// the faces of that kind.
#include <gtest/gtest.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <GeomAPI_PointsToBSplineSurface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Elips.hxx>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_kept_entities.h"
#include "cadhost/kv_db_symtab.h"
#include "host_scopes.h"
#include "import_context.h"
#include "import_walker.h"
#include "modeler/kv_krn_body.h"
#include "record_reading.h"
#include "record_stream.h"
#include "testkit/temp_dir.h"

namespace dwgbridge {
namespace {

TopoDS_Shape ellipticalCylinder() {
  const gp_Elips ellipse(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0)), 3.0, 1.5);
  const TopoDS_Face base = BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(ellipse)).Wire());
  return BRepPrimAPI_MakePrism(base, gp_Vec(0, 0, 5)).Shape();
}

// A doubly curved patch: its one face is a B-spline surface.
TopoDS_Shape splinePatch() {
  TColgp_Array2OfPnt points(1, 4, 1, 4);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) points(i, j) = gp_Pnt(i, j, 0.3 * (i - 2.5) * (i - 2.5) + 0.2 * (j - 2.5) * (j - 2.5));
  return BRepBuilderAPI_MakeFace(GeomAPI_PointsToBSplineSurface(points).Surface(), 1e-7).Shape();
}

struct MeshedFaces {
  // Facet counts of the shells written, in order.
  std::vector<std::size_t> facets;
  bool allTriangles = true;
};

// A drawing in memory whose solids are dispatched as the import walk does.
class SolidDrawing {
 public:
  // Sets a body of `shape` into a new 3D solid of model space.
  KvDbObjectId addSolid(const TopoDS_Shape& shape) {
    auto* solid = new KvDb3dSolid;
    EXPECT_EQ(solid->setBody(KvModeler::Create::bodyFromShape(shape)), Kv::eOk);
    KvDbBlockTableRecord* opened = nullptr;
    EXPECT_EQ(kvdbOpenObject(opened, database_.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    const OpenObject<KvDbBlockTableRecord> space(opened);
    KvDbObjectId id;
    EXPECT_EQ(space->appendKvDbEntity(id, solid), Kv::eOk);
    solid->close();
    return id;
  }

  MeshedFaces dispatch(KvDbObjectId id, const ImportContext& context) {
    const auto file = folder_.path() / "records.tmp";
    EXPECT_TRUE(recordStream().openForWriting(file));
    KvDbEntity* opened = nullptr;
    EXPECT_EQ(kvdbOpenObject(opened, id, KvDb::kForRead), Kv::eOk);
    {
      const OpenObject<KvDbEntity> entity(opened);
      ImportContext working = context;
      EXPECT_EQ(dispatchEntity(working, entity.get()), 1);
    }
    EXPECT_TRUE(recordStream().close());
    MeshedFaces meshed;
    for (const ReadRecord& read : readRecords(file)) {
      const auto* shell = dynamic_cast<const Entity_Shell*>(read.record.get());
      if (shell == nullptr) continue;
      meshed.facets.push_back(shell->facets.size());
      for (const Entity_Shell::Facet& facet : shell->facets) meshed.allTriangles &= facet.validPoints == 3;
    }
    return meshed;
  }

 private:
  testkit::TempDir folder_;
  KvDbDatabase database_;
};

// Coarse values for every kind, so one kind made finer shows in its faces.
ImportContext coarseContext() {
  ImportContext context;
  initImportContext(context);
  for (SurfaceMeshSettings& settings : context.meshSettings)
    settings = {.MaxSubDiv = 1000000, .MaxNodeSpacing = 1000000, .AngTol = 45, .DistTol = 0.5, .MaxAspectRatio = 1e6};
  return context;
}

TEST(MeshSolid, EachFaceTakesTheSettingsOfItsSurfaceKindAlone) {
  const struct {
    const char* name;
    std::function<TopoDS_Shape()> make;
    SurfaceKind kind;  // the settings its curved faces must take
  } rows[] = {
      {.name = "cylinder", .make = [] { return BRepPrimAPI_MakeCylinder(2.0, 5.0).Shape(); }, .kind = kCylinder},
      {.name = "cone", .make = [] { return BRepPrimAPI_MakeCone(2.0, 0.5, 4.0).Shape(); }, .kind = kCone},
      {.name = "sphere", .make = [] { return BRepPrimAPI_MakeSphere(3.0).Shape(); }, .kind = kSphere},
      {.name = "torus", .make = [] { return BRepPrimAPI_MakeTorus(5.0, 1.0).Shape(); }, .kind = kTorus},
      {.name = "elliptical cylinder", .make = &ellipticalCylinder, .kind = kEllipCylinder},
      {.name = "spline patch", .make = &splinePatch, .kind = kNurbSurface},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SolidDrawing drawing;
    const KvDbObjectId id = drawing.addSolid(row.make());
    const MeshedFaces coarse = drawing.dispatch(id, coarseContext());
    ASSERT_FALSE(coarse.facets.empty());
    EXPECT_TRUE(coarse.allTriangles);
    // Plane faces (the ends of cylinders and cones) take the plane's
    // settings; every other kind's change must leave all faces alone.
    for (int kind = 0; kind < kSurfaceKindCount; ++kind) {
      if (kind == kPlane) continue;
      ImportContext context = coarseContext();
      context.meshSettings[kind].AngTol = 3;
      const MeshedFaces finer = drawing.dispatch(id, context);
      ASSERT_EQ(finer.facets.size(), coarse.facets.size());
      std::size_t grown = 0;
      for (std::size_t face = 0; face < coarse.facets.size(); ++face) grown += finer.facets[face] > coarse.facets[face];
      if (kind == row.kind) {
        EXPECT_GT(grown, 0u) << "the faces of the solid's own kind did not take its settings";
      } else {
        EXPECT_EQ(finer.facets, coarse.facets) << "settings of kind " << kind << " reached the solid";
      }
    }
  }
}

}  // namespace
}  // namespace dwgbridge
