// The walk rules on graphs built by hand, for the cases OCCT's own shapes
// seldom make: two coedges of one edge in a row, a face without loops, an
// edge reached first on a face other than its first coedge's.
#include <gtest/gtest.h>

#include <vector>

#include "modeler/kv_krn_hand_graph.h"
#include "nucl_traversers.h"
#include "nucl_walk.h"

namespace {

using namespace brepwalk;
using brepwalk_test::walkRound;
using KvModeler::HandGraph;

// A loop that runs out along an edge and straight back reports that edge
// once for the pair.
TEST(HandBuiltWalks, TwoCoedgesOfOneEdgeInARowGiveTheEdgeOnce) {
  HandGraph graph;
  ENTITY* face = graph.addFace(graph.addShell(graph.addLump()));
  ENTITY* loop = graph.addLoop(face);
  ENTITY* a = graph.addVertex();
  ENTITY* b = graph.addVertex();
  ENTITY* c = graph.addVertex();
  ENTITY* first = graph.addEdge(a, b);
  ENTITY* spur = graph.addEdge(b, c);
  ENTITY* last = graph.addEdge(b, a);
  graph.addCoedge(loop, first);
  graph.addCoedge(loop, spur);
  graph.addCoedge(loop, spur, true);
  graph.addCoedge(loop, last);
  NuclLoopEdgeTraverser edges;
  edges.setOwner(loop);
  EXPECT_EQ(walkRound(edges), (std::vector<ENTITY*>{first, spur, last}));
  NuclLoopVertexTraverser vertices;
  vertices.setOwner(loop);
  EXPECT_EQ(walkRound(vertices), (std::vector<ENTITY*>{a, b, b}))
      << "a vertex per change of edge: the spur's far end is passed, its near end met twice";
}

TEST(HandBuiltWalks, AFaceWithoutLoopsIsPassedOver) {
  HandGraph graph;
  ENTITY* shell = graph.addShell(graph.addLump());
  ENTITY* withEdges = graph.addFace(shell);
  graph.addFace(shell);  // no loops
  ENTITY* other = graph.addFace(shell);
  ENTITY* v = graph.addVertex();
  ENTITY* w = graph.addVertex();
  ENTITY* firstEdge = graph.addEdge(v, w);
  ENTITY* secondEdge = graph.addEdge(w, v);
  ENTITY* loop = graph.addLoop(withEdges);
  graph.addCoedge(loop, firstEdge);
  graph.addCoedge(loop, secondEdge);
  ENTITY* thirdEdge = graph.addEdge(v, v);
  graph.addCoedge(graph.addLoop(other), thirdEdge);
  NuclBrepEdgeTraverser edges;
  edges.setOwner(graph.body());
  EXPECT_EQ(walkRound(edges), (std::vector<ENTITY*>{firstEdge, secondEdge, thirdEdge}));
  NuclBrepFaceTraverser faces;
  faces.setOwner(graph.body());
  EXPECT_EQ(walkRound(faces).size(), 3u) << "the face walk still counts it";
}

// An edge met first on a face other than its first coedge's: set on the
// body, the walk starts on it unfiltered and does not report it again; a
// restart skips it there and reports it where its first coedge lies.
TEST(HandBuiltWalks, AnEdgeIsReportedWhereItsFirstCoedgeLies) {
  HandGraph graph;
  ENTITY* shell = graph.addShell(graph.addLump());
  ENTITY* near = graph.addFace(shell);
  ENTITY* far = graph.addFace(shell);
  ENTITY* v = graph.addVertex();
  ENTITY* w = graph.addVertex();
  ENTITY* shared = graph.addEdge(v, w);
  ENTITY* own = graph.addEdge(w, v);
  ENTITY* farLoop = graph.addLoop(far);
  graph.addCoedge(farLoop, shared);  // the shared edge's first coedge
  ENTITY* nearLoop = graph.addLoop(near);
  graph.addCoedge(nearLoop, shared, true);
  graph.addCoedge(nearLoop, own);
  NuclBrepEdgeTraverser edges;
  edges.setOwner(graph.body());
  EXPECT_EQ(edges.current(), shared);
  EXPECT_EQ(walkRound(edges), (std::vector<ENTITY*>{shared, own}));
  edges.restart();
  EXPECT_EQ(edges.current(), own);
  EXPECT_EQ(walkRound(edges), (std::vector<ENTITY*>{own, shared}));
}

}  // namespace
