// The faceter on OCCT's primitives: what it leaves on the body's own shape,
// how it clamps settings from outside, which way its facets and normals
// face, and the bounding box it measures sizes with.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "modeler/kv_krn_analyze.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_facet.h"
#include "modeler/kv_krn_topo.h"

namespace {

using namespace KvModeler;

using BodyPtr = OwnedBody;

std::vector<ENTITY*> facesOf(ENTITY* body) {
  ENTITY_LIST list;
  Topo::KvKrnBody(body).getFaces(list);
  std::vector<ENTITY*> faces;
  for (int i = 0; i < list.count(); ++i) faces.push_back(list[i]);
  return faces;
}

// Every facet as the receiver got it.
struct Collected : KRN::KFX_FACET_ENTITY::face_output {
  struct Vertex {
    Position3d position;
    Vector3d normal;
    bool hasNormal;
  };
  std::vector<std::vector<Vertex>> facets;
  int per_facet(const KRN::facet& facet) override {
    std::vector<Vertex> vertices;
    for (int i = 0; i < facet.vertex_count(); ++i) {
      Vector3d normal;
      const bool has = facet.normal(i, normal).ok();
      vertices.push_back({facet.position(i), normal, has});
    }
    facets.push_back(vertices);
    return 0;
  }
};

double dot(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3d minus(const Position3d& a, const Position3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3d cross(const Vector3d& a, const Vector3d& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

TEST(Faceter, LeavesTheBodysOwnShapeWithoutTriangulation) {
  const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakeSphere(5.0).Shape()));
  KRN::KFX_FACET_ENTITY faceter(body.get());
  ASSERT_TRUE(faceter.compute().ok());
  for (ENTITY* face : facesOf(body.get())) EXPECT_GT(faceter.get_num_facets(face), 0);
  for (TopExp_Explorer face(*shapeOf(body.get()), TopAbs_FACE); face.More(); face.Next()) {
    TopLoc_Location location;
    EXPECT_TRUE(BRep_Tool::Triangulation(TopoDS::Face(face.Current()), location).IsNull());
  }
}

TEST(Faceter, ClampsATinyToleranceToAFloorOfTheBodysSize) {
  const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakeSphere(100.0).Shape()));
  KRN::KFX_FACET_ENTITY faceter(body.get());
  faceter.set_tolerance(1e-12);
  faceter.set_normal_tolerance(1e-9);
  ASSERT_TRUE(faceter.compute().ok());
  EXPECT_GE(faceter.tolerance_used(), 200.0 * 1e-3 * 0.999);
  for (ENTITY* face : facesOf(body.get())) EXPECT_LE(faceter.get_num_facets(face), 2 * KRN::KFX_FACET_ENTITY::kMaxNodesPerFace);
}

// Facets wind counter-clockwise seen from outside, and the surface normals
// agree with them, on a box (three faces of it are reversed in OCCT) and a
// cone (whose apex has no normal).
TEST(Faceter, FacetsAndNormalsFaceOutwards) {
  struct Row {
    const char* name;
    TopoDS_Shape shape;
  };
  const Row rows[] = {{"box", BRepPrimAPI_MakeBox(10, 20, 30).Shape()},
                      {"cone", BRepPrimAPI_MakeCone(5.0, 0.0, 8.0).Shape()}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BodyPtr body(Create::bodyFromShape(row.shape));
    KRN::KFX_FACET_ENTITY faceter(body.get());
    ASSERT_TRUE(faceter.compute().ok());
    KvGeBoundBlock3d block;
    ASSERT_TRUE(Analyze::boundingBox(body.get(), true, nullptr, block));
    KvGePoint3d low;
    KvGePoint3d high;
    block.getMinMaxPoints(low, high);
    const Position3d centre{(low.x + high.x) / 2, (low.y + high.y) / 2, (low.z + high.z) / 2};
    int facets = 0;
    for (ENTITY* face : facesOf(body.get())) {
      Collected collected;
      ASSERT_TRUE(faceter.get_face_results(face, collected).ok());
      for (const auto& facet : collected.facets) {
        ++facets;
        ASSERT_EQ(facet.size(), 3u);
        const Vector3d winding =
            cross(minus(facet[1].position, facet[0].position), minus(facet[2].position, facet[0].position));
        EXPECT_GT(dot(winding, minus(facet[0].position, centre)), 0.0);
        for (const auto& vertex : facet) {
          if (!vertex.hasNormal) continue;
          EXPECT_NEAR(std::sqrt(dot(vertex.normal, vertex.normal)), 1.0, 1e-9);
          EXPECT_GT(dot(vertex.normal, winding), 0.0);
        }
      }
    }
    EXPECT_GT(facets, 0);
  }
}

TEST(Faceter, RefusesWhatIsNotABodyLumpShellOrFace) {
  const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakeBox(1, 1, 1).Shape()));
  ENTITY_LIST edges;
  Topo::KvKrnFace(facesOf(body.get()).front()).getEdges(edges);
  KRN::KFX_FACET_ENTITY onEdge(edges[0]);
  EXPECT_EQ(onEdge.compute().code, KRN::kNotMeshable);
  KRN::KFX_FACET_ENTITY onNothing(nullptr);
  EXPECT_EQ(onNothing.set_tolerance(1.0).code, KRN::kNotMeshable);
  EXPECT_EQ(onNothing.compute().code, KRN::kNotMeshable);
  Collected collected;
  EXPECT_EQ(onNothing.get_face_results(facesOf(body.get()).front(), collected).code, KRN::kNoFacets);
}

}  // namespace
