/*
 * Builds the shapes the tests bind breps to, each with a layout of faces, loops and shells known
 * beforehand. Whole solids come from OCCT's primitive makers, while sheets, voids and holes are
 * put together from parts, with the inner wire or shell reversed. Single edges are swept into a
 * sheet before use, since a brep's edges are reached through loops. Nothing is shared between
 * calls: each makes its shape anew.
 */
#include "test_shapes.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <BRep_Builder.hxx>
#include <GeomAPI_PointsToBSpline.hxx>
#include <GeomConvert.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Elips.hxx>
#include <gp_Pln.hxx>

namespace brepwalk_test {
namespace {

// A closed wire in the plane z = 0, counterclockwise seen from +z; the last argument adds the side
// back to the first corner.
TopoDS_Wire square(double low, double high) {
  return BRepBuilderAPI_MakePolygon(gp_Pnt(low, low, 0), gp_Pnt(high, low, 0), gp_Pnt(high, high, 0),
                                    gp_Pnt(low, high, 0), true)
      .Wire();
}

}  // namespace

TopoDS_Shape boxShape(double dx, double dy, double dz) { return BRepPrimAPI_MakeBox(dx, dy, dz).Shape(); }

TopoDS_Shape plateWithHole() {
  BRepBuilderAPI_MakeFace plate(gp_Pln(), square(0, 10));
  // A hole's wire has to run against the outer one, so that the material lies between them.
  plate.Add(TopoDS::Wire(square(4, 6).Reversed()));
  return plate.Face();
}

// Stops at the box's six faces when count is larger, and gives an empty shell for 0.
TopoDS_Shape sheetOf(int count) {
  TopoDS_Shell sheet;
  BRep_Builder builder;
  builder.MakeShell(sheet);
  int added = 0;
  for (TopExp_Explorer face(BRepPrimAPI_MakeBox(1, 2, 3).Shape(), TopAbs_FACE); face.More() && added < count;
       face.Next(), ++added) {
    builder.Add(sheet, face.Current());
  }
  return sheet;
}

TopoDS_Shape boxWithVoid() {
  TopoDS_Solid solid;
  BRep_Builder builder;
  builder.MakeSolid(solid);
  builder.Add(solid, BRepPrimAPI_MakeBox(gp_Pnt(-5, -5, -5), 10, 10, 10).Shell());
  // Reversed so that its faces point into the void, away from the material.
  builder.Add(solid, BRepPrimAPI_MakeBox(gp_Pnt(-1, -1, -1), 2, 2, 2).Shell().Reversed());
  return solid;
}

TopoDS_Shape nurbsPatch() {
  const Handle(Geom_Plane) plane = new Geom_Plane(gp_Pln());
  // A plane has no bounds, so it is trimmed to [0, 2] × [0, 2] before the conversion.
  const Handle(Geom_BSplineSurface) patch =
      GeomConvert::SurfaceToBSplineSurface(new Geom_RectangularTrimmedSurface(plane, 0.0, 2.0, 0.0, 2.0));
  return BRepBuilderAPI_MakeFace(patch, 1e-7).Face();
}

TopoDS_Shape extrudedEllipse() {
  const TopoDS_Face ellipse = BRepBuilderAPI_MakeFace(
      BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(gp_Elips(gp_Ax2(), 3, 1)).Edge()).Wire());
  return BRepPrimAPI_MakePrism(ellipse, gp_Vec(0, 0, 5)).Shape();
}

// The direction leaves the plane z = 0, where the edges of the curve tests lie, so the sweep
// always gives them a sheet with area.
TopoDS_Shape sweptEdge(const TopoDS_Edge& edge) { return BRepPrimAPI_MakePrism(edge, gp_Vec(0, 0.5, 1)).Shape(); }

TopoDS_Edge splineEdge() {
  // Indexed from 1. The y values 0, 1, -1, 0 keep the curve from being a straight line.
  TColgp_Array1OfPnt points(1, 4);
  points(1) = gp_Pnt(0, 0, 0);
  points(2) = gp_Pnt(1, 1, 0);
  points(3) = gp_Pnt(2, -1, 0);
  points(4) = gp_Pnt(3, 0, 0);
  return BRepBuilderAPI_MakeEdge(GeomAPI_PointsToBSpline(points).Curve()).Edge();
}

}  // namespace brepwalk_test
