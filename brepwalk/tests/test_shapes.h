// Shapes OCCT makes for the module's tests, each showing one case of the
// topology: seams, poles, voids, holes, open sheets, every surface and
// curve kind.
#pragma once

#include <TopoDS_Edge.hxx>
#include <TopoDS_Shape.hxx>

namespace brepwalk_test {

TopoDS_Shape boxShape(double dx = 10.0, double dy = 20.0, double dz = 30.0);
// A 10 × 10 square plate with a 2 × 2 square hole: two loops, eight edges.
TopoDS_Shape plateWithHole();
// An open shell of the first `count` faces of a 1 × 2 × 3 box.
TopoDS_Shape sheetOf(int count);
// A 10 cube with a 2 cube void in its middle: two shells.
TopoDS_Shape boxWithVoid();
// A B-spline patch, flat in shape.
TopoDS_Shape nurbsPatch();
// An ellipse's face swept along z: an elliptical cylinder and two planes.
TopoDS_Shape extrudedEllipse();
// An edge swept into a sheet, so that it lies in a loop.
TopoDS_Shape sweptEdge(const TopoDS_Edge& edge);
TopoDS_Edge splineEdge();

}  // namespace brepwalk_test
