// Handles bound through the database: insert paths through nested block
// references and their transform, shared body records, change detection,
// the drawing caches, and every refusal of a path or an object.
#include <BRepBuilderAPI_MakeFace.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Pln.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <tuple>

#include "brep_data_internal.h"
#include "brepwalk/kv_br_traverser.h"
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_db_transaction.h"
#include "cadhost/kv_rx_module.h"
#include "drawing_fixture.h"
#include "modeler/kv_krn_body.h"
#include "modeler/kv_krn_topo.h"

namespace {

using namespace brepwalk_test;
using KvModeler::Topo::KvKrnBody;

using Point = std::tuple<long, long, long>;

// Turns a point into whole numbers that can be compared exactly and kept in a set. A quarter turn
// by M_PI / 2 leaves tiny remainders in place of zeros, which rounding removes; the expected
// coordinates are all whole.
Point rounded(const KvGePoint3d& p) { return {std::lround(p.x), std::lround(p.y), std::lround(p.z)}; }

// Reaches the insert data behind a handle so that tests can compare records by address. It uses
// EXPECT because gtest's ASSERT macros need a function that returns void; on failure it returns
// null, and the pointer is not for the caller to delete.
KvBrInsertData* insertDataOf(const KvBrEntity& handle) {
  KvBrBrepData* data = nullptr;
  EXPECT_EQ(handle.get(data), KvBr::kOk);
  return data != nullptr ? data->insertData() : nullptr;
}

// A box in block B1, B1 inserted at (100, 0, 0) into B2, B2 inserted at
// (0, 50, 0) turned a quarter about z and scaled by 2 into model space.
class NestedBox : public ::testing::Test {
 protected:
  // Built from the inside out, as a reference needs its block to exist. The inner reference goes
  // into B2, while the outer one names no owner and lands in model space.
  void SetUp() override {
    b1_ = drawing_.addBlock(u"B1");
    solid_ = drawing_.addModelerEntity(bodyOf(boxShape(10, 20, 30)), b1_);
    b2_ = drawing_.addBlock(u"B2");
    inner_ = drawing_.addReference(b1_, KvGePoint3d(100, 0, 0), 0.0, 1.0, b2_);
    outer_ = drawing_.addReference(b2_, KvGePoint3d(0, 50, 0), M_PI / 2, 2.0);
  }

  Drawing drawing_;
  KvDbObjectId b1_, b2_, solid_, inner_, outer_;
};

// Checks that the handle gives back the path it was bound with, and that the transform is composed
// in the right order. The corner (10, 20, 30) shows it: moved to (110, 20, 30), doubled to (220,
// 40, 60), turned to (-40, 220, 60) and moved to (-40, 270, 60).
TEST_F(NestedBox, TheInsertPathRunsOutermostFirstAndTheTransformIsTheOuterTimesTheInner) {
  KvBrBrep brep;
  ASSERT_EQ(brep.set(pathTo({outer_, inner_, solid_})), KvBr::kOk);
  KvDbFullSubentPath path;
  ASSERT_EQ(brep.getSubentPath(path), KvBr::kOk);
  EXPECT_EQ(path, pathTo({outer_, inner_, solid_}));

  const KvBrInsertData* insert = insertDataOf(brep);
  ASSERT_NE(insert, nullptr);
  // Two and not three: the solid ends the full path but is not an insert.
  ASSERT_EQ(insert->insertPath().length(), 2);
  EXPECT_EQ(insert->insertPath()[0], outer_);
  EXPECT_EQ(insert->insertPath()[1], inner_);
  // By hand: p -> (100 + x, y, z) -> scaled by 2 -> turned a quarter ->
  // moved by (0, 50, 0): (-2y, 2x + 250, 2z).
  KvGeMatrix3d expected;
  // Only the entries that the inserts determine are written; the rest keep the values of a default
  // matrix.
  expected.entry[0][0] = 0, expected.entry[0][1] = -2, expected.entry[0][3] = 0;
  expected.entry[1][0] = 2, expected.entry[1][1] = 0, expected.entry[1][3] = 250;
  expected.entry[2][2] = 2;
  EXPECT_TRUE(insert->transform().isEqualTo(expected));
}

TEST_F(NestedBox, EveryCornerAnswersItsWorldPointAndThePathOfItsVertexLeadsBackToIt) {
  KvBrBrep brep;
  ASSERT_EQ(brep.set(pathTo({outer_, inner_, solid_})), KvBr::kOk);
  // The eight corners, worked out with the formula from the test above and independently of the
  // code being tested.
  std::set<Point> expected;
  for (long x : {0L, 10L}) {
    for (long y : {0L, 20L}) {
      for (long z : {0L, 30L}) expected.insert({-2 * y, 2 * x + 250, 2 * z});
    }
  }
  std::set<Point> seen;
  KvBrBrepVertexTraverser vertices;
  ASSERT_EQ(vertices.setBrep(brep), KvBr::kOk);
  KvDbFullSubentPath cornerPath;
  // The guard ends the loop after 100 rounds should done() never turn true; a box needs eight.
  for (int guard = 0; !vertices.done() && guard < 100; ++guard) {
    KvBrVertex vertex;
    ASSERT_EQ(vertices.getVertex(vertex), KvBr::kOk);
    KvGePoint3d point;
    ASSERT_EQ(vertex.getPoint(point), KvBr::kOk);
    seen.insert(rounded(point));
    // The image of the corner (10, 20, 30). Its path is kept for the way back; if the corner never
    // turns up, the check of the subentity type below fails.
    if (rounded(point) == Point{-40, 270, 60}) {
      ASSERT_EQ(vertex.getSubentPath(cornerPath), KvBr::kOk);
    }
    ASSERT_EQ(vertices.next(), KvBr::kOk);
  }
  EXPECT_EQ(seen, expected);

  ASSERT_EQ(cornerPath.subentId().type(), KvDb::kVertexSubentType);
  EXPECT_EQ(cornerPath.objectIds().length(), 3);
  KvBrVertex corner;
  ASSERT_EQ(corner.set(cornerPath), KvBr::kOk);
  // The pointer variant of getPoint allocates the point, so the test deletes it.
  KvGePoint3d* point = nullptr;
  ASSERT_EQ(corner.getPoint(point), KvBr::kOk);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(rounded(*point), (Point{-40, 270, 60}));
  delete point;
}

// The face is first found by walking and then bound afresh through its own path. Its brep must
// share the insert data by address, drop the face's subentity id and still equal the brep that was
// bound separately.
TEST_F(NestedBox, AFaceAskedForItsBrepSharesItsInsertDataWithANullSubentity) {
  KvBrBrep brep;
  ASSERT_EQ(brep.set(pathTo({outer_, inner_, solid_})), KvBr::kOk);
  const KvBrFace face = facesOf(brep).front();
  KvDbFullSubentPath facePath;
  ASSERT_EQ(face.getSubentPath(facePath), KvBr::kOk);
  KvBrFace bound;
  ASSERT_EQ(bound.set(facePath), KvBr::kOk);
  KvBrBrep owner;
  ASSERT_EQ(bound.getBrep(owner), KvBr::kOk);
  EXPECT_EQ(insertDataOf(owner), insertDataOf(bound));
  KvDbFullSubentPath ownerPath;
  ASSERT_EQ(owner.getSubentPath(ownerPath), KvBr::kOk);
  EXPECT_TRUE(ownerPath.subentId().isNull());
  EXPECT_TRUE(owner.isEqualTo(&brep));
}

// The body's record is shared, while the subentity id belongs to each handle. Otherwise the second
// binding would overwrite the index of the first and the two faces would compare equal.
TEST(BodyRecords, TwoFacesBoundThroughPathsShareOneRecordWithTheirOwnSubentityIds) {
  Drawing drawing;
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(boxShape()));
  KvBrFace first;
  KvBrFace second;
  ASSERT_EQ(first.set(pathTo({solid}, KvDbSubentId(KvDb::kFaceSubentType, 1))), KvBr::kOk);
  ASSERT_EQ(second.set(pathTo({solid}, KvDbSubentId(KvDb::kFaceSubentType, 2))), KvBr::kOk);
  EXPECT_EQ(insertDataOf(first)->dbData(), insertDataOf(second)->dbData());
  EXPECT_FALSE(first.isEqualTo(&second));
  KvDbFullSubentPath path;
  ASSERT_EQ(second.getSubentPath(path), KvBr::kOk);
  EXPECT_EQ(path.subentId().index(), 2);
}

TEST(BodyRecords, AnEditMakesOldHandlesStaleWhileANewBindingGetsAFreshRecord) {
  Drawing drawing;
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(boxShape()));
  KvBrBrep before;
  ASSERT_EQ(before.set(pathTo({solid})), KvBr::kOk);
  EXPECT_FALSE(before.brepChanged());
  // Comparing addresses later is sound because the old handle stays alive and holds this record,
  // so a new one cannot take its place in memory.
  const KvBrDbData* oldRecord = insertDataOf(before)->dbData();

  drawing.edit(solid);
  KvBrBrep stale;
  EXPECT_EQ(before.getBrep(stale), KvBr::kBrepModified);
  EXPECT_TRUE(before.brepChanged());
  KvBrBrepFaceTraverser faces;
  // The same change shows up in two ways: the handle itself reports kBrepModified, while a
  // traverser given it as owner reports kBadArgument.
  EXPECT_EQ(faces.setBrep(before), KvBr::kBadArgument) << "a stale owner is refused";

  KvBrBrep after;
  ASSERT_EQ(after.set(pathTo({solid})), KvBr::kOk);
  EXPECT_NE(insertDataOf(after)->dbData(), oldRecord);
  EXPECT_FALSE(after.brepChanged());
  EXPECT_EQ(faces.setBrep(after), KvBr::kOk);

  // The old handle keeps answering as it is told: stale while it validates,
  // its old (retired, not freed) body when it skips validation.
  EXPECT_TRUE(before.brepChanged());
  ASSERT_EQ(before.setValidationLevel(KvBr::kSkipValidation), KvBr::kOk);
  KvBrBrep owner;
  EXPECT_EQ(before.getBrep(owner), KvBr::kOk);
  // Skipping validation hides the change without clearing it, so the old handle is stale again
  // once it validates.
  ASSERT_EQ(before.setValidationLevel(KvBr::kValidateEachQuery), KvBr::kOk);
  EXPECT_EQ(before.getBrep(owner), KvBr::kBrepModified);
}

// Two records exist for one body for a while. When the older goes at the end of the inner block,
// it must not take the newer one's entry with it, or the face bound afterwards would get a third
// record and the traverser would refuse it.
TEST(BodyRecords, ARecordReplacedAfterAnEditKeepsItsBodyKnownWhenTheOldRecordGoes) {
  Drawing drawing;
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(boxShape()));
  KvDbFullSubentPath path = pathTo({solid});
  KvModeler::ENTITY* oldBody = nullptr;
  KvBrBrep renewed;
  {
    KvBrBrep old;
    ASSERT_EQ(old.set(path), KvBr::kOk);
    oldBody = static_cast<KvModeler::ENTITY*>(old.getEntity());
    drawing.edit(solid);
    // The old body, bound again, gets a record with the object's new
    // counter in place of the old one, which lives on for `old` until here.
    ASSERT_EQ(renewed.setEntity(oldBody, path), KvBr::kOk);
    EXPECT_NE(insertDataOf(renewed)->dbData(), insertDataOf(old)->dbData());
  }
  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(renewed), KvBr::kOk);
  KvBrFace face;
  KvDbFullSubentPath facePath = pathTo({solid}, KvDbSubentId(KvDb::kFaceSubentType, 1));
  // Walks from the old body to its first face directly in the kernel, so the entity surely belongs
  // to the body that was bound again.
  ASSERT_EQ(face.setEntity(KvKrnBody(oldBody).getFirstLump().getFirstShell().getFirstFace().entity(), facePath),
            KvBr::kOk);
  EXPECT_EQ(insertDataOf(face)->dbData(), insertDataOf(renewed)->dbData());
  EXPECT_EQ(faces.setFace(face), KvBr::kOk) << "a face bound later is no stranger";
}

// A brep bound without a path to a body the caller owns.
std::unique_ptr<KvBrBrep> brepOfBody(KvModeler::ENTITY* body) {
  // Passed on to the brep below and not deleted here. The cast of the null pointer in the next
  // line picks the overload that takes a path, and says that there is none.
  auto data = new KvBrBrepData();
  EXPECT_EQ(data->set(body, static_cast<const KvDbFullSubentPath*>(nullptr)), KvBr::kOk);
  auto brep = std::make_unique<KvBrBrep>();
  EXPECT_EQ(brep->set(data), KvBr::kOk);
  return brep;
}

// Records must not be told apart by the body's address alone, as memory may be used again. The
// test holds whether or not the new body really lands in the old place.
TEST(BodyRecords, ABodyMadeWhereAFreedOneWasGetsARecordOfItsOwn) {
  // Made before the old body is freed, so that building the shape does not take up the freed
  // memory first.
  const TopoDS_Shape small = boxShape(1, 1, 1);
  KvModeler::ENTITY* freed = bodyOf(boxShape());
  std::unique_ptr<KvBrBrep> first = brepOfBody(freed);
  KvBrDbData* firstRecord = insertDataOf(*first)->dbData();
  KvModeler::Base::deleteEntity(freed);
  // The next body made may get the freed body's place, while `first` still
  // holds the record of the freed one.
  KvModeler::ENTITY* made = bodyOf(small);
  std::unique_ptr<KvBrBrep> second = brepOfBody(made);
  EXPECT_NE(insertDataOf(*second)->dbData(), firstRecord);
  // Dropping the first handle releases the record of the freed body. The third binding then has to
  // find the second record again, though both may have been kept under the same address.
  first.reset();
  std::unique_ptr<KvBrBrep> third = brepOfBody(made);
  EXPECT_EQ(insertDataOf(*third)->dbData(), insertDataOf(*second)->dbData())
      << "the first record going leaves the new body known";
  // The handles go before the body that they are bound to.
  second.reset();
  third.reset();
  KvModeler::Base::deleteEntity(made);
}

TEST(BodyRecords, ABodyBoundWithoutAPathKeepsTheRecordThatHasNoObject) {
  Drawing drawing;
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(boxShape()));
  KvDb3dSolid* opened = nullptr;
  // The solid is opened only for the binding and closed right after; the handle goes on working
  // without it being open.
  ASSERT_EQ(kvdbOpenObject(opened, solid, KvDb::kForRead), Kv::eOk);
  KvBrBrep byEntity;
  ASSERT_EQ(byEntity.set(*opened), KvBr::kOk);
  opened->close();
  KvDbFullSubentPath path;
  EXPECT_EQ(byEntity.getSubentPath(path), KvBr::kEntityNotFound) << "bound without a path";
  // Starts at the other level, so the check below proves that the query wrote skip validation.
  KvBr::ValidationLevel level = KvBr::kValidateEachQuery;
  ASSERT_EQ(byEntity.getValidationLevel(level), KvBr::kOk);
  EXPECT_EQ(level, KvBr::kSkipValidation);

  KvBrFace face;
  ASSERT_EQ(face.set(pathTo({solid}, KvDbSubentId(KvDb::kFaceSubentType, 1))), KvBr::kOk);
  // Binding the same body by path finds the existing record instead of making one with the
  // object's id. The face therefore takes on that record's traits: no validation, and a null id at
  // the end of its path.
  EXPECT_EQ(insertDataOf(face)->dbData(), insertDataOf(byEntity)->dbData());
  ASSERT_EQ(face.getValidationLevel(level), KvBr::kOk);
  EXPECT_EQ(level, KvBr::kSkipValidation);
  ASSERT_EQ(face.getSubentPath(path), KvBr::kOk);
  EXPECT_TRUE(path.objectIds().last().isNull()) << "the record's object, none, ends the path";
}

TEST(DrawingCaches, ADrawingGoingEmptiesTheCachesButHandlesAliveKeepWorking) {
  Drawing drawing;
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(boxShape()));
  KvBrBrep first;
  ASSERT_EQ(first.set(pathTo({solid})), KvBr::kOk);
  // Stands in for a drawing being closed. The caches let go of their records, but the first handle
  // keeps its own alive, so the second binding has to make a new one.
  kvrxSendModuleMessage(kKvDropDrawingCachesMsg);
  KvBrBrep second;
  ASSERT_EQ(second.set(pathTo({solid})), KvBr::kOk);
  EXPECT_NE(insertDataOf(first)->dbData(), insertDataOf(second)->dbData());
  EXPECT_TRUE(first.isEqualTo(&second)) << "records differ, the body and object do not";
  KvBrBrepFaceTraverser faces;
  EXPECT_EQ(faces.setBrep(first), KvBr::kOk);
  // The walk was bound through one record and the face through the other; they match because body
  // and object are compared and not the records.
  EXPECT_EQ(faces.setFace(facesOf(second).front()), KvBr::kOk)
      << "another record, but the same body of the same object";
}

// The walk over the surface's faces starts without trouble, but its face cannot be handed out,
// since that needs a subentity id. After the edit the brep still reports no change, unlike a solid
// in the same situation.
TEST(Surfaces, ASurfaceBindsByPathButItsSubentitiesHaveNoIdsAndItsCounterStaysZero) {
  Drawing drawing;
  const KvDbObjectId surface = drawing.addModelerEntity<KvDbSurface>(
      bodyOf(BRepBuilderAPI_MakeFace(gp_Pln(), 0, 5, 0, 5).Face()));
  KvBrBrep brep;
  ASSERT_EQ(brep.set(pathTo({surface})), KvBr::kOk);
  KvBrBrepFaceTraverser faces;
  ASSERT_EQ(faces.setBrep(brep), KvBr::kOk);
  KvBrFace face;
  EXPECT_EQ(faces.getFace(face), KvBr::kEntityNotFound);
  drawing.edit(surface);
  EXPECT_FALSE(brep.brepChanged()) << "surfaces keep no change counter";
}

// Each row breaks one rule, and the status must name that rule. Face indices start at 1 and a box
// has six faces, so 0 and 99 both fall outside. An edge id given to a face fails by its type,
// before its index matters.
TEST(Paths, RefusalsNameTheirCause) {
  Drawing drawing;
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(boxShape()));
  const KvDbObjectId line = drawing.append(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0)));
  const KvDbSubentId face1(KvDb::kFaceSubentType, 1);
  const struct {
    const char* name;
    KvDbFullSubentPath path;
    bool asFace;
    KvBr::ErrorStatus expected;
  } cases[] = {
      {"the null path", KvDbFullSubentPath(KvDbObjectId(), KvDbSubentId()), false, KvBr::kInvalidPath},
      {"a path without ids", KvDbFullSubentPath(), false, KvBr::kInvalidPath},
      {"a null id in the insert chain", pathTo({KvDbObjectId(), solid}), false, KvBr::kInvalidPath},
      {"a subentity given to a brep", pathTo({solid}, face1), false, KvBr::kWrongTopologyKind},
      {"a line", pathTo({line}), false, KvBr::kWrongObjectClass},
      {"a face of index 0", pathTo({solid}, KvDbSubentId(KvDb::kFaceSubentType, 0)), true, KvBr::kSubentNotFound},
      {"an edge id given to a face", pathTo({solid}, KvDbSubentId(KvDb::kEdgeSubentType, 1)), true,
       KvBr::kWrongTopologyKind},
      {"a face the solid lacks", pathTo({solid}, KvDbSubentId(KvDb::kFaceSubentType, 99)), true,
       KvBr::kSubentNotFound},
      {"a face of a line", pathTo({line}, face1), true, KvBr::kWrongObjectClass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KvBrBrep brep;
    KvBrFace face;
    // Both handles are new in each row, and the call goes through the base class, so breps and
    // faces share one loop. After a refusal the handle must still be null.
    KvBrEntity& handle = c.asFace ? static_cast<KvBrEntity&>(face) : brep;
    EXPECT_EQ(handle.set(c.path), c.expected);
    EXPECT_TRUE(handle.isNull());
  }
}

// The fault applies to one start only, so the second binding on the same handle succeeds. The
// count of open transactions is checked after both, as a leak could come from the failing way out
// as well as from the normal one.
TEST(Paths, AFailedTransactionStartIsReportedAndLeavesNoTransactionOpen) {
  Drawing drawing;
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(boxShape()));
  KvDbFaults::failNextTransactionStart();
  KvBrBrep brep;
  EXPECT_EQ(brep.set(pathTo({solid})), KvBr::kTransactionFailed);
  EXPECT_EQ(drawing.database().transactionManager()->numActiveTransactions(), 0);
  EXPECT_EQ(brep.set(pathTo({solid})), KvBr::kOk);
  EXPECT_EQ(drawing.database().transactionManager()->numActiveTransactions(), 0);
}

// The count stays at 1 after the binding: the call neither closes the caller's transaction nor
// leaves one of its own behind. Ending it successfully afterwards shows that it was still open.
TEST(Paths, AnOpenTransactionOfTheCallerIsUsedAndLeftOpen) {
  Drawing drawing;
  const KvDbObjectId solid = drawing.addModelerEntity(bodyOf(boxShape()));
  KvDbTransactionManager* manager = drawing.database().transactionManager();
  ASSERT_NE(manager->startTransaction(), nullptr);
  KvBrBrep brep;
  EXPECT_EQ(brep.set(pathTo({solid})), KvBr::kOk);
  EXPECT_EQ(manager->numActiveTransactions(), 1);
  EXPECT_EQ(manager->endTransaction(), Kv::eOk);
}

}  // namespace
