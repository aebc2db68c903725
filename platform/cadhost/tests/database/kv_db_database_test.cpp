/*
 * Checks a drawing database from outside: how objects get handles and ids, how settings refuse bad
 * values, and what a freshly built default drawing holds. Passing false to the constructor gives
 * an empty database whose seed is 1, while the plain constructor, also used by the DefaultDrawing
 * fixture, builds the standard tables, dictionaries and layouts. Objects enter through
 * addKvDbObject, which picks the next handle and leaves the object open for write, or through
 * attach on the data behind KvDbHostAccess, which takes a given handle. An object open for write
 * refuses a later open for read, so the tests close what they opened before they look at it again.
 */
#include "cadhost/kv_db_database.h"
#include "database/kv_db_host_access.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cadhost/kv_db_dict.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_faults.h"
#include "cadhost/kv_db_symtab.h"
#include "database/kv_db_internal.h"
#include "support/kv_db_test_support.h"

namespace {

std::string utf8(const KvString& text) { return kvStringToUtf8(text); }

using kvdbtest::CountedObject;

// Puts a placeholder under a chosen handle, as a file reader would, and returns its id. A refused
// object stays with the caller, so use this helper only with handles that are still free.
KvDbObjectId attachAt(KvDbDatabase& database, std::uint64_t handle) {
  KvDbObjectId id;
  EXPECT_EQ(KvDbHostAccess::data(database).attach(new KvDbPlaceHolder(), KvDbHandle(handle), id), Kv::eOk);
  return id;
}

// The seed is the next handle to give out, not the last one used: it starts at 1, two objects take
// 1 and 2, and it ends at 3.
TEST(DatabaseResidency, NewObjectsTakeHandlesFromTheSeed) {
  KvDbDatabase database(false);
  EXPECT_EQ(database.handseed().value(), 1u);
  KvDbObjectId first;
  KvDbObjectId second;
  // The database owns the object once it is added; the pointer is kept only to inspect and close
  // it.
  auto* firstObject = new KvDbPlaceHolder();
  ASSERT_EQ(database.addKvDbObject(first, firstObject), Kv::eOk);
  ASSERT_EQ(database.addKvDbObject(second, new KvDbPlaceHolder()), Kv::eOk);
  EXPECT_EQ(first.handle().value(), 1u);
  EXPECT_EQ(second.handle().value(), 2u);
  EXPECT_EQ(database.handseed().value(), 3u);
  EXPECT_EQ(first.database(), &database);
  // The link must hold both ways: the id leads to the object, and the object knows the same id.
  EXPECT_EQ(firstObject->objectId(), first);
  EXPECT_EQ(first.objectClass(), KvDbPlaceHolder::desc());
  // addKvDbObject leaves the object open for write for the caller.
  EXPECT_TRUE(firstObject->isWriteEnabled());
  EXPECT_EQ(firstObject->close(), Kv::eOk);
  EXPECT_FALSE(firstObject->isWriteEnabled());
  // The second object is still open for write at this point and is counted all the same.
  EXPECT_EQ(database.approxNumObjects(), 2u);
}

// The seed must stay above the highest handle seen, or a new object would collide with one taken
// from a file.
TEST(DatabaseResidency, GivenHandlesAreKeptAndTheSeedMovesPastThem) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> given;
    std::uint64_t seedAfter;
  };
  // The result is the highest given handle plus one, whatever the order: 0x50 then 0x20 gives
  // 0x51, and 0x2B as the largest gives 0x2C.
  const Case cases[] = {
      {"one handle far ahead", {0x50}, 0x51},
      {"a lower handle after a higher one leaves the seed", {0x50, 0x20}, 0x51},
      {"handles in file order", {0x1F, 0x2A, 0x2B}, 0x2C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbDatabase database(false);
    for (std::uint64_t handle : c.given) EXPECT_EQ(attachAt(database, handle).handle().value(), handle);
    EXPECT_EQ(database.handseed().value(), c.seedAfter);
    KvDbObjectId next;
    ASSERT_EQ(database.addKvDbObject(next, new KvDbPlaceHolder()), Kv::eOk);
    // Only an object added without a handle proves that the seed is really used for the next one.
    EXPECT_EQ(next.handle().value(), c.seedAfter);
    // The new object was left open for write and no pointer to it was kept, so it is reached
    // through its stub.
    KvDbHostAccess::stub(next)->object->close();
  }
}

// A handle names one object and an object has one handle, so both kinds of duplicate are refused
// with a status of their own.
TEST(DatabaseResidency, RefusesASecondObjectUnderOneHandleAndAnObjectTwice) {
  KvDbDatabase database(false);
  const KvDbObjectId id = attachAt(database, 7);
  auto* other = new KvDbPlaceHolder();
  KvDbObjectId otherId;
  EXPECT_EQ(KvDbHostAccess::data(database).attach(other, KvDbHandle(7), otherId), Kv::eDuplicateKey);
  // A null id shows that the refused object was not half attached, which is why the test still
  // owns it and must delete it.
  EXPECT_TRUE(other->objectId().isNull());
  delete other;
  // The object already sits under handle 7. Passing a null handle makes sure that the refusal
  // comes from the object itself and not from a clash of handles.
  EXPECT_EQ(KvDbHostAccess::data(database).attach(KvDbHostAccess::stub(id)->object.get(), KvDbHandle(), otherId), Kv::eAlreadyInDb);
  EXPECT_EQ(database.addKvDbObject(nullptr), Kv::eNullPtr);
}

// Files may mention a handle before the object it belongs to has been read. The id handed out then
// must be the one the object gets later, so that references already stored need no repair.
TEST(DatabaseResidency, AForwardReferenceBecomesTheObjectAttachedUnderItsHandle) {
  KvDbDatabase database(false);
  KvDbObjectId forward;
  ASSERT_EQ(database.getKvDbObjectId(forward, true, KvDbHandle(0x40)), Kv::eOk);
  EXPECT_FALSE(forward.isNull());
  // Not null but not valid is the state of a forward reference: the stub exists and has no object
  // yet, so there is no class to report either.
  EXPECT_FALSE(forward.isValid());
  EXPECT_EQ(forward.objectClass(), nullptr);
  // Reserving 0x40 moves the seed to 0x41; otherwise a new object could take the reserved handle.
  EXPECT_EQ(database.handseed().value(), 0x41u);
  // The count covers objects, so a stub that is still waiting for one adds nothing.
  EXPECT_EQ(database.approxNumObjects(), 0u);

  const KvDbObjectId attached = attachAt(database, 0x40);
  EXPECT_EQ(attached, forward);
  EXPECT_TRUE(forward.isValid());
}

TEST(DatabaseResidency, UnknownHandlesAreReportedUnlessAStubIsAskedFor) {
  KvDbDatabase database(false);
  attachAt(database, 5);
  struct Case {
    const char* name;
    std::uint64_t handle;
    bool create;
    Kv::ErrorStatus expected;
  };
  // The create flag decides between an error and a new stub only for real handles. The null handle
  // stands for no object and never gets a stub, even with the flag set.
  const Case cases[] = {
      {"known handle", 5, false, Kv::eOk},
      {"unknown handle", 6, false, Kv::eUnknownHandle},
      {"null handle", 0, false, Kv::eUnknownHandle},
      {"null handle, even when asked to create", 0, true, Kv::eUnknownHandle},
      {"unknown handle made on request", 9, true, Kv::eOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbObjectId id;
    EXPECT_EQ(database.getKvDbObjectId(id, c.create, KvDbHandle(c.handle)), c.expected);
    // A failed look-up leaves a fresh id null, so a caller can test either the status or the id.
    EXPECT_EQ(id.isNull(), c.expected != Kv::eOk);
    if (c.expected == Kv::eOk) {
      EXPECT_EQ(id.handle().value(), c.handle);
    }
  }
}

// One past the largest 64-bit handle wraps to 0, the null handle. The database must go back to
// free handles instead: 1 is taken, so the next two objects get 2 and 3.
TEST(DatabaseResidency, NewObjectsNeverGetTheNullHandleAfterTheLargestHandleIsUsed) {
  KvDbDatabase database(false);
  attachAt(database, 1);
  attachAt(database, UINT64_MAX);
  std::vector<std::uint64_t> handles;
  // Two rounds are needed, since the second shows that the search moves on from the handle just
  // given.
  for (int i = 0; i < 2; ++i) {
    KvDbObjectId id;
    ASSERT_EQ(database.addKvDbObject(id, new KvDbPlaceHolder()), Kv::eOk);
    handles.push_back(id.handle().value());
    KvDbHostAccess::stub(id)->object->close();
  }
  EXPECT_EQ(handles, (std::vector<std::uint64_t>{2, 3}));
}

TEST(DatabaseResidency, TheDatabaseFreesEveryObjectItHolds) {
  // The counter is declared outside the inner scope because the objects still write to it while
  // the database is being destroyed.
  int destroyed = 0;
  {
    KvDbDatabase database(false);
    // The handles are out of order on purpose: freeing must not depend on objects arriving in
    // ascending order.
    for (std::uint64_t handle : {3, 1, 2}) {
      KvDbObjectId id;
      ASSERT_EQ(KvDbHostAccess::data(database).attach(new CountedObject(destroyed), KvDbHandle(handle), id), Kv::eOk);
    }
    // A stub without an object must be harmless on destruction and must not raise the count above
    // 3.
    KvDbObjectId forward;
    database.getKvDbObjectId(forward, true, KvDbHandle(10));
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 3);
}

// Starts from a full default drawing, so that clear has standard objects and their remembered ids
// to drop as well as the one added here.
TEST(DatabaseResidency, ClearingLeavesAnEmptyDatabase) {
  int destroyed = 0;
  KvDbDatabase database;
  KvDbObjectId id;
  ASSERT_EQ(KvDbHostAccess::data(database).attach(new CountedObject(destroyed), KvDbHandle(0x99), id), Kv::eOk);
  // The file name is set before clearing because it is the one thing here that must survive it, as
  // the last check shows.
  KvDbHostAccess::data(database).fileName = u"/drawings/a.dxf";
  KvDbHostAccess::data(database).clear();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(database.approxNumObjects(), 0u);
  // The seed goes back to 1 as in a new empty database, although 0x99 had been in use.
  EXPECT_EQ(database.handseed().value(), 1u);
  // These ids would point at freed objects if clear left them as they were.
  EXPECT_TRUE(database.blockTableId().isNull());
  EXPECT_TRUE(database.namedObjectsDictionaryId().isNull());
  EXPECT_TRUE(database.layerZero().isNull());
  KvDbObjectId gone;
  EXPECT_EQ(database.getKvDbObjectId(gone, false, KvDbHandle(0x99)), Kv::eUnknownHandle);
  EXPECT_EQ(utf8(database.filename()), "/drawings/a.dxf");
}

TEST(DatabaseSettings, UnitsOutsideTheRangeAreRefused) {
  KvDbDatabase database(false);
  EXPECT_EQ(database.insunits(), KvDb::kUnitsUndefined);
  struct Case {
    int units;
    Kv::ErrorStatus expected;
  };
  // The largest unit is still allowed; one above it and one below zero are the nearest values
  // outside the range.
  const Case cases[] = {{KvDb::kUnitsMillimeters, Kv::eOk}, {KvDb::kUnitsMax, Kv::eOk},
                        {KvDb::kUnitsMax + 1, Kv::eOutOfRange}, {-1, Kv::eOutOfRange}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    const KvDb::UnitsValue before = database.insunits();
    EXPECT_EQ(database.setInsunits(static_cast<KvDb::UnitsValue>(c.units)), c.expected);
    // The rows share one database, so the two refused values must leave the units at kUnitsMax,
    // set by the row before them.
    EXPECT_EQ(database.insunits(), c.expected == Kv::eOk ? c.units : before);
  }
}

// One row of the colour test. The method and index are what the database should answer, which
// differs from the colour passed in when that is a true colour.
struct CurrentColour {
  const char* name;
  KvCmColor color;
  KvCm::ColorMethod method;
  std::uint16_t index;
};

// Index 0 gives by block and 256 by layer; the values between them are palette entries.
KvCmColor colourOfIndex(std::uint16_t index) {
  KvCmColor color;
  color.setColorIndex(index);
  return color;
}

KvCmColor trueColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  KvCmColor color;
  color.setRGB(red, green, blue);
  return color;
}

// The current colour is kept as an index, so a true colour comes back as a palette colour: pure
// red, 255 0 0, turns into index 1.
TEST(DatabaseSettings, TheCurrentColourIsByLayerUntilSetAndKeepsAPaletteIndex) {
  KvDbDatabase database(false);
  EXPECT_TRUE(database.cecolor().isByLayer());
  const CurrentColour cases[] = {
      {.name = "a palette colour", .color = colourOfIndex(3), .method = KvCm::kByPaletteIndex, .index = 3},
      {.name = "by block", .color = colourOfIndex(0), .method = KvCm::kByBlock, .index = 0},
      {.name = "a true colour", .color = trueColour(255, 0, 0), .method = KvCm::kByPaletteIndex, .index = 1},
      {.name = "by layer again", .color = colourOfIndex(256), .method = KvCm::kByLayer, .index = 256},
  };
  for (const CurrentColour& c : cases) {
    SCOPED_TRACE(c.name);
    database.setCecolor(c.color);
    EXPECT_EQ(database.cecolor().colorMethod(), c.method);
    EXPECT_EQ(database.cecolor().colorIndex(), c.index);
    // The setting lives among the header variables under its DXF name, as a single group with the
    // colour number code 62.
    const std::vector<KvResBuf>* kept = database.headerVariable(u"$CECOLOR");
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->size(), 1u) << "setting the colour again replaces the value";
    EXPECT_EQ(kept->front().restype, 62);
  }
}

TEST(DatabaseSettings, TheUcsNeedsTwoPerpendicularAxesAndKeepsThemAsUnitVectors) {
  KvDbDatabase database(false);
  EXPECT_TRUE(database.ucsxdir().isEqualTo(KvGeVector3d::kXAxis));
  EXPECT_TRUE(database.ucsydir().isEqualTo(KvGeVector3d::kYAxis));
  // The axes have lengths 2 and 3 and a dot product of 0, so they are accepted and come back as
  // (0, 1, 0) and (-1, 0, 0).
  ASSERT_EQ(database.setUcs(KvGePoint3d(1, 2, 3), KvGeVector3d(0, 2, 0), KvGeVector3d(-3, 0, 0)), Kv::eOk);
  EXPECT_TRUE(database.ucsorg().isEqualTo(KvGePoint3d(1, 2, 3)));
  EXPECT_TRUE(database.ucsxdir().isEqualTo(KvGeVector3d(0, 1, 0)));
  EXPECT_TRUE(database.ucsydir().isEqualTo(KvGeVector3d(-1, 0, 0)));

  // A zero vector has no direction to scale to length one.
  EXPECT_EQ(database.setUcs(KvGePoint3d(), KvGeVector3d(), KvGeVector3d(0, 1, 0)), Kv::eInvalidInput);
  // The dot product of these two is 1, so they are not perpendicular.
  EXPECT_EQ(database.setUcs(KvGePoint3d(), KvGeVector3d(1, 0, 0), KvGeVector3d(1, 1, 0)), Kv::eInvalidInput);
  // Both refused calls passed the origin (0, 0, 0), so finding (1, 2, 3) proves that the check
  // comes before any change.
  EXPECT_TRUE(database.ucsorg().isEqualTo(KvGePoint3d(1, 2, 3)));
}

TEST(DatabaseSettings, HeaderVariablesAreFoundByName) {
  KvDbDatabase database(false);
  KvResBuf value;
  value.restype = 10;
  value.point = KvGePoint3d(4, 5, 6);
  // Written straight into the list, as there is no setter used here: each variable is a name with
  // its groups.
  KvDbHostAccess::data(database).headerVariables.push_back({u"$EXTMIN", {value}});
  const std::vector<KvResBuf>* found = database.headerVariable(u"$EXTMIN");
  ASSERT_NE(found, nullptr);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_TRUE((*found)[0].point.isEqualTo(KvGePoint3d(4, 5, 6)));
  // An unknown name and a null name both answer with a null pointer rather than an empty list, so
  // callers must test the result before reading it.
  EXPECT_EQ(database.headerVariable(u"$EXTMAX"), nullptr);
  EXPECT_EQ(database.headerVariable(nullptr), nullptr);
  // These are the defaults of a database that has not been read from a file.
  EXPECT_EQ(utf8(database.dwgCodePage()), "ANSI_1252");
  EXPECT_TRUE(database.tilemode());
  EXPECT_EQ(database.originalFileVersion(), KvDb::kDwgUnknown);
}

// The default drawing, as other modules and the drawing writer find it.
class DefaultDrawing : public ::testing::Test {
 protected:
  // Looks a record up by name and closes the table again before returning. It uses EXPECT because
  // ASSERT cannot leave a function that returns a value, so a failure is recorded and the caller
  // goes on with a null id.
  template <class Table>
  KvDbObjectId recordOf(KvDbObjectId tableId, const KvChar* name) {
    Table* table = nullptr;
    EXPECT_EQ(kvdbOpenObject(table, tableId, KvDb::kForRead), Kv::eOk);
    if (table == nullptr) return {};
    KvDbObjectId id;
    EXPECT_EQ(table->getIdAt(name, id), Kv::eOk) << kvStringToUtf8(name);
    table->close();
    return id;
  }

  // The same look-up for a dictionary key, with the same null id after a failure.
  KvDbObjectId entryOf(KvDbObjectId dictionaryId, const KvChar* key) {
    KvDbDictionary* dictionary = nullptr;
    EXPECT_EQ(kvdbOpenObject(dictionary, dictionaryId, KvDb::kForRead), Kv::eOk);
    if (dictionary == nullptr) return {};
    KvDbObjectId id;
    EXPECT_EQ(dictionary->getAt(key, id), Kv::eOk) << kvStringToUtf8(key);
    dictionary->close();
    return id;
  }

  // The owner is copied out before the close, because the object should not be read once it is
  // closed. A null result is also the normal answer for top-level objects.
  KvDbObjectId ownerOf(KvDbObjectId id) {
    KvDbObject* object = nullptr;
    EXPECT_EQ(kvdbOpenObject(object, id, KvDb::kForRead), Kv::eOk);
    if (object == nullptr) return {};
    const KvDbObjectId owner = object->ownerId();
    object->close();
    return owner;
  }

  // Built anew for each test, so a test may erase, rename or remove standard objects without
  // touching the next.
  KvDbDatabase database_;
};

TEST_F(DefaultDrawing, HasTheNineTablesOfTheirClasses) {
  struct Case {
    const char* name;
    KvDbObjectId id;
    KvRxClass* cls;
  };
  const Case cases[] = {
      {"blocks", database_.blockTableId(), KvDbBlockTable::desc()},
      {"layers", database_.layerTableId(), KvDbLayerTable::desc()},
      {"linetypes", database_.linetypeTableId(), KvDbLinetypeTable::desc()},
      {"text styles", database_.textStyleTableId(), KvDbTextStyleTable::desc()},
      {"viewports", database_.viewportTableId(), KvDbViewportTable::desc()},
      {"views", database_.viewTableId(), KvDbViewTable::desc()},
      {"ucs", database_.UCSTableId(), KvDbUCSTable::desc()},
      {"applications", database_.regAppTableId(), KvDbRegAppTable::desc()},
      {"dimension styles", database_.dimStyleTableId(), KvDbDimStyleTable::desc()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An id without an object also reports a null class, so a null descriptor would let a missing
    // table pass the next check.
    ASSERT_NE(c.cls, nullptr);
    EXPECT_EQ(c.id.objectClass(), c.cls);
    EXPECT_EQ(c.id.database(), &database_);
    // Tables belong to the database itself and therefore have no owner object.
    EXPECT_TRUE(ownerOf(c.id).isNull());
  }
  KvDbLayerTable* layers = nullptr;
  // The getter opens the table, unlike layerTableId, so the result has to be closed.
  ASSERT_EQ(database_.getLayerTable(layers, KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(layers->objectId(), database_.layerTableId());
  layers->close();
}

TEST_F(DefaultDrawing, HasTheStandardTableEntries) {
  struct Case {
    const char* name;
    KvDbObjectId id;
    KvRxClass* cls;
  };
  // The look-ups run while this array is filled, before any trace is set. A missing entry is
  // therefore reported by recordOf, which prints its name.
  const Case cases[] = {
      {"linetype ByBlock", recordOf<KvDbLinetypeTable>(database_.linetypeTableId(), u"ByBlock"),
       KvDbLinetypeTableRecord::desc()},
      {"linetype ByLayer", recordOf<KvDbLinetypeTable>(database_.linetypeTableId(), u"ByLayer"),
       KvDbLinetypeTableRecord::desc()},
      {"linetype Continuous", recordOf<KvDbLinetypeTable>(database_.linetypeTableId(), u"Continuous"),
       KvDbLinetypeTableRecord::desc()},
      {"layer 0", recordOf<KvDbLayerTable>(database_.layerTableId(), u"0"), KvDbLayerTableRecord::desc()},
      {"text style", recordOf<KvDbTextStyleTable>(database_.textStyleTableId(), u"Standard"),
       KvDbTextStyleTableRecord::desc()},
      {"active viewport", recordOf<KvDbViewportTable>(database_.viewportTableId(), u"*Active"),
       KvDbViewportTableRecord::desc()},
      {"application", recordOf<KvDbRegAppTable>(database_.regAppTableId(), u"ACAD"),
       KvDbRegAppTableRecord::desc()},
      {"dimension style", recordOf<KvDbDimStyleTable>(database_.dimStyleTableId(), u"Standard"),
       KvDbDimStyleTableRecord::desc()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.id.objectClass(), c.cls);
  }
  // The indexes follow the order of the rows above, so a row added before the fifth must move
  // these checks too.
  EXPECT_EQ(cases[0].id, database_.byBlockLinetype());
  EXPECT_EQ(cases[1].id, database_.byLayerLinetype());
  EXPECT_EQ(cases[2].id, database_.continuousLinetype());
  EXPECT_EQ(cases[3].id, database_.layerZero());
  // A new drawing draws on layer 0 until another layer is made current.
  EXPECT_EQ(database_.clayer(), database_.layerZero());
  EXPECT_EQ(cases[4].id, database_.textstyle());
}

TEST_F(DefaultDrawing, LayerZeroIsWhiteAndContinuous) {
  KvDbLayerTableRecord* layer = nullptr;
  ASSERT_EQ(kvdbOpenObject(layer, database_.layerZero(), KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(layer->color().colorIndex(), 7);
  EXPECT_EQ(layer->linetypeObjectId(), database_.continuousLinetype());
  layer->close();

  KvDbLinetypeTableRecord* continuous = nullptr;
  ASSERT_EQ(kvdbOpenObject(continuous, database_.continuousLinetype(), KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(utf8(continuous->comments()), "Solid line");
  // A continuous line has no dash pattern at all, not one long dash.
  EXPECT_EQ(continuous->numDashes(), 0);
  continuous->close();

  KvDbTextStyleTableRecord* style = nullptr;
  ASSERT_EQ(kvdbOpenObject(style, database_.textstyle(), KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(utf8(style->fileName()), "txt");
  style->close();
}

TEST_F(DefaultDrawing, TheActiveViewportCarriesTheGroupsAReaderExpects) {
  KvDbViewportTableRecord* viewport = nullptr;
  // recordOf has closed the viewport table by the time the record is opened here.
  ASSERT_EQ(kvdbOpenObject(viewport, recordOf<KvDbViewportTable>(database_.viewportTableId(), u"*Active"),
                           KvDb::kForRead),
            Kv::eOk);
  // Collecting the codes first lets one comparison check presence, order and the absence of extra
  // groups.
  std::vector<int> codes;
  for (const KvResBuf& group : viewport->groups()) codes.push_back(group.restype);
  const std::vector<int> expected = {10, 11, 12, 13, 14, 15, 16, 17, 40, 41, 42, 43,
                                     44, 50, 51, 71, 72, 73, 74, 75, 76, 77, 78};
  EXPECT_EQ(codes, expected);
  for (const KvResBuf& group : viewport->groups()) {
    // Screen and grid points are 2D in the file form, the view direction and target 3D.
    if (group.restype >= 10 && group.restype <= 17) {
      // For a point group the integer member tells how many coordinates belong to it: 2 up to code
      // 15, 3 for 16 and 17.
      EXPECT_EQ(group.integer, group.restype <= 15 ? 2 : 3) << group.restype;
    }
    if (group.restype == 11) {
      EXPECT_TRUE(group.point.isEqualTo(KvGePoint3d(1, 1, 0)));
    }
    if (group.restype == 16) {
      EXPECT_TRUE(group.point.isEqualTo(KvGePoint3d(0, 0, 1)));
    }
    if (group.restype == 42) {
      EXPECT_DOUBLE_EQ(group.real, 50.0);
    }
    if (group.restype == 41) {
      EXPECT_GT(group.real, 0.0);
    }
    if (group.restype == 40) {
      EXPECT_GT(group.real, 0.0);
    }
  }
  viewport->close();
}

// Follows the links between block, markers and layout in both directions, for model space and
// paper space.
TEST_F(DefaultDrawing, TheLayoutBlocksOwnTheirMarkersAndLayoutsInTabOrder) {
  struct Case {
    const KvChar* block;
    const KvChar* layout;
    int tabOrder;
    KvDbObjectId expectedId;
  };
  const Case cases[] = {{u"*Model_Space", u"Model", 0, database_.modelSpaceId()},
                        {u"*Paper_Space", u"Layout1", 1, database_.paperSpaceId()}};

  KvDbDictionary* layouts = nullptr;
  ASSERT_EQ(database_.getLayoutDictionary(layouts, KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(layouts->numEntries(), 2u);
  // The names are compared as a sequence, because the dictionary must list the layouts in the
  // order they were added.
  std::vector<std::string> names;
  KvDbDictionaryIterator* it = layouts->newIterator();
  for (; !it->done(); it->next()) names.push_back(kvStringToUtf8(it->name()));
  // The iterator belongs to the caller, so it must be deleted here.
  delete it;
  EXPECT_EQ(names, (std::vector<std::string>{"Model", "Layout1"}));
  layouts->close();

  for (const Case& c : cases) {
    SCOPED_TRACE(kvStringToUtf8(c.block));
    const KvDbObjectId blockId = recordOf<KvDbBlockTable>(database_.blockTableId(), c.block);
    EXPECT_EQ(blockId, c.expectedId);
    KvDbBlockTableRecord* block = nullptr;
    ASSERT_EQ(kvdbOpenObject(block, blockId, KvDb::kForRead), Kv::eOk);
    EXPECT_TRUE(block->isLayout());
    EXPECT_TRUE(block->entityIds().empty());
    // The ids are copied while the block is open; afterwards they can be followed with the block
    // closed.
    const KvDbObjectId begin = block->blockBeginId();
    const KvDbObjectId end = block->blockEndId();
    const KvDbObjectId layoutId = block->getLayoutId();
    block->close();

    EXPECT_EQ(begin.objectClass(), KvDbBlockBegin::desc());
    EXPECT_EQ(end.objectClass(), KvDbBlockEnd::desc());
    EXPECT_EQ(ownerOf(begin), blockId);
    EXPECT_EQ(ownerOf(end), blockId);

    EXPECT_EQ(layoutId, entryOf(database_.layoutDictionaryId(), c.layout));
    KvDbLayout* layout = nullptr;
    ASSERT_EQ(kvdbOpenObject(layout, layoutId, KvDb::kForRead), Kv::eOk);
    KvString name;
    EXPECT_EQ(layout->getLayoutName(name), Kv::eOk);
    EXPECT_EQ(name, c.layout);
    EXPECT_EQ(layout->getTabOrder(), c.tabOrder);
    EXPECT_EQ(layout->getBlockTableRecordId(), blockId);
    // The block only refers to its layout. The owner is the layout dictionary, unlike the two
    // markers, which the block owns.
    EXPECT_EQ(layout->ownerId(), database_.layoutDictionaryId());
    layout->close();
  }
}

TEST_F(DefaultDrawing, DictionariesHangFromTheNamedObjectsDictionary) {
  const KvDbObjectId named = database_.namedObjectsDictionaryId();
  EXPECT_EQ(named.objectClass(), KvDbDictionary::desc());
  // The named objects dictionary is the root of the tree, so it has no owner.
  EXPECT_TRUE(ownerOf(named).isNull());
  struct Case {
    const KvChar* key;
    KvRxClass* cls;
  };
  // The plot style dictionary is the one with another class, since it needs a default entry for
  // unknown keys.
  const Case cases[] = {{u"ACAD_GROUP", KvDbDictionary::desc()},
                        {u"ACAD_LAYOUT", KvDbDictionary::desc()},
                        {u"ACAD_MLINESTYLE", KvDbDictionary::desc()},
                        {u"ACAD_PLOTSETTINGS", KvDbDictionary::desc()},
                        {u"ACAD_PLOTSTYLENAME", KvDbDictionaryWithDefault::desc()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(kvStringToUtf8(c.key));
    const KvDbObjectId id = entryOf(named, c.key);
    EXPECT_EQ(id.objectClass(), c.cls);
    EXPECT_EQ(ownerOf(id), named);
  }
  // The accessor and the entry in the root must lead to one and the same dictionary.
  EXPECT_EQ(database_.layoutDictionaryId(), entryOf(named, u"ACAD_LAYOUT"));
}

TEST_F(DefaultDrawing, TheStandardMultilineStyleKeepsTheFormatsGroups) {
  const KvDbObjectId styles = entryOf(database_.namedObjectsDictionaryId(), u"ACAD_MLINESTYLE");
  const KvDbObjectId standard = entryOf(styles, u"Standard");
  KvDbGenericObject* style = nullptr;
  ASSERT_EQ(kvdbOpenObject(style, standard, KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(kvStringToUtf8(style->dxfRecordName()), "MLINESTYLE");
  EXPECT_EQ(style->ownerId(), styles);
  const std::vector<KvResBuf>& groups = style->groups();
  // The checks below use fixed indexes up to 13, so a wrong size must stop the test here.
  ASSERT_EQ(groups.size(), 14u);
  EXPECT_EQ(groups[0].restype, 100);
  EXPECT_EQ(utf8(groups[0].text), "AcDbMlineStyle");
  EXPECT_EQ(utf8(groups[1].text), "STANDARD");
  // Group 7 announces two elements, and each takes three groups. They start at 8 and 11, and 8 + 2
  // * 3 gives the 14 groups expected above.
  EXPECT_EQ(groups[7].restype, 71);
  EXPECT_EQ(groups[7].integer, 2);
  EXPECT_DOUBLE_EQ(groups[8].real, 0.5);
  EXPECT_DOUBLE_EQ(groups[11].real, -0.5);
  EXPECT_EQ(utf8(groups[13].text), "BYLAYER");
  style->close();
}

TEST_F(DefaultDrawing, ThePlotStyleDictionaryDefaultsToNormal) {
  const KvDbObjectId plotStyles = entryOf(database_.namedObjectsDictionaryId(), u"ACAD_PLOTSTYLENAME");
  const KvDbObjectId normal = entryOf(plotStyles, u"Normal");
  EXPECT_EQ(normal.objectClass(), KvDbPlaceHolder::desc());
  EXPECT_EQ(ownerOf(normal), plotStyles);
  KvDbDictionaryWithDefault* dictionary = nullptr;
  ASSERT_EQ(kvdbOpenObject(dictionary, plotStyles, KvDb::kForRead), Kv::eOk);
  // The default must be the entry itself, not a second placeholder that merely looks like it.
  EXPECT_EQ(dictionary->defaultId(), normal);
  dictionary->close();
}

// Reads the stubs directly, since opening the objects would change the very counts under test. A
// reader or writer left behind while building would block later opens.
TEST_F(DefaultDrawing, NothingIsLeftOpen) {
  for (const KvDbStub& stub : KvDbHostAccess::data(database_).stubs) {
    SCOPED_TRACE(stub.handle.value());
    EXPECT_EQ(stub.readers, 0);
    EXPECT_FALSE(stub.writer);
    EXPECT_FALSE(stub.notifier);
    EXPECT_FALSE(stub.erased);
    EXPECT_NE(stub.object, nullptr);
  }
  // With n objects the seed is n + 1, so building used the handles 1 to n without a gap and left
  // no stub unused.
  EXPECT_EQ(database_.handseed().value(), database_.approxNumObjects() + 1);
}

TEST_F(DefaultDrawing, ItsFixedObjectsCannotBeErased) {
  const KvDbObjectId fixed[] = {database_.blockTableId(),  database_.layerTableId(),
                                database_.namedObjectsDictionaryId(), database_.layerZero(),
                                database_.continuousLinetype(),       database_.byLayerLinetype(),
                                database_.modelSpaceId(),             database_.paperSpaceId()};
  for (const KvDbObjectId& id : fixed) {
    SCOPED_TRACE(id.handle().value());
    KvDbObject* object = nullptr;
    ASSERT_EQ(kvdbOpenObject(object, id, KvDb::kForWrite), Kv::eOk);
    // A refused erase leaves the object open and alive, so the close below is still needed.
    EXPECT_EQ(object->erase(), Kv::eCannotBeErased);
    EXPECT_FALSE(object->isErased());
    object->close();
  }
}

TEST_F(DefaultDrawing, TablesOpenInTheModeAsked) {
  KvDbBlockTable* forWrite = nullptr;
  ASSERT_EQ(database_.getBlockTable(forWrite, KvDb::kForWrite), Kv::eOk);
  EXPECT_TRUE(forWrite->isWriteEnabled());
  KvDbBlockTable* forRead = nullptr;
  // A writer shuts out readers, even in the same thread, and the failed call leaves the pointer
  // null.
  EXPECT_EQ(database_.getBlockTable(forRead, KvDb::kForRead), Kv::eWasOpenForWrite);
  EXPECT_EQ(forRead, nullptr);
  forWrite->close();
  ASSERT_EQ(database_.getBlockTable(forRead, KvDb::kForRead), Kv::eOk);
  EXPECT_FALSE(forRead->isWriteEnabled());
  forRead->close();
}

// The look-up must not open the root dictionary in the usual way: with a writer on it, an open for
// read would be refused and the layouts would seem to be missing.
TEST_F(DefaultDrawing, TheLayoutDictionaryIsFoundWhileTheNamedObjectsAreOpenForWrite) {
  KvDbDictionary* named = nullptr;
  ASSERT_EQ(database_.getNamedObjectsDictionary(named, KvDb::kForWrite), Kv::eOk);
  KvDbObjectId layouts;
  ASSERT_EQ(named->getAt(u"ACAD_LAYOUT", layouts), Kv::eOk);
  EXPECT_EQ(database_.layoutDictionaryId(), layouts);
  ASSERT_EQ(named->remove(u"ACAD_LAYOUT"), Kv::eOk);
  // The answer follows the entry as it is now, even before the root is closed, so it is not an id
  // remembered from building.
  EXPECT_TRUE(database_.layoutDictionaryId().isNull());
  named->close();
  KvDbDictionary* missing = nullptr;
  EXPECT_EQ(database_.getLayoutDictionary(missing, KvDb::kForRead), Kv::eKeyNotFound);
}

// A fault armed for an open must wait for the test's own call. If building the drawing or looking
// up an id used it up, fault tests would fail in the wrong place.
TEST(DefaultDrawingFaults, BuildingAndLookupsLeaveArmedOpenFaultsToTheirTarget) {
  KvDbDatabase probe;
  // Default drawings are built in the same order and get equal handles, so the probe tells which
  // handles the second drawing will use.
  const KvDbHandle blockTable = probe.blockTableId().handle();
  const KvDbHandle named = probe.namedObjectsDictionaryId().handle();
  KvDbFaults::failOpenOnce(blockTable, Kv::eFileAccessErr);
  KvDbFaults::failOpenOnce(named, Kv::eOutOfMemory);

  KvDbDatabase database;
  // This look-up goes through the named objects dictionary, whose fault is armed, and still has to
  // succeed.
  EXPECT_FALSE(database.layoutDictionaryId().isNull());

  KvDbBlockTable* blocks = nullptr;
  EXPECT_EQ(database.getBlockTable(blocks, KvDb::kForRead), Kv::eFileAccessErr);
  KvDbDictionary* dictionary = nullptr;
  EXPECT_EQ(database.getNamedObjectsDictionary(dictionary, KvDb::kForRead), Kv::eOutOfMemory);
  // Each fault fires once, so the same open works the second time.
  ASSERT_EQ(database.getBlockTable(blocks, KvDb::kForRead), Kv::eOk);
  blocks->close();
}

TEST_F(DefaultDrawing, TheCurrentLayerMustBeALiveLayerOfThisDatabase) {
  // A complete second drawing supplies a layer that is valid in itself and wrong only by its
  // database.
  KvDbDatabase other;
  KvDbLayerTable* layers = nullptr;
  ASSERT_EQ(database_.getLayerTable(layers, KvDb::kForWrite), Kv::eOk);
  auto* walls = new KvDbLayerTableRecord();
  ASSERT_EQ(walls->setName(u"walls"), Kv::eOk);
  KvDbObjectId wallsId;
  ASSERT_EQ(layers->add(wallsId, walls), Kv::eOk);
  walls->close();
  auto* gone = new KvDbLayerTableRecord();
  ASSERT_EQ(gone->setName(u"gone"), Kv::eOk);
  KvDbObjectId goneId;
  ASSERT_EQ(layers->add(goneId, gone), Kv::eOk);
  // The record is still open for write from add, so it can be erased without another open.
  ASSERT_EQ(gone->erase(), Kv::eOk);
  gone->close();
  layers->close();

  struct Case {
    const char* name;
    KvDbObjectId layer;
    Kv::ErrorStatus expected;
  };
  const Case cases[] = {
      {"null id", KvDbObjectId::kNull, Kv::eNullObjectId},
      {"a linetype", database_.continuousLinetype(), Kv::eNotThatKindOfClass},
      {"another database's layer", other.layerZero(), Kv::eWrongDatabase},
      {"an erased layer", goneId, Kv::eWasErased},
      {"a new layer", wallsId, Kv::eOk},
  };
  // The rows share one database: the refused ones must leave layer 0 current, and the last one
  // makes the new layer current for the check that follows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KvDbObjectId before = database_.clayer();
    EXPECT_EQ(database_.setClayer(c.layer), c.expected);
    EXPECT_EQ(database_.clayer(), c.expected == Kv::eOk ? c.layer : before);
  }
  // The current layer stays while it is current.
  KvDbLayerTableRecord* current = nullptr;
  ASSERT_EQ(kvdbOpenObject(current, wallsId, KvDb::kForWrite), Kv::eOk);
  // This relies on the last row having made walls the current layer; an ordinary layer can be
  // erased, as "gone" was.
  EXPECT_EQ(current->erase(), Kv::eCannotBeErased);
  current->close();
}

}  // namespace

// Holders of ids can watch this token to learn whether the objects are still there. The test keeps
// only a weak pointer, so it cannot itself hold the token alive.
TEST(KvDbDatabaseLifetime, ExpiresWhenTheDrawingsObjectsGo) {
  std::weak_ptr<const void> lifetime;
  {
    KvDbDatabase database;
    lifetime = database.lifetime();
    EXPECT_FALSE(lifetime.expired());
  }
  EXPECT_TRUE(lifetime.expired());
}
