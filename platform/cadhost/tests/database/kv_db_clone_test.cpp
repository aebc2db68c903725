/*
 * Checks how drawings are copied into one another by watching the clone events and looking at the
 * resulting records. A recording reactor turns each event it handles into a line of text, so a
 * test can compare a whole copy, steps and order included, with one list of strings. The copy
 * tests share a fixture holding a host drawing, a source drawing and that reactor; they fill the
 * source, run an insert, bind or clone, then open the results to check owners, layers and
 * databases. The closing tests use the id mapping, the removal of reactors and the printed text
 * without the fixture.
 */
#include "cadhost/kv_db_clone.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_rx_event_reactor.h"
#include "cadhost/kv_ut_print.h"
#include "support/kv_db_test_support.h"

namespace {

using kvdbtest::Opened;
using kvdbtest::utf8;

// Writes down every event as "name(argument, ...)" with the drawings named
// by the test, and the mapping's context where one is passed.
class RecordingReactor : public KvRxEventReactor {
 public:
  // Registration happens in the body, after names_ is filled, so an event can be named from the
  // first one on. The destructor takes the reactor out again, which keeps the event source from
  // calling a dead object.
  RecordingReactor(std::vector<std::pair<const KvDbDatabase*, std::string>> names) : names_(std::move(names)) {
    kvrxEvent()->addReactor(this);
  }
  ~RecordingReactor() override { kvrxEvent()->removeReactor(this); }

  void databaseToBeDestroyed(KvDbDatabase* database) override { log("destroyed(" + name(database) + ")"); }
  void otherInsert(KvDbDatabase* to, KvDbIdMapping& mapping, KvDbDatabase* from) override {
    log("otherInsert(" + name(to) + "," + context(mapping) + "," + name(from) + ")");
  }
  void beginDeepClone(KvDbDatabase* from, KvDbIdMapping& mapping) override {
    log("beginDeepClone(" + name(from) + "," + context(mapping) + ")");
    // Runs after the event is logged and while the mapping can still be filled in by a test. The
    // check is needed because calling an empty std::function throws.
    if (onBegin) onBegin(mapping);
  }
  void beginDeepCloneXlation(KvDbDatabase* to, KvDbIdMapping& mapping) override {
    log("beginDeepCloneXlation(" + name(to) + "," + context(mapping) + ")");
  }
  void endDeepCloneXlation(KvDbIdMapping& mapping) override { log("endDeepCloneXlation(" + context(mapping) + ")"); }
  void xrefSubCommand(KvDbDatabase* database, int kind, KvDbObjectId block) override {
    // The name is read from the block during the event itself. If the block can't be opened, the
    // name stays empty and the line ends in ",)", which makes the comparison fail visibly.
    KvString blockName;
    Opened<KvDbBlockTableRecord> record(block, KvDb::kForRead);
    if (record.get() != nullptr) record->getName(blockName);
    log("xrefSubCommand(" + name(database) + "," + std::to_string(kind) + "," + utf8(blockName) + ")");
  }
  void endDeepClone(KvDbIdMapping& mapping) override { log("endDeepClone(" + context(mapping) + ")"); }
  void abortDeepClone(KvDbIdMapping& mapping) override { log("abortDeepClone(" + context(mapping) + ")"); }

  std::vector<std::string> events;
  std::function<void(KvDbIdMapping&)> onBegin;

 private:
  void log(std::string event) { events.push_back(std::move(event)); }
  // Compares addresses and never looks inside the database, so it also works for one that is being
  // destroyed. An unlisted database gives "?", which shows up in the event text.
  std::string name(const KvDbDatabase* database) const {
    for (const auto& [known, text] : names_) {
      if (known == database) return text;
    }
    return "?";
  }
  static std::string context(const KvDbIdMapping& mapping) { return std::to_string(mapping.deepCloneContext()); }
  std::vector<std::pair<const KvDbDatabase*, std::string>> names_;
};

KvDbObjectId addLayer(KvDbDatabase& db, const KvChar* name) {
  Opened<KvDbLayerTable> table(db.layerTableId(), KvDb::kForWrite);
  auto* layer = new KvDbLayerTableRecord;
  layer->setName(name);
  KvDbObjectId id;
  // EXPECT is used because gtest's ASSERT macros return without a value and so don't compile in a
  // function that returns an id. A failed add is reported and the test goes on.
  EXPECT_EQ(table->add(id, layer), Kv::eOk);
  layer->close();
  return id;
}

KvDbObjectId addLine(KvDbDatabase& db, const KvChar* layer, double x) {
  Opened<KvDbBlockTableRecord> model(db.modelSpaceId(), KvDb::kForWrite);
  auto* line = new KvDbLine(KvGePoint3d(x, 0, 0), KvGePoint3d(x, 1, 0));
  KvDbObjectId id;
  EXPECT_EQ(model->appendKvDbEntity(id, line), Kv::eOk);
  // The layer is given by name once the line has been appended, so the name can be looked up in
  // the drawing the line belongs to.
  EXPECT_EQ(line->setLayer(layer), Kv::eOk);
  line->close();
  return id;
}

std::string layerNameOf(KvDbObjectId entity) {
  Opened<KvDbEntity> opened(entity, KvDb::kForRead);
  Opened<KvDbLayerTableRecord> layer(opened->layerId(), KvDb::kForRead);
  if (layer.get() == nullptr) return "<none>";
  KvString name;
  layer->getName(name);
  return utf8(name);
}

class Copies : public ::testing::Test {
 protected:
  KvDbDatabase host_;
  KvDbDatabase other_;
  // Declared last so that it is destroyed first: the reactor is unregistered before the two
  // drawings go, and their end isn't logged.
  RecordingReactor reactor_{{{&host_, "host"}, {&other_, "other"}}};
};

TEST_F(Copies, InsertSendsTheCopyStepsInTheDocumentedOrder) {
  addLine(other_, u"0", 1);
  KvDbObjectId block;
  ASSERT_EQ(kvdbInsertDrawing(&host_, u"PART", &other_, block), Kv::eOk);
  // The exact list also shows that a plain insert sends no xrefSubCommand and that otherInsert
  // falls between the end of translation and the end of the clone.
  EXPECT_EQ(reactor_.events, (std::vector<std::string>{"beginDeepClone(other,3)", "beginDeepCloneXlation(host,3)",
                                                       "endDeepCloneXlation(3)", "otherInsert(host,3,other)",
                                                       "endDeepClone(3)"}));
}

struct BindRow {
  const char* name;
  bool insertStyle;
  // Held as text because it is spliced into the expected event strings.
  const char* context;
};

class Binding : public Copies, public ::testing::WithParamInterface<BindRow> {};

TEST_P(Binding, TellsOfTheBindBeforeTheCopyEnds) {
  addLine(other_, u"0", 1);
  KvDbObjectId block;
  ASSERT_EQ(kvdbAttachXref(&host_, u"SITE", &other_, block), Kv::eOk);
  ASSERT_EQ(kvdbBindXref(block, GetParam().insertStyle), Kv::eOk);
  // A std::string makes the joins below work, since two C strings can't be added with +.
  const std::string c = GetParam().context;
  // The events aren't cleared after the attach, so this match also requires attaching to send none
  // of the recorded events. Everything listed comes from the bind.
  EXPECT_EQ(reactor_.events,
            (std::vector<std::string>{"beginDeepClone(other," + c + ")", "beginDeepCloneXlation(host," + c + ")",
                                      "endDeepCloneXlation(" + c + ")", "xrefSubCommand(host,2,SITE)",
                                      "endDeepClone(" + c + ")"}));
  Opened<KvDbBlockTableRecord> bound(block, KvDb::kForRead);
  EXPECT_EQ(bound->xrefDatabase(), nullptr);
  EXPECT_FALSE(bound->isFromExternalReference());
  EXPECT_EQ(bound->entityIds().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Binding,
                         ::testing::Values(BindRow{.name = "Ordinary", .insertStyle = false, .context = "3"},
                                           BindRow{.name = "InsertStyle", .insertStyle = true, .context = "9"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Copies, BindingABlockThatIsNoReferenceIsRefusedWithoutEvents) {
  KvDbObjectId block;
  ASSERT_EQ(kvdbInsertDrawing(&host_, u"PLAIN", &other_, block), Kv::eOk);
  // The insert has logged its own copy steps, which must go before the refused bind can be shown
  // to add nothing.
  reactor_.events.clear();
  EXPECT_EQ(kvdbBindXref(block, false), Kv::eInvalidInput);
  EXPECT_TRUE(reactor_.events.empty());
}

// "walls" exists in both drawings and "doors" in the source alone. Both lines must end up on
// layers of the host, the second on a layer brought along by the insert.
TEST_F(Copies, InsertedEntitiesKeepToSameNamedLayersAndBringTheOthers) {
  addLayer(host_, u"walls");
  const KvDbObjectId hostWalls = addLayer(host_, u"WALLS2");
  addLayer(other_, u"walls");
  addLayer(other_, u"doors");
  addLine(other_, u"walls", 1);
  addLine(other_, u"doors", 2);
  KvDbObjectId block;
  ASSERT_EQ(kvdbInsertDrawing(&host_, u"PART", &other_, block), Kv::eOk);

  Opened<KvDbBlockTableRecord> inserted(block, KvDb::kForRead);
  ASSERT_EQ(inserted->entityIds().size(), 2u);
  std::vector<std::string> layers;
  for (KvDbObjectId id : inserted->entityIds()) {
    EXPECT_EQ(id.database(), &host_);
    layers.push_back(layerNameOf(id));
    Opened<KvDbEntity> entity(id, KvDb::kForRead);
    EXPECT_EQ(entity->ownerId(), block);
    EXPECT_EQ(entity->layerId().database(), &host_);
  }
  EXPECT_EQ(layers, (std::vector<std::string>{"walls", "doors"}));
  Opened<KvDbLayerTable> table(host_.layerTableId(), KvDb::kForRead);
  KvDbObjectId doors;
  EXPECT_EQ(table->getIdAt(u"doors", doors), Kv::eOk);
  EXPECT_NE(doors, hostWalls);
}

TEST_F(Copies, APairAddedAtTheStartMatchesInsteadOfCopying) {
  const KvDbObjectId hostLayer = addLayer(host_, u"existing");
  const KvDbObjectId otherLayer = addLayer(other_, u"incoming");
  addLine(other_, u"incoming", 1);
  // The pair goes in before anything is copied, so the line's reference to "incoming" is
  // translated to "existing". As the names differ, matching by name couldn't give this result.
  reactor_.onBegin = [&](KvDbIdMapping& mapping) {
    EXPECT_EQ(mapping.assign(KvDbIdPair(otherLayer, hostLayer, false)), Kv::eOk);
  };
  KvDbObjectId block;
  ASSERT_EQ(kvdbInsertDrawing(&host_, u"PART", &other_, block), Kv::eOk);
  Opened<KvDbBlockTableRecord> inserted(block, KvDb::kForRead);
  ASSERT_EQ(inserted->entityIds().size(), 1u);
  EXPECT_EQ(layerNameOf(inserted->entityIds().front()), "existing");
  Opened<KvDbLayerTable> table(host_.layerTableId(), KvDb::kForRead);
  EXPECT_FALSE(table->has(u"incoming"));
}

TEST_F(Copies, CopyingEntitiesUsesTheContextOfWhereTheyGo) {
  const KvDbObjectId line = addLine(other_, u"0", 1);
  KvDbIdMapping across;
  ASSERT_EQ(kvdbCopyEntities({line}, host_.modelSpaceId(), across), Kv::eOk);
  EXPECT_EQ(across.deepCloneContext(), KvDb::kDcObjects);
  KvDbIdMapping within;
  ASSERT_EQ(kvdbCopyEntities({line}, other_.modelSpaceId(), within), Kv::eOk);
  EXPECT_EQ(within.deepCloneContext(), KvDb::kDcCopy);
  // compute looks the pair up by its key and fills in the rest, so the null value given here is
  // replaced by the id of the copy.
  KvDbIdPair pair(line, KvDbObjectId::kNull, false);
  ASSERT_TRUE(within.compute(pair));
  EXPECT_TRUE(pair.isCloned());
  EXPECT_TRUE(pair.isPrimary());
  EXPECT_EQ(pair.value().database(), &other_);
  Opened<KvDbBlockTableRecord> model(other_.modelSpaceId(), KvDb::kForRead);
  // The original line and its copy. The earlier copy went to the host's model space and doesn't
  // count here.
  EXPECT_EQ(model->entityIds().size(), 2u);
}

TEST_F(Copies, DeepCloneOfADictionaryBringsItsEntriesOnce) {
  KvDbObjectId sourceId;
  {
    Opened<KvDbDictionary> named(other_.namedObjectsDictionaryId(), KvDb::kForWrite);
    auto* dictionary = new KvDbDictionary();
    ASSERT_EQ(named->setAt(u"MINE", dictionary, sourceId), Kv::eOk);
    auto* entry = new KvDbXrecord();
    KvDbObjectId entryId;
    ASSERT_EQ(dictionary->setAt(u"ENTRY", entry, entryId), Kv::eOk);
    // The entry, the dictionary and, at the end of the block, its parent are closed before the
    // source is opened again for reading.
    entry->close();
    dictionary->close();
  }
  KvDbIdMapping mapping;
  Opened<KvDbDictionary> source(sourceId, KvDb::kForRead);
  Opened<KvDbDictionary> owner(host_.namedObjectsDictionaryId(), KvDb::kForRead);
  KvDbObject* clone = nullptr;
  // The owner decides where the clone goes: it lies in the host drawing although the source
  // belongs to the other one.
  ASSERT_EQ(source->deepClone(owner.get(), clone, mapping), Kv::eOk);
  ASSERT_NE(clone, nullptr);
  auto* copy = KvDbDictionary::cast(clone);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->database(), &host_);
  EXPECT_EQ(copy->ownerId(), host_.namedObjectsDictionaryId());
  KvDbObjectId copiedEntry;
  ASSERT_EQ(copy->getAt(u"ENTRY", copiedEntry), Kv::eOk);
  EXPECT_EQ(copiedEntry.database(), &host_);
  {
    Opened<KvDbXrecord> entry(copiedEntry, KvDb::kForRead);
    EXPECT_EQ(entry->ownerId(), copy->objectId());
  }
  // The clone is handed back open, so the caller has to close it.
  clone->close();

  KvDbObject* again = nullptr;
  // The mapping already holds the source as a key, so the second call succeeds without making a
  // clone and leaves the pointer null. The size stays at 2: the dictionary and its one entry.
  EXPECT_EQ(source->deepClone(owner.get(), again, mapping), Kv::eOk);
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(mapping.size(), 2u);
}

TEST(IdMapping, KeepsTheFirstPairOfAKeyAndWalksInOrder) {
  KvDbDatabase db;
  const KvDbObjectId a = db.layerZero();
  const KvDbObjectId b = db.continuousLinetype();
  KvDbIdMapping mapping;
  // b goes in before a so that the walk below can be seen to follow the order of insertion.
  ASSERT_EQ(mapping.assign(KvDbIdPair(b, a, false)), Kv::eOk);
  ASSERT_EQ(mapping.assign(KvDbIdPair(a, b, true)), Kv::eOk);
  EXPECT_EQ(mapping.assign(KvDbIdPair(a, a, false)), Kv::eDuplicateKey);
  EXPECT_EQ(mapping.assign(KvDbIdPair(KvDbObjectId::kNull, a, false)), Kv::eNullObjectId);

  KvDbIdPair changed(a, KvDbObjectId::kNull, false);
  changed.setFlags(KvDbIdPair::kValuePlacedByModule);
  // change replaces the pair stored under an existing key and leaves its place in the order alone.
  // For an unknown key it returns false and adds nothing, which is why the walk finds two pairs.
  EXPECT_TRUE(mapping.change(changed));
  EXPECT_FALSE(mapping.change(KvDbIdPair(db.byBlockLinetype(), a, false)));

  std::vector<KvDbObjectId> keys;
  std::vector<int> flags;
  KvDbIdMappingIter iter(mapping);
  for (iter.start(); !iter.done(); iter.next()) {
    KvDbIdPair pair;
    ASSERT_TRUE(iter.getMap(pair));
    keys.push_back(pair.key());
    flags.push_back(pair.flags());
  }
  EXPECT_EQ(keys, (std::vector<KvDbObjectId>{b, a}));
  EXPECT_EQ(flags, (std::vector<int>{0, KvDbIdPair::kValuePlacedByModule}));
}

TEST(DatabaseEvents, ADatabaseTellsOfItsEndAndARemovedReactorHearsNothing) {
  auto db = std::make_unique<KvDbDatabase>();
  KvDbDatabase* address = db.get();
  RecordingReactor removed({{address, "db"}});
  {
    RecordingReactor listening({{address, "db"}});
    // The destructor of removed calls removeReactor again later, so removing a reactor that is no
    // longer registered has to be harmless.
    kvrxEvent()->removeReactor(&removed);
    // The drawing ends while listening is still registered; after the inner block no reactor would
    // be left to hear it.
    db.reset();
    EXPECT_EQ(listening.events, (std::vector<std::string>{"destroyed(db)"}));
  }
  EXPECT_TRUE(removed.events.empty());
}

TEST(CommandLine, KeepsWhatIsPrintedUntilCleared) {
  // The printed text is kept outside the test, so whatever was printed earlier has to go first.
  kvutClearPrintedText();
  // The result counts the characters written: two line breaks and the six letters of "merged" make
  // 8.
  EXPECT_EQ(kvutPrintf("\n%s\n", "merged"), 8);
  // A text holding format sequences goes in as an argument and prints as
  // it is.
  kvutPrintf("%d%% of %s", 42, "%x %s");
  EXPECT_EQ(kvutPrintedText(), "\nmerged\n42% of %x %s");
  kvutClearPrintedText();
  EXPECT_EQ(kvutPrintedText(), "");
}

}  // namespace
