// How points relate to a box's brep, faces, edges and vertices, asked in
// the space of an insert that moves and doubles the box.
#include <gtest/gtest.h>

#include <vector>

#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"

namespace {

using namespace brepwalk_test;

// Binds the brep through a block reference, not straight to the solid, so each query below has to
// take world points through the insert's placement.
class InsertedBox : public ::testing::Test {
 protected:
  // A failed assertion in SetUp keeps the test body from running, so the tests can take the brep
  // as bound.
  void SetUp() override {
    const KvDbObjectId block = drawing_.addBlock(u"B");
    const KvDbObjectId solid = drawing_.addModelerEntity(bodyOf(boxShape(1, 2, 3)), block);
    // A box point (x, y, z) lands at (10 + 2x, 2y, 2z), so the centre (0.5, 1, 1.5) lands at (11,
    // 2, 3).
    const KvDbObjectId reference = drawing_.addReference(block, KvGePoint3d(10, 0, 0), 0.0, 2.0);
    ASSERT_EQ(brep_.set(pathTo({reference, solid})), KvBr::kOk);
  }
  // Declared before the brep and so destroyed after it: the drawing outlives the brep bound to its
  // entities.
  Drawing drawing_;
  KvBrBrep brep_;
};

TEST_F(InsertedBox, PointsRelateToTheBrepAsTheInsertPlacesIt) {
  // The box spans [10, 12] × [0, 4] × [0, 6] in world space.
  const struct {
    const char* name;
    KvGePoint3d point;
    KvBr::Relation expected;
  } cases[] = {
      {"its centre", {11, 2, 3}, KvBr::kRelationInside},
      {"where the box would be without the insert", {0.5, 1, 1.5}, KvBr::kRelationOutside},
      {"on a face", {10, 2, 3}, KvBr::kRelationBoundary},
      {"at a corner", {12, 4, 6}, KvBr::kRelationBoundary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No row expects this value, so a call that answers kOk without writing the relation still
    // fails the comparison.
    KvBr::Relation relation = KvBr::kRelationUndetermined;
    ASSERT_EQ(brep_.getPointRelationToBrep(c.point, relation), KvBr::kOk);
    EXPECT_EQ(relation, c.expected);
  }
}

TEST_F(InsertedBox, AnEdgesEndsAreItsBoundaryAndTheRestItsInside) {
  const std::vector<KvBrEdge> edges = edgesOf(brep_);
  // Calling front() on an empty vector is undefined, so the test has to stop here.
  ASSERT_FALSE(edges.empty());
  const KvBrEdge& edge = edges.front();
  KvBrVertex start;
  KvBrVertex end;
  ASSERT_EQ(edge.getVertex1(start), KvBr::kOk);
  ASSERT_EQ(edge.getVertex2(end), KvBr::kOk);
  KvGePoint3d from;
  KvGePoint3d to;
  ASSERT_EQ(start.getPoint(from), KvBr::kOk);
  ASSERT_EQ(end.getPoint(to), KvBr::kOk);
  // A box's edges are straight, so the mean of the two ends lies on the edge itself.
  const KvGePoint3d middle((from.x + to.x) / 2, (from.y + to.y) / 2, (from.z + to.z) / 2);
  KvBr::Relation relation = KvBr::kRelationUndetermined;
  ASSERT_EQ(edge.getPointRelationToEdge(middle, relation), KvBr::kOk);
  EXPECT_EQ(relation, KvBr::kRelationInside);
  ASSERT_EQ(edge.getPointRelationToEdge(to, relation), KvBr::kOk);
  EXPECT_EQ(relation, KvBr::kRelationBoundary);
  ASSERT_EQ(edge.getPointRelationToEdge(KvGePoint3d(0, 0, 0), relation), KvBr::kOk);
  EXPECT_EQ(relation, KvBr::kRelationOutside);
  // A vertex has no inside: its own point is its boundary and every other point is outside.
  ASSERT_EQ(start.getPointRelationToVertex(from, relation), KvBr::kOk);
  EXPECT_EQ(relation, KvBr::kRelationBoundary);
  ASSERT_EQ(start.getPointRelationToVertex(middle, relation), KvBr::kOk);
  EXPECT_EQ(relation, KvBr::kRelationOutside);
}

TEST_F(InsertedBox, AFacesInsideIsWithinItsLoop) {
  int insides = 0;
  for (const KvBrFace& face : facesOf(brep_)) {
    KvBr::Relation relation = KvBr::kRelationUndetermined;
    ASSERT_EQ(face.getPointRelationToFace(KvGePoint3d(10, 2, 3), relation), KvBr::kOk);
    if (relation == KvBr::kRelationInside) ++insides;
  }
  // The point lies in the plane x = 10 and in none of the planes x = 12, y = 0, y = 4, z = 0 or z
  // = 6, so the other five faces must not claim it.
  EXPECT_EQ(insides, 1) << "the centre of the face at x = 10 lies inside that face only";
  KvBrFace unset;
  KvBr::Relation relation = KvBr::kRelationInside;
  EXPECT_EQ(unset.getPointRelationToFace(KvGePoint3d(), relation), KvBr::kEntityNotSet);
}

}  // namespace
