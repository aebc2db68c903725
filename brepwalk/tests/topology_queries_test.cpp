// What topology handles answer of real bodies OCCT makes: the kinds of
// surfaces and curves, shells and loops of a box with a void and a plate
// with a hole, orientation and vertices of a closed edge.
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <Geom_Line.hxx>
#include <Geom_OffsetCurve.hxx>
#include <TopExp_Explorer.hxx>
#include <gp_Circ.hxx>
#include <gp_Elips.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <set>

#include "brepwalk/kv_br_traverser.h"
#include "cadhost/kv_db_curves.h"
#include "drawing_fixture.h"
#include "test_shapes.h"

namespace {

using namespace brepwalk_test;

// A brep of the shape, bound through a body of a drawing.
class Bodies : public DrawingTest {
 protected:
  // Hides the base's template of the same name, so the base has to be named in the call;
  // unqualified, the name would find this method, which takes no template argument.
  KvBrBrep brepOf(const TopoDS_Shape& shape) { return DrawingTest::brepOf<KvDbBody>(shape); }
};

// Keeps repeats, so a cylinder has to show exactly two planes beside its side, not merely some
// plane.
std::multiset<int> surfaceKinds(const KvBrBrep& brep) {
  std::multiset<int> kinds;
  for (const KvBrFace& face : facesOf(brep)) {
    KvGe::EntityId kind = KvGe::kPlane;
    EXPECT_EQ(face.getSurfaceType(kind), KvBr::kOk);
    kinds.insert(kind);
  }
  return kinds;
}

// Drops repeats: how many straight sides a sweep adds is of no interest, only which kinds occur.
std::set<int> curveKinds(const KvBrBrep& brep) {
  std::set<int> kinds;
  for (const KvBrEdge& edge : edgesOf(brep)) {
    KvGe::EntityId kind = KvGe::kLineSeg3d;
    EXPECT_EQ(edge.getCurveType(kind), KvBr::kOk);
    kinds.insert(kind);
  }
  return kinds;
}

TEST_F(Bodies, SurfaceKindsOfOcctPrimitives) {
  // The whole multiset is compared, so a face too many fails a row as surely as a wrong kind. The
  // last row shows that the answer follows the surface's class: the patch is flat, yet it is a
  // NURBS surface and not a plane.
  const struct {
    const char* name;
    TopoDS_Shape shape;
    std::multiset<int> expected;
  } cases[] = {
      {"box", BRepPrimAPI_MakeBox(1, 2, 3).Shape(),
       {KvGe::kPlane, KvGe::kPlane, KvGe::kPlane, KvGe::kPlane, KvGe::kPlane, KvGe::kPlane}},
      {"cylinder", BRepPrimAPI_MakeCylinder(1, 2).Shape(), {KvGe::kPlane, KvGe::kPlane, KvGe::kCylinder}},
      {"cone", BRepPrimAPI_MakeCone(2, 1, 3).Shape(), {KvGe::kPlane, KvGe::kPlane, KvGe::kCone}},
      {"sphere", BRepPrimAPI_MakeSphere(1).Shape(), {KvGe::kSphere}},
      {"torus", BRepPrimAPI_MakeTorus(3, 1).Shape(), {KvGe::kTorus}},
      {"extruded ellipse", extrudedEllipse(), {KvGe::kPlane, KvGe::kPlane, KvGe::kEllipCylinder}},
      {"NURBS patch, flat in shape", nurbsPatch(), {KvGe::kNurbSurface}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(surfaceKinds(brepOf(c.shape)), c.expected);
  }
}

// Each edge swept into a sheet (see sweptEdge): its kind, beside the
// straight sides the sweep adds.
TEST_F(Bodies, CurveKindsOfOcctCurves) {
  // The offset of a straight line is straight too, so this row shows that the kind follows the
  // curve's class and not its shape.
  const Handle(Geom_Curve) offset = new Geom_OffsetCurve(new Geom_Line(gp_Pnt(), gp_Dir(1, 0, 0)), 1, gp_Dir(0, 0, 1));
  const struct {
    const char* name;
    TopoDS_Edge edge;
    int expected;
  } cases[] = {
      {"line", BRepBuilderAPI_MakeEdge(gp_Pnt(0, 0, 0), gp_Pnt(1, 1, 0)).Edge(), KvGe::kLineSeg3d},
      {"circle", BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(), 2)).Edge(), KvGe::kCircArc3d},
      {"ellipse", BRepBuilderAPI_MakeEdge(gp_Elips(gp_Ax2(), 3, 1)).Edge(), KvGe::kEllipArc3d},
      {"B-spline", splineEdge(), KvGe::kNurbCurve3d},
      {"offset curve", BRepBuilderAPI_MakeEdge(offset, 0, 2).Edge(), KvGe::kExternalCurve3d},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::set<int> kinds = curveKinds(brepOf(sweptEdge(c.edge)));
    EXPECT_TRUE(kinds.count(c.expected) == 1);
    // For the circle the kinds are an arc and a line segment, and the two erasures leave nothing;
    // a third kind would remain and fail. In the line's row the first erasure already empties the
    // set.
    std::set<int> others = kinds;
    others.erase(c.expected);
    others.erase(KvGe::kLineSeg3d);
    EXPECT_TRUE(others.empty()) << "only the swept sides are straight";
  }
}

// The loops of every face and the shells of the lump, by type.
struct LoopsAndShells {
  // Takes in every loop not typed interior, so an unclassified one would show up here as a
  // surplus.
  int exteriorLoops = 0;
  int interiorLoops = 0;
  std::multiset<int> shellTypes;
};

// Makes two separate walks: the shells straight from the brep, then the loops face by face. The
// loop counts are thus sums over all shells.
LoopsAndShells loopsAndShells(const KvBrBrep& brep) {
  LoopsAndShells found;
  KvBrBrepShellTraverser shells;
  EXPECT_EQ(shells.setBrep(brep), KvBr::kOk);
  // The bound ends the loop even if the walk does not move on; the most shells a shape here has is
  // two.
  for (int guard = 0; !shells.done() && guard < 10; ++guard) {
    KvBrShell shell;
    EXPECT_EQ(shells.getShell(shell), KvBr::kOk);
    // Starts as unclassified, so a type that was never written cannot match the expected shells.
    KvBr::ShellType type = KvBr::kShellUnclassified;
    EXPECT_EQ(shell.getType(type), KvBr::kOk);
    found.shellTypes.insert(type);
    shells.next();
  }
  for (const KvBrFace& face : facesOf(brep)) {
    KvBrFaceLoopTraverser loops;
    EXPECT_EQ(loops.setFace(face), KvBr::kOk);
    // At most two loops are expected, those of the plate with the hole, so 10 is ample.
    for (int inner = 0; !loops.done() && inner < 10; ++inner) {
      KvBrLoop loop;
      EXPECT_EQ(loops.getLoop(loop), KvBr::kOk);
      KvBr::LoopType type = KvBr::kLoopUnclassified;
      EXPECT_EQ(loop.getType(type), KvBr::kOk);
      (type == KvBr::kLoopInterior ? found.interiorLoops : found.exteriorLoops) += 1;
      loops.next();
    }
  }
  return found;
}

TEST_F(Bodies, ShellsAndLoopsAreTypedOuterOrInner) {
  const LoopsAndShells box = loopsAndShells(brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape()));
  EXPECT_EQ(box.shellTypes, (std::multiset<int>{KvBr::kShellExterior}));
  EXPECT_EQ(box.exteriorLoops, 6);
  EXPECT_EQ(box.interiorLoops, 0);

  const LoopsAndShells hollow = loopsAndShells(brepOf(boxWithVoid()));
  // A multiset compares without regard to order, so the test does not fix which shell the walk
  // meets first.
  EXPECT_EQ(hollow.shellTypes, (std::multiset<int>{KvBr::kShellExterior, KvBr::kShellInterior}));
  // Six faces on each of the two shells, with one loop apiece. The void's loops count as exterior
  // as well: a loop's type tells its place on its own face and has nothing to do with the type of
  // the shell.
  EXPECT_EQ(hollow.exteriorLoops, 12);
  EXPECT_EQ(hollow.interiorLoops, 0);

  const LoopsAndShells plate = loopsAndShells(brepOf(plateWithHole()));
  // One face carries both loops: the 10 × 10 outline and the edge of the 2 × 2 hole.
  EXPECT_EQ(plate.exteriorLoops, 1);
  EXPECT_EQ(plate.interiorLoops, 1);
}

TEST_F(Bodies, AClosedCirclesTwoVerticesAreOneAndEqual) {
  const KvBrBrep cylinder = brepOf(BRepPrimAPI_MakeCylinder(1, 2).Shape());
  int circles = 0;
  for (const KvBrEdge& edge : edgesOf(cylinder)) {
    KvGe::EntityId kind = KvGe::kLineSeg3d;
    ASSERT_EQ(edge.getCurveType(kind), KvBr::kOk);
    // The cylinder's third edge is the straight seam, whose two ends differ, so it is passed over.
    if (kind == KvGe::kCircArc3d) {
      ++circles;
      KvBrVertex start;
      KvBrVertex end;
      ASSERT_EQ(edge.getVertex1(start), KvBr::kOk);
      ASSERT_EQ(edge.getVertex2(end), KvBr::kOk);
      // The two handles were filled by separate calls, so equality has to come from the vertex
      // they stand for.
      EXPECT_TRUE(start.isEqualTo(&end));
      // Starts as the answer that would fail, so the call has to write it.
      bool sameSense = false;
      EXPECT_EQ(edge.getOrientToCurve(sameSense), KvBr::kOk);
      EXPECT_TRUE(sameSense);
    }
  }
  // The bottom and top rims. Without this count the test would pass with no circle found and
  // nothing checked.
  EXPECT_EQ(circles, 2);
}

// Sets two independent counts against each other: the reversed faces OCCT's own explorer finds,
// and the faces the module says run against their surface. Only totals are compared, not face by
// face.
TEST_F(Bodies, FacesRunAgainstTheirSurfacesWhereOcctReversesThem) {
  const struct {
    const char* name;
    TopoDS_Shape shape;
  } cases[] = {
      {"box", BRepPrimAPI_MakeBox(1, 2, 3).Shape()},
      {"box with a void", boxWithVoid()},
      {"cylinder", BRepPrimAPI_MakeCylinder(1, 2).Shape()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int reversedByOcct = 0;
    int faceCount = 0;
    for (TopExp_Explorer explorer(c.shape, TopAbs_FACE); explorer.More(); explorer.Next()) {
      ++faceCount;
      // The explorer combines a face's orientation with that of the shell holding it, so the
      // reversed shell of the void turns all six of its faces round.
      if (explorer.Current().Orientation() == TopAbs_REVERSED) ++reversedByOcct;
    }
    int against = 0;
    int seen = 0;
    for (const KvBrFace& face : facesOf(brepOf(c.shape))) {
      bool sameSense = true;
      ASSERT_EQ(face.getOrientToSurface(sameSense), KvBr::kOk);
      if (!sameSense) ++against;
      ++seen;
    }
    // Equal totals of reversed faces would mean little if the walk had skipped some faces.
    EXPECT_EQ(seen, faceCount);
    EXPECT_EQ(against, reversedByOcct);
  }
}

TEST_F(Bodies, ASetOnALineEntityIsRefusedAndARegionBindsWithoutValidation) {
  KvDbLine line(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0));
  KvBrBrep brep;
  EXPECT_EQ(brep.set(line), KvBr::kWrongObjectClass);
  // The same brep handle is used again: a refused set does not keep it from being bound to another
  // entity.
  KvDbRegion region;
  ASSERT_EQ(region.setBody(bodyOf(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 1, 0, 1).Face())), Kv::eOk);
  ASSERT_EQ(brep.set(region), KvBr::kOk);
  // Starts from a level other than the expected one, so the answer must have been written by the
  // call.
  KvBr::ValidationLevel level = KvBr::kValidateEachQuery;
  ASSERT_EQ(brep.getValidationLevel(level), KvBr::kOk);
  EXPECT_EQ(level, KvBr::kSkipValidation);
  EXPECT_EQ(surfaceKinds(brep), (std::multiset<int>{KvGe::kPlane}));
}

TEST_F(Bodies, ABrepHandsOutACopyOfItsBodyAsANewSolid) {
  const KvBrBrep box = brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape());
  // The call makes the solid and the caller owns it, hence the delete below.
  KvDb3dSolid* solid = nullptr;
  ASSERT_EQ(box.get(solid), KvBr::kOk);
  ASSERT_NE(solid, nullptr);
  ASSERT_NE(solid->body(), nullptr);
  EXPECT_NE(solid->body(), box.getEntity()) << "a copy, not the drawing's body";
  // Reading the copy through a brep of its own shows that it is a whole body with all six faces.
  KvBrBrep copy;
  ASSERT_EQ(copy.set(*solid), KvBr::kOk);
  EXPECT_EQ(surfaceKinds(copy).size(), 6u);
  delete solid;

  KvBrBrep unset;
  KvDbSurface* surface = nullptr;
  EXPECT_EQ(unset.get(surface), KvBr::kNullHandle);
  EXPECT_NE(surface, nullptr) << "handed out before the check";
  // Even a refused call hands out an object, so the caller has to delete it whatever the status.
  delete surface;
}

}  // namespace
