// Meshing bodies of a drawing through KvBrMesh2d::generate: the tolerance a
// control without values gets, element shapes and offsets, node normals
// and positions as an insert places them, and entities that cannot be
// meshed.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "brepwalk/kv_br_mesh.h"
#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"
#include "mesh_data.h"

namespace {

using namespace brepwalk_test;

class Meshing : public DrawingTest {
 protected:
  // The mesh's data, meshed under the control.
  static const KvBrMesh2dData* meshOf(KvBrMesh2d& mesh, const KvBrEntity& entity,
                                      const KvBrMesh2dControl& control = KvBrMesh2dControl()) {
    EXPECT_EQ(mesh.generate(KvBrMesh2dFilter(&entity, control)), KvBr::kOk);
    KvBrMesh2dData* data = nullptr;
    EXPECT_EQ(mesh.get(data), KvBr::kOk);
    return data;
  }
};

// A control with every value 0 meshes as 0.05 times the largest extent
// does (5 for a cylinder of radius 10 and height 100), and a finer
// tolerance would mesh finer.
TEST_F(Meshing, AControlWithoutValuesDerivesItsToleranceFromTheBodysSize) {
  const KvBrBrep cylinder = brepOf(BRepPrimAPI_MakeCylinder(10.0, 100.0).Shape());
  const auto nodesUnder = [&](double distanceTolerance) {
    KvBrMesh2dControl control;
    EXPECT_EQ(control.setAngTol(1.2), KvBr::kOk);
    EXPECT_EQ(control.setDistTol(distanceTolerance), KvBr::kOk);
    KvBrMesh2d mesh;
    const KvBrMesh2dData* data = meshOf(mesh, cylinder, control);
    return data != nullptr ? data->nodeCount() : -1;
  };
  const int derived = nodesUnder(0.0);
  EXPECT_GT(derived, 0);
  EXPECT_EQ(derived, nodesUnder(5.0));
  EXPECT_LT(derived, nodesUnder(0.5));
}

// The faceter makes triangles only, whatever shape is asked for (an element
// of at most four edges may have three).
TEST_F(Meshing, EveryElementShapeGivesTrianglesAndOffsetsEndWithTheNodeCount) {
  const KvBrBrep sphere = brepOf(BRepPrimAPI_MakeSphere(5.0).Shape());
  const struct {
    const char* name;
    KvBr::Element2dShape shape;
  } rows[] = {
      {"triangles", KvBr::kAllTriangles},
      {"quadrilaterals preferred", KvBr::kQuadrilateralsPreferred},
      {"no limit", KvBr::kDefault},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KvBrMesh2dControl control;
    ASSERT_EQ(control.setElementShape(row.shape), KvBr::kOk);
    KvBrMesh2d mesh;
    const KvBrMesh2dData* data = meshOf(mesh, sphere, control);
    ASSERT_NE(data, nullptr);
    ASSERT_GT(data->elementCount(), 0);
    EXPECT_EQ(data->offsets.length(), data->elementCount() + 1);
    EXPECT_EQ(data->offsets[data->offsets.length() - 1], data->nodeCount());
    EXPECT_EQ(data->offsets[0], 0);
    for (int e = 0; e < data->elementCount(); ++e) {
      EXPECT_EQ(data->elementNodeCount(e), 3);
    }
    EXPECT_EQ(data->normals.length(), data->nodeCount());
    EXPECT_EQ(data->params.length(), data->nodeCount());
    EXPECT_EQ(data->faces.length(), data->nodeCount());
  }
}

// Node normals have unit length and point out of the body: on a box every
// node normal is its face's, on a sphere it is radial (at the poles, where
// the surface has none, the facet's stands in), and a cone's apex, which
// has no surface normal, gets its facets'.
TEST_F(Meshing, NodeNormalsAreUnitAndOutward) {
  const struct {
    const char* name;
    TopoDS_Shape shape;
    KvGePoint3d centre;
    double leastAgreement;  // with the direction from the centre
  } rows[] = {
      {"box", BRepPrimAPI_MakeBox(10, 20, 30).Shape(), {5, 10, 15}, 0.0},
      {"sphere", BRepPrimAPI_MakeSphere(5.0).Shape(), {0, 0, 0}, 0.9},
      {"cone", BRepPrimAPI_MakeCone(5.0, 0.0, 8.0).Shape(), {0, 0, 2}, 0.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KvBrMesh2d mesh;
    const KvBrMesh2dData* data = meshOf(mesh, brepOf(row.shape));
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < data->nodeCount(); ++i) {
      const KvGeVector3d& normal = data->normals[i];
      EXPECT_NEAR(normal.length(), 1.0, 1e-9) << "node " << i;
      EXPECT_GT(normal.dotProduct((data->positions[i] - row.centre).normal()), row.leastAgreement) << "node " << i;
    }
  }
}

// A 10 × 20 × 30 box inserted at (100, 0, 0) scaled by 2: every node lies
// on the boundary of the box as the insert places it.
TEST_F(Meshing, NodesAreWhereTheInsertPlacesTheBody) {
  const KvDbObjectId block = drawing_.addBlock(u"B");
  const KvDbObjectId solid = drawing_.addModelerEntity(bodyOf(boxShape(10, 20, 30)), block);
  const KvDbObjectId reference = drawing_.addReference(block, KvGePoint3d(100, 0, 0), 0.0, 2.0);
  KvBrBrep brep;
  ASSERT_EQ(brep.set(pathTo({reference, solid})), KvBr::kOk);
  KvBrMesh2d mesh;
  const KvBrMesh2dData* data = meshOf(mesh, brep);
  ASSERT_NE(data, nullptr);
  const KvGePoint3d low(100, 0, 0), high(120, 40, 60);
  for (int i = 0; i < data->nodeCount(); ++i) {
    const KvGePoint3d& p = data->positions[i];
    int onSides = 0;
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_GE(p[axis], low[axis] - 1e-9);
      EXPECT_LE(p[axis], high[axis] + 1e-9);
      onSides += std::fabs(p[axis] - low[axis]) < 1e-9 || std::fabs(p[axis] - high[axis]) < 1e-9;
    }
    EXPECT_GE(onSides, 1) << "node " << i << " is inside the box";
    EXPECT_NEAR(data->normals[i].length(), 1.0, 1e-9);
    EXPECT_GT(data->normals[i].dotProduct(p - KvGePoint3d(110, 20, 30)), 0.0);
  }
}

TEST_F(Meshing, RefusesWhatCannotBeMeshed) {
  const KvBrBrep box = brepOf(boxShape());
  const std::vector<KvBrEdge> edges = edgesOf(box);
  ASSERT_FALSE(edges.empty());
  const KvBrEdge& edge = edges.front();
  const KvBrFace unset;
  const struct {
    const char* name;
    const KvBrEntity* entity;
    KvBr::ErrorStatus expected;
  } rows[] = {
      {"no entity", nullptr, KvBr::kBadArgument},
      {"an edge", &edge, KvBr::kUnsupportedTopology},
      {"an unset face", &unset, KvBr::kEntityNotSet},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KvBrMesh2d mesh;
    EXPECT_EQ(mesh.generate(KvBrMesh2dFilter(row.entity, KvBrMesh2dControl())), row.expected);
    EXPECT_TRUE(mesh.isNull());
  }
}

// An unbounded plane has no boundary to mesh within: alone it answers
// degenerate geometry and leaves the mesh null.
TEST_F(Meshing, AFaceWithoutFacetsIsDegenerate) {
  const KvBrBrep plane = brepOf(BRepBuilderAPI_MakeFace(gp_Pln()).Face());
  const std::vector<KvBrFace> faces = facesOf(plane);
  ASSERT_EQ(faces.size(), 1u);
  const KvBrFace& face = faces.front();
  KvBrMesh2d mesh;
  EXPECT_EQ(mesh.generate(KvBrMesh2dFilter(&face, KvBrMesh2dControl())), KvBr::kDegenerateGeometry);
  EXPECT_TRUE(mesh.isNull());
  KvBrMesh2dElement2dTraverser elements;
  EXPECT_EQ(elements.setMesh(mesh), KvBr::kEntityNotSet);
}

TEST_F(Meshing, ANegativeControlValueIsRefusedAndTheOldValueKept) {
  KvBrMesh2dControl control;
  ASSERT_EQ(control.setAngTol(0.25), KvBr::kOk);
  EXPECT_EQ(control.setAngTol(-0.1), KvBr::kNegativeValue);
  double value = 0;
  ASSERT_EQ(control.getAngTol(value), KvBr::kOk);
  EXPECT_EQ(value, 0.25);
  using Setter = std::function<KvBr::ErrorStatus(KvBrMesh2dControl&, double)>;
  using Getter = std::function<KvBr::ErrorStatus(const KvBrMesh2dControl&, double&)>;
  const struct {
    const char* name;
    Setter set;
    Getter get;
  } values[] = {
      {.name = "node spacing",
       .set = [](KvBrMesh2dControl& c, double v) { return c.setMaxNodeSpacing(v); },
       .get = [](const KvBrMesh2dControl& c, double& v) { return c.getMaxNodeSpacing(v); }},
      {.name = "distance tolerance",
       .set = [](KvBrMesh2dControl& c, double v) { return c.setDistTol(v); },
       .get = [](const KvBrMesh2dControl& c, double& v) { return c.getDistTol(v); }},
      {.name = "aspect ratio",
       .set = [](KvBrMesh2dControl& c, double v) { return c.setMaxAspectRatio(v); },
       .get = [](const KvBrMesh2dControl& c, double& v) { return c.getMaxAspectRatio(v); }},
  };
  for (const auto& row : values) {
    SCOPED_TRACE(row.name);
    double kept = -5.0;
    ASSERT_EQ(row.get(control, kept), KvBr::kOk);
    EXPECT_EQ(row.set(control, -1.0), KvBr::kNegativeValue);
    double after = -5.0;
    ASSERT_EQ(row.get(control, after), KvBr::kOk);
    EXPECT_EQ(after, kept);
    EXPECT_EQ(row.set(control, 2.0), KvBr::kOk);
    ASSERT_EQ(row.get(control, after), KvBr::kOk);
    EXPECT_EQ(after, 2.0);
    EXPECT_EQ(row.set(control, -1.0), KvBr::kNegativeValue);
    ASSERT_EQ(row.get(control, after), KvBr::kOk);
    EXPECT_EQ(after, 2.0);
  }
}

}  // namespace
