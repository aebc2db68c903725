// Bounding boxes and ray tests of a box, checked against the box's own
// corners, edges and faces.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "modeler/kv_krn_analyze.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_topo.h"

namespace {

using namespace KvModeler;

using BodyPtr = OwnedBody;

TEST(BoundingBoxes, ABoxIsBoundedByItsCornersAsPlaced) {
  const BodyPtr box(Create::bodyFromShape(BRepPrimAPI_MakeBox(gp_Pnt(1, 2, 3), 4, 5, 6).Shape()));
  KvGeBoundBlock3d block;
  ASSERT_TRUE(Analyze::boundingBox(box.get(), true, nullptr, block));
  KvGePoint3d low;
  KvGePoint3d high;
  block.getMinMaxPoints(low, high);
  EXPECT_TRUE(low.isEqualTo(KvGePoint3d(1, 2, 3), KvGeTol(1e-9, 1e-9)));
  EXPECT_TRUE(high.isEqualTo(KvGePoint3d(5, 7, 9), KvGeTol(1e-9, 1e-9)));
  KvGeMatrix3d doubled;
  doubled.setToScaling(2.0);
  ASSERT_TRUE(Analyze::boundingBox(box.get(), true, &doubled, block));
  block.getMinMaxPoints(low, high);
  EXPECT_TRUE(high.isEqualTo(KvGePoint3d(10, 14, 18), KvGeTol(1e-9, 1e-9)));
  EXPECT_FALSE(Analyze::boundingBox(nullptr, true, nullptr, block));
}

TEST(RayTests, ARayMeetsFacesEdgesAndCornersEachOnce) {
  const BodyPtr box(Create::bodyFromShape(BRepPrimAPI_MakeBox(2, 2, 2).Shape()));
  const struct {
    const char* name;
    KvGePoint3d origin;
    KvGeVector3d direction;
    std::vector<EntityType> kinds;
    std::vector<double> params;
  } cases[] = {
      {"through two faces", {-1, 1, 1}, {1, 0, 0}, {EntityType::kFace, EntityType::kFace}, {1, 3}},
      {"with a longer direction", {-1, 1, 1}, {2, 0, 0}, {EntityType::kFace, EntityType::kFace}, {0.5, 1.5}},
      {"through two edges", {-1, -1, 1}, {1, 1, 0}, {EntityType::kEdge, EntityType::kEdge}, {1, 3}},
      {"through two corners", {-1, -1, -1}, {1, 1, 1}, {EntityType::kVertex, EntityType::kVertex}, {1, 3}},
      {"from inside", {1, 1, 1}, {0, 0, 1}, {EntityType::kFace}, {1}},
      {"past the box", {-1, 5, 1}, {1, 0, 0}, {}, {}},
      {"pointing away", {-1, 1, 1}, {-1, 0, 0}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ENTITY*> hits;
    std::vector<double> params;
    ASSERT_TRUE(Analyze::entityRayTest(c.origin, c.direction, 1e-7, box.get(), hits, params));
    ASSERT_EQ(hits.size(), c.kinds.size());
    ASSERT_EQ(params.size(), c.params.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i]->type(), c.kinds[i]) << i;
      EXPECT_NEAR(params[i], c.params[i], 1e-7) << i;
    }
  }
}

TEST(RayTests, ARayThroughASpheresCentreMeetsItsOneFaceTwice) {
  const BodyPtr sphere(Create::bodyFromShape(BRepPrimAPI_MakeSphere(2).Shape()));
  std::vector<ENTITY*> hits;
  std::vector<double> params;
  ASSERT_TRUE(Analyze::entityRayTest(KvGePoint3d(-5, 0.5, 0.3), KvGeVector3d(1, 0, 0), 1e-7, sphere.get(), hits,
                                     params));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0], hits[1]);
  EXPECT_LT(params[0], params[1]);
}

}  // namespace

namespace {

// The edge of a 10 cube from (0, 0, 0) to (10, 0, 0).
ENTITY* edgeAlongX(const BodyPtr& cube) {
  ENTITY_LIST faces;
  Topo::KvKrnBody(cube.get()).getFaces(faces);
  ENTITY_LIST edges;
  for (int i = 0; i < faces.count(); ++i) Topo::KvKrnFace(faces[i]).getEdges(edges);
  for (int i = 0; i < edges.count(); ++i) {
    const Topo::KvKrnEdge edge(edges[i]);
    const Position3d a = edge.getStartVertex().getPoint();
    const Position3d b = edge.getEndVertex().getPoint();
    if (a.y == 0 && a.z == 0 && b.y == 0 && b.z == 0 && std::abs(a.x - b.x) == 10) return edges[i];
  }
  return nullptr;
}

TEST(RayTests, ARayMeetsAnEdgeWhereverItCrossesItAndAtItsEndsAlongIt) {
  const BodyPtr cube(Create::bodyFromShape(BRepPrimAPI_MakeBox(10, 10, 10).Shape()));
  ENTITY* edge = edgeAlongX(cube);
  ASSERT_NE(edge, nullptr);
  const struct {
    const char* name;
    KvGePoint3d origin;
    KvGeVector3d direction;
    std::vector<EntityType> kinds;
    std::vector<double> params;
  } cases[] = {
      {"crossing between any samples", {3.1416, -5, 0}, {0, 1, 0}, {EntityType::kEdge}, {5}},
      {"along the edge", {-5, 0, 0}, {1, 0, 0}, {EntityType::kVertex, EntityType::kVertex}, {5, 15}},
      {"through its end", {10, -2, 0}, {0, 1, 0}, {EntityType::kVertex}, {2}},
      {"passing it by", {3, -5, 1}, {0, 1, 0}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ENTITY*> hits;
    std::vector<double> params;
    ASSERT_TRUE(Analyze::entityRayTest(c.origin, c.direction, 1e-7, edge, hits, params));
    ASSERT_EQ(hits.size(), c.kinds.size());
    for (std::size_t i = 0; i < hits.size(); ++i) {
      EXPECT_EQ(hits[i]->type(), c.kinds[i]) << i;
      EXPECT_NEAR(params[i], c.params[i], 1e-7) << i;
    }
  }
}

}  // namespace
