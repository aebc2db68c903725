/*
 * Runs the entity classes against an in-memory drawing and checks what calls return, what they
 * leave behind when they refuse, and what survives a clone or a save. Most fixture tests make an
 * entity with new, hand it to the model space for an id, and reopen it by that id through Opened.
 * An appended entity stays open for write until close(), and a write access still in force blocks
 * the next open, hence the many inner braces. Entities with followers keep a list of vertices or
 * faces plus a separate end marker. The plain TEST cases mostly use entities that belong to no
 * drawing.
 */
#include "cadhost/kv_db_entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "support/kv_db_test_support.h"
#include "testkit/temp_dir.h"

namespace {

using kvdbtest::Opened;
using kvdbtest::thrownStatus;
using kvdbtest::utf8;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kPi = std::numbers::pi;

// Compares each coordinate on its own with an absolute tolerance, so a NaN in the actual point
// fails too. The extents tests pass a looser 1e-9.
void expectPoint(const KvGePoint3d& actual, const KvGePoint3d& expected, double tolerance = 1e-12) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Length counts as well as direction: a normal returned as (0, 0, 3) fails against the unit z
// axis. The test of Ellipse::set() relies on this to see that the normal is normalised while the
// major axis keeps its length.
void expectVector(const KvGeVector3d& actual, const KvGeVector3d& expected, double tolerance = 1e-12) {
  expectPoint(KvGePoint3d(actual.x, actual.y, actual.z), KvGePoint3d(expected.x, expected.y, expected.z), tolerance);
}

// A default drawing with helpers to put entities into its model space.
class Drawing : public ::testing::Test {
 protected:
  // Appends to the model space and closes the entity, as callers do.
  KvDbObjectId append(KvDbEntity* entity) {
    // The write access lasts for this call. A test that itself holds the model space open for
    // write must append through its own handle, because a second open of the same record would be
    // refused with eWasOpenForWrite.
    Opened<KvDbBlockTableRecord> modelSpace(db_.modelSpaceId(), KvDb::kForWrite);
    // EXPECT and not ASSERT: the fatal gtest macros return without a value, which does not compile
    // in a function that returns an id. A failure is recorded and the helper runs on.
    EXPECT_EQ(modelSpace.status(), Kv::eOk);
    KvDbObjectId id;
    EXPECT_EQ(modelSpace->appendKvDbEntity(id, entity), Kv::eOk);
    // Appending leaves the entity open for write. Without this close, a later open by id would
    // come back with eWasOpenForWrite.
    entity->close();
    return id;
  }

  // The record gets its name and hidden flag before it joins the table, and is closed afterwards
  // so that setLayer() and the table can open it. A hidden layer is then refused by setLayer()
  // unless the caller allows it.
  KvDbObjectId addLayer(const KvChar* name, bool hidden = false) {
    Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForWrite);
    auto* layer = new KvDbLayerTableRecord;
    EXPECT_EQ(layer->setName(name), Kv::eOk);
    layer->setIsHidden(hidden);
    KvDbObjectId id;
    EXPECT_EQ(table->add(id, layer), Kv::eOk);
    layer->close();
    return id;
  }

  // A resident object with no owner, as the reader leaves one before it
  // hands it to its owner.
  KvDbObjectId addLoose(KvDbObject* object) {
    KvDbObjectId id;
    // Adding to the database gives the object an id but no owner. The adoption tests depend on
    // that: a follower that is refused must still show the null id as its owner.
    EXPECT_EQ(db_.addKvDbObject(id, object), Kv::eOk);
    object->close();
    return id;
  }

  // A 3D polyline in the model space with vertices at the points.
  KvDbObjectId addPolyline(const std::vector<KvGePoint3d>& points, KvDbObjectIdArray* vertexIds = nullptr) {
    // The polyline joins the model space first, so the vertices have a resident owner to be
    // appended to. With no points the loop does nothing and an empty polyline remains, as the
    // extents test needs. Ids are added to the end of vertexIds, which is not cleared.
    const KvDbObjectId id = append(new KvDb3dPolyline);
    Opened<KvDb3dPolyline> polyline(id, KvDb::kForWrite);
    for (const KvGePoint3d& p : points) {
      auto* vertex = new KvDb3dPolylineVertex(p);
      KvDbObjectId vertexId;
      EXPECT_EQ(polyline->appendVertex(vertexId, vertex), Kv::eOk);
      // Like an appended entity, a vertex is still open for write after appendVertex(). The tests
      // reopen vertices by id to read or erase them, which needs this close.
      vertex->close();
      if (vertexIds != nullptr) vertexIds->push_back(vertexId);
    }
    return id;
  }

  // gtest builds a new fixture object for each test, so each starts with its own drawing and an
  // empty model space. The suite names used with TEST_F below are aliases of this one class.
  KvDbDatabase db_;
};

// ---- Model space

using ModelSpace = Drawing;

// Erasing marks an entity but leaves its id in the block table record. The circle at position 1
// therefore drops out of the walks that skip erased entities, shows up in the other two, and is
// still counted by entityIds().
TEST_F(ModelSpace, AppendedEntitiesComeBackInOrderSkippingErasedOnes) {
  const KvDbObjectIdArray ids = {
      append(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0))),
      append(new KvDbCircle(KvGePoint3d(0, 0, 0), KvGeVector3d::kZAxis, 2.0)),
      append(new KvDbArc(KvGePoint3d(0, 0, 0), 1.0, 0.0, kPi)),
      append(new KvDbText),
  };
  // Parallel to ids, position by position. The class is asked of the id itself, so the walk can
  // check it without opening the entity, even for the erased circle.
  KvRxClass* const classes[] = {KvDbLine::desc(), KvDbCircle::desc(), KvDbArc::desc(), KvDbText::desc()};
  {
    // The braces end the write access to the circle before the walks begin.
    Opened<KvDbEntity> circle(ids[1], KvDb::kForWrite);
    ASSERT_EQ(circle->erase(), Kv::eOk);
  }
  Opened<KvDbBlockTableRecord> modelSpace(db_.modelSpaceId(), KvDb::kForRead);
  KvDbBlockTableRecordIterator* raw = nullptr;
  ASSERT_EQ(modelSpace->newIterator(raw), Kv::eOk);
  // newIterator() hands the iterator over through a raw pointer and the caller has to delete it.
  // One iterator serves all four walks, since start() sets it back.
  std::unique_ptr<KvDbBlockTableRecordIterator> iterator(raw);

  struct Walk {
    const char* name;
    bool forward;
    bool skipErased;
    std::vector<int> expected;  // positions in `ids`
  };
  const Walk walks[] = {
      {"forward, skipping erased", true, true, {0, 2, 3}},
      {"forward, with erased", true, false, {0, 1, 2, 3}},
      {"backward, skipping erased", false, true, {3, 2, 0}},
      {"backward, with erased", false, false, {3, 2, 1, 0}},
  };
  for (const Walk& walk : walks) {
    SCOPED_TRACE(walk.name);
    std::vector<int> seen;
    // start() needs the same two flags as step(): the direction decides at which end it begins,
    // and the skipping decides whether an erased entity there counts. Backward and skipping, it
    // begins at position 3, then steps to 2 and, past the erased 1, to 0.
    for (iterator->start(walk.forward, walk.skipErased); !iterator->done();
         iterator->step(walk.forward, walk.skipErased)) {
      KvDbObjectId id;
      ASSERT_EQ(iterator->getEntityId(id), Kv::eOk);
      const auto position = std::find(ids.begin(), ids.end(), id) - ids.begin();
      // An id that is not in the list gives position 4, the size of ids. Stopping here keeps that
      // value from indexing past the end of classes.
      ASSERT_LT(position, static_cast<std::ptrdiff_t>(ids.size()));
      EXPECT_EQ(id.objectClass(), classes[position]);
      seen.push_back(static_cast<int>(position));
    }
    EXPECT_EQ(seen, walk.expected);
  }
  KvDbObjectId past;
  // The last walk has run to its end, so the iterator stands on nothing. It reports this with a
  // status instead of returning a null id with eOk.
  EXPECT_EQ(iterator->getEntityId(past), Kv::eOutOfRange);
  EXPECT_EQ(modelSpace->entityIds(), ids);
}

// The iterator works on the list as it was at newIterator(). The line appended afterwards is not
// visited, although the record itself already lists two entities. Code that appends during a walk
// therefore does not meet its own additions.
TEST_F(ModelSpace, AnIteratorWalksTheEntitiesThatWereThereWhenItWasMade) {
  const KvDbObjectId first = append(new KvDbLine);
  Opened<KvDbBlockTableRecord> modelSpace(db_.modelSpaceId(), KvDb::kForWrite);
  KvDbBlockTableRecordIterator* raw = nullptr;
  ASSERT_EQ(modelSpace->newIterator(raw), Kv::eOk);
  std::unique_ptr<KvDbBlockTableRecordIterator> iterator(raw);
  auto* later = new KvDbLine;
  // Goes through the handle that is already open, since append() would try to open the model space
  // a second time.
  ASSERT_EQ(modelSpace->appendKvDbEntity(later), Kv::eOk);
  later->close();
  KvDbObjectIdArray seen;
  // There is no start() here: a new iterator already stands on its first entity, and step()
  // without arguments goes forward.
  for (; !iterator->done(); iterator->step()) {
    KvDbEntity* entity = nullptr;
    ASSERT_EQ(iterator->getEntity(entity, KvDb::kForRead), Kv::eOk);
    seen.push_back(entity->objectId());
    // getEntity() opens the entity it returns, so each round has to close it again.
    entity->close();
  }
  EXPECT_EQ(seen, KvDbObjectIdArray{first});
  EXPECT_EQ(modelSpace->entityIds().size(), 2u);
}

// A text with no layer, linetype, colour or style of its own gets them from the drawing as it
// joins. The layer is "0" because no other layer has been made current; the next test changes
// that.
TEST_F(ModelSpace, AnAppendedEntityTakesTheDrawingDefaultsAndStaysOpenForTheCaller) {
  auto* text = new KvDbText;
  Opened<KvDbBlockTableRecord> modelSpace(db_.modelSpaceId(), KvDb::kForWrite);
  KvDbObjectId id;
  ASSERT_EQ(modelSpace->appendKvDbEntity(id, text), Kv::eOk);
  EXPECT_EQ(text->objectId(), id);
  EXPECT_TRUE(text->isWriteEnabled());
  KvDbObject* other = nullptr;
  // The caller's pointer still holds the text for write, so even a read is refused. The reopening
  // after close() succeeds, which shows that the lasting access was the cause.
  EXPECT_EQ(kvdbOpenObject(other, id, KvDb::kForRead), Kv::eWasOpenForWrite);
  EXPECT_EQ(text->ownerId(), db_.modelSpaceId());
  EXPECT_EQ(text->blockId(), db_.modelSpaceId());
  EXPECT_EQ(text->database(), &db_);
  EXPECT_EQ(text->layerId(), db_.layerZero());
  EXPECT_EQ(utf8(text->layer()), "0");
  EXPECT_EQ(text->linetypeId(), db_.byLayerLinetype());
  EXPECT_EQ(utf8(text->linetype()), "ByLayer");
  EXPECT_TRUE(text->color().isByLayer());
  EXPECT_EQ(text->textStyle(), db_.textstyle());
  text->close();
  Opened<KvDbText> reopened(id, KvDb::kForRead);
  EXPECT_EQ(reopened.status(), Kv::eOk);
}

// Outside a drawing there is no layer table to look in, so a name given early is merely
// remembered: layer() repeats it and layerId() is null. Appending looks it up without regard to
// case, so "WALLS" finds Walls. A name the drawing lacks is no error; the line lands on the
// current layer, here Doors, not on "0".
TEST_F(ModelSpace, AppendingTakesTheCurrentLayerAndResolvesALayerNamedBeforehand) {
  const KvDbObjectId walls = addLayer(u"Walls");
  const KvDbObjectId doors = addLayer(u"Doors");
  ASSERT_EQ(db_.setClayer(doors), Kv::eOk);
  struct Case {
    const char* name;
    const KvChar* pendingName;  // null: none given
    KvDbObjectId expected;
  };
  const Case cases[] = {
      {"no layer given", nullptr, doors},
      {"a layer of the drawing, any case", u"WALLS", walls},
      {"a layer the drawing lacks", u"Nowhere", doors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* line = new KvDbLine;
    if (c.pendingName != nullptr) {
      ASSERT_EQ(line->setLayer(c.pendingName), Kv::eOk);
      EXPECT_EQ(utf8(line->layer()), kvStringToUtf8(c.pendingName));
      EXPECT_TRUE(line->layerId().isNull());
    }
    Opened<KvDbLine> appended(append(line), KvDb::kForRead);
    EXPECT_EQ(appended->layerId(), c.expected);
  }
}

// A refused append changes neither side: the entity stays new and with its caller, and the model
// space lists just the one resident line at the end.
TEST_F(ModelSpace, AppendRefusesWhatItCannotTake) {
  const KvDbObjectId resident = append(new KvDbLine);
  Opened<KvDbLine> residentLine(resident, KvDb::kForRead);
  {
    Opened<KvDbBlockTableRecord> modelSpace(db_.modelSpaceId(), KvDb::kForWrite);
    EXPECT_EQ(modelSpace->appendKvDbEntity(nullptr), Kv::eNullPtr);
    EXPECT_EQ(modelSpace->appendKvDbEntity(residentLine.get()), Kv::eAlreadyInDb);
  }
  // One unique_ptr can own the line throughout because the appends tried on it are all refused. A
  // successful append would pass the entity to the drawing, and it would then be deleted twice.
  auto line = std::make_unique<KvDbLine>();
  // This record is in no database, so there is nothing that could give the line an id.
  KvDbBlockTableRecord loose;
  EXPECT_EQ(loose.appendKvDbEntity(line.get()), Kv::eNoDatabase);
  EXPECT_TRUE(line->isNewObject());
  Opened<KvDbBlockTableRecord> readOnly(db_.modelSpaceId(), KvDb::kForRead);
  // Missing write access is thrown, while the bad arguments above come back as return values.
  // thrownStatus() runs the lambda and yields the status that was thrown.
  EXPECT_EQ(thrownStatus([&] { readOnly->appendKvDbEntity(line.get()); }), Kv::eNotOpenForWrite);
  EXPECT_TRUE(line->isNewObject());
  Opened<KvDbBlockTableRecord> check(db_.modelSpaceId(), KvDb::kForRead);
  EXPECT_EQ(check->entityIds(), KvDbObjectIdArray{resident});
}

// ---- Entity properties

using EntityProperties = Drawing;

// The id has to name a layer record of the same drawing. Layer zero of the second drawing is a
// real layer but a foreign one, and the continuous linetype is in the right drawing but of the
// wrong class; both give eInvalidLayer. A hidden layer has its own status, since it is refused
// only while the last argument is false.
TEST_F(EntityProperties, LayersAreSetByIdWithinTheDrawingAndNotHiddenUnlessAllowed) {
  const KvDbObjectId walls = addLayer(u"Walls");
  const KvDbObjectId secret = addLayer(u"Secret", true);
  KvDbDatabase other;
  struct Case {
    const char* name;
    KvDbObjectId layer;
    bool allowHidden;
    Kv::ErrorStatus expected;
  };
  const Case cases[] = {
      {"a layer of the drawing", walls, false, Kv::eOk},
      {"the null id", KvDbObjectId::kNull, false, Kv::eInvalidLayer},
      {"a layer of another drawing", other.layerZero(), false, Kv::eInvalidLayer},
      {"a record that is no layer", db_.continuousLinetype(), false, Kv::eInvalidLayer},
      {"a hidden layer", secret, false, Kv::eLayerHidden},
      {"a hidden layer, allowed", secret, true, Kv::eOk},
  };
  const KvDbObjectId lineId = append(new KvDbLine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened<KvDbLine> line(lineId, KvDb::kForWrite);
    // Puts the line back on layer "0" before each case. Otherwise a refused call could not be told
    // from one that kept the layer of an earlier success, such as Walls from the first row.
    ASSERT_EQ(line->setLayer(db_.layerZero()), Kv::eOk);
    EXPECT_EQ(line->setLayer(c.layer, true, c.allowHidden), c.expected);
    EXPECT_EQ(line->layerId(), c.expected == Kv::eOk ? c.layer : db_.layerZero());
  }
}

// On a line that is already in a drawing the name is looked up at once, so an unknown one fails
// with eKeyNotFound instead of being remembered. A null or an empty name is bad input and is not
// reported as a failed search.
TEST_F(EntityProperties, LayersAreSetByNameThroughTheLayerTable) {
  const KvDbObjectId walls = addLayer(u"Walls");
  addLayer(u"Secret", true);
  struct Case {
    const char* name;
    const KvChar* layerName;
    Kv::ErrorStatus expected;
  };
  const Case cases[] = {
      {"exact name", u"Walls", Kv::eOk},
      {"other case", u"wALLS", Kv::eOk},
      {"unknown name", u"Roof", Kv::eKeyNotFound},
      {"empty name", u"", Kv::eInvalidInput},
      {"no name", nullptr, Kv::eInvalidInput},
      {"hidden layer", u"Secret", Kv::eLayerHidden},
  };
  const KvDbObjectId lineId = append(new KvDbLine);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened<KvDbLine> line(lineId, KvDb::kForWrite);
    ASSERT_EQ(line->setLayer(db_.layerZero()), Kv::eOk);
    EXPECT_EQ(line->setLayer(c.layerName), c.expected);
    EXPECT_EQ(line->layerId(), c.expected == Kv::eOk ? walls : db_.layerZero());
    // The name is read from the layer record, so setting "wALLS" gives back the table's spelling,
    // "Walls".
    EXPECT_EQ(utf8(line->layer()), c.expected == Kv::eOk ? "Walls" : "0");
  }
}

// The second argument of the setters says whether the followers change as well. The passing calls
// come first, with Walls and 3, then the ones that stay on the polyline, with "0" and 5. If the
// later calls leaked through, the followers would no longer show Walls and 3.
TEST_F(EntityProperties, ChangesReachTheFollowersOnlyWhenAsked) {
  const KvDbObjectId walls = addLayer(u"Walls");
  KvDbObjectIdArray vertices;
  const KvDbObjectId polylineId = addPolyline({{0, 0, 0}, {1, 0, 0}}, &vertices);
  Opened<KvDb3dPolyline> polyline(polylineId, KvDb::kForWrite);
  KvDbObjectIdArray followers = vertices;
  // The end marker is not among the vertices and has to be added by hand, yet it follows property
  // changes just as they do.
  followers.push_back(polyline->sequenceEndId());

  ASSERT_EQ(polyline->setLayer(walls, true), Kv::eOk);
  ASSERT_EQ(polyline->setColorIndex(3, true), Kv::eOk);
  ASSERT_EQ(polyline->setLayer(db_.layerZero(), false), Kv::eOk);
  ASSERT_EQ(polyline->setColorIndex(5, false), Kv::eOk);
  for (const KvDbObjectId& id : followers) {
    Opened<KvDbEntity> follower(id, KvDb::kForRead);
    ASSERT_EQ(follower.status(), Kv::eOk);
    EXPECT_EQ(follower->layerId(), walls);
    EXPECT_EQ(follower->colorIndex(), 3);
  }
  EXPECT_EQ(polyline->layerId(), db_.layerZero());
  EXPECT_EQ(polyline->colorIndex(), 5);
}

// Index 0 means by block and 256 by layer, with plain colours between them. A new line is by
// layer, so the refused 257 leaves 256 behind, which is why that row expects byLayer to be true.
TEST_F(EntityProperties, ColoursAreIndexesUpTo256) {
  struct Case {
    std::uint16_t index;
    Kv::ErrorStatus expected;
    bool byLayer;
    bool byBlock;
  };
  const Case cases[] = {{1, Kv::eOk, false, false},  {255, Kv::eOk, false, false}, {0, Kv::eOk, false, true},
                        {256, Kv::eOk, true, false}, {257, Kv::eOutOfRange, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    KvDbLine line;
    EXPECT_EQ(line.setColorIndex(c.index), c.expected);
    EXPECT_EQ(line.colorIndex(), c.expected == Kv::eOk ? c.index : 256);
    EXPECT_EQ(line.color().isByLayer(), c.byLayer);
    EXPECT_EQ(line.color().isByBlock(), c.byBlock);
  }
}

// Each setter throws before it touches the line, so the values read after the loop are those the
// line was appended with. The lambdas drop the return values because the status arrives as an
// exception.
TEST_F(EntityProperties, AnEntityOpenForReadCannotBeChanged) {
  const KvDbObjectId walls = addLayer(u"Walls");
  const KvDbObjectId id = append(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 1, 1)));
  Opened<KvDbLine> line(id, KvDb::kForRead);
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"layer", [&] { line->setLayer(walls); }},
      {"colour", [&] { line->setColorIndex(1); }},
      {"line weight", [&] { line->setLineWeight(KvDb::kLineWeight025); }},
      {"visibility", [&] { line->setVisible(false); }},
      {"start point", [&] { line->setStartPoint(KvGePoint3d(5, 5, 5)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calling through thrownStatus() also keeps one setter's exception from ending the test before
    // the remaining rows have run.
    EXPECT_EQ(thrownStatus(c.change), Kv::eNotOpenForWrite);
  }
  EXPECT_EQ(line->layerId(), db_.layerZero());
  EXPECT_TRUE(line->color().isByLayer());
  EXPECT_TRUE(line->visible());
  expectPoint(line->startPoint(), KvGePoint3d(0, 0, 0));
}

// ---- Texts

TEST(TextEntity, AlignmentModesTakeOnlyTheirDefinedValues) {
  struct Case {
    int value;
    bool valid;
  };
  const Case horizontal[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, false}, {-1, false}};
  const Case vertical[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {-1, false}};
  // The values pass through a cast because numbers outside the enum have no enumerator to write.
  // Every case starts from a known valid mode, so a refused 6 or -1 must leave centre behind, and
  // in the vertical table a refused 4 must leave top.
  for (const Case& c : horizontal) {
    SCOPED_TRACE(c.value);
    KvDbText text;
    ASSERT_EQ(text.setHorizontalMode(KvDb::kTextCenter), Kv::eOk);
    EXPECT_EQ(text.setHorizontalMode(static_cast<KvDb::TextHorzMode>(c.value)),
              c.valid ? Kv::eOk : Kv::eInvalidInput);
    EXPECT_EQ(text.horizontalMode(), c.valid ? c.value : KvDb::kTextCenter);
  }
  for (const Case& c : vertical) {
    SCOPED_TRACE(c.value);
    KvDbText text;
    ASSERT_EQ(text.setVerticalMode(KvDb::kTextTop), Kv::eOk);
    EXPECT_EQ(text.setVerticalMode(static_cast<KvDb::TextVertMode>(c.value)), c.valid ? Kv::eOk : Kv::eInvalidInput);
    EXPECT_EQ(text.verticalMode(), c.valid ? c.value : KvDb::kTextTop);
  }
}

// NaN compares false with every number, so a check written as height <= 0 would let it through,
// and infinity is positive but still refused. The height set before, 2.5, has to survive each
// attempt.
TEST(TextEntity, HeightMustBePositive) {
  const double heights[] = {0.0, -1.0, kNaN, kInfinity};
  for (double height : heights) {
    SCOPED_TRACE(height);
    KvDbText text;
    ASSERT_EQ(text.setHeight(2.5), Kv::eOk);
    EXPECT_EQ(text.setHeight(height), Kv::eInvalidInput);
    EXPECT_EQ(text.height(), 2.5);
  }
}

// Position and alignment point are separate values and both are given here. Joining the drawing
// must not work out either of them anew from the modes, the rotation or the height, so both come
// back as (3, 4, 0).
TEST_F(ModelSpace, ARightTopAlignedTextKeepsItsAlignmentPoint) {
  auto* text = new KvDbText;
  ASSERT_EQ(text->setRotation(kPi / 2), Kv::eOk);
  ASSERT_EQ(text->setPosition(KvGePoint3d(3, 4, 0)), Kv::eOk);
  ASSERT_EQ(text->setHeight(2.0), Kv::eOk);
  ASSERT_EQ(text->setHorizontalMode(KvDb::kTextRight), Kv::eOk);
  ASSERT_EQ(text->setVerticalMode(KvDb::kTextTop), Kv::eOk);
  ASSERT_EQ(text->setAlignmentPoint(KvGePoint3d(3, 4, 0)), Kv::eOk);
  ASSERT_EQ(text->setTextString(u"Ø100 mm"), Kv::eOk);
  // A null string is refused and does not clear the text: the string set one line earlier is still
  // there after the append.
  EXPECT_EQ(text->setTextString(nullptr), Kv::eNullPtr);
  Opened<KvDbText> stored(append(text), KvDb::kForRead);
  EXPECT_EQ(stored->horizontalMode(), KvDb::kTextRight);
  EXPECT_EQ(stored->verticalMode(), KvDb::kTextTop);
  expectPoint(stored->alignmentPoint(), KvGePoint3d(3, 4, 0));
  expectPoint(stored->position(), KvGePoint3d(3, 4, 0));
  EXPECT_EQ(stored->height(), 2.0);
  EXPECT_EQ(stored->rotation(), kPi / 2);
  EXPECT_EQ(utf8(stored->textString()), "Ø100 mm");
}

// ---- Curves

TEST(EllipseEntity, SetTakesOnlyAWellFormedEllipse) {
  struct Case {
    const char* name;
    KvGeVector3d normal;
    KvGeVector3d majorAxis;
    double ratio;
    bool valid;
  };
  const KvGeVector3d z = KvGeVector3d::kZAxis;
  // The normal may have any length but must be at right angles to the major axis. A tilt of 0.001
  // towards the axis is already too much. The ratio lies above zero and goes up to 1, so the major
  // axis is never the shorter one.
  const Case cases[] = {
      {"circle", z, {1, 0, 0}, 1.0, true},
      {"flat", z, {2, 0, 0}, 0.5, true},
      {"axis at an angle", z, {std::cos(0.3), std::sin(0.3), 0}, 0.25, true},
      {"normal of another length", {0, 0, 3}, {1, 0, 0}, 0.5, true},
      {"zero axis", z, {0, 0, 0}, 0.5, false},
      {"zero normal", {0, 0, 0}, {1, 0, 0}, 0.5, false},
      {"normal along the axis", {1, 0, 0}, {1, 0, 0}, 0.5, false},
      {"normal slightly off", {0.001, 0, 1}, {1, 0, 0}, 0.5, false},
      {"ratio zero", z, {1, 0, 0}, 0.0, false},
      {"ratio negative", z, {1, 0, 0}, -0.5, false},
      {"ratio above one", z, {1, 0, 0}, 1.5, false},
      {"ratio not a number", z, {1, 0, 0}, kNaN, false},
      {"axis not finite", z, {kInfinity, 0, 0}, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbEllipse ellipse;
    // Starts from a valid ellipse that differs from the rows in centre, axis, ratio and angles. A
    // refused set() must leave this one whole, so nothing may be stored before all the arguments
    // have been checked.
    ASSERT_EQ(ellipse.set(KvGePoint3d(9, 9, 9), KvGeVector3d(0, 1, 0), KvGeVector3d(0, 0, 4), 0.75, 0.1, 0.2),
              Kv::eOk);
    EXPECT_EQ(ellipse.set(KvGePoint3d(1, 2, 0), c.normal, c.majorAxis, c.ratio, 0.0, kPi / 2),
              c.valid ? Kv::eOk : Kv::eInvalidInput);
    if (c.valid) {
      expectPoint(ellipse.center(), KvGePoint3d(1, 2, 0));
      expectVector(ellipse.normal(), c.normal.normal());
      expectVector(ellipse.majorAxis(), c.majorAxis);
      // The minor axis is derived, not stored by the caller: unit normal cross major axis, times
      // the ratio. For the flat row, z x (2, 0, 0) is (0, 2, 0), and times 0.5 gives (0, 1, 0).
      // With the normal (0, 0, 3) the result would be three times too long if it were not
      // normalised first.
      expectVector(ellipse.minorAxis(), c.normal.normal().crossProduct(c.majorAxis) * c.ratio);
      EXPECT_EQ(ellipse.radiusRatio(), c.ratio);
      EXPECT_EQ(ellipse.startAngle(), 0.0);
      EXPECT_EQ(ellipse.endAngle(), kPi / 2);
    } else {
      expectPoint(ellipse.center(), KvGePoint3d(9, 9, 9));
      expectVector(ellipse.majorAxis(), KvGeVector3d(0, 0, 4));
      EXPECT_EQ(ellipse.radiusRatio(), 0.75);
      EXPECT_EQ(ellipse.startAngle(), 0.1);
      EXPECT_EQ(ellipse.endAngle(), 0.2);
    }
  }
}

// A new arc and a new circle have radius 1.0, which is what a refused value leaves in place. There
// is no lower limit other than zero, so 1e-9 is accepted.
TEST(CurveRadius, ArcsAndCirclesTakeOnlyAPositiveRadius) {
  const struct {
    double radius;
    bool valid;
  } cases[] = {{2.5, true}, {1e-9, true}, {0.0, false}, {-1.0, false}, {kNaN, false}, {kInfinity, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    KvDbArc arc;
    KvDbCircle circle;
    const Kv::ErrorStatus expected = c.valid ? Kv::eOk : Kv::eInvalidInput;
    EXPECT_EQ(arc.setRadius(c.radius), expected);
    EXPECT_EQ(circle.setRadius(c.radius), expected);
    EXPECT_EQ(arc.radius(), c.valid ? c.radius : 1.0);
    EXPECT_EQ(circle.radius(), c.valid ? c.radius : 1.0);
  }
}

// The box of a curve is set by its end points and by those places inside its sweep where it turns
// back along an axis. Taking the end points alone would give a full circle no size and cut the top
// off the half ellipse.
TEST(EntityExtents, CurvesAreBoundedWhereTheyTurn) {
  struct Case {
    const char* name;
    std::function<KvDbEntity*()> make;
    KvGePoint3d min;
    KvGePoint3d max;
  };
  // For the arc from 350 to 10 degrees both ends have x = cos 10, about 0.985, but the sweep
  // passes angle zero, so the largest x is 1. The smallest x is the 0.985 of the ends, and y runs
  // between minus and plus sin 10, about 0.174.
  const double s10 = std::sin(10 * kPi / 180);
  const double c10 = std::cos(10 * kPi / 180);
  const Case cases[] = {
      {"line", [] { return new KvDbLine(KvGePoint3d(1, 2, 3), KvGePoint3d(-1, 5, 0)); }, {-1, 2, 0}, {1, 5, 3}},
      {"circle", [] { return new KvDbCircle(KvGePoint3d(1, 1, 0), KvGeVector3d::kZAxis, 2.0); }, {-1, -1, 0}, {3, 3, 0}},
      {"circle facing x", [] { return new KvDbCircle(KvGePoint3d(0, 0, 0), KvGeVector3d::kXAxis, 1.0); },
       {0, -1, -1}, {0, 1, 1}},
      // Its centre is kept in its own system, whose x axis points along -x.
      {"circle seen from below",
       [] { return new KvDbCircle(KvGePoint3d(5, 0, 0), KvGeVector3d(0, 0, -1), 1.0); }, {-6, -1, 0}, {-4, 1, 0}},
      {"quarter arc", [] { return new KvDbArc(KvGePoint3d(0, 0, 0), 1.0, 0.0, kPi / 2); }, {0, 0, 0}, {1, 1, 0}},
      {"arc through angle zero", [] { return new KvDbArc(KvGePoint3d(0, 0, 0), 1.0, 350 * kPi / 180, 10 * kPi / 180); },
       {c10, -s10, 0}, {1, s10, 0}},
      {"full ellipse",
       [] {
         auto* e = new KvDbEllipse;
         // Without angles set() makes a full ellipse: major axis 2 along x, minor axis 2 * 0.5 = 1
         // along y. The next row ends at pi and so keeps just the upper half, with 0 as its
         // smallest y.
         e->set(KvGePoint3d(0, 0, 0), KvGeVector3d::kZAxis, KvGeVector3d(2, 0, 0), 0.5);
         return e;
       },
       {-2, -1, 0}, {2, 1, 0}},
      {"upper half ellipse",
       [] {
         auto* e = new KvDbEllipse;
         e->set(KvGePoint3d(0, 0, 0), KvGeVector3d::kZAxis, KvGeVector3d(2, 0, 0), 0.5, 0.0, kPi);
         return e;
       },
       {-2, 0, 0}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each maker returns a new entity that belongs to no drawing, so the test has to delete it.
    std::unique_ptr<KvDbEntity> entity(c.make());
    KvDbExtents extents;
    ASSERT_EQ(entity->getGeomExtents(extents), Kv::eOk);
    expectPoint(extents.minPoint(), c.min, 1e-9);
    expectPoint(extents.maxPoint(), c.max, 1e-9);
  }
  KvDbText text;
  KvDbExtents none;
  // A text offers no extents. It reports this by its status, and a caller must not use the box
  // after such an answer.
  EXPECT_EQ(text.getGeomExtents(none), Kv::eNotApplicable);
}

// A translation shifts both ends by the same amount and must leave the normal alone, because a
// direction has no place. A line has no simpler parts: explode() says so with its status and adds
// nothing to the array.
TEST(LineEntity, MovesWithATransform) {
  KvDbLine line(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0));
  KvGeMatrix3d move;
  move.setToTranslation(KvGeVector3d(1, 2, 3));
  ASSERT_EQ(line.transformBy(move), Kv::eOk);
  expectPoint(line.startPoint(), KvGePoint3d(1, 2, 3));
  expectPoint(line.endPoint(), KvGePoint3d(2, 2, 3));
  expectVector(line.normal(), KvGeVector3d::kZAxis);
  KvDbVoidPtrArray pieces;
  EXPECT_EQ(line.explode(pieces), Kv::eNotApplicable);
  EXPECT_EQ(pieces.length(), 0);
}

// ---- lightweight polylines

TEST(LightweightPolyline, VerticesGoInAtAnIndexAndOnlyExistingOnesAnswer) {
  KvDbPolyline polyline;
  struct Insert {
    unsigned int index;
    double x;
    Kv::ErrorStatus status;
  };
  // An index equal to the number of vertices appends; a larger one is refused. Starting empty,
  // index 1 fails, 2 goes in, 1 goes before it, 4 goes to the end, and 3 at index 2 pushes 4
  // along. The x values are then 1, 2, 3, 4, and index 5 on four vertices fails.
  const Insert inserts[] = {
      {1, 9, Kv::eInvalidIndex}, {0, 2, Kv::eOk}, {0, 1, Kv::eOk}, {2, 4, Kv::eOk}, {2, 3, Kv::eOk},
      {5, 9, Kv::eInvalidIndex},
  };
  for (const Insert& insert : inserts)
    EXPECT_EQ(polyline.addVertexAt(insert.index, KvGePoint2d(insert.x, 0)), insert.status) << insert.index;
  ASSERT_EQ(polyline.numVerts(), 4u);
  for (unsigned int i = 0; i < 4; ++i) {
    KvGePoint2d point;
    ASSERT_EQ(polyline.getPointAt(i, point), Kv::eOk);
    EXPECT_EQ(point.x, i + 1.0);
  }
  KvGePoint2d point;
  double value = 0.0;
  double other = 0.0;
  // Index 4 is one past the last vertex. Reading there is an error, while addVertexAt() takes it
  // as an append, so the NaN below is refused for its coordinate and not for its index.
  EXPECT_EQ(polyline.getPointAt(4, point), Kv::eInvalidIndex);
  EXPECT_EQ(polyline.getBulgeAt(4, value), Kv::eInvalidIndex);
  EXPECT_EQ(polyline.getWidthsAt(4, value, other), Kv::eInvalidIndex);
  EXPECT_EQ(polyline.addVertexAt(4, KvGePoint2d(kNaN, 0)), Kv::eInvalidInput);
  EXPECT_EQ(polyline.setWidthsAt(0, -1.0, 1.0), Kv::eInvalidInput);
  EXPECT_FALSE(polyline.hasBulges());
  EXPECT_FALSE(polyline.hasWidth());
  EXPECT_EQ(polyline.getConstantWidth(value), Kv::eNotApplicable);
}

// Closing and linetype generation are independent settings. Setting or clearing one must not
// disturb the other, whichever came first.
TEST(LightweightPolyline, ClosingLeavesTheOtherFlagsAsTheyWere) {
  KvDbPolyline polyline;
  ASSERT_EQ(polyline.setPlinegen(true), Kv::eOk);
  ASSERT_EQ(polyline.setClosed(true), Kv::eOk);
  EXPECT_TRUE(polyline.isClosed());
  EXPECT_TRUE(polyline.hasPlinegen());
  ASSERT_EQ(polyline.setClosed(false), Kv::eOk);
  EXPECT_FALSE(polyline.isClosed());
  EXPECT_TRUE(polyline.hasPlinegen());
}

TEST(LightweightPolyline, ExplodesIntoLinesAndArcsThatKeepItsPlane) {
  // Four vertices on a closed polyline make four segments, but the second has both ends at (2, 0)
  // and is dropped although it carries a bulge. What remains is the arc, the line from (2, 0) to
  // (2, 2), and the closing line back to the first vertex.
  KvDbPolyline polyline;
  ASSERT_EQ(polyline.addVertexAt(0, KvGePoint2d(0, 0), 1.0), Kv::eOk);  // half circle, counter-clockwise
  ASSERT_EQ(polyline.addVertexAt(1, KvGePoint2d(2, 0), -1.0), Kv::eOk);  // no length: nothing
  ASSERT_EQ(polyline.addVertexAt(2, KvGePoint2d(2, 0), 0.0), Kv::eOk);
  ASSERT_EQ(polyline.addVertexAt(3, KvGePoint2d(2, 2), 0.0), Kv::eOk);
  ASSERT_EQ(polyline.setElevation(3.0), Kv::eOk);
  ASSERT_EQ(polyline.setNormal(KvGeVector3d(0, 0, -1)), Kv::eOk);
  ASSERT_EQ(polyline.setClosed(true), Kv::eOk);
  KvDbVoidPtrArray pieces;
  ASSERT_EQ(polyline.explode(pieces), Kv::eOk);
  std::vector<std::unique_ptr<KvDbEntity>> owned;
  // explode() passes new entities out as untyped pointers and leaves their deletion to the caller.
  // They are taken over here before the first assertion on them, so a failing one does not leak
  // them.
  for (void* piece : pieces) owned.emplace_back(static_cast<KvDbEntity*>(piece));
  ASSERT_EQ(owned.size(), 3u);

  const KvDbArc* arc = KvDbArc::cast(owned[0].get());
  ASSERT_NE(arc, nullptr);
  // A bulge is the tangent of a quarter of the arc's angle, so 1 is a half circle. Its centre is
  // the middle of (0, 0) and (2, 0), and its radius is 1. The arc keeps its centre in the
  // polyline's own system, with the elevation 3 as z and no change of sign.
  expectPoint(arc->center(), KvGePoint3d(1, 0, 3));
  EXPECT_NEAR(arc->radius(), 1.0, 1e-12);
  // Comparing cosines accepts angles that differ by whole turns, such as an end at 0 or at two pi.
  // The arc starts at the first vertex, left of the centre, where the cosine is -1.
  EXPECT_NEAR(std::cos(arc->startAngle()), -1.0, 1e-12) << "from the first vertex";
  EXPECT_NEAR(std::cos(arc->endAngle()), 1.0, 1e-12);
  expectVector(arc->normal(), KvGeVector3d(0, 0, -1));

  // Seen from below the own x axis runs along world -x; the plane lies at
  // z = -3.
  const KvDbLine* up = KvDbLine::cast(owned[1].get());
  const KvDbLine* back = KvDbLine::cast(owned[2].get());
  ASSERT_NE(up, nullptr);
  ASSERT_NE(back, nullptr);
  // Unlike the arc, the lines hold world points. The own point (2, 0) at elevation 3 becomes (-2,
  // 0, -3), and (2, 2) becomes (-2, 2, -3). The second line starts where the first ends and closes
  // the outline at the first vertex.
  expectPoint(up->startPoint(), KvGePoint3d(-2, 0, -3));
  expectPoint(up->endPoint(), KvGePoint3d(-2, 2, -3));
  expectPoint(back->startPoint(), KvGePoint3d(-2, 2, -3));
  expectPoint(back->endPoint(), KvGePoint3d(0, 0, -3));
}

// The vertices differ in position, bulge, widths and identifier, so a copy that mixed them up or
// repeated one would show. The polyline is in no drawing, and clone() works on it all the same.
TEST(LightweightPolyline, ACloneKeepsEveryVertexAndSetting) {
  KvDbPolyline polyline;
  ASSERT_EQ(polyline.addVertexAt(0, KvGePoint2d(1, 2), 0.5, 0.25, 0.75, 11), Kv::eOk);
  ASSERT_EQ(polyline.addVertexAt(1, KvGePoint2d(3, 4), -0.5, 1.0, 0.0, 12), Kv::eOk);
  ASSERT_EQ(polyline.setConstantWidth(0.5), Kv::eOk);
  // Widths of a single vertex are set after the constant width and do not remove it: the copy must
  // still report 0.5 as the constant width.
  ASSERT_EQ(polyline.setWidthsAt(1, 1.0, 0.0), Kv::eOk);
  ASSERT_EQ(polyline.setElevation(2.0), Kv::eOk);
  ASSERT_EQ(polyline.setThickness(0.5), Kv::eOk);
  ASSERT_EQ(polyline.setNormal(KvGeVector3d(0, 1, 0)), Kv::eOk);
  ASSERT_EQ(polyline.setClosed(true), Kv::eOk);
  std::unique_ptr<KvDbPolyline> copy(KvDbPolyline::cast(polyline.clone()));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->numVerts(), 2u);
  for (unsigned int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    KvGePoint2d a, b;
    // The two sides start with different values because the getters' statuses are not checked. A
    // getter that filled in nothing on both sides would leave 0 against 1 and fail the comparison.
    double bulgeA = 0, bulgeB = 1, startA = 0, startB = 1, endA = 0, endB = 1;
    std::int32_t idA = 0, idB = 1;
    polyline.getPointAt(i, a);
    copy->getPointAt(i, b);
    polyline.getBulgeAt(i, bulgeA);
    copy->getBulgeAt(i, bulgeB);
    polyline.getWidthsAt(i, startA, endA);
    copy->getWidthsAt(i, startB, endB);
    polyline.getVertexIdentifierAt(i, idA);
    copy->getVertexIdentifierAt(i, idB);
    EXPECT_TRUE(a.isEqualTo(b));
    EXPECT_EQ(bulgeA, bulgeB);
    EXPECT_EQ(startA, startB);
    EXPECT_EQ(endA, endB);
    EXPECT_EQ(idA, idB);
  }
  double width = 0.0;
  EXPECT_EQ(copy->getConstantWidth(width), Kv::eOk);
  EXPECT_EQ(width, 0.5);
  EXPECT_EQ(copy->elevation(), 2.0);
  EXPECT_EQ(copy->thickness(), 0.5);
  expectVector(copy->normal(), KvGeVector3d(0, 1, 0));
  EXPECT_TRUE(copy->isClosed());
}

// ---- 3D polylines

using Polyline3d = Drawing;

// The polyline gets its layer and colour before it joins, and the vertices, which are given none,
// take them over as they are appended. The end marker takes the layer as well.
TEST_F(Polyline3d, AppendedVerticesTakeThePolylinesPropertiesAndStayOpenForTheCaller) {
  const KvDbObjectId walls = addLayer(u"Walls");
  auto* made = new KvDb3dPolyline;
  ASSERT_EQ(made->setLayer(walls), Kv::eOk);
  ASSERT_EQ(made->setColorIndex(1), Kv::eOk);
  const KvDbObjectId polylineId = append(made);
  Opened<KvDb3dPolyline> polyline(polylineId, KvDb::kForWrite);
  KvDbObjectIdArray appended;
  const KvGePoint3d points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 1}};
  for (const KvGePoint3d& p : points) {
    auto* vertex = new KvDb3dPolylineVertex(p);
    KvDbObjectId id;
    ASSERT_EQ(polyline->appendVertex(id, vertex), Kv::eOk);
    EXPECT_TRUE(vertex->isWriteEnabled());
    EXPECT_EQ(vertex->ownerId(), polylineId);
    EXPECT_EQ(vertex->layerId(), walls);
    EXPECT_EQ(vertex->colorIndex(), 1);
    vertex->close();
    appended.push_back(id);
  }
  EXPECT_EQ(polyline->vertexIds(), appended);
  // The follower list holds the vertices alone. The end marker is reached through sequenceEndId(),
  // so code that must touch everything the polyline owns has to handle both.
  EXPECT_EQ(polyline->followerIds(), appended);
  EXPECT_TRUE(polyline->ownsFollowers());
  const KvDbObjectId end = polyline->sequenceEndId();
  Opened<KvDbSequenceEnd> marker(end, KvDb::kForRead);
  ASSERT_EQ(marker.status(), Kv::eOk);
  EXPECT_EQ(marker->ownerId(), polylineId);
  EXPECT_EQ(marker->layerId(), walls);
  // The vertices belong to the polyline, not to the model space.
  Opened<KvDbBlockTableRecord> modelSpace(db_.modelSpaceId(), KvDb::kForRead);
  EXPECT_EQ(modelSpace->entityIds(), KvDbObjectIdArray{polylineId});
}

// Each pair names the start and end of one expected line as positions in p. With the third vertex
// erased, the line from 1 goes straight to 3 and the closing line still runs from 3 to 0.
TEST_F(Polyline3d, ExplodesIntoLinesBetweenItsLiveVertices) {
  const KvDbObjectId walls = addLayer(u"Walls");
  KvDbObjectIdArray vertices;
  const KvGePoint3d p[] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 5}};
  const KvDbObjectId polylineId = addPolyline({p[0], p[1], p[2], p[3]}, &vertices);
  {
    // Layer and colour are set on the polyline after its vertices are in, and the pieces are
    // expected to carry them. The braces end the access before the loop opens the polyline again.
    Opened<KvDb3dPolyline> polyline(polylineId, KvDb::kForWrite);
    ASSERT_EQ(polyline->setLayer(walls), Kv::eOk);
    ASSERT_EQ(polyline->setColorIndex(2), Kv::eOk);
  }
  struct Case {
    const char* name;
    bool closed;
    bool eraseThird;
    std::vector<std::pair<int, int>> segments;
  };
  const Case cases[] = {
      {"open", false, false, {{0, 1}, {1, 2}, {2, 3}}},
      {"closed", true, false, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}},
      {"closed, third vertex erased", true, true, {{0, 1}, {1, 3}, {3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Opened<KvDbEntity> third(vertices[2], KvDb::kForWrite);
      // The flag either erases the vertex or brings it back, so each case sets the state it needs
      // whatever the case before it left.
      third->erase(c.eraseThird);
      Opened<KvDb3dPolyline> polyline(polylineId, KvDb::kForWrite);
      ASSERT_EQ(c.closed ? polyline->makeClosed() : polyline->makeOpen(), Kv::eOk);
      EXPECT_EQ(polyline->isClosed(), c.closed);
    }
    Opened<KvDb3dPolyline> polyline(polylineId, KvDb::kForRead);
    KvDbVoidPtrArray pieces;
    pieces.append(nullptr);  // pieces go after what the array already holds
    ASSERT_EQ(polyline->explode(pieces), Kv::eOk);
    ASSERT_EQ(pieces.length(), static_cast<int>(c.segments.size()) + 1);
    EXPECT_EQ(pieces[0], nullptr);
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      // Takes over the new line for deletion and checks its class in one go. The untyped pointer
      // goes back to KvDbEntity first, since cast() works from an entity. The offset of 1 skips
      // the null put in front.
      std::unique_ptr<KvDbLine> line(KvDbLine::cast(static_cast<KvDbEntity*>(pieces[static_cast<int>(i) + 1])));
      ASSERT_NE(line, nullptr);
      EXPECT_TRUE(line->isNewObject());
      expectPoint(line->startPoint(), p[c.segments[i].first]);
      expectPoint(line->endPoint(), p[c.segments[i].second]);
      EXPECT_EQ(line->layerId(), walls);
      EXPECT_EQ(line->colorIndex(), 2);
    }
    KvDbExtents extents;
    ASSERT_EQ(polyline->getGeomExtents(extents), Kv::eOk);
    // The box is the same with the third vertex erased: (4, 0, 0) still supplies the largest x,
    // and (0, 3, 5) the largest y and z.
    expectPoint(extents.minPoint(), KvGePoint3d(0, 0, 0));
    expectPoint(extents.maxPoint(), KvGePoint3d(4, 3, 5));
  }
}

// One vertex makes no segment, yet exploding it succeeds with no pieces. Extents are different:
// without a vertex there is no box to give, so the empty polyline answers eNotApplicable.
TEST_F(Polyline3d, ASingleVertexExplodesIntoNothingAndAnEmptyOneHasNoExtents) {
  Opened<KvDb3dPolyline> single(addPolyline({{1, 1, 1}}), KvDb::kForRead);
  KvDbVoidPtrArray pieces;
  EXPECT_EQ(single->explode(pieces), Kv::eOk);
  EXPECT_EQ(pieces.length(), 0);
  Opened<KvDb3dPolyline> empty(addPolyline({}), KvDb::kForRead);
  KvDbExtents extents;
  EXPECT_EQ(empty->getGeomExtents(extents), Kv::eNotApplicable);
}

// ---- Polyface meshes

using PolyFaceMesh = Drawing;

// The faces refer to the vertices by number, and the follower list has the vertices first, then
// the faces. To keep that order the mesh takes no more vertices once it has a face.
TEST_F(PolyFaceMesh, HoldsItsVerticesThenItsFacesWithEdgeVisibility) {
  const KvDbObjectId meshId = append(new KvDbPolyFaceMesh);
  Opened<KvDbPolyFaceMesh> mesh(meshId, KvDb::kForWrite);
  KvDbObjectIdArray expected;
  const KvGePoint3d points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (const KvGePoint3d& p : points) {
    auto* vertex = new KvDbPolyFaceMeshVertex(p);
    KvDbObjectId id;
    ASSERT_EQ(mesh->appendVertex(id, vertex), Kv::eOk);
    EXPECT_EQ(vertex->ownerId(), meshId);
    vertex->close();
    expected.push_back(id);
  }
  auto* face = new KvDbFaceRecord;
  // Indexes run from 0 to 3, while the numbers stored there count the mesh's vertices from 1. The
  // corners at 0, 1, 2, 3 thus hold 1, 2, 3, 4.
  for (std::uint16_t i = 0; i < 4; ++i) ASSERT_EQ(face->setVertexAt(i, static_cast<std::int16_t>(i + 1)), Kv::eOk);
  ASSERT_EQ(face->makeEdgeInvisibleAt(2), Kv::eOk);
  KvDbObjectId faceId;
  ASSERT_EQ(mesh->appendFaceRecord(faceId, face), Kv::eOk);
  face->close();
  expected.push_back(faceId);

  // Held by a unique_ptr because the refusal leaves the vertex new and still owned by the caller.
  auto late = std::make_unique<KvDbPolyFaceMeshVertex>(KvGePoint3d(5, 5, 5));
  EXPECT_EQ(mesh->appendVertex(late.get()), Kv::eInvalidInput);
  EXPECT_TRUE(late->isNewObject());

  EXPECT_EQ(mesh->numVertices(), 4);
  EXPECT_EQ(mesh->numFaces(), 1);
  EXPECT_EQ(mesh->faceIds(), KvDbObjectIdArray{faceId});
  EXPECT_EQ(mesh->followerIds(), expected);
  EXPECT_FALSE(mesh->sequenceEndId().isNull());

  Opened<KvDbFaceRecord> stored(faceId, KvDb::kForRead);
  for (std::uint16_t i = 0; i < 4; ++i) {
    std::int16_t number = 0;
    bool visible = false;
    ASSERT_EQ(stored->getVertexAt(i, number), Kv::eOk);
    ASSERT_EQ(stored->isEdgeVisibleAt(i, visible), Kv::eOk);
    // Hiding an edge does not show in the number: corner 2 still answers 3, not -3, and its
    // visibility is asked for separately.
    EXPECT_EQ(number, i + 1);
    EXPECT_EQ(visible, i != 2);
  }
}

TEST(FaceRecord, CornersAreNumberedFromOneAtIndexesZeroToThree) {
  KvDbFaceRecord face(1, 2, 3, 0);
  std::int16_t number = 0;
  bool visible = false;
  const std::uint16_t outside[] = {4, 100};
  // All five accessors have to check the index before they use it. The values 4 and 100 lie just
  // past and far past the last corner.
  for (std::uint16_t index : outside) {
    SCOPED_TRACE(index);
    EXPECT_EQ(face.getVertexAt(index, number), Kv::eInvalidIndex);
    EXPECT_EQ(face.setVertexAt(index, 1), Kv::eInvalidIndex);
    EXPECT_EQ(face.isEdgeVisibleAt(index, visible), Kv::eInvalidIndex);
    EXPECT_EQ(face.makeEdgeVisibleAt(index), Kv::eInvalidIndex);
    EXPECT_EQ(face.makeEdgeInvisibleAt(index), Kv::eInvalidIndex);
  }
  // The setter refuses a negative number and keeps the 1 already there. The constructor does take
  // one, so hiding an edge on an existing face goes through makeEdgeInvisibleAt().
  EXPECT_EQ(face.setVertexAt(0, -2), Kv::eInvalidInput);
  ASSERT_EQ(face.getVertexAt(0, number), Kv::eOk);
  EXPECT_EQ(number, 1);
  ASSERT_EQ(face.getVertexAt(3, number), Kv::eOk);
  EXPECT_EQ(number, 0);
  // A negative number given as a file gives it: that corner, its edge hidden.
  KvDbFaceRecord fromFile(1, -2, 3, 4);
  ASSERT_EQ(fromFile.getVertexAt(1, number), Kv::eOk);
  EXPECT_EQ(number, 2);
  ASSERT_EQ(fromFile.isEdgeVisibleAt(1, visible), Kv::eOk);
  EXPECT_FALSE(visible);
}

// ---- Followers handed over by the reader

using FollowerAdoption = Drawing;

// A polyline takes its own vertices, a mesh its own vertices and faces, and a generic entity takes
// the vertex and the line offered here. Adoption works on objects already in the drawing, which is
// why the followers are added loose and passed by id.
TEST_F(FollowerAdoption, OwnersTakeOnlyTheFollowersTheirKindHas) {
  enum Owner { kPolyline, kMesh, kGeneric };
  enum Follower { kPolylineVertex, kMeshVertex, kFace, kLine };
  struct Case {
    const char* name;
    Owner owner;
    Follower follower;
    Kv::ErrorStatus expected;
  };
  const Case cases[] = {
      {"polyline takes its vertex", kPolyline, kPolylineVertex, Kv::eOk},
      {"polyline refuses a mesh vertex", kPolyline, kMeshVertex, Kv::eInvalidInput},
      {"polyline refuses a face", kPolyline, kFace, Kv::eInvalidInput},
      {"polyline refuses a line", kPolyline, kLine, Kv::eInvalidInput},
      {"mesh refuses a polyline vertex", kMesh, kPolylineVertex, Kv::eInvalidInput},
      {"mesh takes its vertex", kMesh, kMeshVertex, Kv::eOk},
      {"mesh takes a face", kMesh, kFace, Kv::eOk},
      {"mesh refuses a line", kMesh, kLine, Kv::eInvalidInput},
      {"generic entity takes a vertex", kGeneric, kPolylineVertex, Kv::eOk},
      {"generic entity takes a line", kGeneric, kLine, Kv::eOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The casts are needed because the branches of a conditional expression must agree on one
    // type, and pointers to unrelated classes do not.
    KvDbEntity* made = c.owner == kPolyline ? static_cast<KvDbEntity*>(new KvDb3dPolyline)
                       : c.owner == kMesh   ? static_cast<KvDbEntity*>(new KvDbPolyFaceMesh)
                                            : static_cast<KvDbEntity*>(new KvDbGenericEntity(u"POLYLINE"));
    const KvDbObjectId ownerId = append(made);
    KvDbObject* follower = c.follower == kPolylineVertex ? static_cast<KvDbObject*>(new KvDb3dPolylineVertex)
                           : c.follower == kMeshVertex   ? static_cast<KvDbObject*>(new KvDbPolyFaceMeshVertex)
                           : c.follower == kFace         ? static_cast<KvDbObject*>(new KvDbFaceRecord)
                                                         : static_cast<KvDbObject*>(new KvDbLine);
    const KvDbObjectId followerId = addLoose(follower);
    Opened<KvDbEntity> owner(ownerId, KvDb::kForWrite);
    EXPECT_EQ(owner->adoptFollower(followerId), c.expected);
    const KvDbObjectIdArray followers = owner->followerIds();
    const bool listed = std::find(followers.begin(), followers.end(), followerId) != followers.end();
    EXPECT_EQ(listed, c.expected == Kv::eOk);
    Opened<KvDbObject> check(followerId, KvDb::kForRead);
    // List and owner have to change together. After a refusal the follower is not listed and still
    // has no owner; after an adoption both ends point at each other.
    EXPECT_EQ(check->ownerId(), c.expected == Kv::eOk ? ownerId : KvDbObjectId::kNull);
    if (c.expected == Kv::eOk) {
      // Adopting the same follower again is reported instead of listing it twice.
      EXPECT_EQ(owner->adoptFollower(followerId), Kv::eDuplicateKey);
    }
  }
}

TEST_F(FollowerAdoption, TheEndMarkerMustBeASequenceEnd) {
  // Added loose, the polyline has not joined the model space and so has no end marker yet. An
  // appended one would already have received its marker, and the null check below would fail.
  const KvDbObjectId polylineId = addLoose(new KvDb3dPolyline);
  const KvDbObjectId line = addLoose(new KvDbLine);
  const KvDbObjectId end = addLoose(new KvDbSequenceEnd);
  Opened<KvDb3dPolyline> polyline(polylineId, KvDb::kForWrite);
  // The marker has its own entry point, which checks the class first. A line is refused and the
  // place stays empty for the right object.
  EXPECT_EQ(polyline->adoptSequenceEnd(line), Kv::eInvalidInput);
  EXPECT_TRUE(polyline->sequenceEndId().isNull());
  EXPECT_EQ(polyline->adoptSequenceEnd(end), Kv::eOk);
  EXPECT_EQ(polyline->sequenceEndId(), end);
  Opened<KvDbLine> plain(append(new KvDbLine), KvDb::kForWrite);
  // eNotApplicable says that a line cannot own followers at all, unlike eInvalidInput, which an
  // owner gives for a follower of the wrong kind.
  EXPECT_EQ(plain->adoptFollower(line), Kv::eNotApplicable);
  EXPECT_FALSE(plain->ownsFollowers());
}

TEST_F(FollowerAdoption, AnEntityThatGainedFollowersWithoutAnEndMarkerIsNotSaved) {
  // A generic entity owns followers only once it is handed one, so it joined
  // without a marker; the drawing cannot be written without one.
  const KvDbObjectId ownerId = append(new KvDbGenericEntity(u"POLYLINE"));
  const KvDbObjectId vertex = addLoose(new KvDb3dPolylineVertex(KvGePoint3d(1, 2, 3)));
  {
    // The owner has to be closed again before the drawing is saved, and the asserts confirm the
    // state under test: followers present, marker missing.
    Opened<KvDbEntity> owner(ownerId, KvDb::kForWrite);
    ASSERT_EQ(owner->adoptFollower(vertex), Kv::eOk);
    ASSERT_TRUE(owner->ownsFollowers());
    ASSERT_TRUE(owner->sequenceEndId().isNull());
  }
  testkit::TempDir dir;
  const std::string path = (dir.path() / "unfinished.dxf").string();
  // The save fails as a whole: the status says so, the message names the missing marker, and no
  // file is left at the path.
  EXPECT_EQ(db_.saveAs(kvStringFromUtf8(path).text(), false, KvDb::kDwg2018), Kv::eInvalidInput);
  EXPECT_NE(utf8(db_.lastFileMessage()).find("has no SEQEND marker"), std::string::npos) << utf8(db_.lastFileMessage());
  EXPECT_FALSE(std::filesystem::exists(path));
}

// ---- End markers of entities that own followers

using SequenceEnd = Drawing;

// The marker exists before the first follower does, so an empty polyline or mesh can be written to
// a file and read back. It takes the layer and colour the entity had when it joined.
TEST_F(SequenceEnd, AnEntityWithFollowersHasItsMarkerFromTheMomentItJoinsAndSavesEmpty) {
  struct Case {
    const char* name;
    std::function<KvDbEntity*()> make;
    KvRxClass* cls;
  };
  const std::vector<Case> cases = {
      {"3D polyline", [] { return new KvDb3dPolyline; }, KvDb3dPolyline::desc()},
      {"polyface mesh", [] { return new KvDbPolyFaceMesh; }, KvDbPolyFaceMesh::desc()},
  };
  const KvDbObjectId walls = addLayer(u"Walls");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbEntity* made = c.make();
    ASSERT_EQ(made->setLayer(walls), Kv::eOk);
    ASSERT_EQ(made->setColorIndex(3), Kv::eOk);
    const KvDbObjectId id = append(made);

    Opened<KvDbEntity> entity(id, KvDb::kForRead);
    EXPECT_TRUE(entity->followerIds().empty());
    const KvDbObjectId end = entity->sequenceEndId();
    ASSERT_FALSE(end.isNull());
    EXPECT_EQ(end.objectClass(), KvDbSequenceEnd::desc());
    Opened<KvDbSequenceEnd> marker(end, KvDb::kForRead);
    ASSERT_EQ(marker.status(), Kv::eOk);
    EXPECT_EQ(marker->ownerId(), id);
    EXPECT_EQ(marker->layerId(), walls);
    EXPECT_EQ(marker->colorIndex(), 3);
  }
  // The first follower keeps the marker the entity joined with.
  const KvDbObjectId polylineId = append(new KvDb3dPolyline);
  // Remembers the marker from before the first vertex. If appendVertex() made a new one, the id
  // would change and the old marker would be left without a use.
  KvDbObjectId joinedWith;
  {
    Opened<KvDb3dPolyline> polyline(polylineId, KvDb::kForWrite);
    joinedWith = polyline->sequenceEndId();
    auto* vertex = new KvDb3dPolylineVertex(KvGePoint3d(1, 1, 1));
    ASSERT_EQ(polyline->appendVertex(vertex), Kv::eOk);
    vertex->close();
    EXPECT_EQ(polyline->sequenceEndId(), joinedWith);
  }

  testkit::TempDir dir;
  // Kept in a variable because the same path serves the save and the read.
  const KvString path = kvStringFromUtf8((dir.path() / "empty followers.dxf").string());
  ASSERT_EQ(db_.saveAs(path.text(), false, KvDb::kDwg2018), Kv::eOk) << utf8(db_.lastFileMessage());
  KvDbDatabase readBack(false, true);
  ASSERT_EQ(readBack.readDwgFile(path.text()), Kv::eOk) << utf8(readBack.lastFileMessage());
  Opened<KvDbBlockTableRecord> modelSpace(readBack.modelSpaceId(), KvDb::kForRead);
  const KvDbObjectIdArray read = modelSpace->entityIds();
  // The model space was filled in the order of the cases, with the one-vertex polyline last, so
  // three entities come back. Positions 0 and 1 have no followers, position 2 has one, and all
  // three have a marker.
  ASSERT_EQ(read.size(), cases.size() + 1);
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].objectClass(), i < cases.size() ? cases[i].cls : KvDb3dPolyline::desc());
    Opened<KvDbEntity> entity(read[i], KvDb::kForRead);
    EXPECT_EQ(entity->followerIds().size(), i < cases.size() ? 0u : 1u);
    EXPECT_FALSE(entity->sequenceEndId().isNull());
  }
}

// ---- Copies through the binary filer

using EntityFiling = Drawing;

// A clone is a new object outside the drawing, deleted by the caller, but it keeps the ids of the
// layer and linetype it was copied with. The original needs to be open just for read.
TEST_F(EntityFiling, ACloneKeepsEveryField) {
  const KvDbObjectId walls = addLayer(u"Walls");
  auto* line = new KvDbLine(KvGePoint3d(1, 2, 3), KvGePoint3d(4, 5, 6));
  ASSERT_EQ(line->setNormal(KvGeVector3d(0, 1, 0)), Kv::eOk);
  ASSERT_EQ(line->setLayer(walls), Kv::eOk);
  ASSERT_EQ(line->setColorIndex(4), Kv::eOk);
  ASSERT_EQ(line->setLineWeight(KvDb::kLineWeight025), Kv::eOk);
  ASSERT_EQ(line->setVisible(false), Kv::eOk);
  Opened<KvDbLine> original(append(line), KvDb::kForRead);
  std::unique_ptr<KvDbLine> copy(KvDbLine::cast(original->clone()));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->isNewObject());
  expectPoint(copy->startPoint(), KvGePoint3d(1, 2, 3));
  expectPoint(copy->endPoint(), KvGePoint3d(4, 5, 6));
  expectVector(copy->normal(), KvGeVector3d(0, 1, 0));
  EXPECT_EQ(copy->layerId(), walls);
  EXPECT_EQ(copy->linetypeId(), db_.byLayerLinetype());
  EXPECT_EQ(copy->colorIndex(), 4);
  EXPECT_EQ(copy->lineWeight(), KvDb::kLineWeight025);
  EXPECT_FALSE(copy->visible());

  KvDbText text;
  ASSERT_EQ(text.setTextString(u"Tür"), Kv::eOk);
  ASSERT_EQ(text.setHeight(3.5), Kv::eOk);
  ASSERT_EQ(text.setHorizontalMode(KvDb::kTextFit), Kv::eOk);
  ASSERT_EQ(text.setVerticalMode(KvDb::kTextBottom), Kv::eOk);
  ASSERT_EQ(text.setAlignmentPoint(KvGePoint3d(7, 8, 9)), Kv::eOk);
  // The text is in no drawing, so this name is still waiting to be looked up. The copy must carry
  // the name itself, since there is no layer id that could stand in for it.
  ASSERT_EQ(text.setLayer(u"Pending"), Kv::eOk);
  KvCmColor trueColor;
  // A colour given as red, green and blue is no index, so the whole colour value is compared and
  // not colorIndex().
  trueColor.setRGB(10, 20, 30);
  ASSERT_EQ(text.setColor(trueColor), Kv::eOk);
  std::unique_ptr<KvDbText> textCopy(KvDbText::cast(text.clone()));
  ASSERT_NE(textCopy, nullptr);
  EXPECT_EQ(utf8(textCopy->textString()), "Tür");
  EXPECT_EQ(textCopy->height(), 3.5);
  EXPECT_EQ(textCopy->horizontalMode(), KvDb::kTextFit);
  EXPECT_EQ(textCopy->verticalMode(), KvDb::kTextBottom);
  expectPoint(textCopy->alignmentPoint(), KvGePoint3d(7, 8, 9));
  EXPECT_EQ(utf8(textCopy->layer()), "Pending");
  EXPECT_TRUE(textCopy->color() == trueColor);

  KvDbEllipse ellipse;
  ASSERT_EQ(ellipse.set(KvGePoint3d(1, 1, 1), KvGeVector3d::kZAxis, KvGeVector3d(0, 3, 0), 0.5, 0.25, 1.5), Kv::eOk);
  std::unique_ptr<KvDbEllipse> ellipseCopy(KvDbEllipse::cast(ellipse.clone()));
  ASSERT_NE(ellipseCopy, nullptr);
  expectPoint(ellipseCopy->center(), KvGePoint3d(1, 1, 1));
  expectVector(ellipseCopy->majorAxis(), KvGeVector3d(0, 3, 0));
  EXPECT_EQ(ellipseCopy->radiusRatio(), 0.5);
  EXPECT_EQ(ellipseCopy->startAngle(), 0.25);
  EXPECT_EQ(ellipseCopy->endAngle(), 1.5);

  // Four different numbers and alternating flags show a swapped or shifted field: corner i must
  // hold 4 - i, and the edges at 0 and 2 are the visible ones. The starting number 0 in the loop
  // matches none of them, so a getter that wrote nothing would fail.
  KvDbFaceRecord face(4, 3, 2, 1, true, false, true, false);
  std::unique_ptr<KvDbFaceRecord> faceCopy(KvDbFaceRecord::cast(face.clone()));
  ASSERT_NE(faceCopy, nullptr);
  for (std::uint16_t i = 0; i < 4; ++i) {
    std::int16_t number = 0;
    bool visible = false;
    faceCopy->getVertexAt(i, number);
    faceCopy->isEdgeVisibleAt(i, visible);
    EXPECT_EQ(number, 4 - i);
    EXPECT_EQ(visible, i % 2 == 0);
  }
}

// The copy is in no database: it holds copies of the vertices, not ids.
TEST_F(EntityFiling, AClonedPolylineHoldsCopiesOfTheVertices) {
  // Clones a polyline that is in the drawing, so its vertices are separate objects there, and
  // sharing them with the copy would give them two owners.
  const KvDbObjectId id = addPolyline({{0, 0, 0}, {1, 1, 1}});
  Opened<KvDb3dPolyline> polyline(id, KvDb::kForWrite);
  ASSERT_EQ(polyline->makeClosed(), Kv::eOk);
  std::unique_ptr<KvDb3dPolyline> copy(KvDb3dPolyline::cast(polyline->clone()));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->isClosed());
  // Positions are available although vertexIds() is empty, because they come from the copied
  // vertices. Code that walks a polyline by ids alone would take this one for empty.
  const std::vector<KvGePoint3d> positions = copy->vertexPositions();
  ASSERT_EQ(positions.size(), 2u);
  expectPoint(positions[0], KvGePoint3d(0, 0, 0));
  expectPoint(positions[1], KvGePoint3d(1, 1, 1));
  EXPECT_TRUE(copy->vertexIds().empty());
  // The end marker is not copied either. A polyline receives one when it joins a drawing.
  EXPECT_TRUE(copy->sequenceEndId().isNull());
}

}  // namespace
