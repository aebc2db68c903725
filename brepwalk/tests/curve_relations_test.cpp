// How curves relate to a box's brep, faces, edges and vertices: segments
// inside, crossing, outside, on a face and along an edge; curves that make
// no kernel edge; and curves asked through inserts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"
#include "geometry/kv_ge_linear.h"

namespace {

using namespace brepwalk_test;

// A 10 cube at the origin, with its face on z = 0 and its edge along the x
// axis found by where points lie.
class BoxCurves : public ::testing::Test {
 protected:
  // Makes two equal boxes: one inside a block, reached only through inserts, and one placed
  // directly, which brep_ is bound to. The face and the edge are then picked by a probe point in
  // their middle, so the tests do not depend on the order in which the traversers give them.
  void SetUp() override {
    block_ = drawing_.addBlock(u"B");
    solid_ = drawing_.addModelerEntity(bodyOf(boxShape(10, 10, 10)), block_);
    const KvDbObjectId direct = drawing_.addModelerEntity(bodyOf(boxShape(10, 10, 10)));
    ASSERT_EQ(brep_.set(pathTo({direct})), KvBr::kOk);
    for (const KvBrFace& face : facesOf(brep_)) {
      KvBr::Relation relation = KvBr::kRelationUndetermined;
      ASSERT_EQ(face.getPointRelationToFace({5, 5, 0}, relation), KvBr::kOk);
      // (5, 5, 0) is the centre of one face and lies on no other, so at most one face can match.
      if (relation == KvBr::kRelationInside) bottom_ = face;
    }
    for (const KvBrEdge& edge : edgesOf(brep_)) {
      KvBr::Relation relation = KvBr::kRelationUndetermined;
      ASSERT_EQ(edge.getPointRelationToEdge({5, 0, 0}, relation), KvBr::kOk);
      if (relation == KvBr::kRelationInside) alongX_ = edge;
    }
    // Without these a probe that matched nothing would leave null handles, and the later failures
    // would point at the wrong place.
    ASSERT_FALSE(bottom_.isNull());
    ASSERT_FALSE(alongX_.isNull());
  }
  Drawing drawing_;
  KvDbObjectId block_;
  KvDbObjectId solid_;
  KvBrBrep brep_;
  KvBrFace bottom_;
  KvBrEdge alongX_;
};

// Each segment is put to the brep, the bottom face and the edge along x. Kernel contact counts as
// inside, so a segment on the face is inside the brep too. Crossing and lying outside both give
// undetermined: (5, 5, 5) to (15, 5, 5) leaves the box at x = 10, and the segment reaching x = 15
// overruns an edge that ends at 10.
TEST_F(BoxCurves, SegmentsRelateToTheBrepItsFaceAndItsEdge) {
  const struct {
    const char* name;
    KvGeLineSeg3d segment;
    KvBr::Relation toBrep;
    KvBr::Relation toFace;
    KvBr::Relation toEdge;
  } cases[] = {
      {"inside", KvGeLineSeg3d({2, 2, 2}, {8, 8, 8}), KvBr::kRelationInside, KvBr::kRelationUndetermined,
       KvBr::kRelationUndetermined},
      {"crossing", KvGeLineSeg3d({5, 5, 5}, {15, 5, 5}), KvBr::kRelationUndetermined, KvBr::kRelationUndetermined,
       KvBr::kRelationUndetermined},
      {"outside", KvGeLineSeg3d({12, 0, 0}, {12, 10, 10}), KvBr::kRelationUndetermined, KvBr::kRelationUndetermined,
       KvBr::kRelationUndetermined},
      {"on the bottom face", KvGeLineSeg3d({2, 3, 0}, {8, 6, 0}), KvBr::kRelationInside, KvBr::kRelationInside,
       KvBr::kRelationUndetermined},
      {"along the edge", KvGeLineSeg3d({1, 0, 0}, {9, 0, 0}), KvBr::kRelationInside, KvBr::kRelationInside,
       KvBr::kRelationInside},
      {"along the edge and beyond it", KvGeLineSeg3d({5, 0, 0}, {15, 0, 0}), KvBr::kRelationUndetermined,
       KvBr::kRelationUndetermined, KvBr::kRelationUndetermined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset before each query to a value that no row expects, so a query that leaves its output
    // alone cannot pass.
    KvBr::Relation relation = KvBr::kRelationBoundary;
    ASSERT_EQ(brep_.getCurveRelationToBrep(c.segment, relation), KvBr::kOk);
    EXPECT_EQ(relation, c.toBrep);
    relation = KvBr::kRelationBoundary;
    ASSERT_EQ(bottom_.getCurveRelationToFace(c.segment, relation), KvBr::kOk);
    EXPECT_EQ(relation, c.toFace);
    relation = KvBr::kRelationBoundary;
    ASSERT_EQ(alongX_.getCurveRelationToEdge(c.segment, relation), KvBr::kOk);
    EXPECT_EQ(relation, c.toEdge);
  }
}

TEST_F(BoxCurves, CurvesThatMakeNoKernelEdgeRelateInNoKnownWay) {
  // A straight curve of degree 1: two control points need 2 + 1 + 1 = 4 knots. It runs from (2, 2,
  // 2) to (8, 8, 8), just like the segment that was found inside in the test above, so the
  // undetermined answer comes from the type of curve and not from its place.
  KvGeNurbData<KvGePoint3d> inside;
  inside.degree = 1;
  inside.knots = {0, 0, 1, 1};
  inside.controlPoints = {{2, 2, 2}, {8, 8, 8}};
  inside.weights = {1, 1};
  const KvGeLine3d line({5, 5, 5}, {1, 0, 0});
  const KvGeRay3d ray({5, 5, 5}, {1, 0, 0});
  const KvGeLineSeg3d point({5, 5, 5}, {5, 5, 5});
  const KvGeNurbCurve3d nurbs(inside);
  // The rows hold references, because the curves are of different classes; the named curves above
  // must outlive the table.
  const struct {
    const char* name;
    const KvGeCurve3d& curve;
  } cases[] = {
      {"a line, unbounded", line},
      {"a ray, unbounded", ray},
      {"a segment of no length", point},
      {"a NURBS curve, not offered", nurbs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as inside, so each query has to write undetermined itself while still returning kOk.
    KvBr::Relation relation = KvBr::kRelationInside;
    ASSERT_EQ(brep_.getCurveRelationToBrep(c.curve, relation), KvBr::kOk);
    EXPECT_EQ(relation, KvBr::kRelationUndetermined);
  }
}

// The vertex is asked twice: unset, when the missing entity is reported, and bound, when the
// refusal is about the kind of entity. The unset case is therefore the one tested first by the
// query.
TEST_F(BoxCurves, VerticesAndUnsetHandlesRefuseCurves) {
  KvBrVertex vertex;
  const KvGeLineSeg3d segment({0, 0, 0}, {1, 0, 0});
  KvBr::Relation relation = KvBr::kRelationInside;
  EXPECT_EQ(vertex.getCurveRelationToVertex(segment, relation), KvBr::kEntityNotSet);
  ASSERT_EQ(alongX_.getVertex1(vertex), KvBr::kOk);
  EXPECT_EQ(vertex.getCurveRelationToVertex(segment, relation), KvBr::kUnsupportedTopology);
  EXPECT_EQ(KvBrBrep().getCurveRelationToBrep(segment, relation), KvBr::kEntityNotSet);
}

// An edge is asked about its own curve through two inserts. The expected status serves both for
// getting the curve and for giving it back, since both steps depend on the insert's transform.
TEST_F(BoxCurves, EdgeCurvesRelateToTheirEdgeThroughAUniformInsertOnly) {
  const KvDbObjectId uniform = drawing_.addReference(block_, KvGePoint3d(20, 0, 0), 0.5, 2.0);
  // Scales of 1, 3 and 1 differ between the axes, which makes this insert non-uniform; the one
  // above scales by 2 throughout.
  const KvDbObjectId nonUniform = drawing_.addReference(block_, KvGePoint3d(0, 0, 0), 0.0, KvGeScale3d(1, 3, 1));
  const struct {
    const char* name;
    KvDbObjectId reference;
    KvBr::ErrorStatus external;
  } cases[] = {
      {"uniformly scaled and turned", uniform, KvBr::kOk},
      {"scaled three times along y", nonUniform, KvBr::kNonUniformTransform},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvBrBrep brep;
    ASSERT_EQ(brep.set(pathTo({c.reference, solid_})), KvBr::kOk);
    const std::vector<KvBrEdge> edges = edgesOf(brep);
    ASSERT_FALSE(edges.empty());
    const KvBrEdge& edge = edges.front();
    // The edge's own curve, in world space when the insert allows it; an
    // untransformed one otherwise, which the brep cannot take back either.
    KvGeCurve3d* curve = nullptr;
    EXPECT_EQ(edge.getCurve(curve), c.external);
    // Checked in both rows: a curve is handed out even when the status is an error, so it needs an
    // owner in either case.
    ASSERT_NE(curve, nullptr);
    const std::unique_ptr<KvGeCurve3d> owned(curve);
    KvBr::Relation relation = KvBr::kRelationUndetermined;
    ASSERT_EQ(edge.getCurveRelationToEdge(*curve, relation), c.external);
    if (c.external == KvBr::kOk) {
      EXPECT_EQ(relation, KvBr::kRelationInside);
      ASSERT_EQ(brep.getCurveRelationToBrep(*curve, relation), KvBr::kOk);
      EXPECT_EQ(relation, KvBr::kRelationInside);
    }
    // An ordinary segment is refused under the uniform insert as well, where the edge's own curve
    // was accepted a few lines above; the status is the same in both rows.
    EXPECT_EQ(brep.getCurveRelationToBrep(KvGeLineSeg3d({0, 0, 0}, {1, 0, 0}), relation),
              KvBr::kNonUniformTransform)
        << "under any insert only the kernel's own curves are taken";
  }
}

}  // namespace
