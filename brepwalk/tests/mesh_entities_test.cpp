// Reading a mesh through its handles: the element and node walks over a
// square face meshed into two triangles, element normals on hand-made
// meshes, the topology entity a node was made on, and copying handles and
// controls.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "brepwalk/kv_br_mesh.h"
#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"
#include "mesh_data.h"

namespace {

using namespace brepwalk_test;

class MeshWalks : public ::testing::Test {
 protected:
  // The 10 × 10 square in z = 0, in a block inserted at (100, 0, 0).
  void SetUp() override {
    // The insert moves the square by 100 along x. A node that missed the transform would have x
    // between 0 and 10 instead of between 100 and 110.
    const KvDbObjectId block = drawing_.addBlock(u"Square");
    const KvDbObjectId sheet =
        drawing_.addModelerEntity<KvDbBody>(bodyOf(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 10, 0, 10).Face()), block);
    const KvDbObjectId reference = drawing_.addReference(block, KvGePoint3d(100, 0, 0), 0.0, 1.0);
    ASSERT_EQ(square_.set(pathTo({reference, sheet})), KvBr::kOk);
    const std::vector<KvBrFace> faces = facesOf(square_);
    ASSERT_EQ(faces.size(), 1u);
    // Assignment shares the data, so face_ stays bound after the local list is gone.
    face_ = faces.front();
    // The mesh is made from the face and not from the brep, which decides what it is associated
    // with later. Default controls leave this flat square at two triangles.
    ASSERT_EQ(mesh_.generate(KvBrMesh2dFilter(&face_, KvBrMesh2dControl())), KvBr::kOk);
  }

  // Declared first and so destroyed last, after the mesh and the handles bound to its contents.
  Drawing drawing_;
  KvBrBrep square_;
  KvBrFace face_;
  KvBrMesh2d mesh_;
};

TEST_F(MeshWalks, TwoTrianglesOfThreeNodesOnTheInsertedSquare) {
  KvBrMesh2dElement2dTraverser elements;
  ASSERT_EQ(elements.setMesh(mesh_), KvBr::kOk);
  EXPECT_FALSE(elements.done());
  // The limit of 10 lies well above the 2 expected, so a walk that does not end shows up as a
  // wrong count instead of a hang.
  int visited = 0;
  for (; !elements.done() && visited < 10; ++visited) {
    KvBrElement2dNodeTraverser nodes;
    // Set from the element traverser, so the nodes are those of the element at which it stands
    // now.
    ASSERT_EQ(nodes.setElement(elements), KvBr::kOk);
    int nodeCount = 0;
    for (; !nodes.done() && nodeCount < 10; ++nodeCount) {
      KvBrNode node;
      ASSERT_EQ(nodes.getNode(node), KvBr::kOk);
      KvGePoint3d point;
      ASSERT_EQ(node.getPoint(point), KvBr::kOk);
      EXPECT_NEAR(point.z, 0.0, 1e-12);
      EXPECT_GE(point.x, 100.0 - 1e-9);
      EXPECT_LE(point.x, 110.0 + 1e-9);
      EXPECT_GE(point.y, -1e-9);
      EXPECT_LE(point.y, 10.0 + 1e-9);
      KvGeVector3d normal;
      ASSERT_EQ(nodes.getSurfaceNormal(normal), KvBr::kOk);
      // Compared without normalising, so the surface normal at a node has to be of unit length
      // already.
      EXPECT_TRUE(normal.isEqualTo(KvGeVector3d(0, 0, 1), KvGeTol(1e-9, 1e-9)));
      ASSERT_EQ(nodes.next(), KvBr::kOk);
    }
    EXPECT_EQ(nodeCount, 3);
    KvBrElement2d element;
    ASSERT_EQ(elements.getElement(element), KvBr::kOk);
    KvGeVector3d normal;
    ASSERT_EQ(element.getNormal(normal), KvBr::kOk);
    // The sign alone is checked here, because the length of an element's normal is not something
    // to rely on.
    EXPECT_GT(normal.z, 0.0) << "the square faces +z";
    ASSERT_EQ(elements.next(), KvBr::kOk);
  }
  EXPECT_EQ(visited, 2);
}

TEST_F(MeshWalks, NextPastTheEndGoesAroundAndRestartReturns) {
  KvBrMesh2dElement2dTraverser elements;
  ASSERT_EQ(elements.setMesh(mesh_), KvBr::kOk);
  KvBrElement2d first, second;
  ASSERT_EQ(elements.getElement(first), KvBr::kOk);
  ASSERT_EQ(elements.next(), KvBr::kOk);
  ASSERT_EQ(elements.getElement(second), KvBr::kOk);
  EXPECT_FALSE(first.isEqualTo(&second));
  ASSERT_EQ(elements.next(), KvBr::kOk);
  ASSERT_TRUE(elements.done());
  // With two elements the steps lead from the first to the second, then to done. One more step
  // gives the second again, as if the walk had been standing on the first.
  EXPECT_EQ(elements.next(), KvBr::kOk) << "a done walk goes on around";
  KvBrElement2d current;
  ASSERT_EQ(elements.getElement(current), KvBr::kOk);
  EXPECT_TRUE(current.isEqualTo(&second));
  // Restart leads back to the first element and clears the done state, wherever the walk stood.
  ASSERT_EQ(elements.restart(), KvBr::kOk);
  ASSERT_EQ(elements.getElement(current), KvBr::kOk);
  EXPECT_TRUE(current.isEqualTo(&first));
  EXPECT_FALSE(elements.done());
}

TEST_F(MeshWalks, ItemsOfAnotherMeshAreRefused) {
  KvBrMesh2d other;
  // Made from the same face with the same controls, so the two meshes differ in identity and not
  // in how they were requested. Elements belong to the mesh they were read from.
  ASSERT_EQ(other.generate(KvBrMesh2dFilter(&face_, KvBrMesh2dControl())), KvBr::kOk);
  KvBrMesh2dElement2dTraverser mine, theirs;
  ASSERT_EQ(mine.setMesh(mesh_), KvBr::kOk);
  ASSERT_EQ(theirs.setMesh(other), KvBr::kOk);
  KvBrElement2d foreign;
  ASSERT_EQ(theirs.getElement(foreign), KvBr::kOk);
  EXPECT_EQ(mine.setElement(foreign), KvBr::kBadArgument);

  // A node of the second element does not stand in the first's walk.
  KvBrElement2dNodeTraverser firstNodes, secondNodes;
  // The node walk keeps the element it was given: moving the element traverser on in the next line
  // does not move firstNodes along.
  ASSERT_EQ(firstNodes.setElement(mine), KvBr::kOk);
  ASSERT_EQ(mine.next(), KvBr::kOk);
  ASSERT_EQ(secondNodes.setElement(mine), KvBr::kOk);
  KvBrNode node;
  ASSERT_EQ(secondNodes.getNode(node), KvBr::kOk);
  EXPECT_EQ(firstNodes.setNode(node), KvBr::kBadArgument);
  // The same node is accepted by the walk of the element it was read from, so the refusal above is
  // about the element and not about the node.
  EXPECT_EQ(secondNodes.setNode(node), KvBr::kOk);
}

TEST_F(MeshWalks, TheMeshOfAFaceIsAssociatedWithTheFace) {
  KvBrEntity* entity = nullptr;
  ASSERT_EQ(mesh_.getEntityAssociated(entity), KvBr::kOk);
  // The entity is a new object that the caller must free, so it is wrapped before the checks that
  // could end the test.
  const std::unique_ptr<KvBrEntity> owned(entity);
  ASSERT_NE(entity, nullptr);
  // The result arrives as a base class pointer; its run-time class tells what kind of topology the
  // mesh was made on.
  EXPECT_TRUE(entity->isKindOf(KvBrFace::desc()));
  EXPECT_TRUE(entity->isEqualTo(&face_));
}

TEST_F(MeshWalks, CopiesShareTheMeshAndAnUnsetSourceChangesNothing) {
  KvBrMesh2d copy(mesh_);
  EXPECT_TRUE(copy.isEqualTo(&mesh_));
  KvBrMesh2d assigned;
  assigned = mesh_;
  EXPECT_TRUE(assigned.isEqualTo(&mesh_));
  // Self-assignment must leave the shared mesh bound rather than release it first.
  assigned = assigned;
  EXPECT_TRUE(assigned.isEqualTo(&mesh_));
  KvBrMesh2d unset;
  EXPECT_FALSE(unset.isEqualTo(&mesh_));
  assigned = unset;
  EXPECT_TRUE(assigned.isEqualTo(&mesh_)) << "an unset source leaves the binding";

  // A node read through a traverser outlives the mesh handle and traverser.
  KvBrNode node;
  {
    KvBrMesh2d scoped(mesh_);
    KvBrMesh2dElement2dTraverser elements;
    ASSERT_EQ(elements.setMesh(scoped), KvBr::kOk);
    KvBrElement2dNodeTraverser nodes;
    ASSERT_EQ(nodes.setElement(elements), KvBr::kOk);
    ASSERT_EQ(nodes.getNode(node), KvBr::kOk);
  }
  // Copied and read after the block has ended, when the traversers that the node came from no
  // longer exist.
  KvBrNode nodeCopy(node);
  KvGePoint3d point;
  EXPECT_EQ(nodeCopy.getPoint(point), KvBr::kOk);
  EXPECT_TRUE(nodeCopy.isEqualTo(&node));
  // A handle of another class and a null pointer are both answered with false, so callers may
  // compare without checking the kind first.
  EXPECT_FALSE(nodeCopy.isEqualTo(&mesh_));
  EXPECT_FALSE(nodeCopy.isEqualTo(nullptr));
}

// A sphere's nodes lie inside its face, on its seam edge or at a pole;
// each is associated with the entity it lies on.
TEST(MeshNodes, AreAssociatedWithTheFaceOrTheBoundaryEntityTheyLieOn) {
  Drawing drawing;
  const KvDbObjectId id = drawing.addModelerEntity(bodyOf(BRepPrimAPI_MakeSphere(5.0).Shape()));
  KvBrBrep sphere;
  ASSERT_EQ(sphere.set(pathTo({id})), KvBr::kOk);
  KvBrMesh2d mesh;
  ASSERT_EQ(mesh.generate(KvBrMesh2dFilter(&sphere, KvBrMesh2dControl())), KvBr::kOk);
  // Borrowed from the mesh handle, which stays in scope for the whole loop. The data gives direct
  // access to the node positions.
  KvBrMesh2dData* data = nullptr;
  ASSERT_EQ(mesh.get(data), KvBr::kOk);
  int faces = 0, edges = 0, vertices = 0;
  for (int i = 0; i < data->nodeCount(); ++i) {
    KvBrNode node;
    // Node handles are built from the data and an index, which visits each node once. A walk over
    // the elements would meet shared nodes several times. The handle takes over the new node data.
    ASSERT_EQ(node.set(new KvBrNodeData(data, i)), KvBr::kOk);
    KvBrEntity* entity = nullptr;
    ASSERT_EQ(node.getEntityAssociated(entity), KvBr::kOk);
    const std::unique_ptr<KvBrEntity> owned(entity);
    // Reset for each node to a value that no check below accepts, so a relation left over from the
    // node before cannot pass.
    KvBr::Relation relation = KvBr::kRelationUndetermined;
    if (entity->isKindOf(KvBrFace::desc())) {
      ++faces;
      ASSERT_EQ(static_cast<KvBrFace*>(entity)->getPointRelationToFace(data->positions[i], relation), KvBr::kOk);
      // Inside means off the boundary: a node on the seam or at a pole must be given to the edge
      // or the vertex and not to the face around it.
      EXPECT_EQ(relation, KvBr::kRelationInside) << "node " << i;
    } else if (entity->isKindOf(KvBrEdge::desc())) {
      ++edges;
      ASSERT_EQ(static_cast<KvBrEdge*>(entity)->getPointRelationToEdge(data->positions[i], relation), KvBr::kOk);
      // For an edge, inside excludes its two ends, which are left to the vertices.
      EXPECT_EQ(relation, KvBr::kRelationInside) << "node " << i;
    } else {
      // What is neither face nor edge has to be a vertex. The cast below relies on this, so the
      // check ends the test instead of merely noting a failure.
      ASSERT_TRUE(entity->isKindOf(KvBrVertex::desc()));
      ++vertices;
      KvGePoint3d point;
      ASSERT_EQ(static_cast<KvBrVertex*>(entity)->getPoint(point), KvBr::kOk);
      EXPECT_TRUE(point.isEqualTo(data->positions[i], KvGeTol(1e-7, 1e-7)));
    }
  }
  // Each kind must turn up at least once; otherwise its branch above, with the checks in it, would
  // not have run.
  EXPECT_GT(faces, 0);
  EXPECT_GT(edges, 0);
  EXPECT_GT(vertices, 0);
}

// Element normals on meshes laid out by hand over a bound face's data.
TEST(MeshElements, NormalsOfHandMadeElements) {
  Drawing drawing;
  const KvDbObjectId id = drawing.addModelerEntity(bodyOf(boxShape()));
  KvBrBrep box;
  ASSERT_EQ(box.set(pathTo({id})), KvBr::kOk);
  // Borrowed from box, which must stay bound while the meshes below are built over its data.
  KvBrBrepData* brepData = nullptr;
  ASSERT_EQ(box.get(brepData), KvBr::kOk);
  const std::vector<KvBrFace> faces = facesOf(box);
  ASSERT_FALSE(faces.empty());
  // Fills the list that names a face for each node. The positions in the rows need not lie on this
  // face.
  void* face = faces.front().getEntity();
  // The order of the nodes decides the direction: (1,0,0) × (0,1,0) gives +z, and swapping the two
  // gives −z. In the degenerate rows no direction exists; (1,1,1) × (2,2,2), for example, is zero.
  const struct {
    const char* name;
    std::vector<KvGePoint3d> nodes;
    KvBr::ErrorStatus expected;
    KvGeVector3d direction;  // of the normal when kOk
  } rows[] = {
      {"counter-clockwise in z = 0", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, KvBr::kOk, {0, 0, 1}},
      {"clockwise in z = 0", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, KvBr::kOk, {0, 0, -1}},
      {"a quadrilateral in x = 2", {{2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 0, 1}}, KvBr::kOk, {1, 0, 0}},
      {"two coincident nodes", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, KvBr::kDegenerateGeometry, {}},
      {"collinear nodes", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, KvBr::kDegenerateGeometry, {}},
      {"two nodes", {{0, 0, 0}, {1, 0, 0}}, KvBr::kDegenerateGeometry, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Not deleted here: it is handed to the element data made below, which in turn goes to the
    // element.
    auto* data = new KvBrMesh2dData(brepData);
    for (const KvGePoint3d& p : row.nodes) {
      // The four lists run in parallel with one entry per node, so each must grow in every pass.
      data->positions.append(p);
      // The node normals point to +z in each row, although two rows expect −z and +x. The
      // element's normal therefore has to come from the positions.
      data->normals.append(KvGeVector3d(0, 0, 1));
      data->params.append(KvGePoint2d());
      data->faces.append(static_cast<KvModeler::ENTITY*>(face));
    }
    // Element i takes the nodes from offsets[i] up to, but not including, offsets[i + 1]. The
    // entries 0 and 3 describe one triangle, 0 and 4 one quadrilateral, so there is one entry more
    // than there are elements.
    data->offsets.append(0);
    data->offsets.append(static_cast<std::int32_t>(row.nodes.size()));
    KvBrElement2d element;
    ASSERT_EQ(element.set(new KvBrElement2dData(data, 0)), KvBr::kOk);
    KvGeVector3d normal;
    ASSERT_EQ(element.getNormal(normal), row.expected);
    if (row.expected != KvBr::kOk) continue;
    // Brought to unit length first, since the rows fix the direction and not the length.
    EXPECT_TRUE(normal.normal().isEqualTo(row.direction, KvGeTol(1e-9, 1e-9)));
  }
}

TEST(MeshControls, EqualOnlyWithExactlyTheSameValues) {
  // Each row changes one value and leaves the others at their defaults, so a value missing from
  // the comparison makes its own row fail. A new control setting needs a row here.
  const struct {
    const char* name;
    std::function<void(KvBrMesh2dControl&)> change;
  } rows[] = {
      {"subdivisions", [](KvBrMesh2dControl& c) { c.setMaxSubdivisions(4); }},
      {"node spacing", [](KvBrMesh2dControl& c) { c.setMaxNodeSpacing(0.5); }},
      {"angular tolerance", [](KvBrMesh2dControl& c) { c.setAngTol(0.1); }},
      {"distance tolerance", [](KvBrMesh2dControl& c) { c.setDistTol(1e-3); }},
      {"aspect ratio", [](KvBrMesh2dControl& c) { c.setMaxAspectRatio(3.0); }},
      {"element shape", [](KvBrMesh2dControl& c) { c.setElementShape(KvBr::kAllTriangles); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    KvBrMesh2dControl changed;
    row.change(changed);
    // Asked in both directions, because each side could compare in its own way.
    EXPECT_FALSE(changed.isEqualTo(&kDefaultMesh2dControl));
    EXPECT_FALSE(kDefaultMesh2dControl.isEqualTo(&changed));
    // Copying and assigning are checked with a changed value; with defaults, a copy that dropped
    // the value would still look equal.
    KvBrMesh2dControl copy(changed);
    EXPECT_TRUE(copy.isEqualTo(&changed));
    KvBrMesh2dControl assigned;
    assigned = changed;
    EXPECT_TRUE(assigned.isEqualTo(&changed));
    // Applying the change a second time must not accumulate or otherwise alter the control.
    row.change(assigned);
    EXPECT_TRUE(assigned.isEqualTo(&copy)) << "setting the same value again";
  }
  EXPECT_TRUE(KvBrMesh2dControl().isEqualTo(&kDefaultMesh2dControl));
  EXPECT_FALSE(kDefaultMesh2dControl.isEqualTo(nullptr));
  // An object of another class must compare unequal instead of being read as a control.
  KvBrMesh2d notAControl;
  EXPECT_FALSE(kDefaultMesh2dControl.isEqualTo(&notAControl));
}

// Every element of a meshed box faces away from the box's centre: as the
// box is, and inserted mirrored, which turns the facets' winding over.
TEST(MeshElements, EveryElementOfABoxFacesOutwardAlsoWhenMirrored) {
  Drawing drawing;
  const KvDbObjectId block = drawing.addBlock(u"Box");
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(boxShape(1, 2, 3)), block);
  const KvDbObjectId plain = drawing.addReference(block, KvGePoint3d(0, 0, 0), 0.0, 1.0);
  // The negative x scale moves the box to x from −1 to 0, which is why its centre in the table
  // below is at −0.5.
  const KvDbObjectId mirrored = drawing.addReference(block, KvGePoint3d(0, 0, 0), 0.0, KvGeScale3d(-1, 1, 1));
  const struct {
    const char* name;
    KvDbObjectId reference;
    KvGePoint3d centre;
  } cases[] = {{"as it is", plain, {0.5, 1, 1.5}}, {"mirrored in x", mirrored, {-0.5, 1, 1.5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvBrBrep brep;
    ASSERT_EQ(brep.set(pathTo({c.reference, solid})), KvBr::kOk);
    KvBrMesh2d mesh;
    ASSERT_EQ(mesh.generate(KvBrMesh2dFilter(&brep, KvBrMesh2dControl())), KvBr::kOk);
    KvBrMesh2dElement2dTraverser elements;
    ASSERT_EQ(elements.setMesh(mesh), KvBr::kOk);
    int checked = 0;
    // The limit is far above what a box needs and merely ends a walk that never finishes; the
    // count after the loop has to reach 12.
    for (; !elements.done() && checked < 100000; elements.next()) {
      KvBrElement2d element;
      ASSERT_EQ(elements.getElement(element), KvBr::kOk);
      KvGeVector3d normal;
      ASSERT_EQ(element.getNormal(normal), KvBr::kOk);
      KvBrElement2dNodeTraverser nodes;
      ASSERT_EQ(nodes.setElement(elements), KvBr::kOk);
      // Adds up the node positions as vectors; divided by their number they give a point within
      // the element. This works for triangles and quadrilaterals alike.
      KvGeVector3d sum;
      int count = 0;
      for (; !nodes.done(); nodes.next()) {
        KvBrNode node;
        ASSERT_EQ(nodes.getNode(node), KvBr::kOk);
        KvGePoint3d point;
        ASSERT_EQ(node.getPoint(point), KvBr::kOk);
        sum = sum + point.asVector();
        ++count;
      }
      ASSERT_GT(count, 0);
      const KvGePoint3d middle(sum.x / count, sum.y / count, sum.z / count);
      // A box is convex, so the way from its centre to any point on a face leans towards that
      // face's outward normal. On the face x = 1 the way has an x part of 0.5, and an inward
      // normal would make the product negative.
      EXPECT_GT(normal.dotProduct(middle - c.centre), 0.0);
      ++checked;
    }
    // Six faces with at least two triangles each. More are accepted, since the test is about
    // direction and not about how finely the box is meshed.
    EXPECT_GE(checked, 12);
  }
}

}  // namespace
