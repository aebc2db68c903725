// The kernel traversers over bodies OCCT makes: every walk through one
// helper that goes round once from where it stands, checked for counts and
// uniqueness, then the walk model's own rules (wrapping, start marks, find,
// back to start) on small bodies.
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "modeler/kv_krn_body.h"
#include "nucl_traversers.h"
#include "nucl_walk.h"
#include "test_shapes.h"

namespace {

using namespace brepwalk;
using namespace brepwalk_test;
using namespace KvModeler;
using namespace KvModeler::Topo;

// A body of the shape, owned by the test.
OwnedBody ownedBodyOf(const TopoDS_Shape& shape) { return OwnedBody(Create::bodyFromShape(shape)); }

int distinct(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind) {
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(shape, kind, map);
  return map.Extent();
}

struct BrepWalks {
  std::size_t faces;
  std::size_t edges;     // not degenerate
  std::size_t vertices;
};

TEST(KernelTraversers, EachBrepWalkReportsEveryItemOnce) {
  const struct {
    const char* name;
    TopoDS_Shape shape;
    BrepWalks expected;
  } cases[] = {
      {"box", BRepPrimAPI_MakeBox(1, 2, 3).Shape(), {6, 12, 8}},
      {"cylinder (a seam)", BRepPrimAPI_MakeCylinder(1, 2).Shape(), {3, 3, 2}},
      {"sphere (poles)", BRepPrimAPI_MakeSphere(1).Shape(), {1, 1, 2}},
      // Two opposite faces of a box and one between them.
      {"sheet", sheetOf(3), {3, 10, 8}},
      {"region with a hole", plateWithHole(), {1, 8, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnedBody body = ownedBodyOf(c.shape);
    NuclBrepFaceTraverser faces;
    NuclBrepEdgeTraverser edges;
    NuclBrepVertexTraverser vertices;
    NuclBrepShellTraverser shells;
    const std::pair<NuclTraverser*, std::size_t> walks[] = {
        {&faces, c.expected.faces}, {&edges, c.expected.edges}, {&vertices, c.expected.vertices}, {&shells, 1}};
    for (const auto& [walk, count] : walks) {
      walk->setOwner(body.get());
      walk->restart();
      const std::vector<ENTITY*> items = walkRound(*walk);
      EXPECT_EQ(items.size(), count);
      EXPECT_EQ(std::set<ENTITY*>(items.begin(), items.end()).size(), items.size()) << "each once";
      for (ENTITY* item : items) EXPECT_NE(item, nullptr);
    }
    // The edges are the shape's, less the poles.
    EXPECT_LE(c.expected.edges, static_cast<std::size_t>(distinct(c.shape, TopAbs_EDGE)));
    EXPECT_EQ(c.expected.vertices, static_cast<std::size_t>(distinct(c.shape, TopAbs_VERTEX)));
  }
}

// One lump, one shell, three faces: `next` answers the second, the third,
// then the first again, and the walk is back at its start after the third.
TEST(KernelTraversers, AFaceWalkWrapsAroundToItsStart) {
  const OwnedBody body = ownedBodyOf(BRepPrimAPI_MakeCylinder(1, 2).Shape());
  NuclBrepFaceTraverser faces;
  faces.setOwner(body.get());
  ENTITY* first = faces.current();
  ENTITY* second = KvKrnFace(first).getNext().entity();
  ENTITY* third = KvKrnFace(second).getNext().entity();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(faces.next(), second);
  EXPECT_FALSE(faces.atStart());
  EXPECT_EQ(faces.next(), third);
  EXPECT_FALSE(faces.atStart());
  EXPECT_EQ(faces.next(), first);
  EXPECT_TRUE(faces.atStart());
  // At the start, `next` stays.
  EXPECT_EQ(faces.next(), first);
}

// Put on the third of four faces, the walk goes third, fourth, first,
// second; back to start stands on the shell's first face.
TEST(KernelTraversers, AWalkFoundMidwayGoesRoundFromThere) {
  const OwnedBody body = ownedBodyOf(sheetOf(4));
  NuclBrepFaceTraverser faces;
  faces.setOwner(body.get());
  std::vector<ENTITY*> order;
  for (KvKrnFace face = KvKrnBody(body.get()).getFirstLump().getFirstShell().getFirstFace(); !face.isNull();
       face = face.getNext()) {
    order.push_back(face.entity());
  }
  ASSERT_EQ(order.size(), 4u);
  ASSERT_TRUE(faces.find(order[2]));
  EXPECT_EQ(faces.current(), order[2]);
  EXPECT_EQ(faces.next(), order[3]);
  EXPECT_EQ(faces.next(), order[0]);
  EXPECT_EQ(faces.next(), order[1]);
  EXPECT_FALSE(faces.atStart());
  EXPECT_EQ(faces.next(), order[2]);
  EXPECT_TRUE(faces.atStart());
  faces.backToStart();
  EXPECT_EQ(faces.current(), order[0]);

  // A primary face walk of the shell keeps where it was found.
  NuclShellFaceTraverser shellFaces;
  shellFaces.setOwner(KvKrnBody(body.get()).getFirstLump().getFirstShell().entity());
  ASSERT_TRUE(shellFaces.find(order[2]));
  shellFaces.next();
  shellFaces.next();
  shellFaces.backToStart();
  EXPECT_EQ(shellFaces.current(), order[2]);
}

TEST(KernelTraversers, FindAnswersFalseForAnEntityOfAnotherBody) {
  const OwnedBody body = ownedBodyOf(BRepPrimAPI_MakeBox(1, 1, 1).Shape());
  const OwnedBody other = ownedBodyOf(BRepPrimAPI_MakeBox(1, 1, 1).Shape());
  ENTITY* foreignFace = KvKrnBody(other.get()).getFirstLump().getFirstShell().getFirstFace().entity();
  ENTITY_LIST foreignEdges;
  KvKrnFace(foreignFace).getEdges(foreignEdges);
  NuclBrepFaceTraverser faces;
  NuclBrepEdgeTraverser edges;
  NuclBrepVertexTraverser vertices;
  faces.setOwner(body.get());
  edges.setOwner(body.get());
  vertices.setOwner(body.get());
  EXPECT_FALSE(faces.find(foreignFace));
  EXPECT_FALSE(edges.find(foreignEdges[0]));
  EXPECT_FALSE(vertices.find(KvKrnEdge(foreignEdges[0]).getStartVertex().entity()));
  EXPECT_FALSE(faces.find(nullptr));
  // Every entity of its own body is found.
  ENTITY_LIST ownFaces;
  KvKrnBody(body.get()).getFaces(ownFaces);
  for (int i = 0; i < ownFaces.count(); ++i) EXPECT_TRUE(faces.find(ownFaces[i]));
}

TEST(KernelTraversers, AnEdgeWalksItsVerticesAndAClosedEdgeItsOneVertexOnce) {
  const OwnedBody body = ownedBodyOf(BRepPrimAPI_MakeCylinder(1, 2).Shape());
  ENTITY_LIST edges;
  KvKrnBody(body.get()).getFirstLump().getFirstShell().getFirstFace().getEdges(edges);
  int closed = 0;
  for (int i = 0; i < edges.count(); ++i) {
    const KvKrnEdge edge(edges[i]);
    NuclEdgeVertexTraverser vertices;
    vertices.setOwner(edge.entity());
    const std::size_t expected = edge.getStartVertex() == edge.getEndVertex() ? 1 : 2;
    closed += expected == 1;
    EXPECT_EQ(walkRound(vertices).size(), expected);
  }
  EXPECT_EQ(closed, 2) << "the two circles";
}

// A seam bounds one face twice: the edge's loops are that face's loop
// twice, and a loop's edges give the seam once per run of it.
TEST(KernelTraversers, RadialWalksOfASeam) {
  const OwnedBody body = ownedBodyOf(BRepPrimAPI_MakeCylinder(1, 2).Shape());
  KvKrnFace side;
  for (KvKrnFace face = KvKrnBody(body.get()).getFirstLump().getFirstShell().getFirstFace(); !face.isNull();
       face = face.getNext()) {
    ENTITY_LIST edges;
    face.getEdges(edges);
    if (edges.count() == 3) side = face;
  }
  ASSERT_FALSE(side.isNull());
  NuclLoopEdgeTraverser loopEdges;
  loopEdges.setOwner(side.getFirstLoop().entity());
  const std::vector<ENTITY*> edges = walkRound(loopEdges);
  EXPECT_EQ(edges.size(), 4u) << "the seam is run twice, apart";
  EXPECT_EQ(std::set<ENTITY*>(edges.begin(), edges.end()).size(), 3u);
  NuclLoopVertexTraverser loopVertices;
  loopVertices.setOwner(side.getFirstLoop().entity());
  EXPECT_EQ(walkRound(loopVertices).size(), 4u);
  for (ENTITY* edge : edges) {
    NuclEdgeLoopTraverser loops;
    loops.setOwner(edge);
    const std::vector<ENTITY*> found = walkRound(loops);
    ASSERT_EQ(found.size(), 2u) << "a loop per coedge of the edge";
    for (ENTITY* loop : found) EXPECT_NE(loop, nullptr);
    const bool seam = std::count(edges.begin(), edges.end(), edge) == 2;
    EXPECT_EQ(found[0] == found[1], seam) << "the seam gives the side's loop twice, a circle two loops";
    EXPECT_TRUE(found[0] == side.getFirstLoop().entity() || found[1] == side.getFirstLoop().entity());
    NuclEdgeRadialedgeTraverser coedges;
    coedges.setOwner(edge);
    EXPECT_EQ(walkRound(coedges).size(), 2u);
  }
}

TEST(KernelTraversers, AVertexListsItsEdgesAndLoopsOnce) {
  const OwnedBody body = ownedBodyOf(BRepPrimAPI_MakeBox(1, 1, 1).Shape());
  ENTITY* vertex = KvKrnBody(body.get()).getFirstLump().getFirstShell().getFirstFace().getFirstLoop()
                       .getStartCoedge().getStart().entity();
  NuclVertexEdgeTraverser edges;
  edges.setOwner(vertex);
  EXPECT_EQ(walkRound(edges).size(), 3u);
  NuclVertexLoopTraverser loops;
  loops.setOwner(vertex);
  EXPECT_EQ(walkRound(loops).size(), 3u) << "three faces meet at a box's corner";
  // A copy made midway owns its own list and walks on from there.
  loops.setOwner(vertex);
  ENTITY* first = loops.current();
  ENTITY* second = loops.next();
  std::unique_ptr<NuclTraverser> copy = loops.clone();
  loops.setOwner(nullptr);
  EXPECT_TRUE(loops.done());
  EXPECT_EQ(copy->current(), second);
  ENTITY* third = copy->next();
  EXPECT_NE(third, first);
  EXPECT_FALSE(copy->atStart());
  EXPECT_EQ(copy->next(), first);
  EXPECT_TRUE(copy->atStart());
}

TEST(KernelTraversers, AWalkWithoutOwnerIsDone) {
  std::vector<std::unique_ptr<NuclTraverser>> walks;
  walks.push_back(std::make_unique<NuclBrepFaceTraverser>());
  walks.push_back(std::make_unique<NuclBrepEdgeTraverser>());
  walks.push_back(std::make_unique<NuclBrepVertexTraverser>());
  walks.push_back(std::make_unique<NuclLoopEdgeTraverser>());
  walks.push_back(std::make_unique<NuclVertexLoopTraverser>());
  walks.push_back(std::make_unique<NuclEdgeVertexTraverser>());
  for (const auto& walk : walks) {
    walk->setOwner(nullptr);
    EXPECT_TRUE(walk->done());
    EXPECT_EQ(walk->current(), nullptr);
    EXPECT_EQ(walk->next(), nullptr);
    EXPECT_FALSE(walk->find(nullptr));
  }
}

}  // namespace
