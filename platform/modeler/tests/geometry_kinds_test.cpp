// What faces' surfaces and edges' curves are, asked in the order the
// module's callers ask (spline, planar, conical, spherical, toroidal; linear,
// elliptical then circular, spline), over OCCT's own primitives.
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Line.hxx>
#include <Geom_OffsetCurve.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Circ.hxx>
#include <gp_Elips.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_topo.h"

namespace {

using namespace KvModeler;
using namespace KvModeler::Topo;

using BodyPtr = OwnedBody;

// The caller's classification of a face, test by test in its order.
std::string faceKind(const KvKrnFace& face) {
  if (face.isNull() || face.isDegenerate()) return "none";
  if (face.isSpline()) return "spline";
  if (face.isPlanar()) return "planar";
  if (face.isConical()) {
    KRN::cone_const_xs cone;
    EXPECT_TRUE(face.getUntransformedSurface(cone));
    return std::string(cone.circular() ? "circular" : "elliptical") + (cone.cylindrical() ? " cylinder" : " cone");
  }
  if (face.isSpherical()) return "spherical";
  if (face.isToroidal()) return "toroidal";
  return "other";
}

std::string edgeKind(const KvKrnEdge& edge) {
  if (edge.isNull() || edge.isDegenerate()) return "none";
  if (edge.isLinear()) return "linear";
  if (edge.isElliptical()) return edge.isCircular() ? "circular" : "elliptical";
  if (edge.isSpline()) return "spline";
  return "other";
}

// The body over a shape and its first face.
struct Made {
  BodyPtr body;
  KvKrnFace face;
};

Made firstFace(const TopoDS_Shape& shape) {
  BodyPtr body(Create::bodyFromShape(shape));
  const KvKrnFace face = KvKrnBody(body.get()).getFirstLump().getFirstShell().getFirstFace();
  return {std::move(body), face};
}

TopoDS_Shape nurbsPatch() {
  // A plane converted to B-splines: flat in shape, spline in kind.
  Handle(Geom_Surface) plane = new Geom_RectangularTrimmedSurface(new Geom_Plane(gp_Pln()), 0.0, 4.0, 0.0, 3.0);
  return BRepBuilderAPI_MakeFace(GeomConvert::SurfaceToBSplineSurface(plane), 1e-7).Face();
}

TopoDS_Shape extrudedEllipse() {
  const TopoDS_Edge ellipse = BRepBuilderAPI_MakeEdge(gp_Elips(gp_Ax2(), 3, 1)).Edge();
  return BRepPrimAPI_MakePrism(ellipse, gp_Vec(0, 0, 5)).Shape();
}

TEST(GeometryKinds, FacesAnswerTheirSurfacesKind) {
  const struct {
    const char* name;
    TopoDS_Shape shape;
    std::string kind;
  } cases[] = {
      {"a box's face", BRepPrimAPI_MakeBox(1, 2, 3).Shape(), "planar"},
      {"a cylinder's side", BRepPrimAPI_MakeCylinder(1, 2).Shape(), "circular cylinder"},
      {"a cone's side", BRepPrimAPI_MakeCone(2, 1, 3).Shape(), "circular cone"},
      {"a sphere", BRepPrimAPI_MakeSphere(1).Shape(), "spherical"},
      {"a torus", BRepPrimAPI_MakeTorus(3, 1).Shape(), "toroidal"},
      {"an extruded ellipse", extrudedEllipse(), "elliptical cylinder"},
      {"a NURBS patch, flat in shape", nurbsPatch(), "spline"},
  };
  for (const auto& c : cases) {
    const Made made = firstFace(c.shape);
    EXPECT_EQ(faceKind(made.face), c.kind) << c.name;
  }
  EXPECT_EQ(faceKind(KvKrnFace()), "none");
  KRN::cone_const_xs cone;
  EXPECT_FALSE(firstFace(BRepPrimAPI_MakeSphere(1).Shape()).face.getUntransformedSurface(cone));
}

// A box's bottom face looks down, whatever way its plane's normal points.
TEST(GeometryKinds, APlanarFacesNormalIsTheOneItsOutsideSees) {
  const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakeBox(1, 2, 3).Shape()));
  int down = 0;
  int up = 0;
  for (KvKrnFace face = KvKrnBody(body.get()).getFirstLump().getFirstShell().getFirstFace(); !face.isNull();
       face = face.getNext()) {
    double point[3];
    double normal[3];
    ASSERT_TRUE(face.isPlanar(point, normal));
    if (normal[2] < -0.5) {
      ++down;
      EXPECT_NEAR(point[2], 0.0, 1e-12);
    }
    if (normal[2] > 0.5) {
      ++up;
      EXPECT_NEAR(point[2], 3.0, 1e-12);
    }
  }
  EXPECT_EQ(down, 1);
  EXPECT_EQ(up, 1);
}

TopoDS_Shape edgeOf(const Handle(Geom_Curve)& curve, double first, double last) {
  return BRepBuilderAPI_MakeEdge(curve, first, last).Edge();
}

TopoDS_Shape splineEdge() {
  TColgp_Array1OfPnt points(1, 4);
  points.SetValue(1, gp_Pnt(0, 0, 0));
  points.SetValue(2, gp_Pnt(1, 2, 0));
  points.SetValue(3, gp_Pnt(2, -1, 0));
  points.SetValue(4, gp_Pnt(3, 0, 1));
  return BRepBuilderAPI_MakeEdge(GeomAPI_PointsToBSpline(points).Curve()).Edge();
}

TEST(GeometryKinds, EdgesAnswerTheirCurvesKind) {
  const struct {
    const char* name;
    TopoDS_Shape shape;
    std::string kind;
  } cases[] = {
      {"a line", BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 1, 0)).Edge(), "linear"},
      {"a circle", BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(), 2)).Edge(), "circular"},
      {"an ellipse", BRepBuilderAPI_MakeEdge(gp_Elips(gp_Ax2(), 3, 1)).Edge(), "elliptical"},
      {"a B-spline", splineEdge(), "spline"},
      {"an offset curve", edgeOf(new Geom_OffsetCurve(new Geom_Line(gp_Pnt(), gp_Dir(1, 0, 0)), 1, gp_Dir(0, 0, 1)), 0, 2),
       "other"},
  };
  for (const auto& c : cases) {
    // The graph holds the edges that bound faces: the edge's sweep is a face
    // it bounds, found again in the graph by identity.
    const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakePrism(c.shape, gp_Vec(0, 0.5, 1)).Shape()));
    ENTITY_LIST edges;
    KvKrnBody(body.get()).getFirstLump().getFirstShell().getFirstFace().getEdges(edges);
    KvKrnEdge found;
    for (int i = 0; i < edges.count(); ++i) {
      if (shapeOf(edges[i])->IsSame(c.shape)) found = KvKrnEdge(edges[i]);
    }
    ASSERT_FALSE(found.isNull()) << c.name;
    EXPECT_EQ(edgeKind(found), c.kind) << c.name;
    EXPECT_FALSE(found.isReversed()) << c.name;
  }
  EXPECT_EQ(edgeKind(KvKrnEdge()), "none");
}

// A sphere's poles are edges of no length: no kind holds for them.
TEST(GeometryKinds, ADegenerateEdgeIsNoKind) {
  const BodyPtr body(Create::bodyFromShape(BRepPrimAPI_MakeSphere(1).Shape()));
  ENTITY_LIST edges;
  KvKrnBody(body.get()).getFirstLump().getFirstShell().getFirstFace().getEdges(edges, true);
  int poles = 0;
  for (int i = 0; i < edges.count(); ++i) {
    const KvKrnEdge edge(edges[i]);
    if (!edge.isDegenerate()) continue;
    ++poles;
    EXPECT_EQ(edgeKind(edge), "none");
    EXPECT_FALSE(edge.isLinear() || edge.isElliptical() || edge.isCircular() || edge.isSpline());
  }
  EXPECT_EQ(poles, 2);
}

}  // namespace
