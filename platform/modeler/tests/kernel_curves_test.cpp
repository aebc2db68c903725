// Kernel curves of real bodies: an edge's curve runs from its start vertex
// to its end vertex, reversed it runs back, its NURBS form keeps its
// points, a seam's two coedges have two parameter curves, and the
// geometry library's curves over them answer the same.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_curves.h"
#include "modeler/kv_krn_topo.h"

namespace {

using namespace KvModeler;
using namespace KvModeler::Topo;

using BodyPtr = OwnedBody;

KvGePoint3d pointOf(const KvKrnVertex& vertex) {
  const Position3d p = vertex.getPoint(false);
  return {p.x, p.y, p.z};
}

const KvGeTol kClose(1e-9, 1e-9);

// Every edge of the body, each once, with degenerate ones.
std::vector<KvKrnEdge> edgesOf(const BodyPtr& body) {
  ENTITY_LIST faces;
  KvKrnBody(body.get()).getFaces(faces);
  ENTITY_LIST edges;
  for (int i = 0; i < faces.count(); ++i) KvKrnFace(faces[i]).getEdges(edges, true);
  std::vector<KvKrnEdge> wrapped;
  for (int i = 0; i < edges.count(); ++i) wrapped.emplace_back(edges[i]);
  return wrapped;
}

TEST(KernelCurves, AnEdgesCurveRunsBetweenItsVerticesAndBackWhenNegated) {
  for (const TopoDS_Shape& shape : {BRepPrimAPI_MakeBox(1, 2, 3).Shape(), BRepPrimAPI_MakeCylinder(1, 2).Shape()}) {
    const BodyPtr body(Create::bodyFromShape(shape));
    for (const KvKrnEdge& edge : edgesOf(body)) {
      std::unique_ptr<KRN::curve_xs> curve(edge.getCurve(true, false, false));
      ASSERT_NE(curve, nullptr);
      const KvGeInterval range = curve->range();
      EXPECT_TRUE(curve->eval(range.lowerBound()).isEqualTo(pointOf(edge.getStartVertex()), kClose));
      EXPECT_TRUE(curve->eval(range.upperBound()).isEqualTo(pointOf(edge.getEndVertex()), kClose));
      curve->negate();
      EXPECT_TRUE(curve->eval(curve->range().lowerBound()).isEqualTo(pointOf(edge.getEndVertex()), kClose));

      KvGeNurbCurve3d nurbs;
      ASSERT_TRUE(curve->toNurbs(nurbs));
      KvGeInterval interval;
      nurbs.getInterval(interval);
      EXPECT_TRUE(nurbs.evalPoint(interval.lowerBound()).isEqualTo(pointOf(edge.getEndVertex()), kClose));
      EXPECT_TRUE(nurbs.evalPoint(interval.upperBound()).isEqualTo(pointOf(edge.getStartVertex()), kClose));
    }
  }
}

TEST(KernelCurves, ACircleEdgesNurbsFormStaysOnTheCircle) {
  const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakeCylinder(2, 5).Shape()));
  int circles = 0;
  for (const KvKrnEdge& edge : edgesOf(body)) {
    if (!edge.isCircular()) continue;
    ++circles;
    std::unique_ptr<KRN::curve_xs> curve(edge.getCurve());
    std::unique_ptr<KvGeCurve3d> nurbs(Geom::KvKrnCurve(curve.get()).getGeCurve(true));
    ASSERT_NE(nurbs, nullptr);
    ASSERT_TRUE(nurbs->isKindOf(KvGe::kNurbCurve3d));
    KvGeInterval interval;
    nurbs->getInterval(interval);
    for (int i = 0; i <= 16; ++i) {
      const KvGePoint3d p = nurbs->evalPoint(interval.lowerBound() + interval.length() * i / 16);
      EXPECT_NEAR(std::hypot(p.x, p.y), 2.0, 1e-9);
    }
  }
  EXPECT_EQ(circles, 2);
}

TEST(KernelCurves, DegenerateEdgesHaveNoCurve) {
  const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakeSphere(1).Shape()));
  int poles = 0;
  for (const KvKrnEdge& edge : edgesOf(body)) {
    if (!edge.isDegenerate()) continue;
    ++poles;
    EXPECT_EQ(edge.getCurve(), nullptr);
  }
  EXPECT_EQ(poles, 2);
  EXPECT_EQ(KvKrnEdge().getCurve(), nullptr);
}

TEST(KernelCurves, ASeamsTwoCoedgesLieOnOppositeSidesOfTheParameterPlane) {
  const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakeCylinder(1, 2).Shape()));
  for (const KvKrnEdge& edge : edgesOf(body)) {
    if (!edge.isLinear()) continue;
    const KvKrnCoedge first = edge.getCoedge();
    const KvKrnCoedge second = first.getPartner();
    ASSERT_FALSE(second.isNull());
    std::unique_ptr<KRN::pcurve_xs> one(first.getParamCurve());
    std::unique_ptr<KRN::pcurve_xs> other(second.getParamCurve());
    ASSERT_NE(one, nullptr);
    ASSERT_NE(other, nullptr);
    const double u1 = one->eval(one->range().lowerBound()).x;
    const double u2 = other->eval(other->range().lowerBound()).x;
    EXPECT_NEAR(std::abs(u1 - u2), 2 * std::numbers::pi, 1e-9);
  }
}

TEST(KernelCurves, KernelCurvesFollowRigidMotionsAndUniformScalesOnly) {
  const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakeBox(1, 2, 3).Shape()));
  const KvKrnEdge edge = edgesOf(body).front();
  std::unique_ptr<KRN::curve_xs> curve(edge.getCurve());
  KvGeMatrix3d placed;
  placed.setToRotation(std::numbers::pi / 2, KvGeVector3d::kZAxis);
  KvGeMatrix3d scaled;
  scaled.setToScaling(3.0);
  placed.postMultBy(scaled);
  ASSERT_TRUE(curve->transformBy(placed));
  KvGePoint3d start = pointOf(edge.getStartVertex());
  KvGePoint3d end = pointOf(edge.getEndVertex());
  start.transformBy(placed);
  end.transformBy(placed);
  EXPECT_TRUE(curve->eval(curve->range().lowerBound()).isEqualTo(start, kClose));
  EXPECT_TRUE(curve->eval(curve->range().upperBound()).isEqualTo(end, kClose));

  KvGeMatrix3d sheared;
  sheared.setToScaling(KvGeScale3d(1, 2, 1));
  EXPECT_FALSE(curve->transformBy(sheared));
  EXPECT_TRUE(curve->eval(curve->range().lowerBound()).isEqualTo(start, kClose)) << "left as it was";
}

TEST(KernelCurves, ExternalCurvesOverKernelCurvesAnswerAsTheKernelDoes) {
  const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakeCylinder(1, 2).Shape()));
  const KvKrnEdge edge = edgesOf(body).front();
  KRN::curve_xs* curve = edge.getCurve();
  std::unique_ptr<KvGeExternalCurve3d> copied(Geom::newExternalCurve(curve, true));
  std::unique_ptr<KvGeExternalCurve3d> owning(Geom::newExternalCurve(curve, false));  // takes `curve`
  ASSERT_NE(copied, nullptr);
  ASSERT_NE(owning, nullptr);
  EXPECT_EQ(copied->externalKind(), 0);
  KvGeInterval interval;
  copied->getInterval(interval);
  owning->reverseParam();
  EXPECT_TRUE(copied->evalPoint(interval.lowerBound()).isEqualTo(pointOf(edge.getStartVertex()), kClose));
  KvGeInterval reversed;
  owning->getInterval(reversed);
  EXPECT_TRUE(owning->evalPoint(reversed.lowerBound()).isEqualTo(pointOf(edge.getEndVertex()), kClose));
  KvGeNurbCurve3d nurbs;
  EXPECT_TRUE(copied->isNurbCurve(nurbs));

  std::unique_ptr<KRN::pcurve_xs> pcurve(edge.getCoedge().getParamCurve());
  std::unique_ptr<KvGeExternalCurve2d> flat(Geom::newExternalCurve(pcurve.get(), true));
  ASSERT_NE(flat, nullptr);
  KvGeNurbCurve2d flatNurbs;
  ASSERT_TRUE(flat->isNurbCurve(flatNurbs));
  KvGeInterval flatInterval;
  flatNurbs.getInterval(flatInterval);
  EXPECT_TRUE(flatNurbs.evalPoint(flatInterval.lowerBound())
                  .isEqualTo(pcurve->eval(pcurve->range().lowerBound()), kClose));
}

}  // namespace
