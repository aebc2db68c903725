// Splitting a solid into its lumps and rounding its edges, as the host
// asks: results checked by volume and face count, refusals by status.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "brepwalk/kv_br_solid_utils.h"
#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"
#include "modeler/kv_krn_analyze.h"

namespace {

using namespace brepwalk_test;

// The volume starts at -1, which no solid has, so a call that fails cannot pass for a measured
// result.
double volumeOf(const KvDbModelerEntity& solid) {
  double volume = -1;
  EXPECT_TRUE(KvModeler::Analyze::volume(solid.body(), volume, 0.0));
  return volume;
}

// Binds a new brep on each call, so the count is of the body the solid holds now, also after a
// fillet has replaced it.
std::size_t faceCountOf(KvDb3dSolid& solid) {
  KvBrBrep brep;
  EXPECT_EQ(brep.set(solid), KvBr::kOk);
  return facesOf(brep).size();
}

// A unit cube at the origin and a 2 cube from x = 5 to x = 7. They do not touch, and their
// volumes, 1 and 8, tell which lump ended up where.
TopoDS_Shape twoBoxes() {
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, BRepPrimAPI_MakeBox(1, 1, 1).Shape());
  builder.Add(both, BRepPrimAPI_MakeBox(gp_Pnt(5, 0, 0), 2, 2, 2).Shape());
  return both;
}

TEST(SolidSeparation, TwoDisjointBoxesBecomeTwoSolids) {
  KvDb3dSolid solid;
  ASSERT_EQ(solid.setBody(bodyOf(twoBoxes())), Kv::eOk);
  // Read after setBody, so only the separation can account for a higher count.
  const std::uint32_t before = solid.changeCount();
  KvArray<void*> made;
  ASSERT_EQ(spi_KvDb3dSolid_getSeparate(&solid, made), Kvad::eOk);
  // Two lumps give one new solid, because the given solid keeps the first lump. The test stops
  // here on another length, since made[0] is read next.
  ASSERT_EQ(made.length(), 1);
  // The array carries bare void pointers; the unique_ptr takes over the new solid and deletes it
  // at the end of the test.
  std::unique_ptr<KvDb3dSolid> second(static_cast<KvDb3dSolid*>(made[0]));
  EXPECT_NEAR(volumeOf(solid), 1.0, 1e-9);
  EXPECT_NEAR(volumeOf(*second), 8.0, 1e-9);
  EXPECT_GT(solid.changeCount(), before);
}

TEST(SolidSeparation, ASolidOfOneLumpStaysAsItIs) {
  KvDb3dSolid solid;
  ASSERT_EQ(solid.setBody(bodyOf(boxShape(1, 2, 3))), Kv::eOk);
  KvModeler::ENTITY* body = solid.body();
  KvArray<void*> made;
  EXPECT_EQ(spi_KvDb3dSolid_getSeparate(&solid, made), Kvad::eOk);
  EXPECT_EQ(made.length(), 0);
  // Compares pointers, not shapes: a single lump must not even be replaced by an equal copy.
  EXPECT_EQ(solid.body(), body);
}

TEST(SolidFillets, RoundingOneEdgeOfABoxTakesOffTheCornerBetweenTheArcAndTheSquare) {
  KvDb3dSolid solid;
  ASSERT_EQ(solid.setBody(bodyOf(boxShape(10, 10, 10))), Kv::eOk);
  // Which edge has this id does not matter, since all twelve edges of a cube are 10 long.
  KvDbSubentId edge(KvDb::kEdgeSubentType, 1);
  constexpr double r = 2.0;
  ASSERT_EQ(spi_KvDb3dSolid_fillet(&solid, 1, &edge, r), Kvad::eOk);
  // The box's six faces and the round.
  EXPECT_EQ(faceCountOf(solid), 7u);
  // A quarter round of radius r along an edge of length 10 removes the
  // square's corner outside the quarter circle: (1 - π/4) r² L.
  EXPECT_NEAR(volumeOf(solid), 1000.0 - (1 - std::numbers::pi / 4) * r * r * 10, 1e-6);
}

TEST(SolidFillets, RefusalsLeaveTheBodyAsItWas) {
  KvDb3dSolid solid;
  ASSERT_EQ(solid.setBody(bodyOf(boxShape(10, 10, 10))), Kv::eOk);
  KvModeler::ENTITY* body = solid.body();
  KvDbSubentId edge(KvDb::kEdgeSubentType, 1);
  KvDbSubentId face(KvDb::kFaceSubentType, 1);
  KvDbSubentId missing(KvDb::kEdgeSubentType, 999);
  KvDbRegion region;
  // The row with radius 0 and count 0 breaks two rules at once and so fixes which is reported: the
  // radius comes before the count.
  const struct {
    const char* name;
    KvDb3dSolid* solid;
    int count;
    KvDbSubentId* ids;
    // A NaN compares false with every number, so a test for radius <= 0 alone would let it
    // through.
    double radius;
    Kvad::ErrorStatus expected;
  } cases[] = {
      {"no solid", nullptr, 1, &edge, 1.0, Kvad::eNullSolid},
      {"radius 0, count 0", &solid, 0, &edge, 0.0, Kvad::eRadiusNotPositive},
      {"radius not a number", &solid, 1, &edge, std::nan(""), Kvad::eRadiusNotPositive},
      {"count 0", &solid, 0, &edge, 1.0, Kvad::eTooFewEdges},
      {"a face id", &solid, 1, &face, 1.0, Kvad::eNotAnEdge},
      {"an edge the solid lacks", &solid, 1, &missing, 1.0, Kvad::eNoKernelEntity},
      {"a radius larger than the box", &solid, 1, &edge, 50.0, Kvad::eModelerFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(spi_KvDb3dSolid_fillet(c.solid, c.count, c.ids, c.radius), c.expected);
    // The same pointer has to survive every row, including the last, where the refusal comes from
    // the modeler.
    EXPECT_EQ(solid.body(), body);
  }
  KvArray<void*> made;
  EXPECT_EQ(spi_KvDb3dSolid_getSeparate(nullptr, made), Kvad::eNullSolid);
  // The parameter is typed as a solid, so a region can only be handed in through a cast; the
  // expected status goes by the object's real class.
  EXPECT_EQ(spi_KvDb3dSolid_getSeparate(reinterpret_cast<KvDb3dSolid*>(static_cast<void*>(&region)), made),
            Kvad::eNotA3dSolid);
}

}  // namespace
