// The handle pattern every public class follows: construction, copying,
// assignment, comparison and null handles; the operations each topology
// class does not offer; binding from data objects and validation levels.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "brep_data_internal.h"
#include "brepwalk/kv_br_hit.h"
#include "brepwalk/kv_br_mass_props.h"
#include "brepwalk/kv_br_traverser.h"
#include "drawing_fixture.h"

namespace {

using namespace brepwalk_test;

// One box in a drawing, with a brep, a face and an edge handle bound to it. The test framework
// builds a new fixture for each test, so an edit or a rebinding in one test is not seen by the
// next.
class BoundBox : public ::testing::Test {
 protected:
  // The handles are bound before the test body runs, which lets a test edit the solid afterwards
  // and see how an older binding reacts. A failed ASSERT here keeps the test body from running on
  // unset handles.
  void SetUp() override {
    solid_ = drawing_.addModelerEntity(bodyOf(boxShape()));
    ASSERT_EQ(brep_.set(pathTo({solid_})), KvBr::kOk);
    ASSERT_EQ(face_.set(pathTo({solid_}, KvDbSubentId(KvDb::kFaceSubentType, 1))), KvBr::kOk);
    ASSERT_EQ(edge_.set(pathTo({solid_}, KvDbSubentId(KvDb::kEdgeSubentType, 1))), KvBr::kOk);
  }

  // Declared before the handles, so it is destroyed after them and the solid outlives what is
  // bound to it.
  Drawing drawing_;
  KvDbObjectId solid_;
  KvBrBrep brep_;
  KvBrFace face_;
  KvBrEdge edge_;
};

TEST(HandlePattern, ADefaultHandleHasAnImplementationButIsNull) {
  KvBrFace face;
  EXPECT_TRUE(face.isNull());
  EXPECT_FALSE(face.checkEntity());
  EXPECT_EQ(face.getEntity(), nullptr);
  EXPECT_FALSE(face.brepChanged()) << "an implementation without data has not changed";
  KvGe::EntityId kind = KvGe::kPlane;
  EXPECT_EQ(face.getSurfaceType(kind), KvBr::kEntityNotSet);
  KvDbFullSubentPath path;
  EXPECT_EQ(face.getSubentPath(path), KvBr::kEntityNotSet);
  KvBrBrepData* data = nullptr;
  EXPECT_EQ(face.get(data), KvBr::kEntityNotSet);
  // Starts at the level that is not expected, so the check below shows that the call wrote it.
  // Unlike the queries above, reading the level works on a null handle.
  KvBr::ValidationLevel level = KvBr::kSkipValidation;
  EXPECT_EQ(face.getValidationLevel(level), KvBr::kOk);
  EXPECT_EQ(level, KvBr::kValidateEachQuery);
  const KvBrFace copy(face);
  EXPECT_TRUE(copy.isNull());
}

TEST_F(BoundBox, CopiesShareTheDataAndCompareEqual) {
  const KvBrFace copy(face_);
  EXPECT_FALSE(copy.isNull());
  EXPECT_EQ(copy.getEntity(), face_.getEntity());
  EXPECT_TRUE(copy.isEqualTo(&face_));
  EXPECT_TRUE(face_.isEqualTo(&copy));
  // The counter stands at 2 after both get calls, one reference for face_ and one for copy. The
  // pointers from get are therefore borrowed: they add no reference, and the test releases none.
  KvBrBrepData* mine = nullptr;
  KvBrBrepData* theirs = nullptr;
  ASSERT_EQ(face_.get(mine), KvBr::kOk);
  ASSERT_EQ(copy.get(theirs), KvBr::kOk);
  EXPECT_EQ(mine, theirs);
  EXPECT_EQ(mine->referenceCount(), 2);
}

TEST_F(BoundBox, AssigningAnUnsetHandleOrItselfChangesNothing) {
  void* entity = edge_.getEntity();
  // An unset source is skipped, so assignment cannot be used to clear a handle that is already
  // bound.
  edge_ = KvBrEdge();
  EXPECT_EQ(edge_.getEntity(), entity);
  // A second name for edge_ turns the next line into self-assignment, which must not drop the data
  // before taking it again.
  KvBrEdge& same = edge_;
  edge_ = same;
  EXPECT_EQ(edge_.getEntity(), entity);
  // The skipping depends on the source alone: an unset target does take a bound source.
  KvBrEdge target;
  target = edge_;
  EXPECT_TRUE(target.isEqualTo(&edge_));
}

TEST_F(BoundBox, ComparisonNeedsTheSameKindAndEqualData) {
  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(brep_), KvBr::kOk);
  KvBrHit hit;
  KvBrFace unset;
  KvBrFace other;
  ASSERT_EQ(other.set(pathTo({solid_}, KvDbSubentId(KvDb::kFaceSubentType, 2))), KvBr::kOk);
  // Each row differs from face_ in one respect: no object, another class, the same class without
  // data, the same class and body with face 2 instead of face 1, or the same body seen as an edge.
  const struct {
    const char* name;
    const KvRxObject* other;
  } cases[] = {
      {"null", nullptr}, {"a traverser", &faces}, {"a hit", &hit}, {"an unset face", &unset},
      {"another face", &other}, {"an edge", &edge_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(face_.isEqualTo(c.other));
  }
}

TEST_F(BoundBox, DataNamingOneEntityThroughTwoSubentityIdsIsEqualAndNeverAlsoUnequal) {
  KvBrBrepData* bound = nullptr;
  ASSERT_EQ(face_.get(bound), KvBr::kOk);
  // Both data objects in this test live on the stack. They are compared directly and never passed
  // to a handle's set, which takes over what it is given.
  KvBrBrepData renamed(*bound);
  // Insert data and entity stay as they were while the face index goes from 1 to 7, so equality
  // has to come from those two and not from the subentity id.
  ASSERT_EQ(renamed.set(bound->insertData(), bound->entity(), KvDbSubentId(KvDb::kFaceSubentType, 7)), KvBr::kOk);
  EXPECT_TRUE(renamed == *bound);
  EXPECT_FALSE(renamed != *bound);
  KvBrBrepData empty;
  // Both operators are asked about each pair, since one could be changed without the other and
  // leave a pair equal and unequal at once.
  EXPECT_FALSE(empty == *bound);
  EXPECT_TRUE(empty != *bound);
}

TEST_F(BoundBox, BindingFromDataChecksTheKindAndKeepsThePreviousBindingOnFailure) {
  KvBrBrepData* faceData = nullptr;
  ASSERT_EQ(face_.get(faceData), KvBr::kOk);
  void* before = edge_.getEntity();
  // The cast selects the overload that takes data, as set also accepts a path.
  EXPECT_EQ(edge_.set(static_cast<KvBrBrepData*>(nullptr)), KvBr::kBadArgument);
  EXPECT_EQ(edge_.set(new KvBrBrepData()), KvBr::kBadArgument) << "data that reports null is freed";
  // The test deletes nothing it passes in: set takes over the object whether it binds it or
  // refuses it. A copy is passed because face_ still uses the original.
  EXPECT_EQ(edge_.set(new KvBrBrepData(*faceData)), KvBr::kWrongTopologyKind) << "and so is refused data";
  // After three refusals the old entity is still there, so the new data has to be checked before
  // the old binding is let go.
  EXPECT_EQ(edge_.getEntity(), before);

  KvBrFace rebound;
  ASSERT_EQ(rebound.set(new KvBrBrepData(*faceData)), KvBr::kOk);
  EXPECT_TRUE(rebound.isEqualTo(&face_));
  // Seeded with the opposite level, so that the value read back is known to come from the handle.
  KvBr::ValidationLevel level = KvBr::kSkipValidation;
  ASSERT_EQ(rebound.getValidationLevel(level), KvBr::kOk);
  EXPECT_EQ(level, KvBr::kValidateEachQuery) << "the data names an object";
}

TEST_F(BoundBox, TheValidationLevelDecidesWhetherAnEditIsNoticed) {
  // The edit comes after the binding made in SetUp, so face_ now refers to a state of the solid
  // that has passed.
  drawing_.edit(solid_);
  // A value other than kPlane, so the later check proves that a query which skips validation
  // really writes its result.
  KvGe::EntityId kind = KvGe::kExternalBoundedSurface;
  EXPECT_EQ(face_.getSurfaceType(kind), KvBr::kBrepModified);
  ASSERT_EQ(face_.setValidationLevel(KvBr::kSkipValidation), KvBr::kOk);
  EXPECT_EQ(face_.getSurfaceType(kind), KvBr::kOk);
  EXPECT_EQ(kind, KvGe::kPlane);
  ASSERT_EQ(face_.setValidationLevel(static_cast<KvBr::ValidationLevel>(7)), KvBr::kOk);
  EXPECT_EQ(face_.getSurfaceType(kind), KvBr::kOk) << "any other non-zero level skips";
  // Skipping did not make the handle forget the edit: with validation back on, the same query is
  // refused again.
  ASSERT_EQ(face_.setValidationLevel(KvBr::kValidateEachQuery), KvBr::kOk);
  EXPECT_EQ(face_.getSurfaceType(kind), KvBr::kBrepModified);
  EXPECT_TRUE(face_.brepChanged());
}

// What each topology class offers; the rest is the shared stub, which
// answers kNotSupported before it looks at the handle, while an offered
// operation of an unset handle answers why it cannot run.
TEST(StubMatrix, EachClassAnswersTheStubExactlyWhereItOffersNothing) {
  // One row per class, with a flag for each operation it offers. Moving an operation into or out
  // of a class means changing its flag here; volume, for example, is false from the face
  // downwards.
  const struct {
    const char* name;
    std::function<KvBrEntity*()> make;
    bool path, mass, volume, area, perimeter;
  } rows[] = {
      {"brep", [] { return new KvBrBrep(); }, true, true, true, true, true},
      {"complex", [] { return new KvBrComplex(); }, false, true, true, true, true},
      {"shell", [] { return new KvBrShell(); }, false, true, true, true, true},
      {"face", [] { return new KvBrFace(); }, true, true, false, true, true},
      {"loop", [] { return new KvBrLoop(); }, false, true, false, false, true},
      {"edge", [] { return new KvBrEdge(); }, true, true, false, false, true},
      {"vertex", [] { return new KvBrVertex(); }, true, true, false, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The factory returns a new object through the base class, and this pointer frees it at the
    // end of the row.
    std::unique_ptr<KvBrEntity> handle(row.make());
    KvDbFullSubentPath path;
    KvBrMassProps props;
    double value = 0;
    double achieved = 0;
    const double none = 0;
    // The calls run while this array is filled, from top to bottom on the same handle. The first
    // one tries to bind an empty path and must fail, so the later ones still meet an unset handle.
    const struct {
      const char* operation;
      bool offered;
      KvBr::ErrorStatus status;
    } answers[] = {
        {"set from a path", row.path, handle->set(KvDbFullSubentPath())},
        {"get the path", row.path, handle->getSubentPath(path)},
        {"mass properties", row.mass, handle->getMassProps(props, 1.0, none, achieved)},
        {"volume", row.volume, handle->getVolume(value, none, achieved)},
        {"surface area", row.area, handle->getSurfaceArea(value, none, achieved)},
        {"perimeter length", row.perimeter, handle->getPerimeterLength(value, none, achieved)},
    };
    for (const auto& answer : answers) {
      SCOPED_TRACE(answer.operation);
      if (answer.offered) {
        EXPECT_NE(answer.status, KvBr::kNotSupported);
        // Being different from kNotSupported is not enough, because an operation that claimed
        // success without an entity would pass that check too.
        EXPECT_NE(answer.status, KvBr::kOk) << "an unset handle runs nothing";
      } else {
        EXPECT_EQ(answer.status, KvBr::kNotSupported);
      }
    }
  }
}

TEST_F(BoundBox, BrepsFacesEdgesAndVerticesGiveBackThePathTheyWereBoundThrough) {
  // The handles are held as base class pointers, so one loop can put the same question to three
  // classes. The brep's row has a default subentity id, since its path names the whole solid.
  const struct {
    const char* name;
    KvBrEntity* handle;
    KvDbSubentId subent;
  } bound[] = {
      {"brep", &brep_, KvDbSubentId()},
      {"face", &face_, KvDbSubentId(KvDb::kFaceSubentType, 1)},
      {"edge", &edge_, KvDbSubentId(KvDb::kEdgeSubentType, 1)},
  };
  for (const auto& b : bound) {
    SCOPED_TRACE(b.name);
    KvDbFullSubentPath path;
    ASSERT_EQ(b.handle->getSubentPath(path), KvBr::kOk);
    EXPECT_EQ(path, pathTo({solid_}, b.subent));
  }
  // The fixture binds no vertex, so one is bound here. Index 4 differs from the 1 used for face
  // and edge, so a fixed index would not pass.
  KvBrVertex vertex;
  ASSERT_EQ(vertex.set(pathTo({solid_}, KvDbSubentId(KvDb::kVertexSubentType, 4))), KvBr::kOk);
  KvDbFullSubentPath path;
  ASSERT_EQ(vertex.getSubentPath(path), KvBr::kOk);
  EXPECT_EQ(path.subentId().index(), 4);
}

TEST_F(BoundBox, TheBrepOfAnyEntityIsTheBodyWithANullSubentity) {
  KvBrBrep owner;
  ASSERT_EQ(edge_.getBrep(owner), KvBr::kOk);
  EXPECT_TRUE(owner.isEqualTo(&brep_));
  KvBrBrepData* bodyData = nullptr;
  ASSERT_EQ(owner.get(bodyData), KvBr::kOk);
  // The edge was bound with subentity index 1; its brep must not carry that id along.
  EXPECT_TRUE(bodyData->subentId().isNull());
  EXPECT_TRUE(owner.checkEntity());
}

TEST(HitHandles, AHitWithoutDataIsNullAndRefusesPaths) {
  KvBrHit hit;
  EXPECT_TRUE(hit.isNull());
  KvGePoint3d point;
  EXPECT_EQ(hit.getPoint(point), KvBr::kEntityNotSet);
  KvBrHitData data;
  EXPECT_EQ(hit.setHitPath(data), KvBr::kNotSupported);
  const KvBrHit copy(hit);
  EXPECT_TRUE(copy.isNull());
  // Even a copy of the hit is unequal to it, so a true answer from isEqualTo implies that both
  // hits have data.
  EXPECT_FALSE(copy.isEqualTo(&hit)) << "hits without data are never equal";
}

}  // namespace
