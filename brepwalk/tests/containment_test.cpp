// Where points and lines meet a box: point containment with the entity
// that holds the point, line containment with its hits, and bounding
// blocks, in the space of an insert that moves and doubles the box.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "brepwalk/kv_br_hit.h"
#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"
#include "geometry/kv_ge_linear.h"

namespace {

using namespace brepwalk_test;

// A 2 × 2 × 2 box inserted at (10, 0, 0) and doubled: it spans
// [10, 14] × [0, 4] × [0, 4].
class PlacedBox : public ::testing::Test {
 protected:
  // The path lists the block reference first and the solid last. A fatal failure here keeps the
  // test body from running, so the tests can take brep_ as bound.
  void SetUp() override {
    const KvDbObjectId block = drawing_.addBlock(u"B");
    solid_ = drawing_.addModelerEntity(bodyOf(boxShape(2, 2, 2)), block);
    const KvDbObjectId reference = drawing_.addReference(block, KvGePoint3d(10, 0, 0), 0.0, 2.0);
    ASSERT_EQ(brep_.set(pathTo({reference, solid_})), KvBr::kOk);
  }
  // Declared before brep_, and therefore destroyed after it: the handle is gone before its drawing
  // goes.
  Drawing drawing_;
  KvDbObjectId solid_;
  KvBrBrep brep_;
};

// Each row names a point in world space and the class of entity expected to hold it. (10, 0, 2)
// lies on the planes x = 10 and y = 0 and halfway up, so an edge holds it. (10, 0, 0) is a vertex,
// yet the brep still answers with an edge.
TEST_F(PlacedBox, PointsAreHeldByTheEntityTheyLieOn) {
  const struct {
    const char* name;
    KvGePoint3d point;
    KvGe::PointContainment containment;
    KvRxClass* holder;
  } cases[] = {
      {"inside", {12, 2, 2}, KvGe::kInside, KvBrBrep::desc()},
      {"outside", {1, 1, 1}, KvGe::kOutside, nullptr},
      {"on a face", {10, 2, 2}, KvGe::kOnBoundary, KvBrFace::desc()},
      {"on an edge", {10, 0, 2}, KvGe::kOnBoundary, KvBrEdge::desc()},
      {"at a corner: the first edge through it", {10, 0, 0}, KvGe::kOnBoundary, KvBrEdge::desc()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A live handle is passed in, so the test can tell whether the query replaces the pointer,
    // leaves it or deletes what it points to. The outside row has to turn it into null.
    KvBrEntity* earlier = new KvBrFace();
    KvBrEntity* held = earlier;
    KvGe::PointContainment containment = KvGe::kInside;
    ASSERT_EQ(brep_.getPointContainment(c.point, containment, held), KvBr::kOk);
    EXPECT_EQ(containment, c.containment);
    EXPECT_EQ(held != nullptr ? held->isA() : nullptr, c.holder);
    EXPECT_NE(held, earlier) << "the query hands out a new handle";
    // The second test avoids deleting the same object twice should the query have returned the old
    // pointer.
    if (held != nullptr && held != earlier) {
      KvDbFullSubentPath path;
      EXPECT_EQ(held->getSubentPath(path), KvBr::kOk) << "bound through the brep's path";
      delete held;
    }
    delete earlier;  // never deleted by the query
  }
}

// Asks one level down: a brep answers a corner with an edge, while the edge answers its own end
// with the vertex. The corner is read from the vertex in world space, so no coordinates are
// written out here.
TEST_F(PlacedBox, AnEdgeAnswersItsVerticesAndComplexesAreNotAsked) {
  KvBrBrepEdgeTraverser edges;
  ASSERT_EQ(edges.setBrep(brep_), KvBr::kOk);
  KvBrEdge edge;
  ASSERT_EQ(edges.getEdge(edge), KvBr::kOk);
  KvBrVertex start;
  ASSERT_EQ(edge.getVertex1(start), KvBr::kOk);
  KvGePoint3d corner;
  ASSERT_EQ(start.getPoint(corner), KvBr::kOk);
  KvBrEntity* held = nullptr;
  KvGe::PointContainment containment = KvGe::kOutside;
  ASSERT_EQ(edge.getPointContainment(corner, containment, held), KvBr::kOk);
  EXPECT_EQ(containment, KvGe::kOnBoundary);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(held->isEqualTo(&start));
  delete held;

  KvBrBrepComplexTraverser complexes;
  ASSERT_EQ(complexes.setBrep(brep_), KvBr::kOk);
  KvBrComplex complex;
  ASSERT_EQ(complexes.getComplex(complex), KvBr::kOk);
  // Cleared because the vertex it pointed to has just been deleted.
  held = nullptr;
  EXPECT_EQ(complex.getPointContainment(corner, containment, held), KvBr::kNotImplemented);
  unsigned count = 0;
  KvBrHit* hits = nullptr;
  EXPECT_EQ(complex.getLineContainment(KvGeLine3d(corner, KvGeVector3d(1, 0, 0)), 1, count, hits),
            KvBr::kNotImplemented);
}

// One expected meeting: where it is and the class of the entity met. The rows list them in order
// along the line.
struct ExpectedHit {
  KvGePoint3d point;
  KvRxClass* entity;
};

// An end or start inside the box counts as a hit on the brep itself, but only for lines that have
// such an end. The unbounded line given at (12, 2, 2) therefore yields just its two faces, while
// the ray from the same point yields the brep and then the face at z = 4. The diagonal line leaves
// at (10 + 4, 0 + 4, 2), on the edge where x = 14 and y = 4 meet.
TEST_F(PlacedBox, LinesMeetTheBoxWhereTheyCrossItsBoundary) {
  const auto segment = [](KvGePoint3d a, KvGePoint3d b) { return std::make_unique<KvGeLineSeg3d>(a, b); };
  const struct {
    const char* name;
    std::unique_ptr<KvGeLinearEnt3d> line;
    std::vector<ExpectedHit> hits;
  } cases[] = {
      {"a segment through", segment({8, 2, 2}, {16, 2, 2}),
       {{{10, 2, 2}, KvBrFace::desc()}, {{14, 2, 2}, KvBrFace::desc()}}},
      {"a segment starting inside", segment({12, 2, 2}, {16, 2, 2}),
       {{{12, 2, 2}, KvBrBrep::desc()}, {{14, 2, 2}, KvBrFace::desc()}}},
      {"a segment ending inside", segment({8, 2, 2}, {12, 2, 2}),
       {{{10, 2, 2}, KvBrFace::desc()}, {{12, 2, 2}, KvBrBrep::desc()}}},
      {"a segment missing the box", segment({8, 8, 2}, {16, 8, 2}), {}},
      {"an unbounded line given inside", std::make_unique<KvGeLine3d>(KvGePoint3d(12, 2, 2), KvGeVector3d(1, 0, 0)),
       {{{10, 2, 2}, KvBrFace::desc()}, {{14, 2, 2}, KvBrFace::desc()}}},
      {"a line through two edges", std::make_unique<KvGeLine3d>(KvGePoint3d(10, 0, 2), KvGeVector3d(1, 1, 0)),
       {{{10, 0, 2}, KvBrEdge::desc()}, {{14, 4, 2}, KvBrEdge::desc()}}},
      {"a ray from inside", std::make_unique<KvGeRay3d>(KvGePoint3d(12, 2, 2), KvGeVector3d(0, 0, 1)),
       {{{12, 2, 2}, KvBrBrep::desc()}, {{12, 2, 4}, KvBrFace::desc()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a number no row expects, so the row that misses the box passes only if the query
    // writes 0.
    unsigned count = 99;
    KvBrHit* hits = nullptr;
    ASSERT_EQ(brep_.getLineContainment(*c.line, 1, count, hits), KvBr::kOk);
    // The hits come as an array that the caller owns, hence the array form of the pointer.
    std::unique_ptr<KvBrHit[]> owned(hits);
    // Fatal, because the loop below uses the count to index both the hits and the expected list.
    ASSERT_EQ(count, c.hits.size()) << "every hit, whatever number was asked";
    for (unsigned i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      KvGePoint3d point;
      ASSERT_EQ(hits[i].getPoint(point), KvBr::kOk);
      EXPECT_TRUE(point.isEqualTo(c.hits[i].point, KvGeTol(1e-6, 1e-6)));
      KvBrEntity* entity = nullptr;
      ASSERT_EQ(hits[i].getEntityHit(entity), KvBr::kOk);
      const std::unique_ptr<KvBrEntity> ownedEntity(entity);
      EXPECT_EQ(entity->isA(), c.hits[i].entity);
      KvBrEntity* entered = nullptr;
      ASSERT_EQ(hits[i].getEntityEntered(entered), KvBr::kOk);
      const std::unique_ptr<KvBrEntity> ownedEntered(entered);
      // For two hits, the first must name what the line enters and the second must give null.
      EXPECT_EQ(entered == nullptr, i + 1 == count) << "the last hit enters nothing";
      KvBrEntity* associated = nullptr;
      ASSERT_EQ(hits[i].getEntityAssociated(associated), KvBr::kOk);
      const std::unique_ptr<KvBrEntity> ownedAssociated(associated);
      EXPECT_TRUE(associated->isEqualTo(&brep_));
    }
  }
}

// The segment runs from x = 8 to x = 16 at y = 0 and z = 4, while the edge covers 10 to 14. How
// many hits such contact gives is left open; each must lie on the edge's line and on the boundary.
TEST_F(PlacedBox, AGrazingLineMeetsTheEdgeItRunsAlong) {
  unsigned count = 0;
  KvBrHit* hits = nullptr;
  // Along the top front edge, beyond the box on both sides.
  const KvGeLineSeg3d grazing(KvGePoint3d(8, 0, 4), KvGePoint3d(16, 0, 4));
  // Zero hits are asked for and at least one is still expected, as the number asked does not limit
  // the answer.
  ASSERT_EQ(brep_.getLineContainment(grazing, 0, count, hits), KvBr::kOk);
  std::unique_ptr<KvBrHit[]> owned(hits);
  ASSERT_GE(count, 1u);
  for (unsigned i = 0; i < count; ++i) {
    KvBrEntity* entity = nullptr;
    ASSERT_EQ(hits[i].getEntityHit(entity), KvBr::kOk);
    const std::unique_ptr<KvBrEntity> ownedEntity(entity);
    EXPECT_NE(entity->isA(), KvBrBrep::desc()) << "a grazing line meets the boundary, never the inside";
    KvGePoint3d point;
    ASSERT_EQ(hits[i].getPoint(point), KvBr::kOk);
    EXPECT_NEAR(point.y, 0.0, 1e-6);
    EXPECT_NEAR(point.z, 4.0, 1e-6);
  }
}

TEST_F(PlacedBox, HitsOutliveTheHandleAndNoticeEdits) {
  unsigned count = 0;
  KvBrHit* hits = nullptr;
  {
    // The handle that is asked lives only in this block, so the hits must hold on to the brep's
    // data themselves.
    KvBrBrep copy(brep_);
    ASSERT_EQ(copy.getLineContainment(KvGeLineSeg3d(KvGePoint3d(8, 2, 2), KvGePoint3d(16, 2, 2)), 2, count, hits),
              KvBr::kOk);
  }
  std::unique_ptr<KvBrHit[]> owned(hits);
  ASSERT_EQ(count, 2u);
  EXPECT_FALSE(hits[0].brepChanged());
  KvBrHit copy(hits[1]);
  EXPECT_TRUE(copy.isEqualTo(&hits[1]));
  EXPECT_FALSE(copy.isEqualTo(&hits[0]));
  // Both sides of the edit are checked on the same hit: unchanged before, changed after, and then
  // refusing to name its entity and leaving the pointer null.
  drawing_.edit(solid_);
  EXPECT_TRUE(hits[0].brepChanged());
  KvBrEntity* entity = nullptr;
  EXPECT_EQ(hits[0].getEntityHit(entity), KvBr::kBrepModified);
  EXPECT_EQ(entity, nullptr);
}

TEST_F(PlacedBox, TheBoundBlockIsTheBoxAsPlaced) {
  KvGeBoundBlock3d block;
  ASSERT_EQ(brep_.getBoundBlock(block), KvBr::kOk);
  KvGePoint3d low;
  KvGePoint3d high;
  block.getMinMaxPoints(low, high);
  // The far corner follows from the insert: (2, 2, 2) doubled and moved by 10 along x is (14, 4,
  // 4).
  EXPECT_TRUE(low.isEqualTo(KvGePoint3d(10, 0, 0), KvGeTol(1e-7, 1e-7)));
  EXPECT_TRUE(high.isEqualTo(KvGePoint3d(14, 4, 4), KvGeTol(1e-7, 1e-7)));
  KvBrBrep unset;
  EXPECT_EQ(unset.getBoundBlock(block), KvBr::kEntityNotSet);
}

}  // namespace
