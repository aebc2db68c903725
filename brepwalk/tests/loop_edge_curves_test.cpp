// The curves a loop-edge walk hands out: oriented along the loop, so each
// runs from the vertex where its coedge starts to the next one; parameter
// curves in the face's plane; both through insert transforms.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"
#include "geometry/kv_ge_curves.h"

namespace {

using namespace brepwalk_test;

// How far apart two points may lie in this file and still count as the same.
const KvGeTol kClose(1e-7, 1e-7);

// Asks the curve for its own interval instead of assuming that it starts at 0, so it works for
// external and NURBS curves alike.
KvGePoint3d startOf(const KvGeCurve3d& curve) {
  KvGeInterval interval;
  curve.getInterval(interval);
  return curve.evalPoint(interval.lowerBound());
}

// The counterpart of startOf, at the upper bound. On a closed curve, such as a cylinder's circle,
// both give the same point.
KvGePoint3d endOf(const KvGeCurve3d& curve) {
  KvGeInterval interval;
  curve.getInterval(interval);
  return curve.evalPoint(interval.upperBound());
}

// Calls `check` for every loop of the brep with its loop-edge walk and the
// points of its vertices in loop order.
template <class Check>
void forEachLoop(const KvBrBrep& brep, Check check) {
  // A failed ASSERT in here, or in the callback, returns from that function alone and the test
  // carries on. The callers therefore count their loops, which also shows that the callback ran at
  // all.
  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(brep), KvBr::kOk);
  // The limits here and in the inner loops end a walk that never reports done, so a broken
  // traverser fails the counts instead of hanging the test.
  for (int f = 0; !faces.done() && f < 20; ++f) {
    KvBrFace face;
    ASSERT_EQ(faces.getFace(face), KvBr::kOk);
    KvBrFaceLoopTraverser loops;
    ASSERT_EQ(loops.setFace(face), KvBr::kOk);
    for (int l = 0; !loops.done() && l < 10; ++l) {
      KvBrLoopVertexTraverser vertices;
      // The walk is set from the loop traverser, so it covers the loop at which that traverser
      // currently stands.
      ASSERT_EQ(vertices.setLoop(loops), KvBr::kOk);
      // Both lists are filled in the same step, so corners[i] and params[i] belong to the same
      // vertex of the loop.
      std::vector<KvGePoint3d> corners;
      std::vector<KvGePoint2d> params;
      for (int v = 0; !vertices.done() && v < 20; ++v) {
        KvBrVertex vertex;
        ASSERT_EQ(vertices.getVertex(vertex), KvBr::kOk);
        KvGePoint3d point;
        ASSERT_EQ(vertex.getPoint(point), KvBr::kOk);
        corners.push_back(point);
        KvGePoint2d param;
        ASSERT_EQ(vertices.getParamPoint(param), KvBr::kOk);
        params.push_back(param);
        vertices.next();
      }
      // A new walk over the same loop, begun at its start. This is what lets the callbacks pair
      // the i-th coedge with the i-th corner.
      KvBrLoopEdgeTraverser edges;
      ASSERT_EQ(edges.setLoop(loops), KvBr::kOk);
      check(edges, corners, params);
      loops.next();
    }
    faces.next();
  }
}

// Takes drawing_ from DrawingTest and adds nothing to it.
class LoopCurves : public DrawingTest {};

TEST_F(LoopCurves, OrientedCurvesRunFromEachCoedgesStartToTheNext) {
  // A box has six faces with one loop of four coedges each, which makes 24. The cylinder's side
  // has two circles and the seam twice, so its 4 and the 1 + 1 of the end faces make 6.
  const struct {
    const char* name;
    TopoDS_Shape shape;
    int loops;
    int coedges;
  } cases[] = {
      {"box", BRepPrimAPI_MakeBox(1, 2, 3).Shape(), 6, 24},
      // Two circles of one coedge each; the side runs its seam twice.
      {"cylinder", BRepPrimAPI_MakeCylinder(1, 2).Shape(), 3, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int loops = 0;
    int curves = 0;
    forEachLoop(brepOf(c.shape), [&](KvBrLoopEdgeTraverser& edges, const std::vector<KvGePoint3d>& corners,
                                     const std::vector<KvGePoint2d>&) {
      ++loops;
      for (std::size_t i = 0; !edges.done() && i < corners.size(); ++i) {
        const KvGePoint3d& from = corners[i];
        // The remainder closes the loop: with four corners the coedge at i = 3 ends at corner 0. A
        // circle has one corner, so (0 + 1) % 1 gives 0 and the curve ends where it starts.
        const KvGePoint3d& to = corners[(i + 1) % corners.size()];
        KvGeCurve3d* curve = nullptr;
        ASSERT_EQ(edges.getOrientedCurve(curve), KvBr::kOk);
        // The caller owns the curve. It is wrapped straight away, so a failing ASSERT further down
        // does not leak it.
        const std::unique_ptr<KvGeCurve3d> owned(curve);
        EXPECT_TRUE(curve->isKindOf(KvGe::kExternalCurve3d));
        EXPECT_TRUE(startOf(*curve).isEqualTo(from, kClose));
        EXPECT_TRUE(endOf(*curve).isEqualTo(to, kClose));
        KvGeNurbCurve3d nurb;
        // An arbitrary mark, different from the requested 0.01. It comes back exactly, so the call
        // neither resets it nor copies the tolerance into it.
        double achieved = 0.5;
        ASSERT_EQ(edges.getOrientedCurveAsNurb(nurb, 0.01, achieved), KvBr::kOk);
        EXPECT_TRUE(startOf(nurb).isEqualTo(from, kClose));
        EXPECT_TRUE(endOf(nurb).isEqualTo(to, kClose));
        EXPECT_EQ(achieved, 0.5) << "no transform, nothing scaled";
        ++curves;
        edges.next();
      }
      // The loop above also stops when the corners run out, so this makes sure that there are no
      // more coedges than vertices.
      EXPECT_TRUE(edges.done());
    });
    EXPECT_EQ(loops, c.loops);
    EXPECT_EQ(curves, c.coedges);
  }
}

TEST_F(LoopCurves, ParameterCurvesOfPlanarFacesMeetTheirVerticesParameters) {
  int loops = 0;
  int curves = 0;
  forEachLoop(brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape()),
              [&](KvBrLoopEdgeTraverser& edges, const std::vector<KvGePoint3d>&, const std::vector<KvGePoint2d>& params) {
                ++loops;
                for (std::size_t i = 0; !edges.done() && i < params.size(); ++i) {
                  KvGeCurve2d* curve = nullptr;
                  ASSERT_EQ(edges.getParamCurve(curve), KvBr::kOk);
                  const std::unique_ptr<KvGeCurve2d> owned(curve);
                  // Parameter curves are not turned to follow the loop, unlike the oriented
                  // curves, so the caller has to ask for the sense. When it is false, the coedge
                  // starts at the curve's upper bound.
                  bool sameSense = false;
                  ASSERT_EQ(edges.getEdgeOrientToLoop(sameSense), KvBr::kOk);
                  KvGeInterval interval;
                  curve->getInterval(interval);
                  // The curve runs in the edge's direction: from the coedge's
                  // start when they agree, towards it when they do not.
                  const KvGePoint2d atStart =
                      curve->evalPoint(sameSense ? interval.lowerBound() : interval.upperBound());
                  EXPECT_TRUE(atStart.isEqualTo(params[i], kClose));
                  KvGeNurbCurve2d nurb;
                  double achieved = 7;
                  ASSERT_EQ(edges.getParamCurveAsNurb(nurb, 0.0, achieved), KvBr::kOk);
                  // Read again from the NURBS curve, since its parameter range need not be that of
                  // the curve it was made from.
                  nurb.getInterval(interval);
                  EXPECT_TRUE(nurb.evalPoint(sameSense ? interval.lowerBound() : interval.upperBound())
                                  .isEqualTo(params[i], kClose));
                  // Again an arbitrary mark that must survive the call.
                  EXPECT_EQ(achieved, 7.0);
                  ++curves;
                  edges.next();
                }
                EXPECT_TRUE(edges.done());
              });
  EXPECT_EQ(loops, 6);
  EXPECT_EQ(curves, 24);
}

TEST_F(LoopCurves, NegativeTolerancesAndUnsetWalksAreRefused) {
  KvBrLoopEdgeTraverser unset;
  KvGeCurve3d* curve = nullptr;
  EXPECT_EQ(unset.getOrientedCurve(curve), KvBr::kEntityNotSet);
  // The refused call leaves the pointer null, so there is nothing to free.
  EXPECT_EQ(curve, nullptr);

  int loops = 0;
  forEachLoop(brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape()),
              [&](KvBrLoopEdgeTraverser& edges, const std::vector<KvGePoint3d>&, const std::vector<KvGePoint2d>&) {
                ++loops;
                KvGeNurbCurve3d nurb;
                KvGeNurbCurve2d flat;
                double achieved = 0;
                EXPECT_EQ(edges.getOrientedCurveAsNurb(nurb, -1.0, achieved), KvBr::kNegativeValue);
                // A default NURBS curve holds no valid data, and it is still in that state here,
                // so the tolerance is checked before the result is written.
                EXPECT_FALSE(nurb.data().isValid()) << "the curve is not touched";
                EXPECT_EQ(edges.getParamCurveAsNurb(flat, -1.0, achieved), KvBr::kNegativeValue);
              });
  // The checks sit in the callback, so without this count the test would also pass if no loop were
  // visited.
  EXPECT_EQ(loops, 6);
}

// A unit cube in a block, inserted moved and doubled, and once more with a
// scale that differs per axis.
TEST_F(LoopCurves, CurvesFollowAnInsertTransformOnlyWhereTheyCan) {
  const KvDbObjectId block = drawing_.addBlock(u"B");
  const KvDbObjectId solid = drawing_.addModelerEntity(bodyOf(boxShape(1, 1, 1)), block);
  // Moved by 10 along x and doubled, so a cube corner at (1, 0, 0) lands at (12, 0, 0).
  const KvDbObjectId uniform = drawing_.addReference(block, KvGePoint3d(10, 0, 0), 0.0, 2.0);
  const KvDbObjectId nonUniform = drawing_.addReference(block, KvGePoint3d(0, 0, 0), 0.0, KvGeScale3d(1, 3, 1));

  // The scale column is the factor expected on the achieved tolerance. For the scales 1, 3 and 1
  // it is 3, the largest, because a deviation along y grows that much.
  const struct {
    const char* name;
    KvDbObjectId reference;
    KvBr::ErrorStatus orientedStatus;
    double scale;
  } cases[] = {
      {"uniformly scaled", uniform, KvBr::kOk, 2.0},
      {"scaled three times along y", nonUniform, KvBr::kNonUniformTransform, 3.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvBrBrep brep;
    ASSERT_EQ(brep.set(pathTo({c.reference, solid})), KvBr::kOk);
    int checked = 0;
    // One coedge per loop is enough here: the walk is not advanced, so the curves belong to the
    // first coedge and run from corner 0 to corner 1.
    forEachLoop(brep, [&](KvBrLoopEdgeTraverser& edges, const std::vector<KvGePoint3d>& corners,
                          const std::vector<KvGePoint2d>&) {
      KvGeCurve3d* curve = nullptr;
      ASSERT_EQ(edges.getOrientedCurve(curve), c.orientedStatus);
      // kNonUniformTransform is not a plain failure: the curve is still returned and the caller
      // must free it. Its points are compared only in the kOk case.
      ASSERT_NE(curve, nullptr) << "handed out in either case";
      const std::unique_ptr<KvGeCurve3d> owned(curve);
      if (c.orientedStatus == KvBr::kOk) {
        EXPECT_TRUE(startOf(*curve).isEqualTo(corners[0], kClose));
      }
      KvGeNurbCurve3d nurb;
      // Starting from 1.0 makes the returned value the scale factor itself, 2 or 3. The requested
      // tolerance of 0.0 does not enter into it.
      double achieved = 1.0;
      ASSERT_EQ(edges.getOrientedCurveAsNurb(nurb, 0.0, achieved), KvBr::kOk);
      EXPECT_TRUE(startOf(nurb).isEqualTo(corners[0], kClose)) << "NURBS follow any affine map";
      EXPECT_TRUE(endOf(nurb).isEqualTo(corners[1], kClose));
      EXPECT_DOUBLE_EQ(achieved, c.scale);
      ++checked;
    });
    EXPECT_EQ(checked, 6);
  }
}

}  // namespace
