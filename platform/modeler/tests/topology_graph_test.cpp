// The topology graph over OCCT's own primitives: counts, the rules of the
// graph (lump, shell and loop order, coedge rings and partners, seams and
// poles) and the invariants every body must keep, whichever way OCCT
// oriented its faces.
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_topo.h"

namespace {

using namespace KvModeler;
using namespace KvModeler::Topo;

using BodyPtr = OwnedBody;

BodyPtr bodyOf(const TopoDS_Shape& shape) {
  std::string reason;
  BodyPtr body(Create::bodyFromShape(shape, &reason));
  EXPECT_NE(body, nullptr) << reason;
  return body;
}

// What a walk over the whole graph finds.
struct Census {
  int lumps = 0;
  int shells = 0;
  int faces = 0;
  int loops = 0;
  int coedges = 0;
  ENTITY_LIST edges;
  ENTITY_LIST vertices;
  std::vector<KvKrnCoedge> allCoedges;
};

Census census(const KvKrnBody& body) {
  Census found;
  for (KvKrnLump lump = body.getFirstLump(); !lump.isNull(); lump = lump.getNext()) {
    ++found.lumps;
    EXPECT_EQ(lump.getBody(), body);
    for (KvKrnShell shell = lump.getFirstShell(); !shell.isNull(); shell = shell.getNext()) {
      ++found.shells;
      EXPECT_EQ(shell.getLump(), lump);
      for (KvKrnFace face = shell.getFirstFace(); !face.isNull(); face = face.getNext()) {
        ++found.faces;
        EXPECT_EQ(face.getShell(), shell);
        EXPECT_EQ(face.getBody(), body);
        for (KvKrnLoop loop = face.getFirstLoop(); !loop.isNull(); loop = loop.getNext()) {
          ++found.loops;
          EXPECT_EQ(loop.getFace(), face);
          const KvKrnCoedge start = loop.getStartCoedge();
          KvKrnCoedge coedge = start;
          int guard = 0;
          do {
            ++found.coedges;
            found.allCoedges.push_back(coedge);
            found.edges.add(coedge.getEdge().entity());
            if (!coedge.getStart().isNull()) found.vertices.add(coedge.getStart().entity());
            coedge = coedge.getNext();
          } while (!coedge.isNull() && !(coedge == start) && ++guard < 10000);
        }
      }
    }
  }
  return found;
}

int distinct(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(shape, kind, map);
  return map.Extent();
}

// The rules every body keeps: a loop's coedges follow one another end to
// start, the ring closes both ways, an edge's coedges form a partner ring
// that returns to where it began, and each coedge's edge lists it.
void expectSoundGraph(const KvKrnBody& body, const std::string& name) {
  const Census found = census(body);
  for (const KvKrnCoedge& coedge : found.allCoedges) {
    EXPECT_EQ(coedge.getNext().getPrevious(), coedge) << name;
    EXPECT_EQ(coedge.getEnd(), coedge.getNext().getStart()) << name << ": a loop runs end to start";
    const KvKrnEdge edge = coedge.getEdge();
    EXPECT_EQ(edge.getBody(), body) << name;
    EXPECT_EQ(coedge.getStart(), coedge.isReversed() ? edge.getEndVertex() : edge.getStartVertex()) << name;
    // The partner ring passes every coedge of the edge and comes back.
    int ring = 0;
    KvKrnCoedge partner = coedge;
    do {
      partner = partner.getPartner();
      ++ring;
    } while (!partner.isNull() && !(partner == coedge) && ring < 100);
    EXPECT_TRUE(partner.isNull() || partner == coedge) << name;
    // The edge's partner ring, walked from the coedge the edge names,
    // reaches this coedge.
    KvKrnCoedge listed = edge.getCoedge();
    int steps = 0;
    while (!listed.isNull() && !(listed == coedge) && steps++ < 100) listed = listed.getPartner();
    EXPECT_TRUE(listed == coedge) << name;
  }
}

TEST(TopologyGraph, CountsMatchWhatOcctHolds) {
  const struct {
    const char* name;
    TopoDS_Shape shape;
    int faces;
    int loops;
    int coedges;
  } cases[] = {
      {"box", BRepPrimAPI_MakeBox(1, 2, 3).Shape(), 6, 6, 24},
      // The lateral face has the seam twice.
      {"cylinder", BRepPrimAPI_MakeCylinder(1, 2).Shape(), 3, 3, 6},
      {"cone", BRepPrimAPI_MakeCone(2, 1, 3).Shape(), 3, 3, 6},
      // One face: the seam twice and an edge of no length at each pole.
      {"sphere", BRepPrimAPI_MakeSphere(1).Shape(), 1, 1, 4},
      {"torus", BRepPrimAPI_MakeTorus(3, 1).Shape(), 1, 1, 4},
  };
  for (const auto& c : cases) {
    const BodyPtr made = bodyOf(c.shape);
    const KvKrnBody body(made.get());
    const Census found = census(body);
    EXPECT_EQ(found.lumps, 1) << c.name;
    EXPECT_EQ(found.shells, 1) << c.name;
    EXPECT_EQ(found.faces, c.faces) << c.name;
    EXPECT_EQ(found.loops, c.loops) << c.name;
    EXPECT_EQ(found.coedges, c.coedges) << c.name;
    // One node per shape, however many faces share it.
    EXPECT_EQ(found.edges.count(), distinct(c.shape, TopAbs_EDGE)) << c.name;
    EXPECT_EQ(found.vertices.count(), distinct(c.shape, TopAbs_VERTEX)) << c.name;
    expectSoundGraph(body, c.name);
  }
}

// In a closed solid every edge bounds two faces, run once each way; a seam
// bounds one face twice, once each way.
TEST(TopologyGraph, EveryEdgeOfAClosedSolidIsRunOnceEachWay) {
  for (const auto& [name, shape] : std::vector<std::pair<std::string, TopoDS_Shape>>{
           {"box", BRepPrimAPI_MakeBox(1, 2, 3).Shape()},
           {"cylinder", BRepPrimAPI_MakeCylinder(1, 2).Shape()},
           {"sphere", BRepPrimAPI_MakeSphere(1).Shape()}}) {
    const BodyPtr made = bodyOf(shape);
    const Census found = census(KvKrnBody(made.get()));
    for (int i = 0; i < found.edges.count(); ++i) {
      const KvKrnEdge edge(found.edges[i]);
      const KvKrnCoedge first = edge.getCoedge();
      if (edge.isDegenerate()) continue;
      const KvKrnCoedge second = first.getPartner();
      ASSERT_FALSE(second.isNull()) << name;
      EXPECT_EQ(second.getPartner(), first) << name << ": two coedges, one ring";
      EXPECT_NE(first.isReversed(), second.isReversed()) << name;
      const bool seam = first.getLoop() == second.getLoop();
      EXPECT_EQ(seam, std::string(name) != "box" && first.getLoop().getFace() == second.getLoop().getFace()) << name;
    }
  }
}

TEST(TopologyGraph, APolesEdgeIsDegenerateAndItsLoneCoedgeHasNoPartner) {
  const BodyPtr made = bodyOf(BRepPrimAPI_MakeSphere(1).Shape());
  const Census found = census(KvKrnBody(made.get()));
  int degenerate = 0;
  for (int i = 0; i < found.edges.count(); ++i) {
    const KvKrnEdge edge(found.edges[i]);
    if (!edge.isDegenerate()) continue;
    ++degenerate;
    EXPECT_EQ(edge.getStartVertex(), edge.getEndVertex());
    EXPECT_TRUE(edge.getCoedge().getPartner().isNull());
  }
  EXPECT_EQ(degenerate, 2);
  // A pole is reached through its first edge, which bounds the face.
  for (int i = 0; i < found.vertices.count(); ++i) {
    EXPECT_FALSE(KvKrnVertex(found.vertices[i]).getEdge(0).isDegenerate());
  }
  ENTITY_LIST withPoles;
  ENTITY_LIST withoutPoles;
  const KvKrnFace face = KvKrnBody(made.get()).getFirstLump().getFirstShell().getFirstFace();
  face.getEdges(withPoles, true);
  face.getEdges(withoutPoles);
  EXPECT_EQ(withPoles.count(), 3);
  EXPECT_EQ(withoutPoles.count(), 1);
  // A loop starts at an edge of length: one starting at a pole would read
  // as a loop without edges.
  EXPECT_FALSE(face.getFirstLoop().getStartCoedge().getEdge().isDegenerate());
}

TopoDS_Shell shellOf(const TopoDS_Shape& solid) {
  return TopoDS::Shell(TopExp_Explorer(solid, TopAbs_SHELL).Current());
}

// A solid with a void: the outer shell first and external, the void's
// shell internal.
TEST(TopologyGraph, ASolidsOuterShellComesFirstAndItsVoidIsInternal) {
  const TopoDS_Shell outer = shellOf(BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 10, 10, 10).Shape());
  const TopoDS_Shell inner = shellOf(BRepPrimAPI_MakeBox(gp_Pnt(3, 3, 3), 2, 2, 2).Shape());
  BRep_Builder builder;
  TopoDS_Solid solid;
  builder.MakeSolid(solid);
  // Added void first, so the order is the graph's, not the builder's.
  builder.Add(solid, inner.Reversed());
  builder.Add(solid, outer);
  const BodyPtr made = bodyOf(solid);
  const KvKrnLump lump = KvKrnBody(made.get()).getFirstLump();
  const KvKrnShell first = lump.getFirstShell();
  const KvKrnShell second = first.getNext();
  ASSERT_FALSE(second.isNull());
  EXPECT_TRUE(second.getNext().isNull());
  // The first shell is the box's outside, whatever order the solid holds them in.
  TopTools_IndexedMapOfShape outerFaces;
  TopExp::MapShapes(outer, TopAbs_FACE, outerFaces);
  EXPECT_TRUE(outerFaces.Contains(*shapeOf(first.getFirstFace().entity())));
  EXPECT_FALSE(outerFaces.Contains(*shapeOf(second.getFirstFace().entity())));
  ShellType type = kShellUnknown;
  EXPECT_TRUE(first.isExternal(type));
  EXPECT_EQ(type, kShellExternal);
  EXPECT_FALSE(second.isExternal(type));
  EXPECT_EQ(type, kShellInternal);
  EXPECT_FALSE(KvKrnShell().isExternal(type));
  EXPECT_EQ(type, kShellUnknown);
  ENTITY_LIST faces;
  lump.getFaces(faces);
  EXPECT_EQ(faces.count(), 12);
  expectSoundGraph(KvKrnBody(made.get()), "box with a void");
}

TopoDS_Wire square(double low, double high) {
  return BRepBuilderAPI_MakePolygon(gp_Pnt(low, low, 0), gp_Pnt(high, low, 0), gp_Pnt(high, high, 0),
                                    gp_Pnt(low, high, 0), true)
      .Wire();
}

TopoDS_Face plateWithHole() {
  BRepBuilderAPI_MakeFace plate(gp_Pln(), square(0, 10));
  plate.Add(TopoDS::Wire(square(4, 6).Reversed()));
  return plate.Face();
}

// A region: a loose face makes a lump and a shell of its own. Its outer
// loop comes first, its hole is an internal loop, and its edges bound only
// it, so no coedge has a partner.
TEST(TopologyGraph, APlateWithAHoleHasItsOuterLoopFirst) {
  const BodyPtr made = bodyOf(plateWithHole());
  const KvKrnBody body(made.get());
  const KvKrnFace face = body.getFirstLump().getFirstShell().getFirstFace();
  const KvKrnLoop outer = face.getFirstLoop();
  const KvKrnLoop hole = outer.getNext();
  ASSERT_FALSE(hole.isNull());
  EXPECT_FALSE(outer.isInternal());
  EXPECT_TRUE(hole.isInternal());
  ENTITY_LIST outerVertices;
  outer.getVertices(outerVertices);
  EXPECT_EQ(outerVertices.count(), 4);
  const Census found = census(body);
  EXPECT_EQ(found.edges.count(), 8);
  for (const KvKrnCoedge& coedge : found.allCoedges) EXPECT_TRUE(coedge.getPartner().isNull());
  expectSoundGraph(body, "plate with a hole");
}

// Lumps: solids, then the shells no solid holds, then the faces no shell
// holds, whatever order the compound lists them in.
TEST(TopologyGraph, LumpsAreSolidsThenLooseShellsThenLooseFaces) {
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(1, 1, 1).Shape();
  TopoDS_Shell sheet;
  BRep_Builder builder;
  builder.MakeShell(sheet);
  int added = 0;
  for (TopExp_Explorer face(BRepPrimAPI_MakeBox(gp_Pnt(5, 0, 0), 1, 1, 1).Shape(), TopAbs_FACE);
       face.More() && added < 2; face.Next(), ++added) {
    builder.Add(sheet, face.Current());
  }
  TopoDS_Compound compound;
  builder.MakeCompound(compound);
  builder.Add(compound, plateWithHole());
  builder.Add(compound, sheet);
  builder.Add(compound, box);
  const BodyPtr made = bodyOf(compound);
  const KvKrnLump solid = KvKrnBody(made.get()).getFirstLump();
  const KvKrnLump shellLump = solid.getNext();
  const KvKrnLump faceLump = shellLump.getNext();
  ASSERT_FALSE(faceLump.isNull());
  EXPECT_TRUE(faceLump.getNext().isNull());
  const auto facesOf = [](const KvKrnLump& lump) {
    ENTITY_LIST faces;
    lump.getFaces(faces);
    return faces.count();
  };
  EXPECT_EQ(facesOf(solid), 6);
  EXPECT_EQ(facesOf(shellLump), 2);
  EXPECT_EQ(facesOf(faceLump), 1);
  ENTITY_LIST all;
  KvKrnBody(made.get()).getFaces(all);
  EXPECT_EQ(all.count(), 9);
  expectSoundGraph(KvKrnBody(made.get()), "compound");
}

TEST(TopologyGraph, AVertexKnowsItsEdgesAndTheirCoedges) {
  const BodyPtr made = bodyOf(BRepPrimAPI_MakeBox(1, 1, 1).Shape());
  const Census found = census(KvKrnBody(made.get()));
  for (int i = 0; i < found.vertices.count(); ++i) {
    const KvKrnVertex vertex(found.vertices[i]);
    ENTITY_LIST edges;
    ENTITY_LIST coedges;
    vertex.getEdges(edges);
    vertex.getCoedges(coedges);
    EXPECT_EQ(edges.count(), 3);
    EXPECT_EQ(coedges.count(), 6);
    EXPECT_EQ(vertex.getEdge(0).entity(), edges[0]);
    EXPECT_TRUE(vertex.getEdge(3).isNull());
    EXPECT_TRUE(vertex.getEdge(-1).isNull());
    for (int e = 0; e < edges.count(); ++e) {
      const KvKrnEdge edge(edges[e]);
      EXPECT_TRUE(edge.getStartVertex() == vertex || edge.getEndVertex() == vertex);
    }
  }
}

TEST(TopologyGraph, AWrapperOfAnotherKindOrOfNothingIsNull) {
  const BodyPtr made = bodyOf(BRepPrimAPI_MakeBox(1, 1, 1).Shape());
  const KvKrnBody body(made.get());
  EXPECT_FALSE(body.isNull());
  EXPECT_TRUE(KvKrnFace(made.get()).isNull());
  EXPECT_TRUE(KvKrnLump(body.getFirstLump().getFirstShell().entity()).isNull());
  const KvKrnFace none;
  EXPECT_TRUE(none.getFirstLoop().isNull());
  EXPECT_TRUE(none.getBody().isNull());
  EXPECT_FALSE(none.isReversed());
  EXPECT_TRUE(KvKrnCoedge().getStart().isNull());
  EXPECT_TRUE(KvKrnEdge().getCoedge().isNull());
  EXPECT_TRUE(KvKrnVertex().getEdge(0).isNull());
  ENTITY_LIST nothing;
  KvKrnBody().getFaces(nothing);
  EXPECT_EQ(nothing.count(), 0);
  EXPECT_EQ(shapeOf(nullptr), nullptr);
  EXPECT_EQ(shapeOf(body.getFirstLump().entity()), nullptr);
  const KvKrnFace face = body.getFirstLump().getFirstShell().getFirstFace();
  ASSERT_NE(shapeOf(face.entity()), nullptr);
  EXPECT_EQ(shapeOf(face.entity())->ShapeType(), TopAbs_FACE);
}

TEST(TopologyGraph, AnEmptyShapeMakesABodyWithoutLumps) {
  const BodyPtr made = bodyOf(TopoDS_Shape());
  EXPECT_TRUE(KvKrnBody(made.get()).getFirstLump().isNull());
}

// A retired body keeps every node where it was until its keeper goes.
TEST(RetiredBodies, KeepTheirNodesUntilTheirKeeperGoes) {
  ENTITY* body = Create::bodyFromShape(BRepPrimAPI_MakeBox(1, 1, 1).Shape());
  ASSERT_NE(body, nullptr);
  const KvKrnFace face = KvKrnBody(body).getFirstLump().getFirstShell().getFirstFace();
  const KvKrnEdge edge = face.getFirstLoop().getStartCoedge().getEdge();
  {
    RetiredBodies keeper;
    EXPECT_FALSE(isRetired(edge.entity()));
    keeper.retire(body);
    keeper.retire(body);                  // once is enough
    keeper.retire(face.entity());         // only bodies are kept
    keeper.retire(nullptr);
    EXPECT_EQ(keeper.count(), 1u);
    EXPECT_TRUE(isRetired(body));
    EXPECT_TRUE(isRetired(face.entity()));
    EXPECT_TRUE(isRetired(edge.getStartVertex().entity()));
    // Still walkable: the nodes stand where they stood.
    EXPECT_EQ(face.getBody().entity(), body);
    EXPECT_EQ(edge.getCoedge().getLoop().getFace().getBody().entity(), body);
  }
  EXPECT_FALSE(isRetired(nullptr));
}

TEST(EntityList, HoldsEachEntityOnceInTheOrderAdded) {
  const BodyPtr made = bodyOf(BRepPrimAPI_MakeBox(1, 1, 1).Shape());
  ENTITY* body = made.get();
  ENTITY* lump = KvKrnBody(body).getFirstLump().entity();
  ENTITY_LIST list(false);
  EXPECT_EQ(list.add(body), 0);
  EXPECT_EQ(list.add(lump), 1);
  EXPECT_EQ(list.add(body), 0);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list[0], body);
  EXPECT_EQ(list[1], lump);
  EXPECT_EQ(list[2], nullptr);
  EXPECT_EQ(list[-1], nullptr);
  EXPECT_EQ(list.lookup(lump), 1);
  EXPECT_EQ(list.lookup(nullptr), -1);
}

TEST(EntityList, RemovingAnEntityMovesTheLaterOnesUp) {
  const BodyPtr made = bodyOf(BRepPrimAPI_MakeBox(1, 1, 1).Shape());
  ENTITY* body = made.get();
  ENTITY* lump = KvKrnBody(body).getFirstLump().entity();
  ENTITY* shell = KvKrnBody(body).getFirstLump().getFirstShell().entity();
  ENTITY_LIST list(false);
  list.add(body);
  list.add(lump);
  list.add(shell);
  EXPECT_EQ(list.remove(lump), 1);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list[1], shell);
  EXPECT_EQ(list.lookup(shell), 1);
  EXPECT_EQ(list.lookup(lump), -1);
  EXPECT_EQ(list.remove(lump), -1);
  EXPECT_EQ(list.add(lump), 2) << "added again, at the end";
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.lookup(body), -1);
}

}  // namespace
