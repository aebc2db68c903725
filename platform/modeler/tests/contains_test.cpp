// Where points lie with respect to a box, one of its faces, an edge and a
// vertex, and with respect to an open sheet.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <memory>

#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_contains.h"
#include "modeler/kv_krn_topo.h"

namespace {

using namespace KvModeler;
using namespace KvModeler::Topo;

using BodyPtr = OwnedBody;

KvGe::PointContainment where(const ENTITY* entity, const KvGePoint3d& point) {
  KvGe::PointContainment containment = KvGe::kInside;
  EXPECT_TRUE(Geom::contains(entity, point, containment));
  return containment;
}

TEST(Containment, PointsAgainstABoxItsFaceItsEdgeAndItsVertex) {
  const BodyPtr box(Create::bodyFromShape(BRepPrimAPI_MakeBox(2, 2, 2).Shape()));
  // The face at x = 0, its first edge and that edge's start vertex.
  ENTITY* face = nullptr;
  for (KvKrnFace f = KvKrnBody(box.get()).getFirstLump().getFirstShell().getFirstFace(); !f.isNull(); f = f.getNext()) {
    double point[3];
    double normal[3];
    if (f.isPlanar(point, normal) && std::abs(point[0]) < 1e-12 && std::abs(std::abs(normal[0]) - 1) < 1e-12) {
      face = f.entity();
    }
  }
  ASSERT_NE(face, nullptr);
  const KvKrnEdge edge = KvKrnFace(face).getFirstLoop().getStartCoedge().getEdge();
  const Position3d start = edge.getStartVertex().getPoint();
  const Position3d end = edge.getEndVertex().getPoint();
  const KvGePoint3d corner(start.x, start.y, start.z);
  const KvGePoint3d onEdge((start.x + end.x) / 2, (start.y + end.y) / 2, (start.z + end.z) / 2);
  const struct {
    const char* name;
    const ENTITY* entity;
    KvGePoint3d point;
    KvGe::PointContainment expected;
  } cases[] = {
      {"inside the box", box.get(), {1, 1, 1}, KvGe::kInside},
      {"outside the box", box.get(), {3, 1, 1}, KvGe::kOutside},
      {"on a face of the box", box.get(), {0, 1, 1}, KvGe::kOnBoundary},
      {"at a corner of the box", box.get(), corner, KvGe::kOnBoundary},
      {"inside the face", face, {0, 1, 1}, KvGe::kInside},
      {"on the face's plane, beyond it", face, {0, 5, 1}, KvGe::kOutside},
      {"off the face's plane", face, {1, 1, 1}, KvGe::kOutside},
      {"on the face's loop", face, onEdge, KvGe::kOnBoundary},
      {"on the edge", edge.entity(), onEdge, KvGe::kOnBoundary},
      {"at the edge's end", edge.entity(), corner, KvGe::kOnBoundary},
      {"off the edge", edge.entity(), {1, 1, 1}, KvGe::kOutside},
      {"at the vertex", edge.getStartVertex().entity(), corner, KvGe::kOnBoundary},
      {"away from the vertex", edge.getStartVertex().entity(), onEdge, KvGe::kOutside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(where(c.entity, c.point), c.expected);
  }
}

TEST(Containment, AnOpenSheetHasNoInsideAndLumpsAreNotAsked) {
  const BodyPtr sheet(Create::bodyFromShape(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 2, 0, 2).Face()));
  EXPECT_EQ(where(sheet.get(), KvGePoint3d(1, 1, 0)), KvGe::kOnBoundary);
  EXPECT_EQ(where(sheet.get(), KvGePoint3d(1, 1, 1)), KvGe::kOutside);
  KvGe::PointContainment containment = KvGe::kInside;
  EXPECT_FALSE(Geom::contains(KvKrnBody(sheet.get()).getFirstLump().entity(), KvGePoint3d(), containment));
  EXPECT_EQ(containment, KvGe::kOutside);
  EXPECT_FALSE(Geom::contains(nullptr, KvGePoint3d(), containment));
}

}  // namespace
