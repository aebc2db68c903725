/*
 * Checks how tables, blocks, layouts and dictionaries name, order, own, erase and copy what they
 * hold. The fixtures start from a default drawing, and their helpers open a container, make one
 * change and close it again, so a test must not hold that container open in a conflicting mode
 * when it calls them. Opened keeps an object open until its scope ends, which is why many tests
 * use inner braces before opening the same object in another mode. Records and dictionary values
 * go from new to add or setAt and are then closed; the tests near the end instead work on objects
 * outside any drawing and compare them with their clones.
 */
#include "cadhost/kv_db_dict.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_filer.h"
#include "cadhost/kv_db_symtab.h"
#include "support/kv_db_test_support.h"

namespace {

using kvdbtest::Opened;
using kvdbtest::thrownStatus;
using kvdbtest::utf8;

// Shared by the table and block tests. The drawing already has layer 0, so expected layer lists
// begin with it.
class Tables : public ::testing::Test {
 protected:
  // Adds a layer through the table and closes it; answers add's status.
  Kv::ErrorStatus addLayer(const KvChar* name, KvDbObjectId* id = nullptr) {
    Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForWrite);
    auto* layer = new KvDbLayerTableRecord;
    // The status is left aside on purpose: after a forbidden name the record stays without one,
    // and add then gives the refusal that the caller sees.
    layer->setName(name);
    KvDbObjectId added;
    const Kv::ErrorStatus status = table->add(added, layer);
    layer->close();  // frees the record when the table did not take it
    if (id != nullptr) *id = added;
    return status;
  }

  // Lists the layer names in the order the iterator gives them. The direction and the erased flag
  // go to both newIterator and step, which must agree or the walk would start and continue by
  // different rules.
  std::vector<std::string> layerNames(bool forward = true, bool skipErased = true) {
    Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForRead);
    KvDbSymbolTableIterator* raw = nullptr;
    EXPECT_EQ(table->newIterator(raw, forward, skipErased), Kv::eOk);
    std::unique_ptr<KvDbSymbolTableIterator> iterator(raw);
    std::vector<std::string> names;
    for (; !iterator->done(); iterator->step(forward, skipErased)) {
      KvDbSymbolTableRecord* record = nullptr;
      // The last argument lets erased records be opened too, which is needed when skipErased is
      // false.
      EXPECT_EQ(iterator->getRecord(record, KvDb::kForRead, true), Kv::eOk);
      KvString name;
      record->getName(name);
      names.push_back(utf8(name));
      record->close();
    }
    return names;
  }

  // ASSERT ends only this helper and not the calling test, so later checks still run after a
  // failure here.
  void erase(KvDbObjectId id, bool erasing = true) {
    Opened<KvDbObject> object(id, KvDb::kForWrite);
    ASSERT_EQ(object.status(), Kv::eOk);
    ASSERT_EQ(object->erase(erasing), Kv::eOk);
  }

  KvDbDatabase db_;
};

// ---- Symbol tables

using SymbolTables = Tables;

// Case is ignored beyond plain ASCII, and the first spelling is the one that is kept. The rows
// build on each other, since a duplicate needs the earlier row's layer.
TEST_F(SymbolTables, NamesAreUniqueWithoutRegardToCase) {
  struct Case {
    const char* name;
    const KvChar* layer;
    Kv::ErrorStatus expected;
  };
  const Case cases[] = {
      {"new name", u"Walls", Kv::eOk},
      {"same name", u"Walls", Kv::eDuplicateKey},
      {"upper case", u"WALLS", Kv::eDuplicateKey},
      {"the default layer", u"0", Kv::eDuplicateKey},
      {"accented name", u"Ärger", Kv::eOk},
      {"accented name in other case", u"äRGER", Kv::eDuplicateKey},
      {"cyrillic name", u"Стена", Kv::eOk},
      {"cyrillic name in other case", u"СТЕНА", Kv::eDuplicateKey},
      {"a name that only starts alike", u"Walls2", Kv::eOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(addLayer(c.layer), c.expected);
  }
  // Only the accepted names appear, in the order they were added, so a refused add leaves nothing
  // behind.
  EXPECT_EQ(layerNames(), (std::vector<std::string>{"0", "Walls", "Ärger", "Стена", "Walls2"}));
}

// A star is allowed only in front of a longer name: "*" alone and "a*b" are refused, while
// "*Reserved" is accepted at the end.
TEST_F(SymbolTables, NamesWithCharactersTheFormatForbidsAreRefused) {
  const KvChar* const forbidden[] = {u"",    u"a<b", u"a>b", u"a/b", u"a\\b", u"a\"b", u"a:b", u"a;b",
                                     u"a?b", u"a*b", u"a|b", u"a,b", u"a=b",  u"a`b",  u"*"};
  for (const KvChar* name : forbidden) {
    SCOPED_TRACE(kvStringToUtf8(name));
    KvDbLayerTableRecord record;
    // A valid name is set first, so that the test can tell a refused change from a name that was
    // wiped.
    ASSERT_EQ(record.setName(u"Before"), Kv::eOk);
    EXPECT_EQ(record.setName(name), Kv::eInvalidInput);
    KvString kept;
    record.getName(kept);
    EXPECT_EQ(utf8(kept), "Before");
    // The same name is tried through the table as well, where the record arrives without any name.
    EXPECT_EQ(addLayer(name), Kv::eInvalidInput);
  }
  EXPECT_EQ(layerNames(), std::vector<std::string>{"0"});
  // The format's reserved names start with a star.
  EXPECT_EQ(addLayer(u"*Reserved"), Kv::eOk);
  KvDbLayerTableRecord unnamed;
  EXPECT_EQ(unnamed.setName(nullptr), Kv::eInvalidInput);
}

// An erased record stays in the table but is hidden from look-ups by name and by id until the
// caller asks for erased ones.
TEST_F(SymbolTables, ErasedRecordsAreFoundOnlyWhenAskedFor) {
  KvDbObjectId walls;
  ASSERT_EQ(addLayer(u"Walls", &walls), Kv::eOk);
  erase(walls);
  Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForRead);
  KvDbObjectId found;
  EXPECT_EQ(table->getIdAt(u"walls", found), Kv::eKeyNotFound);
  EXPECT_FALSE(table->has(u"Walls"));
  EXPECT_FALSE(table->has(walls));
  ASSERT_EQ(table->getIdAt(u"walls", found, true), Kv::eOk);
  EXPECT_EQ(found, walls);
  KvDbSymbolTableRecord* record = nullptr;
  EXPECT_EQ(table->getAt(u"Walls", record, KvDb::kForRead), Kv::eKeyNotFound);
  // A failed getAt leaves the pointer null, so nothing has to be closed.
  EXPECT_EQ(record, nullptr);
  ASSERT_EQ(table->getAt(u"Walls", record, KvDb::kForRead, true), Kv::eOk);
  EXPECT_TRUE(record->isErased());
  record->close();
  // The raw id list still has layer 0 and the erased Walls, so its length is no count of live
  // records.
  EXPECT_EQ(table->recordIds().size(), 2u);
}

// Both records now stay in the table under one name, and a plain look-up must skip the erased one
// although it comes first.
TEST_F(SymbolTables, AnErasedRecordsNameMayBeTakenAgain) {
  KvDbObjectId first;
  KvDbObjectId second;
  ASSERT_EQ(addLayer(u"Walls", &first), Kv::eOk);
  erase(first);
  ASSERT_EQ(addLayer(u"WALLS", &second), Kv::eOk);
  Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForRead);
  KvDbObjectId found;
  ASSERT_EQ(table->getIdAt(u"Walls", found), Kv::eOk);
  EXPECT_EQ(found, second);
}

// With B erased the walk gives 0, A, C, or 0, A, B, C when erased records are wanted, and the same
// lists reversed when going backward.
TEST_F(SymbolTables, IteratorsWalkASnapshotInTableOrderBothWays) {
  KvDbObjectId ids[3];
  const KvChar* const names[] = {u"A", u"B", u"C"};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(addLayer(names[i], &ids[i]), Kv::eOk);
  erase(ids[1]);
  EXPECT_EQ(layerNames(true, true), (std::vector<std::string>{"0", "A", "C"}));
  EXPECT_EQ(layerNames(true, false), (std::vector<std::string>{"0", "A", "B", "C"}));
  EXPECT_EQ(layerNames(false, true), (std::vector<std::string>{"C", "A", "0"}));
  EXPECT_EQ(layerNames(false, false), (std::vector<std::string>{"C", "B", "A", "0"}));

  // Declared outside the braces so that the iterator outlives the open table; the table has to be
  // closed before addLayer can open it for write.
  KvDbSymbolTableIterator* raw = nullptr;
  {
    Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForRead);
    ASSERT_EQ(table->newIterator(raw), Kv::eOk);
  }
  std::unique_ptr<KvDbSymbolTableIterator> iterator(raw);
  ASSERT_EQ(addLayer(u"Later"), Kv::eOk);
  // C is the last record in the snapshot, so a single step from here reaches the end.
  ASSERT_EQ(iterator->seek(ids[2]), Kv::eOk);
  KvDbObjectId at;
  ASSERT_EQ(iterator->getRecordId(at), Kv::eOk);
  EXPECT_EQ(at, ids[2]);
  iterator->step();
  EXPECT_TRUE(iterator->done());  // "Later" came after the snapshot
  // Past the end the iterator answers with a status, so reading it there is an error and not a
  // crash.
  EXPECT_EQ(iterator->getRecordId(at), Kv::eOutOfRange);
  KvDbObjectId later;
  {
    Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForRead);
    ASSERT_EQ(table->getIdAt(u"Later", later), Kv::eOk);
  }
  // The layer is in the table by now, but seek searches only the ids taken when the iterator was
  // made.
  EXPECT_EQ(iterator->seek(later), Kv::eKeyNotFound);
}

TEST_F(SymbolTables, AddTakesOnlyNewRecordsOfItsKindIntoATableOpenForWrite) {
  {
    Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForWrite);
    // A refused record still belongs to the caller, so the unique pointer may free it.
    auto linetype = std::make_unique<KvDbLinetypeTableRecord>();
    ASSERT_EQ(linetype->setName(u"Dashed"), Kv::eOk);
    EXPECT_EQ(table->add(linetype.get()), Kv::eNotThatKindOfClass);
    EXPECT_TRUE(linetype->isNewObject());
    EXPECT_EQ(table->add(nullptr), Kv::eNullPtr);
    Opened<KvDbLayerTableRecord> zero(db_.layerZero(), KvDb::kForRead);
    // A record that is already in the drawing cannot be added again, not even to the table that
    // owns it.
    EXPECT_EQ(table->add(zero.get()), Kv::eAlreadyInDb);
  }
  // The inner scope has ended, so the write access is gone and the table can be opened for read.
  Opened<KvDbLayerTable> readOnly(db_.layerTableId(), KvDb::kForRead);
  auto layer = std::make_unique<KvDbLayerTableRecord>();
  ASSERT_EQ(layer->setName(u"Walls"), Kv::eOk);
  // Changing an object that is open only for read throws the status, while the bad arguments above
  // return it.
  EXPECT_EQ(thrownStatus([&] { readOnly->add(layer.get()); }), Kv::eNotOpenForWrite);
  KvDbLayerTable loose;
  // A table outside any drawing has no database to put the record into, and says so by a returned
  // status.
  EXPECT_EQ(loose.add(layer.get()), Kv::eNoDatabase);
  EXPECT_TRUE(layer->isNewObject());
}

TEST_F(SymbolTables, AnAddedRecordIsOwnedByTheTableAndOpenForTheCaller) {
  Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForWrite);
  auto* layer = new KvDbLayerTableRecord;
  ASSERT_EQ(layer->setName(u"Walls"), Kv::eOk);
  KvDbObjectId id;
  ASSERT_EQ(table->add(id, layer), Kv::eOk);
  EXPECT_EQ(layer->objectId(), id);
  EXPECT_EQ(layer->ownerId(), db_.layerTableId());
  // add leaves the record open for write so that the caller can go on filling it; until it is
  // closed, others cannot open it for read.
  EXPECT_TRUE(layer->isWriteEnabled());
  EXPECT_EQ(layer->database(), &db_);
  EXPECT_EQ(layer->close(), Kv::eOk);
  // After the close the record is readable to nobody until it is opened again, though the pointer
  // is still the same.
  EXPECT_FALSE(layer->isReadEnabled());
  EXPECT_TRUE(table->has(id));
}

// Each row starts from the name the row before it left. A record must not count as its own
// duplicate, or changing only the case of its name would fail.
TEST_F(SymbolTables, RenamingKeepsNamesUniqueWithinTheTable) {
  KvDbObjectId walls;
  ASSERT_EQ(addLayer(u"Walls", &walls), Kv::eOk);
  ASSERT_EQ(addLayer(u"Doors"), Kv::eOk);
  struct Case {
    const char* name;
    const KvChar* newName;
    Kv::ErrorStatus expected;
    const char* result;
  };
  const Case cases[] = {
      {"another record's name", u"DOORS", Kv::eDuplicateKey, "Walls"},
      {"its own name in other case", u"WALLS", Kv::eOk, "WALLS"},
      {"a free name", u"Partitions", Kv::eOk, "Partitions"},
      {"a forbidden name", u"Walls?", Kv::eInvalidInput, "Partitions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened anew for each row, so the name has to survive the close and the next open.
    Opened<KvDbLayerTableRecord> layer(walls, KvDb::kForWrite);
    EXPECT_EQ(layer->setName(c.newName), c.expected);
    KvString name;
    layer->getName(name);
    EXPECT_EQ(utf8(name), c.result);
  }
}

// Look-ups follow every change of name and erasure: by the record's own
// setName, by filing it back to an earlier state, by erase and unerase.
TEST_F(SymbolTables, LookUpsFollowRenamesErasuresAndFiling) {
  KvDbObjectId walls;
  KvDbObjectId doors;
  ASSERT_EQ(addLayer(u"Walls", &walls), Kv::eOk);
  ASSERT_EQ(addLayer(u"Doors", &doors), Kv::eOk);
  // Turns a failed look-up into a null id, so that one comparison covers both found and not found.
  const auto found = [&](const KvChar* name, bool getErased = false) {
    Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForRead);
    KvDbObjectId id;
    return table->getIdAt(name, id, getErased) == Kv::eOk ? id : KvDbObjectId::kNull;
  };
  const auto rename = [&](KvDbObjectId id, const KvChar* name) {
    Opened<KvDbLayerTableRecord> layer(id, KvDb::kForWrite);
    return layer->setName(name);
  };

  // The state filed before a rename brings the old name back when read in.
  KvDbMemoryDwgFiler before(KvDb::kUndoFiler, &db_);
  {
    Opened<KvDbLayerTableRecord> layer(walls, KvDb::kForRead);
    // Writing the state out changes nothing, so an open for read is enough.
    ASSERT_EQ(layer->dwgOut(&before), Kv::eOk);
  }
  ASSERT_EQ(rename(walls, u"Partitions"), Kv::eOk);
  EXPECT_EQ(found(u"walls"), KvDbObjectId::kNull) << "the old name is free";
  EXPECT_EQ(found(u"PARTITIONS"), walls);
  // The old name was freed by the rename, so a second record can take it; this sets up the clash
  // after the state is read back.
  ASSERT_EQ(addLayer(u"WALLS"), Kv::eOk);
  EXPECT_EQ(rename(doors, u"partitions"), Kv::eDuplicateKey);
  {
    // The filer stands at its end after writing and must go back to the start before it can be
    // read.
    before.rewind();
    Opened<KvDbLayerTableRecord> layer(walls, KvDb::kForWrite);
    ASSERT_EQ(layer->dwgIn(&before), Kv::eOk);
  }
  // Reading the state in changes the name without setName, and the look-up must notice that too.
  EXPECT_EQ(found(u"Partitions"), KvDbObjectId::kNull);
  // Two live records now share the name, since reading in does not refuse a duplicate. The
  // restored one is earlier in the table and wins.
  EXPECT_EQ(found(u"walls"), walls) << "the first record of a name in table order";

  // An erased record's name may be taken by a record further on; once the
  // erased one is back, it is found first again, as the table orders them.
  erase(walls);
  // With the first one erased, the later WALLS record is found in its place.
  EXPECT_NE(found(u"Walls"), walls);
  EXPECT_EQ(found(u"Walls", true), walls);
  erase(doors);
  ASSERT_EQ(addLayer(u"Roof"), Kv::eOk);
  KvDbObjectId roof = found(u"roof");
  // The name is free only because its holder is erased.
  ASSERT_EQ(rename(roof, u"DOORS"), Kv::eOk);
  EXPECT_EQ(found(u"doors"), roof);
  EXPECT_EQ(found(u"doors", true), doors) << "erased, and earlier in the table";
  {
    KvDbObject* erased = nullptr;
    // An erased object can be opened only with the last argument set to true.
    ASSERT_EQ(kvdbOpenObject(erased, doors, KvDb::kForWrite, true), Kv::eOk);
    EXPECT_EQ(erased->erase(false), Kv::eOk);
    erased->close();
  }
  // Doors stands before the renamed record in the table, so once it is back it wins the name
  // again.
  EXPECT_EQ(found(u"Doors"), doors);
  EXPECT_EQ(found(u"Roof"), KvDbObjectId::kNull);
  Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForRead);
  EXPECT_TRUE(table->has(doors));
  EXPECT_TRUE(table->has(u"dOoRs"));
}

// A file reader adds objects to the drawing first and hands them to their table afterwards.
// adoptRecord serves that second step, for records that add would refuse as already in the
// drawing.
TEST_F(SymbolTables, TheReaderHandsOverRecordsInFileOrder) {
  auto* record = new KvDbLayerTableRecord;
  ASSERT_EQ(record->setName(u"FromFile"), Kv::eOk);
  KvDbObjectId id;
  // This gives the record a handle and a place in the drawing, but no owner yet.
  ASSERT_EQ(db_.addKvDbObject(id, record), Kv::eOk);
  record->close();
  auto* stranger = new KvDbLinetypeTableRecord;
  KvDbObjectId strangerId;
  ASSERT_EQ(db_.addKvDbObject(strangerId, stranger), Kv::eOk);
  stranger->close();

  Opened<KvDbLayerTable> table(db_.layerTableId(), KvDb::kForWrite);
  EXPECT_EQ(table->adoptRecord(strangerId), Kv::eNotThatKindOfClass);
  ASSERT_EQ(table->adoptRecord(id), Kv::eOk);
  // The same id twice would make iterators visit the record twice.
  EXPECT_EQ(table->adoptRecord(id), Kv::eDuplicateKey);
  EXPECT_EQ(table->adoptRecord(KvDbObjectId::kNull), Kv::eNullObjectId);
  // An adopted record goes to the end, so calling in file order keeps file order.
  EXPECT_EQ(table->recordIds().back(), id);
  Opened<KvDbLayerTableRecord> adopted(id, KvDb::kForRead);
  EXPECT_EQ(adopted->ownerId(), db_.layerTableId());
}

// ---- Blocks and layouts

using BlockRecords = Tables;

TEST_F(BlockRecords, TheLayoutBlocksLeadTheTableAndOrdinaryBlocksAreNoLayouts) {
  {
    Opened<KvDbBlockTable> table(db_.blockTableId(), KvDb::kForWrite);
    // One ordinary name and one with a leading star, to show that a star makes a block anonymous
    // but does not make it a layout.
    const KvChar* const added[] = {u"Door", u"*U1"};
    for (const KvChar* name : added) {
      auto* block = new KvDbBlockTableRecord;
      ASSERT_EQ(block->setName(name), Kv::eOk);
      ASSERT_EQ(table->add(block), Kv::eOk);
      block->close();
    }
  }
  struct Expected {
    std::string name;
    bool layout;
    bool anonymous;
  };
  // The two layout blocks come from the default drawing and therefore stand before the blocks
  // added here.
  const std::vector<Expected> expected = {
      {"*Model_Space", true, true}, {"*Paper_Space", true, true}, {"Door", false, false}, {"*U1", false, true}};
  Opened<KvDbBlockTable> table(db_.blockTableId(), KvDb::kForRead);
  KvDbSymbolTableIterator* raw = nullptr;
  ASSERT_EQ(table->newIterator(raw), Kv::eOk);
  std::unique_ptr<KvDbSymbolTableIterator> iterator(raw);
  std::size_t i = 0;
  for (; !iterator->done(); iterator->step(), ++i) {
    // Must stop the test before expected is read out of range if the table holds too many records.
    ASSERT_LT(i, expected.size());
    KvDbSymbolTableRecord* record = nullptr;
    ASSERT_EQ(iterator->getRecord(record, KvDb::kForRead), Kv::eOk);
    auto* block = KvDbBlockTableRecord::cast(record);
    ASSERT_NE(block, nullptr);
    KvString name;
    block->getName(name);
    EXPECT_EQ(utf8(name), expected[i].name);
    EXPECT_EQ(block->isLayout(), expected[i].layout) << expected[i].name;
    EXPECT_EQ(block->isAnonymous(), expected[i].anonymous) << expected[i].name;
    EXPECT_FALSE(block->isFromExternalReference());
    block->close();
  }
  // Catches the opposite case, a walk that ended before all four blocks were seen.
  EXPECT_EQ(i, expected.size());
}

TEST_F(BlockRecords, LayoutsKnowTheirBlockAndWhichOneIsTheModel) {
  Opened<KvDbDictionary> layouts(db_.layoutDictionaryId(), KvDb::kForRead);
  ASSERT_EQ(layouts.status(), Kv::eOk);
  struct Expected {
    const KvChar* key;
    KvDbObjectId block;
    bool model;
  };
  // The keys are in another case than the stored names, so this also relies on look-ups that
  // ignore case.
  const Expected expected[] = {{u"model", db_.modelSpaceId(), true}, {u"LAYOUT1", db_.paperSpaceId(), false}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(kvStringToUtf8(e.key));
    KvDbObjectId id;
    ASSERT_EQ(layouts->getAt(e.key, id), Kv::eOk);
    Opened<KvDbLayout> layout(id, KvDb::kForRead);
    EXPECT_EQ(layout->getBlockTableRecordId(), e.block);
    EXPECT_EQ(layout->modelType(), e.model);
    Opened<KvDbBlockTableRecord> block(e.block, KvDb::kForRead);
    // Block and layout must name each other, since code may start from either side.
    EXPECT_EQ(block->getLayoutId(), id);
  }
  // Without a block a layout cannot be the model one, and asking must still work.
  KvDbLayout loose;
  EXPECT_FALSE(loose.modelType());
  EXPECT_EQ(loose.setLayoutName(u""), Kv::eInvalidInput);
  EXPECT_EQ(loose.setBlockTableRecordId(db_.layerZero()), Kv::eNotThatKindOfClass);
}

// As with table records, the parts are in the drawing before their block knows them, and the adopt
// calls check the class and set the owner.
TEST_F(BlockRecords, TheReaderHandsOverEntitiesAndMarkers) {
  KvDbObjectId blockId;
  {
    Opened<KvDbBlockTable> table(db_.blockTableId(), KvDb::kForWrite);
    auto* block = new KvDbBlockTableRecord;
    ASSERT_EQ(block->setName(u"Door"), Kv::eOk);
    ASSERT_EQ(table->add(blockId, block), Kv::eOk);
    block->close();
  }
  // Adds an object to the drawing without an owner and closes it, since add leaves it open for
  // write.
  auto loose = [&](KvDbObject* object) {
    KvDbObjectId id;
    EXPECT_EQ(db_.addKvDbObject(id, object), Kv::eOk);
    object->close();
    return id;
  };
  const KvDbObjectId begin = loose(new KvDbBlockBegin);
  const KvDbObjectId end = loose(new KvDbBlockEnd);
  const KvDbObjectId line = loose(new KvDbLine);
  const KvDbObjectId layer = loose(new KvDbLayerTableRecord);

  Opened<KvDbBlockTableRecord> block(blockId, KvDb::kForWrite);
  // The begin and end markers have separate places and are not interchangeable.
  EXPECT_EQ(block->adoptBlockBegin(end), Kv::eInvalidInput);
  EXPECT_EQ(block->adoptBlockEnd(begin), Kv::eInvalidInput);
  // Markers are kept out of the entity list, and a layer is no entity at all, so both are refused.
  EXPECT_EQ(block->adoptEntity(begin), Kv::eInvalidInput);
  EXPECT_EQ(block->adoptEntity(layer), Kv::eInvalidInput);
  ASSERT_EQ(block->adoptBlockBegin(begin), Kv::eOk);
  ASSERT_EQ(block->adoptBlockEnd(end), Kv::eOk);
  ASSERT_EQ(block->adoptEntity(line), Kv::eOk);
  EXPECT_EQ(block->adoptEntity(line), Kv::eDuplicateKey);
  EXPECT_EQ(block->blockBeginId(), begin);
  EXPECT_EQ(block->blockEndId(), end);
  // Neither the refused calls nor the second attempt with the line may leave an id in the list.
  EXPECT_EQ(block->entityIds(), KvDbObjectIdArray{line});
  Opened<KvDbLine> adopted(line, KvDb::kForRead);
  // Adoption must also reach the entity, so that it can tell which block it is in.
  EXPECT_EQ(adopted->blockId(), blockId);
}

// A clone copies the ids and not the objects behind them: it lists the same line, layout and begin
// marker as the original.
TEST_F(BlockRecords, ACloneKeepsOriginLayoutAndEntities) {
  Opened<KvDbBlockTableRecord> modelSpace(db_.modelSpaceId(), KvDb::kForWrite);
  auto* line = new KvDbLine;
  KvDbObjectId lineId;
  ASSERT_EQ(modelSpace->appendKvDbEntity(lineId, line), Kv::eOk);
  line->close();
  ASSERT_EQ(modelSpace->setOrigin(KvGePoint3d(1, 2, 3)), Kv::eOk);
  // The clone belongs to the caller and is in no drawing, so a unique pointer frees it. It may
  // share the name *Model_Space because no table checks it.
  std::unique_ptr<KvDbBlockTableRecord> copy(KvDbBlockTableRecord::cast(modelSpace->clone()));
  ASSERT_NE(copy, nullptr);
  KvString name;
  copy->getName(name);
  EXPECT_EQ(utf8(name), "*Model_Space");
  EXPECT_EQ(copy->origin().x, 1.0);
  EXPECT_EQ(copy->origin().z, 3.0);
  EXPECT_EQ(copy->getLayoutId(), modelSpace->getLayoutId());
  EXPECT_EQ(copy->entityIds(), KvDbObjectIdArray{lineId});
  EXPECT_EQ(copy->blockBeginId(), modelSpace->blockBeginId());
}

// ---- Layer, linetype and style records

TEST(LayerRecords, ALayerHasAColourOfItsOwn) {
  struct Case {
    const char* name;
    std::uint16_t index;
    std::uint16_t expected;
  };
  // By layer and by block would make a layer depend on what it is meant to define, so 256 and 0
  // both turn into 7, while 1 and 254 are kept.
  const Case cases[] = {{"by layer", 256, 7}, {"by block", 0, 7}, {"red", 1, 1}, {"grey", 254, 254}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KvDbLayerTableRecord layer;
    KvCmColor color;
    ASSERT_TRUE(color.setColorIndex(c.index));
    layer.setColor(color);
    EXPECT_EQ(layer.color().colorIndex(), c.expected);
    EXPECT_TRUE(layer.color().isByPaletteIndex());
  }
  KvDbLayerTableRecord fresh;
  EXPECT_EQ(fresh.color().colorIndex(), 7);
}

TEST(LayerRecords, StateFlagsAreIndependent) {
  KvDbLayerTableRecord layer;
  EXPECT_FALSE(layer.isFrozen());
  EXPECT_FALSE(layer.isLocked());
  EXPECT_FALSE(layer.isOff());
  EXPECT_FALSE(layer.isHidden());
  EXPECT_TRUE(layer.isPlottable());
  layer.setIsFrozen(true);
  layer.setIsLocked(true);
  // Frozen is bit 1 and locked is bit 4, together 5. Clearing one must leave the other, so 4
  // remains below.
  EXPECT_EQ(layer.flags(), 1 | 4);
  layer.setIsFrozen(false);
  EXPECT_FALSE(layer.isFrozen());
  EXPECT_TRUE(layer.isLocked());
  EXPECT_EQ(layer.flags(), 4);
  layer.setIsOff(true);
  layer.setIsHidden(true);
  layer.setIsPlottable(false);
  EXPECT_TRUE(layer.isOff());
  EXPECT_TRUE(layer.isHidden());
  EXPECT_FALSE(layer.isPlottable());
  // Off, hidden and plottable are kept apart from the flag word, so it is still 4 after all three
  // have changed.
  EXPECT_EQ(layer.flags(), 4);
}

TEST(LayerRecords, ACloneKeepsEveryProperty) {
  // Declared before the layer, so that the linetype id set below stays usable for as long as the
  // records exist.
  KvDbDatabase db;
  KvDbLayerTableRecord layer;
  ASSERT_EQ(layer.setName(u"Walls"), Kv::eOk);
  KvCmColor color;
  color.setRGB(200, 100, 50);
  layer.setColor(color);
  layer.setIsFrozen(true);
  layer.setIsOff(true);
  layer.setIsPlottable(false);
  layer.setLineWeight(KvDb::kLineWeight025);
  layer.setLinetypeObjectId(db.continuousLinetype());
  std::unique_ptr<KvDbLayerTableRecord> copy(KvDbLayerTableRecord::cast(layer.clone()));
  ASSERT_NE(copy, nullptr);
  KvString name;
  copy->getName(name);
  EXPECT_EQ(utf8(name), "Walls");
  // Compares the whole colour, because a copy that kept only the nearest palette index would lose
  // the true colour.
  EXPECT_TRUE(copy->color() == color);
  EXPECT_TRUE(copy->isFrozen());
  EXPECT_TRUE(copy->isOff());
  EXPECT_FALSE(copy->isPlottable());
  EXPECT_EQ(copy->lineWeight(), KvDb::kLineWeight025);
  EXPECT_EQ(copy->linetypeObjectId(), db.continuousLinetype());
}

TEST(LinetypeRecords, APatternRunsTheSumOfItsDashesAndGaps) {
  KvDbLinetypeTableRecord linetype;
  // Gaps are negative and a zero is a dot. The length adds absolute values, 0.5 + 0.25 + 0 + 0.25
  // = 1.0, whereas a signed sum would give 0.
  linetype.setDashes({0.5, -0.25, 0.0, -0.25});
  EXPECT_EQ(linetype.numDashes(), 4);
  EXPECT_DOUBLE_EQ(linetype.patternLength(), 1.0);
  EXPECT_EQ(linetype.dashLengthAt(1), -0.25);
  // An index outside the pattern answers 0.0, the same value as a real dot, so callers should go
  // by numDashes.
  EXPECT_EQ(linetype.dashLengthAt(4), 0.0);
  EXPECT_EQ(linetype.dashLengthAt(-1), 0.0);
  linetype.setComments(u"Dash dot __ . __");
  std::unique_ptr<KvDbLinetypeTableRecord> copy(KvDbLinetypeTableRecord::cast(linetype.clone()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->numDashes(), 4);
  EXPECT_EQ(copy->dashLengthAt(0), 0.5);
  EXPECT_DOUBLE_EQ(copy->patternLength(), 1.0);
  EXPECT_EQ(utf8(copy->comments()), "Dash dot __ . __");
  linetype.setDashes({});
  EXPECT_EQ(linetype.numDashes(), 0);
  // The length must follow the dashes; a value left from the earlier pattern would still be 1.0.
  EXPECT_EQ(linetype.patternLength(), 0.0);
}

// Such a record keeps its content as plain groups, so a copy must keep their order as well as both
// kinds of value, real and integer.
TEST(GenericRecords, GroupsSurviveACopy) {
  KvResBuf height;
  height.restype = 40;
  height.real = 12.5;
  KvResBuf mode;
  mode.restype = 71;
  mode.integer = 3;
  KvDbViewportTableRecord record;
  ASSERT_EQ(record.setName(u"*Active"), Kv::eOk);
  record.setGroups({height, mode});
  std::unique_ptr<KvDbViewportTableRecord> copy(KvDbViewportTableRecord::cast(record.clone()));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->groups().size(), 2u);
  EXPECT_EQ(copy->groups()[0].restype, 40);
  EXPECT_EQ(copy->groups()[0].real, 12.5);
  EXPECT_EQ(copy->groups()[1].integer, 3);
}

// ---- Dictionaries

class Dictionaries : public ::testing::Test {
 protected:
  // Uses an empty dictionary of its own, so the entries and counts below are not mixed with those
  // of the default drawing. It is closed because put opens it anew.
  Dictionaries() {
    auto* dictionary = new KvDbDictionary;
    EXPECT_EQ(db_.addKvDbObject(id_, dictionary), Kv::eOk);
    dictionary->close();
  }

  // A new entry, closed again.
  KvDbObjectId put(const KvChar* key, KvDbObject* value = new KvDbXrecord) {
    Opened<KvDbDictionary> dictionary(id_, KvDb::kForWrite);
    KvDbObjectId id;
    EXPECT_EQ(dictionary->setAt(key, value, id), Kv::eOk);
    value->close();
    return id;
  }

  // Lists keys with ids in iterator order, which leaves out entries whose object is erased.
  std::vector<std::pair<std::string, KvDbObjectId>> entries() {
    Opened<KvDbDictionary> dictionary(id_, KvDb::kForRead);
    std::unique_ptr<KvDbDictionaryIterator> iterator(dictionary->newIterator());
    std::vector<std::pair<std::string, KvDbObjectId>> seen;
    for (; !iterator->done(); iterator->next()) seen.emplace_back(kvStringToUtf8(iterator->name()), iterator->objectId());
    return seen;
  }

  KvDbDatabase db_;
  KvDbObjectId id_;
};

TEST_F(Dictionaries, ANewEntryJoinsTheDrawingOwnedByTheDictionaryAndOpenForTheCaller) {
  Opened<KvDbDictionary> dictionary(id_, KvDb::kForWrite);
  auto* record = new KvDbXrecord;
  KvDbObjectId id;
  ASSERT_EQ(dictionary->setAt(u"Settings", record, id), Kv::eOk);
  EXPECT_EQ(record->objectId(), id);
  EXPECT_EQ(record->ownerId(), id_);
  EXPECT_TRUE(record->isWriteEnabled());
  record->close();
  EXPECT_EQ(dictionary->numEntries(), 1u);
  KvDbObject* opened = nullptr;
  ASSERT_EQ(dictionary->getAt(u"SETTINGS", opened, KvDb::kForRead), Kv::eOk);
  // The dictionary hands back the very object that was stored, not a copy.
  EXPECT_EQ(opened, record);
  opened->close();
}

TEST_F(Dictionaries, KeysAreFoundWithoutRegardToCaseAndKeepInsertionOrder) {
  const KvDbObjectId b = put(u"Beta");
  const KvDbObjectId a = put(u"alpha");
  const KvDbObjectId c = put(u"Gamma");
  // The order is that of insertion and not of the alphabet, and the keys keep the case in which
  // they were given.
  EXPECT_EQ(entries(), (std::vector<std::pair<std::string, KvDbObjectId>>{{"Beta", b}, {"alpha", a}, {"Gamma", c}}));
  Opened<KvDbDictionary> dictionary(id_, KvDb::kForRead);
  struct Case {
    const KvChar* key;
    KvDbObjectId expected;
  };
  // A null id marks a key that should be missing; the three checks in the loop are derived from
  // it.
  const Case cases[] = {{u"BETA", b}, {u"Alpha", a}, {u"gamma", c}, {u"Delta", KvDbObjectId::kNull}};
  for (const Case& k : cases) {
    SCOPED_TRACE(kvStringToUtf8(k.key));
    KvDbObjectId found;
    EXPECT_EQ(dictionary->getAt(k.key, found), k.expected.isNull() ? Kv::eKeyNotFound : Kv::eOk);
    EXPECT_EQ(found, k.expected);
    EXPECT_EQ(dictionary->has(k.key), !k.expected.isNull());
  }
  KvString key;
  ASSERT_EQ(dictionary->nameAt(a, key), Kv::eOk);
  EXPECT_EQ(utf8(key), "alpha");
}

// A key holds one object, so a new one under the same key pushes out the old one, which would
// otherwise stay in the drawing unreachable.
TEST_F(Dictionaries, ReplacingAnEntryErasesTheObjectItHeld) {
  const KvDbObjectId first = put(u"Key");
  const KvDbObjectId other = put(u"Other");
  const KvDbObjectId second = put(u"KEY");
  EXPECT_TRUE(first.isErased());
  EXPECT_FALSE(second.isErased());
  // The new entry takes the place of the old one in the order, ahead of Other, but brings its own
  // spelling of the key.
  EXPECT_EQ(entries(), (std::vector<std::pair<std::string, KvDbObjectId>>{{"KEY", second}, {"Other", other}}));
  // Setting the object that is already there changes nothing.
  Opened<KvDbDictionary> dictionary(id_, KvDb::kForWrite);
  // Without a check for the same object, the replacement would erase the very object being set.
  ASSERT_EQ(dictionary->setAt(u"key", second), Kv::eOk);
  EXPECT_FALSE(second.isErased());
  EXPECT_EQ(dictionary->numEntries(), 2u);
}

// Removing differs from replacing: the object lives on without an owner, so the caller can put it
// somewhere else.
TEST_F(Dictionaries, RemovingKeepsTheObjectWithoutAnOwner) {
  const KvDbObjectId kept = put(u"Kept");
  const KvDbObjectId gone = put(u"Gone");
  {
    Opened<KvDbDictionary> dictionary(id_, KvDb::kForWrite);
    KvDbObjectId removed;
    ASSERT_EQ(dictionary->remove(u"GONE", removed), Kv::eOk);
    EXPECT_EQ(removed, gone);
    EXPECT_EQ(dictionary->remove(u"Gone"), Kv::eKeyNotFound);
    // A null id is treated like a missing entry and not as an error of its own.
    EXPECT_EQ(dictionary->remove(KvDbObjectId::kNull), Kv::eKeyNotFound);
    EXPECT_FALSE(dictionary->has(gone));
  }
  EXPECT_FALSE(gone.isErased());
  Opened<KvDbXrecord> object(gone, KvDb::kForRead);
  ASSERT_EQ(object.status(), Kv::eOk);
  // An owner left in place would point to a dictionary that no longer lists the object.
  EXPECT_TRUE(object->ownerId().isNull());
  EXPECT_EQ(entries(), (std::vector<std::pair<std::string, KvDbObjectId>>{{"Kept", kept}}));
  Opened<KvDbDictionary> dictionary(id_, KvDb::kForWrite);
  ASSERT_EQ(dictionary->remove(kept), Kv::eOk);
  EXPECT_EQ(dictionary->numEntries(), 0u);
}

TEST_F(Dictionaries, RenamingAndRefusals) {
  const KvDbObjectId a = put(u"A");
  put(u"B");
  Opened<KvDbDictionary> dictionary(id_, KvDb::kForWrite);
  // The new key is compared without regard to case, so b clashes with B.
  EXPECT_EQ(dictionary->setName(u"a", u"b"), Kv::eDuplicateKey);
  EXPECT_EQ(dictionary->setName(u"missing", u"C"), Kv::eKeyNotFound);
  EXPECT_EQ(dictionary->setName(u"A", u""), Kv::eInvalidKey);
  ASSERT_EQ(dictionary->setName(u"a", u"C"), Kv::eOk);
  KvDbObjectId found;
  ASSERT_EQ(dictionary->getAt(u"c", found), Kv::eOk);
  EXPECT_EQ(found, a);

  // Every call that gets this value refuses it, so the unique pointer keeps it, and isNewObject
  // below confirms that none took it.
  auto value = std::make_unique<KvDbXrecord>();
  KvDbObjectId ignored;
  EXPECT_EQ(dictionary->setAt(u"", value.get(), ignored), Kv::eInvalidKey);
  EXPECT_EQ(dictionary->setAt(nullptr, value.get(), ignored), Kv::eInvalidKey);
  EXPECT_EQ(dictionary->setAt(u"D", nullptr, ignored), Kv::eNullPtr);
  KvDbDatabase other;
  // An id from another drawing would be a reference that this drawing can neither save nor keep
  // alive.
  EXPECT_EQ(dictionary->setAt(u"D", other.layerZero()), Kv::eWrongDatabase);
  EXPECT_EQ(dictionary->setAt(u"D", KvDbObjectId::kNull), Kv::eNullObjectId);
  EXPECT_TRUE(value->isNewObject());
  KvDbDictionary loose;
  EXPECT_EQ(loose.setAt(u"D", value.get(), ignored), Kv::eNoDatabase);
  // The renamed first entry and B are left: renaming added none, and neither did the refusals.
  EXPECT_EQ(dictionary->numEntries(), 2u);
}

TEST_F(Dictionaries, ADictionaryOpenForReadCannotChange) {
  put(u"A");
  Opened<KvDbDictionary> dictionary(id_, KvDb::kForRead);
  auto value = std::make_unique<KvDbXrecord>();
  KvDbObjectId ignored;
  // The check for write access throws instead of returning a status, and it comes before the value
  // is touched.
  EXPECT_EQ(thrownStatus([&] { dictionary->setAt(u"B", value.get(), ignored); }), Kv::eNotOpenForWrite);
  EXPECT_EQ(thrownStatus([&] { dictionary->remove(u"A"); }), Kv::eNotOpenForWrite);
  EXPECT_EQ(dictionary->numEntries(), 1u);
  EXPECT_TRUE(value->isNewObject());
}

// The iterator sees neither A, which is erased, nor C, which is added after it was made, so B is
// all it visits.
TEST_F(Dictionaries, AnIteratorWalksTheEntriesOfItsTimeSkippingErasedObjects) {
  const KvDbObjectId a = put(u"A");
  const KvDbObjectId b = put(u"B");
  {
    Opened<KvDbObject> object(a, KvDb::kForWrite);
    ASSERT_EQ(object->erase(), Kv::eOk);
  }
  Opened<KvDbDictionary> dictionary(id_, KvDb::kForWrite);
  std::unique_ptr<KvDbDictionaryIterator> iterator(dictionary->newIterator());
  auto* later = new KvDbXrecord;
  KvDbObjectId laterId;
  ASSERT_EQ(dictionary->setAt(u"C", later, laterId), Kv::eOk);
  later->close();
  ASSERT_FALSE(iterator->done());
  EXPECT_EQ(kvStringToUtf8(iterator->name()), "B");
  KvDbObject* object = nullptr;
  ASSERT_EQ(iterator->getObject(object, KvDb::kForRead), Kv::eOk);
  EXPECT_EQ(object->objectId(), b);
  object->close();
  // next tells whether there is another entry, so it is false when stepping off the last one.
  EXPECT_FALSE(iterator->next());
  EXPECT_TRUE(iterator->done());
  EXPECT_EQ(iterator->getObject(object, KvDb::kForRead), Kv::eOutOfRange);
  // B and C are counted. The entry for the erased A is not, although its object was erased
  // directly and not removed here.
  EXPECT_EQ(dictionary->numEntries(), 2u);
}

TEST_F(Dictionaries, ACloneKeepsEntriesOwnershipAndMergeStyle) {
  const KvDbObjectId a = put(u"A");
  Opened<KvDbDictionary> dictionary(id_, KvDb::kForWrite);
  // Both settings are changed first, so that a clone falling back to defaults would be noticed.
  dictionary->setHardOwnership(true);
  dictionary->setMergeStyle(2);
  std::unique_ptr<KvDbDictionary> copy(KvDbDictionary::cast(dictionary->clone()));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->isHardOwner());
  EXPECT_EQ(copy->mergeStyle(), 2);
  KvDbObjectId found;
  ASSERT_EQ(copy->getAt(u"a", found), Kv::eOk);
  // The copy refers to the same object; the entries are not cloned along with the dictionary.
  EXPECT_EQ(found, a);
}

// ---- Objects kept in dictionaries

TEST(DictionaryObjects, DefaultsXrecordsLayoutsAndGenericObjectsSurviveACopy) {
  // Declared first, so that it outlives the loose objects below, which hold ids into it without
  // being part of it.
  KvDbDatabase db;
  KvDbDictionaryWithDefault withDefault;
  ASSERT_EQ(withDefault.setDefaultId(db.layerZero()), Kv::eOk);
  std::unique_ptr<KvDbDictionaryWithDefault> defaultCopy(KvDbDictionaryWithDefault::cast(withDefault.clone()));
  ASSERT_NE(defaultCopy, nullptr);
  EXPECT_EQ(defaultCopy->defaultId(), db.layerZero());

  KvResBuf text;
  text.restype = 1;
  // These two groups are used again for the generic object and the entity below, one for text and
  // one for a point.
  text.text = u"Zimmer 12";
  KvResBuf point;
  point.restype = 10;
  point.point = KvGePoint3d(1, 2, 3);
  KvDbXrecord xrecord;
  ASSERT_EQ(xrecord.setData({text, point}), Kv::eOk);
  std::unique_ptr<KvDbXrecord> xrecordCopy(KvDbXrecord::cast(xrecord.clone()));
  ASSERT_NE(xrecordCopy, nullptr);
  ASSERT_EQ(xrecordCopy->data().size(), 2u);
  EXPECT_EQ(utf8(xrecordCopy->data()[0].text), "Zimmer 12");
  EXPECT_EQ(xrecordCopy->data()[1].point.y, 2.0);

  KvDbLayout layout;
  ASSERT_EQ(layout.setLayoutName(u"Plan"), Kv::eOk);
  layout.setTabOrder(3);
  ASSERT_EQ(layout.setBlockTableRecordId(db.paperSpaceId()), Kv::eOk);
  std::unique_ptr<KvDbLayout> layoutCopy(KvDbLayout::cast(layout.clone()));
  ASSERT_NE(layoutCopy, nullptr);
  KvString name;
  layoutCopy->getLayoutName(name);
  EXPECT_EQ(utf8(name), "Plan");
  EXPECT_EQ(layoutCopy->getTabOrder(), 3);
  // The layout may refer to paper space without the block knowing, because it was never added to
  // the drawing.
  EXPECT_EQ(layoutCopy->getBlockTableRecordId(), db.paperSpaceId());

  // The name tells which kind of DXF record the object stands for, as the class itself is the same
  // for all of them.
  KvDbGenericObject generic(u"SCALE");
  generic.setGroups({text});
  std::unique_ptr<KvDbGenericObject> genericCopy(KvDbGenericObject::cast(generic.clone()));
  ASSERT_NE(genericCopy, nullptr);
  ASSERT_EQ(genericCopy->groups().size(), 1u);
  EXPECT_EQ(utf8(genericCopy->groups()[0].text), "Zimmer 12");

  KvDbGenericEntity entity(u"HATCH");
  entity.setGroups({point});
  // The colour is an entity property kept outside the groups, so the copy has to carry both.
  ASSERT_EQ(entity.setColorIndex(5), Kv::eOk);
  std::unique_ptr<KvDbGenericEntity> entityCopy(KvDbGenericEntity::cast(entity.clone()));
  ASSERT_NE(entityCopy, nullptr);
  EXPECT_EQ(entityCopy->colorIndex(), 5);
  ASSERT_EQ(entityCopy->groups().size(), 1u);
  EXPECT_EQ(entityCopy->groups()[0].point.z, 3.0);
}

}  // namespace
