// The thirteen topology traversers over bodies of a drawing: every walk
// through one helper that goes to its end, with counts, uniqueness and the
// relations between walks; start items, restart, foreign items and edits.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "brepwalk/kv_br_mesh.h"
#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"
#include "test_shapes.h"

namespace {

using namespace brepwalk_test;

// The entities a traverser stands on from where it is set to its end,
// bound into handles of the item's class through `get`.
template <class Walk, class Item>
std::vector<void*> walkToEnd(Walk& walk, KvBr::ErrorStatus (Walk::*get)(Item&) const, std::vector<Item>* items = nullptr) {
  // Entity pointers serve as the items' identity: callers compare walks by them, while the
  // optional handles let a caller ask the items further questions.
  std::vector<void*> entities;
  // Two ways out besides done(): the bound for a walk that keeps moving without end, and the
  // status check below for one that cannot move.
  for (int guard = 0; !walk.done(); ++guard) {
    if (guard == 10000) {
      ADD_FAILURE() << "the walk never ends";
      break;
    }
    Item item;
    EXPECT_EQ((walk.*get)(item), KvBr::kOk);
    entities.push_back(item.getEntity());
    if (items != nullptr) items->push_back(item);
    const KvBr::ErrorStatus moved = walk.next();
    EXPECT_EQ(moved, KvBr::kOk);
    // A walk that failed to move may still stand on the same item, which would then be collected
    // over and over.
    if (moved != KvBr::kOk) break;
  }
  return entities;
}

// A set drops repeats, so the sizes agree only when no entity occurs twice; an empty walk counts
// as distinct.
bool distinctItems(const std::vector<void*>& entities) {
  return std::set<void*>(entities.begin(), entities.end()).size() == entities.size();
}

// The table rows below fill these fields by position, so a change of their order changes what each
// row expects.
struct Counts {
  std::size_t faces;
  std::size_t edges;
  std::size_t vertices;
  std::size_t loops;
  std::size_t walkedAround;  // vertices whose edges could be walked round: a pole too, by its seam
};

// Walks every traverser over the brep and checks what they report against
// each other; answers the brep-level counts.
Counts walkEverything(const KvBrBrep& brep) {
  // Every body used here is a single complex, sheets and flat faces included.
  KvBrBrepComplexTraverser complexes;
  EXPECT_EQ(complexes.setBrep(brep), KvBr::kOk);
  EXPECT_EQ(walkToEnd(complexes, &KvBrBrepComplexTraverser::getComplex).size(), 1u);
  EXPECT_EQ(complexes.restart(), KvBr::kOk);

  KvBrBrepShellTraverser brepShells;
  EXPECT_EQ(brepShells.setBrep(brep), KvBr::kOk);
  // Kept as the reference for the walk through the complex further down.
  const std::vector<void*> shells = walkToEnd(brepShells, &KvBrBrepShellTraverser::getShell);

  KvBrBrepFaceTraverser brepFaces;
  EXPECT_EQ(brepFaces.setBrep(brep), KvBr::kOk);
  const std::vector<void*> faces = walkToEnd(brepFaces, &KvBrBrepFaceTraverser::getFace);
  EXPECT_TRUE(distinctItems(faces));

  KvBrBrepEdgeTraverser brepEdges;
  EXPECT_EQ(brepEdges.setBrep(brep), KvBr::kOk);
  // The handles are kept beside the entities, because the loops round each edge are walked from
  // them at the end.
  std::vector<KvBrEdge> edgeHandles;
  const std::vector<void*> edges = walkToEnd(brepEdges, &KvBrBrepEdgeTraverser::getEdge, &edgeHandles);
  EXPECT_TRUE(distinctItems(edges));

  KvBrBrepVertexTraverser brepVertices;
  EXPECT_EQ(brepVertices.setBrep(brep), KvBr::kOk);
  std::vector<KvBrVertex> vertexHandles;
  const std::vector<void*> vertices = walkToEnd(brepVertices, &KvBrBrepVertexTraverser::getVertex, &vertexHandles);
  EXPECT_TRUE(distinctItems(vertices));

  // Down the levels, each set from the walk above: the same shells and
  // faces, every loop's edges and vertices among the brep's.
  std::vector<void*> facesByShell;
  // Sets, because a walk over loops meets shared items repeatedly: a box has 6 · 4 = 24 edge
  // visits for its 12 edges.
  std::set<void*> loopEdges;
  std::set<void*> loopVertices;
  std::size_t loops = 0;
  // The traverser is handed over as the place to start from, and setComplex takes the complex it
  // stands on, so it has to be back on its item.
  EXPECT_EQ(complexes.restart(), KvBr::kOk);
  KvBrComplexShellTraverser complexShells;
  EXPECT_EQ(complexShells.setComplex(complexes), KvBr::kOk);
  // Vectors are compared, so the order of the shells has to agree as well as their number.
  EXPECT_EQ(walkToEnd(complexShells, &KvBrComplexShellTraverser::getShell), shells);
  // The comparison walked this traverser to its end; without the restart the loop below would not
  // run at all.
  EXPECT_EQ(complexShells.restart(), KvBr::kOk);
  // The bounds in these nested loops only stop a walk that does not move; they lie far above the
  // counts in the table.
  for (int s = 0; !complexShells.done() && s < 10; ++s) {
    KvBrShellFaceTraverser shellFaces;
    EXPECT_EQ(shellFaces.setShell(complexShells), KvBr::kOk);
    for (int f = 0; !shellFaces.done() && f < 1000; ++f) {
      KvBrFace face;
      EXPECT_EQ(shellFaces.getFace(face), KvBr::kOk);
      facesByShell.push_back(face.getEntity());
      KvBrFaceLoopTraverser faceLoops;
      // Set from the traverser, not from the face handle, so this also tests that the owner is the
      // face the outer walk stands on.
      EXPECT_EQ(faceLoops.setFace(shellFaces), KvBr::kOk);
      for (int l = 0; !faceLoops.done() && l < 100; ++l) {
        ++loops;
        KvBrLoop loop;
        EXPECT_EQ(faceLoops.getLoop(loop), KvBr::kOk);
        KvBrFace owner;
        // Going up again from the loop has to lead to the face the walk came down from.
        EXPECT_EQ(loop.getFace(owner), KvBr::kOk);
        EXPECT_TRUE(owner.isEqualTo(&face));
        KvBrLoopEdgeTraverser edgesOfLoop;
        EXPECT_EQ(edgesOfLoop.setLoop(faceLoops), KvBr::kOk);
        for (void* edge : walkToEnd(edgesOfLoop, &KvBrLoopEdgeTraverser::getEdge)) loopEdges.insert(edge);
        KvBrLoopVertexTraverser verticesOfLoop;
        EXPECT_EQ(verticesOfLoop.setLoop(faceLoops), KvBr::kOk);
        for (void* vertex : walkToEnd(verticesOfLoop, &KvBrLoopVertexTraverser::getVertex)) {
          loopVertices.insert(vertex);
        }
        faceLoops.next();
      }
      shellFaces.next();
    }
    complexShells.next();
  }
  EXPECT_EQ(facesByShell, faces) << "the brep's faces are its shells' faces, in order";
  for (void* edge : edges) EXPECT_EQ(loopEdges.count(edge), 1u) << "every edge lies in a loop";
  // Equal sets check both directions: no loop names a vertex the brep walk missed, and no vertex
  // of the brep is without a loop.
  EXPECT_EQ(loopVertices, std::set<void*>(vertices.begin(), vertices.end()));

  // Around each vertex: its edges name it as an end; around each edge: its
  // loops hold it.
  std::size_t walkedAround = 0;
  for (const KvBrVertex& vertex : vertexHandles) {
    KvBrVertexEdgeTraverser around;
    if (around.setVertex(vertex) != KvBr::kOk) continue;  // counted: the table says which vertices are walked
    ++walkedAround;
    std::vector<KvBrEdge> aroundEdges;
    walkToEnd(around, &KvBrVertexEdgeTraverser::getEdge, &aroundEdges);
    EXPECT_FALSE(aroundEdges.empty());
    for (const KvBrEdge& edge : aroundEdges) {
      KvBrVertex start;
      KvBrVertex end;
      EXPECT_EQ(edge.getVertex1(start), KvBr::kOk);
      EXPECT_EQ(edge.getVertex2(end), KvBr::kOk);
      // Either end will do, since an edge may run to the vertex or from it; on a closed edge both
      // ends match.
      EXPECT_TRUE(start.isEqualTo(&vertex) || end.isEqualTo(&vertex));
    }
  }
  for (const KvBrEdge& edge : edgeHandles) {
    KvBrEdgeLoopTraverser loopsOfEdge;
    EXPECT_EQ(loopsOfEdge.setEdge(edge), KvBr::kOk);
    std::vector<KvBrLoop> edgeLoops;
    walkToEnd(loopsOfEdge, &KvBrEdgeLoopTraverser::getLoop, &edgeLoops);
    EXPECT_FALSE(edgeLoops.empty());
    for (const KvBrLoop& loop : edgeLoops) {
      // Goes from the edge to its loops and back to their edges, so the two inverse walks have to
      // agree on who holds whom.
      KvBrLoopEdgeTraverser loopEdgeWalk;
      EXPECT_EQ(loopEdgeWalk.setLoop(loop), KvBr::kOk);
      const std::vector<void*> inLoop = walkToEnd(loopEdgeWalk, &KvBrLoopEdgeTraverser::getEdge);
      EXPECT_NE(std::find(inLoop.begin(), inLoop.end(), edge.getEntity()), inLoop.end());
    }
  }
  return {faces.size(), edges.size(), vertices.size(), loops, walkedAround};
}

class Walks : public DrawingTest {
 protected:
  // Hides the base's method to add a default entity class and to pass on the address of id_ for
  // the entity made.
  template <class Entity = KvDb3dSolid>
  KvBrBrep brepOf(const TopoDS_Shape& shape) {
    return DrawingTest::brepOf<Entity>(shape, &id_);
  }

  // Names the entity brepOf was last asked to make, so that a test can edit it behind a walk's
  // back.
  KvDbObjectId id_;
};

TEST_F(Walks, EveryWalkReportsItsItemsOnceAndAgreesWithTheOthers) {
  // The cylinder's edges are two rims and the seam. The sphere has a single edge, its seam,
  // between two poles; OCCT's degenerated edges at the poles are not counted. The sheet's two
  // faces are opposite sides of the box and share nothing, hence 2 · 4 = 8 edges and 8 vertices.
  // The plate has 4 edges outside and 4 round the hole.
  const struct {
    const char* name;
    TopoDS_Shape shape;
    Counts expected;
  } cases[] = {
      {"box", BRepPrimAPI_MakeBox(1, 2, 3).Shape(), {6, 12, 8, 6, 8}},
      {"cylinder (a seam)", BRepPrimAPI_MakeCylinder(1, 2).Shape(), {3, 3, 2, 3, 2}},
      {"sphere (poles)", BRepPrimAPI_MakeSphere(1).Shape(), {1, 1, 2, 1, 2}},
      {"sheet of two faces", sheetOf(2), {2, 8, 8, 2, 8}},
      {"region with a hole", plateWithHole(), {1, 8, 8, 2, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same entity class carries every row, be it a solid, an open sheet or a flat face.
    const Counts counts = walkEverything(brepOf<KvDbBody>(c.shape));
    EXPECT_EQ(counts.faces, c.expected.faces);
    EXPECT_EQ(counts.edges, c.expected.edges);
    EXPECT_EQ(counts.vertices, c.expected.vertices);
    EXPECT_EQ(counts.loops, c.expected.loops);
    EXPECT_EQ(counts.walkedAround, c.expected.walkedAround);
  }
}

TEST_F(Walks, AWalkSetOnAFaceStartsThereAndRestartsAtItsShellsFirstFace) {
  const KvBrBrep box = brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape());
  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(box), KvBr::kOk);
  std::vector<KvBrFace> all;
  const std::vector<void*> order = walkToEnd(faces, &KvBrBrepFaceTraverser::getFace, &all);
  ASSERT_EQ(all.size(), 6u);

  // The walk now has to wrap round: from the fourth of six faces it goes past the last one and on
  // through the first three before it is done.
  ASSERT_EQ(faces.setFace(all[3]), KvBr::kOk);
  const std::vector<void*> fromFourth = walkToEnd(faces, &KvBrBrepFaceTraverser::getFace);
  ASSERT_EQ(fromFourth.size(), 6u);
  EXPECT_EQ(fromFourth.front(), order[3]);
  // The order after the start is left open; only the first face and the completeness are fixed.
  EXPECT_EQ(std::set<void*>(fromFourth.begin(), fromFourth.end()), std::set<void*>(order.begin(), order.end()));
  EXPECT_TRUE(faces.done());
  // The brep's face walk does not go back to the face it was set on but to the first face of the
  // shell, order[0].
  ASSERT_EQ(faces.restart(), KvBr::kOk);
  EXPECT_FALSE(faces.done());
  KvBrFace first;
  ASSERT_EQ(faces.getFace(first), KvBr::kOk);
  EXPECT_EQ(first.getEntity(), order[0]);

  KvBrShell shell;
  ASSERT_EQ(all[3].getShell(shell), KvBr::kOk);
  KvBrShellFaceTraverser shellFaces;
  ASSERT_EQ(shellFaces.setShell(shell), KvBr::kOk);
  ASSERT_EQ(shellFaces.setFace(all[3]), KvBr::kOk);
  EXPECT_EQ(walkToEnd(shellFaces, &KvBrShellFaceTraverser::getFace).size(), 6u);
  // Here the rule differs from the walk above: a walk round one shell restarts at the face it was
  // set on, order[3].
  ASSERT_EQ(shellFaces.restart(), KvBr::kOk);
  KvBrFace again;
  ASSERT_EQ(shellFaces.getFace(again), KvBr::kOk);
  EXPECT_EQ(again.getEntity(), order[3]);
}

// With one face the first step already leads back to the start. The walk must be not done before
// that step and done after it, although it stands on the same face both times.
TEST_F(Walks, ABrepWithOneFaceVisitsItOnce) {
  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(brepOf<KvDbRegion>(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 1, 0, 1).Face())), KvBr::kOk);
  EXPECT_FALSE(faces.done());
  EXPECT_EQ(faces.next(), KvBr::kOk);
  EXPECT_TRUE(faces.done());
}

TEST_F(Walks, ItemsOfAnotherBrepOrUnsetItemsAreRefused) {
  const KvBrBrep first = brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape());
  // Same measures, separate body: a face belongs to its brep by identity, so an equal shape does
  // not make it acceptable.
  const KvBrBrep second = brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape());
  KvBrBrepFaceTraverser foreignFaces;
  ASSERT_EQ(foreignFaces.setBrep(second), KvBr::kOk);
  KvBrFace foreign;
  ASSERT_EQ(foreignFaces.getFace(foreign), KvBr::kOk);

  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(first), KvBr::kOk);
  EXPECT_EQ(faces.setFace(foreign), KvBr::kForeignBrep);
  // An unset item has a status of its own, so a caller can tell it from a foreign one.
  EXPECT_EQ(faces.setFace(KvBrFace()), KvBr::kEntityNotSet);

  // A face of this brep, but not of the loop's face: not under the owner.
  KvBrFace own;
  // Sets the walk anew, so that own is the first face and, one step later, other is the second.
  ASSERT_EQ(faces.setBrep(first), KvBr::kOk);
  ASSERT_EQ(faces.getFace(own), KvBr::kOk);
  KvBrFaceLoopTraverser loops;
  ASSERT_EQ(loops.setFace(own), KvBr::kOk);
  faces.next();
  KvBrFace other;
  ASSERT_EQ(faces.getFace(other), KvBr::kOk);
  KvBrFaceLoopTraverser otherLoops;
  ASSERT_EQ(otherLoops.setFace(other), KvBr::kOk);
  KvBrLoop otherLoop;
  ASSERT_EQ(otherLoops.getLoop(otherLoop), KvBr::kOk);
  // The brep is right but the owner is wrong, and the answer is the same status as for another
  // brep.
  EXPECT_EQ(loops.setLoop(otherLoop), KvBr::kForeignBrep);
}

TEST_F(Walks, ADefaultTraverserIsDoneAndNull) {
  KvBrBrepFaceTraverser faces;
  // Being done from the outset means that a loop on !done() simply does not run for an unset
  // traverser.
  EXPECT_TRUE(faces.done());
  EXPECT_TRUE(faces.isNull());
  EXPECT_FALSE(faces.brepChanged());
  EXPECT_EQ(faces.next(), KvBr::kEntityNotSet);
  EXPECT_EQ(faces.restart(), KvBr::kEntityNotSet);
  KvBrFace face;
  EXPECT_EQ(faces.getFace(face), KvBr::kEntityNotSet);
  KvBrTraverserData* data = nullptr;
  EXPECT_EQ(faces.set(data), KvBr::kNotSupported);
  KvBrMesh2dElement2dTraverser unsetMesh;
  EXPECT_EQ(unsetMesh.next(), KvBr::kEntityNotSet) << "an unset mesh traverser has nothing to walk";
  EXPECT_TRUE(unsetMesh.done());
}

TEST_F(Walks, TraversersStandingOnTheSameFaceAreEqualUntilOneMoves) {
  const KvBrBrep box = brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape());
  KvBrBrepFaceTraverser one;
  KvBrBrepFaceTraverser two;
  ASSERT_EQ(one.setBrep(box), KvBr::kOk);
  // Two traversers set separately on the same brep stand on the same first face, and equality goes
  // by that position.
  ASSERT_EQ(two.setBrep(box), KvBr::kOk);
  EXPECT_TRUE(one.isEqualTo(&two));
  ASSERT_EQ(one.next(), KvBr::kOk);
  EXPECT_FALSE(one.isEqualTo(&two));
  KvBrBrepFaceTraverser copy(one);
  EXPECT_TRUE(copy.isEqualTo(&one));
  copy = KvBrBrepFaceTraverser();
  EXPECT_TRUE(copy.isEqualTo(&one)) << "assigning an unset traverser changes nothing";
  KvBrFace face;
  // An entity of another class and a null pointer both compare unequal; neither is an error.
  EXPECT_FALSE(one.isEqualTo(&face));
  EXPECT_FALSE(one.isEqualTo(nullptr));
}

TEST_F(Walks, AnEditOfTheSolidStopsTheWalkWithBrepModified) {
  const KvBrBrep box = brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape());
  KvBrBrepEdgeTraverser edges;
  ASSERT_EQ(edges.setBrep(box), KvBr::kOk);
  // One step first, so the edit catches the walk midway and not at its start.
  ASSERT_EQ(edges.next(), KvBr::kOk);
  drawing_.edit(id_);
  EXPECT_TRUE(edges.brepChanged());
  EXPECT_EQ(edges.next(), KvBr::kBrepModified);
  // After the edit the walk reports itself done, so a loop on !done() ends even if it ignores the
  // status of next().
  EXPECT_TRUE(edges.done());
  KvBrEdge edge;
  // Reading the current item is refused too, not only moving on.
  EXPECT_EQ(edges.getEdge(edge), KvBr::kBrepModified);
  // The level is set on the traverser itself; the brep it came from is not touched.
  ASSERT_EQ(edges.setValidationLevel(KvBr::kSkipValidation), KvBr::kOk);
  EXPECT_EQ(edges.restart(), KvBr::kOk) << "a walk told to skip validation walks the old body";
  EXPECT_FALSE(edges.done());
}

TEST_F(Walks, EachEdgeOfABoxRunsWithOneOfItsLoopsAndAgainstTheOther) {
  const KvBrBrep box = brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape());
  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(box), KvBr::kOk);
  // Keyed by edge entity. Each edge of a box lies in two faces, so it is met twice, once from
  // either side.
  std::map<void*, int> withLoop;
  std::map<void*, int> againstLoop;
  for (int f = 0; !faces.done() && f < 10; ++f) {
    KvBrFace face;
    ASSERT_EQ(faces.getFace(face), KvBr::kOk);
    KvBrFaceLoopTraverser loops;
    ASSERT_EQ(loops.setFace(face), KvBr::kOk);
    KvBrLoopEdgeTraverser edges;
    // One loop is enough here, as each face of a box has only one.
    ASSERT_EQ(edges.setLoop(loops), KvBr::kOk);
    for (int e = 0; !edges.done() && e < 10; ++e) {
      KvBrEdge edge;
      ASSERT_EQ(edges.getEdge(edge), KvBr::kOk);
      // The sense belongs to the edge's use in this loop, so the traverser is asked and not the
      // edge handle.
      bool sameSense = false;
      ASSERT_EQ(edges.getEdgeOrientToLoop(sameSense), KvBr::kOk);
      (sameSense ? withLoop : againstLoop)[edge.getEntity()] += 1;
      edges.next();
    }
    faces.next();
  }
  // Six faces with four edges make 24 visits. Twelve keys in each map take up all 24, so every
  // edge was met exactly once in each sense.
  ASSERT_EQ(withLoop.size(), 12u);
  ASSERT_EQ(againstLoop.size(), 12u);
  for (const auto& [edge, count] : withLoop) EXPECT_EQ(count, 1);
}

TEST_F(Walks, LoopVerticesAnswerTheirParametersOnTheFace) {
  const KvBrBrep cylinder = brepOf(BRepPrimAPI_MakeCylinder(1, 2).Shape());
  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(cylinder), KvBr::kOk);
  bool sawSide = false;
  for (int f = 0; !faces.done() && f < 5; ++f) {
    KvBrFace face;
    ASSERT_EQ(faces.getFace(face), KvBr::kOk);
    KvGe::EntityId kind = KvGe::kPlane;
    ASSERT_EQ(face.getSurfaceType(kind), KvBr::kOk);
    if (kind == KvGe::kCylinder) {
      sawSide = true;
      KvBrFaceLoopTraverser loops;
      ASSERT_EQ(loops.setFace(face), KvBr::kOk);
      KvBrLoopVertexTraverser vertices;
      ASSERT_EQ(vertices.setLoop(loops), KvBr::kOk);
      for (int v = 0; !vertices.done() && v < 10; ++v) {
        // The call allocates a point at each step, and the test deletes it before moving on.
        KvGePoint2d* param = nullptr;
        ASSERT_EQ(vertices.getParamPoint(param), KvBr::kOk);
        ASSERT_NE(param, nullptr);
        // The side's vertices sit on the seam, at the bottom or the top.
        EXPECT_TRUE(std::abs(param->x) < 1e-7 || std::abs(param->x - 2 * M_PI) < 1e-7) << param->x;
        // The second parameter is the height along the axis, 0 at the bottom rim and 2 at the top
        // of this cylinder.
        EXPECT_TRUE(std::abs(param->y) < 1e-7 || std::abs(param->y - 2) < 1e-7) << param->y;
        delete param;
        vertices.next();
      }
    }
    faces.next();
  }
  // The checks above run only on the cylindrical face; if none were found, the test would pass
  // without having tested anything.
  EXPECT_TRUE(sawSide);
  KvBrLoopVertexTraverser unset;
  KvGePoint2d* param = nullptr;
  // The refusal still allocates a point, which stays at the origin and has to be deleted like the
  // others.
  EXPECT_EQ(unset.getParamPoint(param), KvBr::kEntityNotSet);
  ASSERT_NE(param, nullptr) << "the pointer form always hands out a point";
  EXPECT_EQ(param->x, 0.0);
  delete param;
}

TEST_F(Walks, InverseWalksSwapOwnerAndStart) {
  const KvBrBrep box = brepOf(BRepPrimAPI_MakeBox(1, 2, 3).Shape());
  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(box), KvBr::kOk);
  KvBrFace face;
  ASSERT_EQ(faces.getFace(face), KvBr::kOk);
  KvBrFaceLoopTraverser loops;
  ASSERT_EQ(loops.setFace(face), KvBr::kOk);
  KvBrLoopEdgeTraverser loopEdges;
  ASSERT_EQ(loopEdges.setLoop(loops), KvBr::kOk);
  // One step away from the loop's first edge, so that a walk which ignored the given edge and
  // began at the first would be caught.
  ASSERT_EQ(loopEdges.next(), KvBr::kOk);
  KvBrEdge edge;
  ASSERT_EQ(loopEdges.getEdge(edge), KvBr::kOk);
  KvBrLoop loop;
  ASSERT_EQ(loops.getLoop(loop), KvBr::kOk);

  KvBrEdgeLoopTraverser edgeLoops;
  // Both parts come from the one traverser: its current edge becomes the owner and its loop the
  // place to start.
  ASSERT_EQ(edgeLoops.setEdgeAndLoop(loopEdges), KvBr::kOk);
  KvBrEdge owner;
  ASSERT_EQ(edgeLoops.getEdge(owner), KvBr::kOk);
  EXPECT_TRUE(owner.isEqualTo(&edge));
  KvBrLoop start;
  ASSERT_EQ(edgeLoops.getLoop(start), KvBr::kOk);
  EXPECT_TRUE(start.isEqualTo(&loop));

  KvBrLoopEdgeTraverser back;
  // The same swap the other way, which has to bring back the loop as owner and the edge as current
  // item.
  ASSERT_EQ(back.setLoopAndEdge(edgeLoops), KvBr::kOk);
  KvBrEdge current;
  ASSERT_EQ(back.getEdge(current), KvBr::kOk);
  EXPECT_TRUE(current.isEqualTo(&edge));
  KvBrLoop backOwner;
  ASSERT_EQ(back.getLoop(backOwner), KvBr::kOk);
  EXPECT_TRUE(backOwner.isEqualTo(&loop));
}

TEST(WalkSets, ASetThatFailsLeavesTheTraverserWhereItStood) {
  // Declared first and so destroyed last, after the breps and traversers that refer to its
  // entities.
  Drawing drawing;
  KvBrBrep box = drawing.brepOf(boxShape(1, 2, 3));
  KvBrBrep surface = drawing.brepOf<KvDbSurface>(sheetOf(2));
  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(box), KvBr::kOk);
  KvBrFace face;
  ASSERT_EQ(faces.getFace(face), KvBr::kOk);
  KvBrFaceLoopTraverser loops;
  ASSERT_EQ(loops.setFace(face), KvBr::kOk);
  // Remembered for the comparison after the failed set.
  KvBrLoop before;
  ASSERT_EQ(loops.getLoop(before), KvBr::kOk);

  // A surface's faces have no subentity ids: the owner's data cannot be
  // made, and the set fails after finding the face.
  KvBrComplexShellTraverser shells;
  // Goes down from complex to shell to face by traversers alone, which works for a surface; only
  // taking a face as the owner of a loop walk needs its subentity id.
  KvBrBrepComplexTraverser complexes;
  ASSERT_EQ(complexes.setBrep(surface), KvBr::kOk);
  ASSERT_EQ(shells.setComplex(complexes), KvBr::kOk);
  KvBrShellFaceTraverser surfaceFaces;
  ASSERT_EQ(surfaceFaces.setShell(shells), KvBr::kOk);
  EXPECT_EQ(loops.setFace(surfaceFaces), KvBr::kEntityNotFound);

  KvBrLoop after;
  ASSERT_EQ(loops.getLoop(after), KvBr::kOk);
  // The item and the owner below are checked separately: a set that replaced only one of them
  // before failing would leave a loop walk whose loop is not on its face.
  EXPECT_TRUE(after.isEqualTo(&before));
  KvBrFace owner;
  ASSERT_EQ(loops.getFace(owner), KvBr::kOk);
  EXPECT_TRUE(owner.isEqualTo(&face));
}

}  // namespace
