// Drawings made to hurt the reader: cycles, duplicate handles, dangling
// owners, huge counts, deep nesting, truncation, garbage. Each fails with a
// clear status and a message naming the line, and leaves the database empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cadhost/cadhost.h"
#include "database/kv_db_host_access.h"
#include "database/kv_db_internal.h"
#include "dxf/dxf_drawing_reader.h"
#include "testkit/temp_dir.h"

namespace {

using Groups = std::vector<std::pair<int, std::string>>;

// Each group becomes exactly two lines, the bare code and then the value, so {5, "E"} gives
// "5\nE\n". The line arithmetic and the searches for snippets such as "0\nENDTAB\n" rest on this
// unpadded form.
std::string text(const Groups& groups) {
  std::string out;
  for (const auto& [code, value] : groups) out += std::to_string(code) + "\n" + value + "\n";
  return out;
}

// The entries go last, after group 281, as a flat run of pairs: a 3 group with the key, then a 350
// group with the handle referred to. Because the text ends inside the record, a caller can also
// append more groups to it, as drawing() does for the root dictionary.
std::string dictionary(const std::string& handle, const std::string& owner, const Groups& entries = {}) {
  Groups groups = {{0, "DICTIONARY"}, {5, handle}, {330, owner}, {100, "AcDbDictionary"}, {281, "1"}};
  groups.insert(groups.end(), entries.begin(), entries.end());
  return text(groups);
}

// A complete LINE from (0,0,0) to (1,1,0) on layer "0". The caller picks the handle and owner,
// which are hexadecimal text and need not be sound: several cases pass a handle already in use or
// an owner that does not exist.
std::string line(const std::string& handle, const std::string& owner) {
  return text({{0, "LINE"},
               {5, handle},
               {330, owner},
               {100, "AcDbEntity"},
               {8, "0"},
               {100, "AcDbLine"},
               {10, "0"},
               {20, "0"},
               {30, "0"},
               {11, "1"},
               {21, "1"},
               {31, "0"}});
}

// The parts of a small drawing a case may change; the defaults read cleanly.
struct Parts {
  // AC1015 is the release that the last test expects to come back as kDwg2000.
  std::string release = "AC1015";
  // The table's head without its records or its ENDTAB, which drawing() adds. It is a part of its
  // own so that a case can put another count in group 70; the default 2 matches the two block
  // records that follow.
  std::string blockTableHead =
      text({{0, "TABLE"}, {2, "BLOCK_RECORD"}, {5, "2"}, {330, "0"}, {100, "AcDbSymbolTable"}, {70, "2"}});
  // Used for both the BLOCK_RECORD and its BLOCK, so a case that renames the model space still has
  // a record and a block that agree.
  std::string modelSpaceName = "*Model_Space";
  // Whole tables, each from its TABLE group to its ENDTAB, placed between the LAYER table and the
  // BLOCK_RECORD table.
  std::string moreTables;
  // Whole entity records, placed after the drawing's own LINE with handle 30.
  std::string moreEntities;
  // Loose groups, not records: they directly follow the groups of dictionary C and so become its
  // entries. A 0 group in here would end that dictionary.
  std::string namedObjectEntries;
  // Whole records that follow the root dictionary in the OBJECTS section. Naming them in the root
  // dictionary is a separate step, through namedObjectEntries.
  std::string moreObjects;
};

// Joins the sections in the order HEADER, TABLES, BLOCKS, ENTITIES, OBJECTS. The handles taken are
// 1 and 10 for the layer table and layer "0", 2 for the block table, 3 and 4 for the model and
// paper space records, 20 to 23 for their BLOCK and ENDBLK, 30 for the line and C for the root
// dictionary. A case that adds objects must choose others unless it wants a clash.
std::string drawing(const Parts& parts) {
  // The owner is fixed at 2, the handle in the default blockTableHead, so a replacement head has
  // to keep that handle.
  const auto blockRecord = [](const char* handle, const std::string& name) {
    return text({{0, "BLOCK_RECORD"},
                 {5, handle},
                 {330, "2"},
                 {100, "AcDbSymbolTableRecord"},
                 {100, "AcDbBlockTableRecord"},
                 {2, name}});
  };
  // Makes the BLOCK and its ENDBLK together, with nothing between them. Both name the block record
  // as their owner, and the name is written twice, in groups 2 and 3.
  const auto block = [](const char* begin, const char* end, const char* owner, const std::string& name) {
    return text({{0, "BLOCK"},
                 {5, begin},
                 {330, owner},
                 {100, "AcDbEntity"},
                 {8, "0"},
                 {100, "AcDbBlockBegin"},
                 {2, name},
                 {70, "0"},
                 {10, "0"},
                 {20, "0"},
                 {30, "0"},
                 {3, name},
                 {1, ""}}) +
           text({{0, "ENDBLK"}, {5, end}, {330, owner}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbBlockEnd"}});
  };
  // The seed 100 is hexadecimal and lies above every handle of the small drawing. Tests find this
  // place by the text "$HANDSEED\n5\n100\n", so changing the value or the order of groups here
  // breaks them.
  return text({{0, "SECTION"},
               {2, "HEADER"},
               {9, "$ACADVER"},
               {1, parts.release},
               {9, "$HANDSEED"},
               {5, "100"},
               {0, "ENDSEC"},
               {0, "SECTION"},
               {2, "TABLES"}}) +
         text({{0, "TABLE"},
               {2, "LAYER"},
               {5, "1"},
               {330, "0"},
               {100, "AcDbSymbolTable"},
               {70, "1"},
               {0, "LAYER"},
               {5, "10"},
               {330, "1"},
               {100, "AcDbSymbolTableRecord"},
               {100, "AcDbLayerTableRecord"},
               {2, "0"},
               {70, "0"},
               {62, "7"},
               {6, "Continuous"},
               {0, "ENDTAB"}}) +
         parts.moreTables + parts.blockTableHead + blockRecord("3", parts.modelSpaceName) +
         blockRecord("4", "*Paper_Space") + text({{0, "ENDTAB"}, {0, "ENDSEC"}, {0, "SECTION"}, {2, "BLOCKS"}}) +
         block("20", "21", "3", parts.modelSpaceName) + block("22", "23", "4", "*Paper_Space") +
         text({{0, "ENDSEC"}, {0, "SECTION"}, {2, "ENTITIES"}}) + line("30", "3") + parts.moreEntities +
         text({{0, "ENDSEC"}, {0, "SECTION"}, {2, "OBJECTS"}}) + dictionary("C", "0") + parts.namedObjectEntries +
         parts.moreObjects + text({{0, "ENDSEC"}, {0, "EOF"}});
}

// The line a snippet starts on in a file.
std::size_t lineOf(const std::string& file, const std::string& snippet) {
  // The first match counts, so a snippet needs enough context to be unique, such as a record name
  // together with its handle.
  const std::size_t at = file.find(snippet);
  EXPECT_NE(at, std::string::npos) << snippet;
  return 1 + static_cast<std::size_t>(std::count(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

std::string at(std::size_t line) { return "line " + std::to_string(line) + ": "; }

// What is left of one read once its database is gone, so that a test can compare results without
// holding a database.
struct Outcome {
  Kv::ErrorStatus status;
  std::string message;
  bool empty;  // the database holds nothing afterwards
};

// Each call reads into a database of its own, so nothing carries over between cases. The limits
// default to the reader's own, and the tests of bounds pass narrower ones.
Outcome read(const std::string& bytes, const DxfLimits& limits = DxfLimits()) {
  KvDbDatabase database(false);
  std::string message;
  const Kv::ErrorStatus status = kvdbReadDxfBytes(database, bytes, message, limits);
  const KvDbDatabaseData& data = KvDbHostAccess::data(database);
  // Emptiness is worked out here because the database ends with this function. It takes all three
  // signs: no handle entry left, no block table and no named-objects dictionary.
  return {status, message, data.stubs.empty() && data.blockTable.isNull() && data.namedObjects.isNull()};
}

// The ground for the other tests: they change one part of this drawing and blame the result on
// that change, which holds only while the unchanged drawing reads.
TEST(DxfHostile, TheSmallDrawingReads) {
  const Outcome outcome = read(drawing(Parts()));
  EXPECT_EQ(outcome.status, Kv::eOk) << outcome.message;
}

// New objects get handles past both the file's seed and every handle the
// file uses or refers to.
TEST(DxfRead, TheHandleSeedPassesEveryHandle) {
  // The expected value is the larger of the seed and one past the highest handle, in hexadecimal.
  // Seed 100 beats reference 50 and stays 0x100, while seed 5 with reference 50 gives 0x51.
  // Reference 31 is just one above the line's handle 30, so a reader that looked at objects alone
  // would stop at 0x31 instead of 0x32.
  const struct {
    const char* seed;
    const char* reference;  // a handle the named-objects dictionary refers to
    std::uint64_t expected;
  } cases[] = {{"100", "50", 0x100}, {"5", "50", 0x51}, {"5", "31", 0x32}, {"0", "A0", 0xA1}};
  for (const auto& c : cases) {
    Parts parts;
    // No object has the handle referred to, so the dictionary entry is the only thing that can
    // push the seed up.
    parts.namedObjectEntries = text({{3, "LATER"}, {350, c.reference}});
    std::string file = drawing(parts);
    // The variable's name is part of the text replaced, so that the seed is changed and not some
    // other group 5.
    const std::string seed = "$HANDSEED\n5\n100\n";
    file.replace(file.find(seed), seed.size(), std::string("$HANDSEED\n5\n") + c.seed + "\n");
    KvDbDatabase database(false);
    std::string message;
    ASSERT_EQ(kvdbReadDxfBytes(database, file, message), Kv::eOk) << message;
    // The parts the small drawing lacks were added after reading, from the seed on.
    const KvDbDatabaseData& data = KvDbHostAccess::data(database);
    // A lower bound and not an equality, because the parts made after reading have already taken
    // handles from the seed on.
    EXPECT_GE(database.handseed().value(), c.expected) << c.seed << " " << c.reference;
    // The next new object takes its handle from the seed, so a handle at or above it could later
    // be given out twice.
    for (const KvDbStub& stub : data.stubs) {
      EXPECT_LT(stub.handle.value(), database.handseed().value()) << c.seed << " " << c.reference;
    }
  }
}

// An entity that names no owner goes to the layout block its paper-space
// flag says.
TEST(DxfRead, PutsEntitiesWithoutOwnerByTheirPaperSpaceFlag) {
  Parts parts;
  // Neither circle has a 330 group. The first has 67 set to 1 and belongs in paper space; the
  // second has no 67 at all, which must count as model space.
  parts.moreEntities = text({{0, "CIRCLE"},
                             {5, "31"},
                             {100, "AcDbEntity"},
                             {67, "1"},
                             {8, "0"},
                             {100, "AcDbCircle"},
                             {10, "0"},
                             {20, "0"},
                             {30, "0"},
                             {40, "1"}}) +
                       text({{0, "CIRCLE"},
                             {5, "32"},
                             {100, "AcDbEntity"},
                             {8, "0"},
                             {100, "AcDbCircle"},
                             {10, "0"},
                             {20, "0"},
                             {30, "0"},
                             {40, "2"}});
  KvDbDatabase database(false);
  std::string message;
  ASSERT_EQ(kvdbReadDxfBytes(database, drawing(parts), message), Kv::eOk) << message;
  // Lists the handles of a block's entities in their stored order. If the block can't be opened
  // the list stays empty, so the comparison fails instead of the test crashing.
  const auto entities = [](KvDbObjectId block) {
    std::vector<std::uint64_t> handles;
    KvDbBlockTableRecord* record = nullptr;
    // This lambda returns a value, so it can't use ASSERT_EQ, which needs a function returning
    // void; it has to leave by an ordinary return.
    if (kvdbOpenObject(record, block, KvDb::kForRead) != Kv::eOk) return handles;
    for (KvDbObjectId id : record->entityIds()) handles.push_back(id.handle().value());
    record->close();
    return handles;
  };
  EXPECT_EQ(entities(database.paperSpaceId()), std::vector<std::uint64_t>{0x31});
  EXPECT_EQ(entities(database.modelSpaceId()), (std::vector<std::uint64_t>{0x30, 0x32}));
}

// A polyline's vertices follow it also when its writer left out the
// obsolete "entities follow" flag; a 2D polyline is kept as read.
TEST(DxfRead, ReadsPolylineVerticesWithoutTheFollowFlag) {
  // Vertices differ in handle and x alone. Their owner is the polyline 31, not the block, which
  // sets them apart from ordinary entities of the model space.
  const auto vertex = [](const char* handle, const char* x) {
    return text({{0, "VERTEX"},
                 {5, handle},
                 {330, "31"},
                 {100, "AcDbEntity"},
                 {8, "0"},
                 {100, "AcDbVertex"},
                 {100, "AcDb2dVertex"},
                 {10, x},
                 {20, "0"},
                 {30, "0"},
                 {70, "0"}});
  };
  Parts parts;
  // There is no group 66 here, so only the VERTEX records themselves show that followers exist.
  // The LINE after SEQEND checks the other end: 35 must not be gathered as a follower.
  parts.moreEntities = text({{0, "POLYLINE"},
                             {5, "31"},
                             {330, "3"},
                             {100, "AcDbEntity"},
                             {8, "0"},
                             {100, "AcDb2dPolyline"},
                             {10, "0"},
                             {20, "0"},
                             {30, "0"},
                             {70, "0"}}) +
                       vertex("32", "1") + vertex("33", "2") + text({{0, "SEQEND"}, {5, "34"}, {330, "31"}}) +
                       line("35", "3");
  KvDbDatabase database(false);
  std::string message;
  ASSERT_EQ(kvdbReadDxfBytes(database, drawing(parts), message), Kv::eOk) << message;
  KvDbObjectId polyline;
  ASSERT_EQ(database.getKvDbObjectId(polyline, false, KvDbHandle(0x31)), Kv::eOk);
  KvDbEntity* entity = nullptr;
  ASSERT_EQ(kvdbOpenObject(entity, polyline, KvDb::kForRead), Kv::eOk);
  std::vector<std::uint64_t> followers;
  for (KvDbObjectId id : entity->followerIds()) followers.push_back(id.handle().value());
  EXPECT_EQ(followers, (std::vector<std::uint64_t>{0x32, 0x33}));
  // The SEQEND is held apart from the vertices, so it must appear here and not in the list of
  // followers.
  EXPECT_EQ(entity->sequenceEndId().handle().value(), 0x34u);
  // The name shows that the polyline was not turned into another kind of entity while being read.
  EXPECT_EQ(kvStringToUtf8(entity->dxfRecordName()), "POLYLINE");
  entity->close();
}

std::string hex(std::uint64_t value) {
  // A 64-bit value has at most 16 hexadecimal digits, so the conversion can't run out of room.
  char digits[17];
  const auto [end, error] = std::to_chars(std::begin(digits), std::end(digits), value, 16);
  // std::to_chars writes no terminating zero, so the string is built from the range that was
  // written.
  return std::string(digits, end);
}

// The records `records` added to the LAYER table of a drawing text.
std::string withLayers(std::string file, const std::string& records) {
  // The first ENDTAB is that of the LAYER table because drawing() writes that table first. Moving
  // another table ahead of it would send these records to the wrong place.
  const std::string layerTableEnd = "0\nENDTAB\n";
  // The count in the table's head stays 1 however many records are added, so the reader has to
  // take the records themselves and not the count. The file was passed by value, and the caller's
  // text is unchanged.
  file.insert(file.find(layerTableEnd), records);
  return file;
}

// Every entity names its layer: among many layers, each name is found
// without a walk over the table (a walk per entity took minutes here).
TEST(DxfRead, ManyEntitiesFindTheirLayersAmongManyLayers) {
  // The layers take handles 0x1000 to 0x5E1F and the lines start at 0x100000, so the two ranges
  // stay clear of each other and of the small drawing's handles.
  constexpr int kLayers = 20'000;
  std::string layers;
  Parts parts;
  for (int n = 0; n < kLayers; ++n) {
    // "Layer 0" gets handle 0x1000, "Layer 1" gets 0x1001 and so on, which lets the check at the
    // end work out a layer's handle from its number.
    layers += text({{0, "LAYER"},
                    {5, hex(0x1000 + n)},
                    {330, "1"},
                    {100, "AcDbSymbolTableRecord"},
                    {100, "AcDbLayerTableRecord"},
                    {2, "Layer " + std::to_string(n)},
                    {70, "0"},
                    {62, "7"},
                    {6, "Continuous"}});
    // The lines name the layers in the other order and in another case.
    parts.moreEntities += text({{0, "LINE"},
                                {5, hex(0x100000 + n)},
                                {330, "3"},
                                {100, "AcDbEntity"},
                                {8, "LAYER " + std::to_string(kLayers - 1 - n)},
                                {100, "AcDbLine"},
                                {10, "0"},
                                {20, "0"},
                                {30, "0"},
                                {11, "1"},
                                {21, "1"},
                                {31, "0"}});
  }
  KvDbDatabase database(false);
  std::string message;
  ASSERT_EQ(kvdbReadDxfBytes(database, withLayers(drawing(parts), layers), message), Kv::eOk) << message;
  KvDbBlockTableRecord* model = nullptr;
  ASSERT_EQ(kvdbOpenObject(model, database.modelSpaceId(), KvDb::kForRead), Kv::eOk);
  // The ids are copied into an array of their own, so they can be used after the block is closed
  // and while the entities are opened one by one.
  const KvDbObjectIdArray entities = model->entityIds();
  model->close();
  ASSERT_EQ(entities.size(), static_cast<std::size_t>(kLayers) + 1);
  std::vector<std::uint64_t> layerHandles;
  std::vector<std::uint64_t> expected = {0x10};  // the drawing's own line is on layer "0"
  // Line n names layer 19999 - n: the first added line is on "LAYER 19999" with handle 0x5E1F, the
  // last on "LAYER 0" with handle 0x1000.
  for (int n = 0; n < kLayers; ++n) expected.push_back(0x1000 + static_cast<std::uint64_t>(kLayers - 1 - n));
  for (KvDbObjectId id : entities) {
    KvDbEntity* entity = nullptr;
    ASSERT_EQ(kvdbOpenObject(entity, id, KvDb::kForRead), Kv::eOk);
    // Comparing handles instead of names shows that the name in other case led to the existing
    // layer and did not make a new one.
    layerHandles.push_back(entity->layerId().handle().value());
    entity->close();
  }
  EXPECT_EQ(layerHandles, expected);
}

// A BLOCK_RECORD the BLOCKS section leaves out gets its BLOCK and ENDBLK,
// so the drawing saves, and what it owns is saved inside it.
TEST(DxfRead, ABlockRecordWithoutItsBlockGetsItsMarkersAndSaves) {
  Parts parts;
  // The line's owner 40 is the record inserted below, which has no BLOCK in the BLOCKS section.
  parts.moreEntities = line("41", "40");
  std::string file = drawing(parts);
  const std::string blockTableEnd = "0\nENDTAB\n";
  // The search runs from the end because the BLOCK_RECORD table is the last table; the first
  // ENDTAB would put the record among the layers.
  file.insert(file.rfind(blockTableEnd), text({{0, "BLOCK_RECORD"},
                                               {5, "40"},
                                               {330, "2"},
                                               {100, "AcDbSymbolTableRecord"},
                                               {100, "AcDbBlockTableRecord"},
                                               {2, "Lonely"}}));
  // Used on the database just read and again on the one read back from the saved file, so both are
  // held to the same checks. It finds the block by name and collects the ids of its two markers
  // and the handles of its entities.
  const auto lonely = [](KvDbDatabase& database) {
    struct Found {
      KvDbObjectId begin, end;
      std::vector<std::uint64_t> entities;
    } found;
    KvDbBlockTable* table = nullptr;
    EXPECT_EQ(database.getBlockTable(table, KvDb::kForRead), Kv::eOk);
    KvDbSymbolTableRecord* record = nullptr;
    // The record was written as "Lonely", so this also relies on names being found without regard
    // to case.
    EXPECT_EQ(table->getAt(u"LONELY", record, KvDb::kForRead), Kv::eOk);
    table->close();
    KvDbBlockTableRecord* block = KvDbBlockTableRecord::cast(record);
    // When there is no such block the result is left with null ids and no entities, which makes
    // the caller's comparisons fail.
    if (block == nullptr) return found;
    found.begin = block->blockBeginId();
    found.end = block->blockEndId();
    for (KvDbObjectId id : block->entityIds()) found.entities.push_back(id.handle().value());
    // Each marker has to open as a real object and name this block as its owner; an id alone would
    // not show that.
    for (KvDbObjectId marker : {found.begin, found.end}) {
      KvDbObject* object = nullptr;
      EXPECT_EQ(kvdbOpenObject(object, marker, KvDb::kForRead), Kv::eOk);
      // A marker that doesn't open is already reported by the check above; going on avoids a null
      // pointer and still looks at the other marker.
      if (object == nullptr) continue;
      EXPECT_EQ(object->ownerId(), block->objectId());
      object->close();
    }
    block->close();
    return found;
  };
  KvDbDatabase database(false);
  std::string message;
  ASSERT_EQ(kvdbReadDxfBytes(database, file, message), Kv::eOk) << message;
  const auto read = lonely(database);
  // The classes are compared as well, so that the two markers can't be swapped or be objects of
  // some other kind.
  EXPECT_EQ(read.begin.objectClass(), KvDbBlockBegin::desc());
  EXPECT_EQ(read.end.objectClass(), KvDbBlockEnd::desc());
  EXPECT_EQ(read.entities, std::vector<std::uint64_t>{0x41});

  testkit::TempDir folder;
  const std::filesystem::path path = folder.path() / "saved.dxf";
  ASSERT_EQ(database.saveAs(kvStringFromUtf8(path.string()).text(), false, KvDb::kDwg2000), Kv::eOk)
      << kvStringToUtf8(database.lastFileMessage());
  // A second database makes sure that what is compared came from the file and not from memory.
  KvDbDatabase again(false);
  ASSERT_EQ(again.readDwgFile(kvStringFromUtf8(path.string()).text()), Kv::eOk)
      << kvStringToUtf8(again.lastFileMessage());
  const auto reread = lonely(again);
  EXPECT_EQ(reread.begin.handle(), read.begin.handle()) << "the markers were saved, not made again";
  EXPECT_EQ(reread.end.handle(), read.end.handle());
  EXPECT_EQ(reread.entities, std::vector<std::uint64_t>{0x41});
}

// One drawing the reader must refuse, with the exact status and the whole message it should give.
// The name appears in the failure output only.
struct Case {
  const char* name;
  std::string file;
  Kv::ErrorStatus status;
  std::string message;
};

// All three checks are of the kind that lets the test go on, so one broken case shows its status,
// message and leftovers together and the cases after it still run.
void expectRefused(const Case& c, const DxfLimits& limits = DxfLimits()) {
  const Outcome outcome = read(c.file, limits);
  EXPECT_EQ(outcome.status, c.status) << c.name;
  EXPECT_EQ(outcome.message, c.message) << c.name;
  EXPECT_TRUE(outcome.empty) << c.name;
}

TEST(DxfHostile, RefusesOwnershipCycles) {
  Parts selfOwning;
  selfOwning.namedObjectEntries = text({{3, "LOOP"}, {350, "E"}});
  // The root dictionary refers to E, but E's owner is E itself, so following owners upwards never
  // reaches the root.
  selfOwning.moreObjects = dictionary("E", "E");
  const std::string selfOwningFile = drawing(selfOwning);

  Parts ownersInACircle;
  ownersInACircle.namedObjectEntries = text({{3, "A"}, {350, "D1"}});
  // Neither dictionary owns itself directly; the loop shows only after two steps, D1 to D2 and
  // back to D1. The message is expected to name D1, the first of them in the file.
  ownersInACircle.moreObjects = dictionary("D1", "D2") + dictionary("D2", "D1");
  const std::string ownersFile = drawing(ownersInACircle);

  const Case cases[] = {
      {"a dictionary that owns itself", selfOwningFile, Kv::eDwgCorrupt,
       at(lineOf(selfOwningFile, "DICTIONARY\n5\nE\n") - 1) + "the object with handle E owns itself"},
      {"two dictionaries that own each other", ownersFile, Kv::eDwgCorrupt,
       at(lineOf(ownersFile, "DICTIONARY\n5\nD1\n") - 1) + "the object with handle D1 owns itself"},
  };
  for (const Case& c : cases) expectRefused(c);
}

// Entries that refer back to an enclosing dictionary, each dictionary with
// a proper owner: ownership stays a tree, so the drawing reads, with the
// references as they were. Whoever walks entries must mind the loops.
TEST(DxfHostile, ReadsDictionariesWhoseEntriesReferBack) {
  Parts parts;
  parts.namedObjectEntries = text({{3, "OUTER"}, {350, "D1"}});
  // Owners run D2 to D1 to C and end at the root, while the entries run D1 to D2 and back to D1. A
  // check for cycles that followed entries instead of owners would refuse this drawing.
  parts.moreObjects =
      dictionary("D1", "C", {{3, "INNER"}, {350, "D2"}}) + dictionary("D2", "D1", {{3, "BACK"}, {350, "D1"}});
  const std::string file = drawing(parts);
  const Outcome outcome = read(file);
  EXPECT_EQ(outcome.status, Kv::eOk) << outcome.message;
  EXPECT_FALSE(outcome.empty);

  // An extension dictionary that refers to its own object.
  Parts extension;
  // The line names dictionary AB in its extension group. AB is owned by the line and has an entry
  // that leads back to it, so again the references form a loop but the owners do not.
  extension.moreEntities = text({{0, "LINE"},
                                 {5, "31"},
                                 {102, "{ACAD_XDICTIONARY"},
                                 {360, "AB"},
                                 {102, "}"},
                                 {330, "3"},
                                 {100, "AcDbEntity"},
                                 {8, "0"},
                                 {100, "AcDbLine"}});
  extension.moreObjects = dictionary("AB", "31", {{3, "SELF"}, {350, "31"}});
  const Outcome extended = read(drawing(extension));
  EXPECT_EQ(extended.status, Kv::eOk) << extended.message;
}

// A chain of dictionaries, each holding the next; `owned` makes each owned
// by the one before (else all by the root).
std::string nestedDictionaries(int depth, bool owned) {
  // The handles are decimal numbers written as text but read as hexadecimal. They stay distinct
  // and in order, so level 1 is "1000" and level 11 is "1010", which the reader takes as 0x1010.
  Parts parts;
  parts.namedObjectEntries = text({{3, "L1"}, {350, "1000"}});
  for (int level = 1; level <= depth; ++level) {
    const std::string handle = std::to_string(1000 + level - 1);
    // With `owned`, level 3 has handle 1002 and owner 1001. Without it, owner is C at each level
    // and only the entries form the chain.
    const std::string owner = level == 1 || !owned ? "C" : std::to_string(1000 + level - 2);
    // The last level gets no entry, so the chain ends without a reference to a handle that no
    // object has.
    const Groups entry = level < depth ? Groups{{3, "L"}, {350, std::to_string(1000 + level)}} : Groups{};
    parts.moreObjects += dictionary(handle, owner, entry);
  }
  return drawing(parts);
}

TEST(DxfHostile, BoundsNesting) {
  // Sixty levels stay under the reader's limit of 64 and eighty go past it. The gap on both sides
  // keeps the test from depending on whether the root itself counts as a level.
  EXPECT_EQ(read(nestedDictionaries(60, true)).status, Kv::eOk);
  EXPECT_EQ(read(nestedDictionaries(60, false)).status, Kv::eOk);
  const std::string owned = nestedDictionaries(80, true);
  const std::string unowned = nestedDictionaries(80, false);
  const Outcome deepOwners = read(owned);
  EXPECT_EQ(deepOwners.status, Kv::eDwgFileTooLarge);
  // Only part of the message is compared, because this test does not fix which object of the chain
  // the reader names.
  EXPECT_NE(deepOwners.message.find("objects are owned more than 64 levels deep"), std::string::npos)
      << deepOwners.message;
  EXPECT_TRUE(deepOwners.empty);
  // Entries of dictionaries the root owns are references, not nesting.
  EXPECT_EQ(read(unowned).status, Kv::eOk);
}

// What a CAD program's audit recovers is read, and every recovery named in
// the file message.
TEST(DxfHostile, RecoversWhatAnAuditRecovers) {
  Parts duplicate;
  // Handle 3 already belongs to the model space record, which comes earlier in the file. The line
  // is expected to survive under another handle, so the model space then has two entities.
  duplicate.moreEntities = line("3", "3");

  Parts missingBlock;
  // No object has handle 99, so two recoveries are expected: one for the wrong owner and one for
  // the handle that leads nowhere.
  missingBlock.moreEntities = line("31", "99");

  Parts notABlock;
  // C does exist but is a dictionary and can't hold entities. The owner is therefore wrong without
  // any missing handle, and one message is expected instead of two.
  notABlock.moreEntities = line("31", "C");

  Parts danglingOwner;
  // The owner 77 is missing and the root dictionary has no entry for E either, so nothing in the
  // file says where E belongs.
  danglingOwner.moreObjects = dictionary("E", "77");

  Parts noModelSpace;
  noModelSpace.modelSpaceName = "*Model";

  Parts hugeCount;
  // 2147483648 is one more than the largest signed 32-bit number, so it must be dealt with as text
  // that doesn't fit and not be allowed to wrap.
  hugeCount.blockTableHead =
      text({{0, "TABLE"}, {2, "BLOCK_RECORD"}, {5, "2"}, {330, "0"}, {100, "AcDbSymbolTable"}, {70, "2147483648"}});

  Parts endlessPolyline;
  endlessPolyline.moreEntities = text({{0, "POLYLINE"},
                                       {5, "31"},
                                       {330, "3"},
                                       {100, "AcDbEntity"},
                                       {8, "0"},
                                       {100, "AcDb3dPolyline"},
                                       {66, "1"},
                                       {70, "8"},
                                       {0, "VERTEX"},
                                       {5, "32"},
                                       {330, "31"},
                                       {100, "AcDbEntity"},
                                       {8, "0"},
                                       {100, "AcDbVertex"},
                                       {100, "AcDb3dPolylineVertex"},
                                       {10, "1"},
                                       {20, "2"},
                                       {30, "3"},
                                       {70, "32"}}) +
                                 line("33", "3");

  Parts oldRelease;
  oldRelease.release = "AC1009";

  std::string noObjects = drawing(Parts());
  // Everything from the OBJECTS section to the end goes, the EOF group with it, so an EOF has to
  // be put back or the file would count as truncated.
  noObjects.erase(noObjects.find("0\nSECTION\n2\nOBJECTS\n"), std::string::npos);
  noObjects += "0\nEOF\n";

  // The `tab` value goes to group 71, and the second 330 group, after the AcDbLayout marker, is
  // the layout's block. The first 330 is its owner, dictionary D.
  const auto layout = [](const char* handle, const char* name, const char* tab, const char* block) {
    return text({{0, "LAYOUT"}, {5, handle}, {330, "D"}, {100, "AcDbPlotSettings"}, {100, "AcDbLayout"},
                 {1, name}, {70, "1"}, {71, tab}, {330, block}});
  };
  Parts lostBlocks;
  // None of the blocks 97, 98 and 99 exists. "Model" can fall back on the model space and "Sheet"
  // on the paper space; no layout block is then left for "Extra", which is why it is dropped.
  lostBlocks.namedObjectEntries = text({{3, "ACAD_LAYOUT"}, {350, "D"}});
  lostBlocks.moreObjects = dictionary("D", "C", {{3, "Model"}, {350, "E"}, {3, "Sheet"}, {350, "F"},
                                                 {3, "Extra"}, {350, "11"}}) +
                           layout("E", "Model", "0", "97") + layout("F", "Sheet", "1", "98") +
                           layout("11", "Extra", "2", "99");

  Parts keptPointer;
  keptPointer.namedObjectEntries = text({{3, "STYLES"}, {350, "E"}});
  // Group 342 points to handle 77, which no object has. The record's groups are kept as read, so
  // the reader must still know which of them are references in order to drop this one.
  keptPointer.moreObjects = text({{0, "MLEADERSTYLE"}, {5, "E"}, {330, "C"}, {100, "AcDbMLeaderStyle"},
                                  {170, "2"}, {342, "77"}});

  std::string strayVariables = drawing(Parts());
  // The variable lands after the ENDSEC of the header and before the next SECTION. It has four
  // groups, 9, 10, 20 and 30, which is the number the message must give.
  strayVariables.insert(strayVariables.find("0\nSECTION\n2\nTABLES\n"), "9\n$EXTMIN\n10\n0\n20\n0\n30\n0\n");

  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> reported;  // parts of the file message
    std::size_t modelSpaceEntities;  // the small drawing has one
  } cases[] = {
      {"a duplicate handle", drawing(duplicate), {"1 object had the handle of an earlier object"}, 2},
      {"an entity owned by a missing block", drawing(missingBlock),
       {"1 object had a missing or wrong owner", "1 handle was referred to that no object has"}, 2},
      {"an entity owned by a dictionary", drawing(notABlock), {"1 object had a missing or wrong owner"}, 2},
      {"an owner no object has", drawing(danglingOwner),
       {"1 object had a missing or wrong owner", "1 handle was referred to that no object has"}, 1},
      {"no model space", drawing(noModelSpace),
       {"lacked a block, which was made: *Model_Space", "lacked 2 layouts, which were made: Model, Layout1"}, 0},
      {"a count of 2^31 in a table head", drawing(hugeCount),
       {"1 value was not of its group's kind; the number it begins with, or the default, was taken"}, 1},
      {"layouts whose blocks are gone", drawing(lostBlocks),
       {"the layout 'Model' had lost its block and was given *Model_Space",
        "the layout 'Sheet' had lost its block and was given *Paper_Space",
        "the layout 'Extra' had no block and was dropped"}, 1},
      {"a pointer to nothing among the groups of a record the host keeps as read", drawing(keptPointer),
       {"1 handle was referred to that no object has; the references to it were dropped"}, 1},
      {"header variables after the header's ENDSEC", strayVariables,
       {"4 groups outside every section were passed over"}, 1},
      {"a polyline without SEQEND", drawing(endlessPolyline),
       {"1 polyline or block reference lacked the SEQEND after its followers"}, 3},
      {"a file of R12 with the groups of later releases", drawing(oldRelease), {}, 1},
      {"no named-objects dictionary", noObjects, {"lacked a dictionary, which was made: named objects"}, 1},
  };
  // Each case must first read without an error. After that it is checked for its reports, for the
  // entities in the model space and for references that lead somewhere.
  for (const auto& c : cases) {
    KvDbDatabase database(false);
    std::string message;
    ASSERT_EQ(kvdbReadDxfBytes(database, c.file, message), Kv::eOk) << c.name << ": " << message;
    for (const std::string& part : c.reported) EXPECT_NE(message.find(part), std::string::npos) << c.name << ": " << message;
    // A drawing with nothing to recover reports no recovery.
    if (c.reported.empty()) {
      EXPECT_EQ(message.find("recovered"), std::string::npos) << c.name << ": " << message;
    }
    KvDbBlockTableRecord* modelSpace = nullptr;
    ASSERT_EQ(kvdbOpenObject(modelSpace, database.modelSpaceId(), KvDb::kForRead), Kv::eOk) << c.name;
    // The model space needs a layout also in cases where the drawing brought none or had lost the
    // link to it.
    EXPECT_TRUE(modelSpace->isLayout()) << c.name;
    std::size_t entities = 0;
    KvDbBlockTableRecordIterator* raw = nullptr;
    ASSERT_EQ(modelSpace->newIterator(raw), Kv::eOk);
    // The iterator is handed over as a raw pointer that the caller has to delete, so it is wrapped
    // at once.
    std::unique_ptr<KvDbBlockTableRecordIterator> iterator(raw);
    for (; !iterator->done(); iterator->step()) ++entities;
    modelSpace->close();
    EXPECT_EQ(entities, c.modelSpaceEntities) << c.name;
    // Every owner and reference left stands for an object of the drawing.
    for (const KvDbStub& stub : KvDbHostAccess::data(database).stubs) {
      // An entry without an object is allowed only when it is marked as erased. Any other would be
      // a handle still referred to with nothing behind it.
      EXPECT_TRUE(stub.object != nullptr || stub.erased) << c.name << ": handle " << stub.handle.value();
      if (!stub.object) continue;
      const KvDbObjectId owner = stub.object->ownerId();
      // A null owner is accepted because objects at the top, such as tables, have owner 0 in the
      // file.
      EXPECT_TRUE(owner.isNull() || owner.isValid()) << c.name << ": handle " << stub.handle.value();
      // This also covers objects given a new handle during recovery: the seed has to have moved
      // past those too.
      EXPECT_LT(stub.handle.value(), database.handseed().value()) << c.name;
    }
  }
}

// A writer that gives a table record by name where the format wants its
// handle means that record; a name no table holds points nowhere. The old
// arrow-block name in a DIMSTYLE's group 5 is no handle and stays as read.
TEST(DxfHostile, APointerGivenByNamePointsToTheRecordOfThatName) {
  Parts parts;
  // The text style "Standard" has handle 41. The dimension style "Named" gives it as "STANDARD" in
  // group 340, and "Unknown" names a style that doesn't exist. A DIMSTYLE has its own handle in
  // group 105, which is why its group 5 must not be taken for one.
  parts.moreTables =
      text({{0, "TABLE"}, {2, "STYLE"}, {5, "40"}, {330, "0"}, {100, "AcDbSymbolTable"}, {70, "1"},
            {0, "STYLE"}, {5, "41"}, {330, "40"}, {100, "AcDbSymbolTableRecord"}, {100, "AcDbTextStyleTableRecord"},
            {2, "Standard"}, {70, "0"}, {40, "0"}, {41, "1"}, {50, "0"}, {71, "0"}, {42, "2.5"}, {3, "txt"},
            {4, ""}, {0, "ENDTAB"}}) +
      text({{0, "TABLE"}, {2, "DIMSTYLE"}, {5, "42"}, {330, "0"}, {100, "AcDbSymbolTable"}, {70, "2"},
            {100, "AcDbDimStyleTable"}, {71, "0"},
            {0, "DIMSTYLE"}, {105, "43"}, {330, "42"}, {100, "AcDbSymbolTableRecord"},
            {100, "AcDbDimStyleTableRecord"}, {2, "Named"}, {70, "0"}, {5, ""}, {340, "STANDARD"}, {341, ""},
            {0, "DIMSTYLE"}, {105, "44"}, {330, "42"}, {100, "AcDbSymbolTableRecord"},
            {100, "AcDbDimStyleTableRecord"}, {2, "Unknown"}, {70, "0"}, {340, "Nowhere"},
            {0, "ENDTAB"}});
  KvDbDatabase database(false);
  std::string message;
  ASSERT_EQ(kvdbReadDxfBytes(database, drawing(parts), message), Kv::eOk) << message;
  EXPECT_NE(message.find("recovered: 1 pointer held a table record's name instead of its handle"), std::string::npos)
      << message;
  // The two are group 341 of "Named" and group 340 of "Unknown". Group 5 of "Named" must not be
  // counted among them.
  EXPECT_NE(message.find("recovered: 2 pointers were no handles and named no table record"), std::string::npos)
      << message;

  testkit::TempDir folder;
  const std::filesystem::path saved = folder.path() / "saved.dxf";
  ASSERT_EQ(database.saveAs(kvStringFromUtf8(saved.string()).text(), false, KvDb::kDwg2000, nullptr), Kv::eOk)
      << kvStringToUtf8(database.lastFileMessage());
  std::string written = testkit::ReadFile(saved);
  // With the carriage returns gone, the searches below work for either kind of line end.
  std::erase(written, '\r');
  // The writer pads codes to three places, so the snippets for saved files read "  2" and "340",
  // unlike those for the text that these tests build.
  const std::size_t named = written.find("\n  2\nNamed\n");
  const std::size_t unknown = written.find("\n  2\nUnknown\n");
  ASSERT_NE(named, std::string::npos);
  ASSERT_NE(unknown, std::string::npos);
  // The cut relies on the writer keeping the two records in the order in which they were read.
  const std::string namedRecord = written.substr(named, unknown - named);
  EXPECT_NE(namedRecord.find("\n  5\n\n"), std::string::npos) << namedRecord;
  // The name has been replaced by the handle of the style it stands for.
  EXPECT_NE(namedRecord.find("\n340\n41\n"), std::string::npos) << namedRecord;
  EXPECT_EQ(namedRecord.find("\n341\n"), std::string::npos) << namedRecord;
  // "Unknown" is the last record of its table, so there is no later name to cut at. A stretch of
  // 200 characters is taken and then cut at the next 0 group, so that a 340 in whatever follows
  // isn't mistaken for its own.
  const std::string unknownRecord = written.substr(unknown, 200);
  EXPECT_EQ(unknownRecord.substr(0, unknownRecord.find("\n  0\n")).find("\n340\n"), std::string::npos)
      << unknownRecord;
}

// Some writers put an entity's common groups ahead of their subclass
// marker; they are still the entity's, and the entity is saved with its
// common part once.
TEST(DxfHostile, CommonGroupsBeforeTheirMarkerAreTheEntitys) {
  Parts parts;
  // Layer 8 and color 62 stand before the AcDbEntity marker and nothing follows that marker but
  // the next one. A reader that looked for common groups only after the marker would lose both.
  parts.moreEntities = text({{0, "HATCH"}, {5, "31"}, {330, "3"}, {8, "Walls"}, {62, "1"}, {100, "AcDbEntity"},
                             {100, "AcDbHatch"}, {10, "0"}, {20, "0"}, {30, "0"}, {210, "0"}, {220, "0"},
                             {230, "1"}, {2, "SOLID"}, {70, "1"}, {71, "0"}, {91, "0"}, {75, "0"}, {76, "1"},
                             {98, "0"}});
  KvDbDatabase database(false);
  std::string message;
  ASSERT_EQ(kvdbReadDxfBytes(database, drawing(parts), message), Kv::eOk) << message;
  // The small drawing has no layer "Walls", so this report shows that the early group 8 was really
  // taken as the entity's layer.
  EXPECT_NE(message.find("the drawing lacked a layer, which was made: Walls"), std::string::npos) << message;
  testkit::TempDir folder;
  const std::filesystem::path saved = folder.path() / "saved.dxf";
  ASSERT_EQ(database.saveAs(kvStringFromUtf8(saved.string()).text(), false, KvDb::kDwg2000, nullptr), Kv::eOk);
  std::string written = testkit::ReadFile(saved);
  std::erase(written, '\r');
  const std::size_t hatch = written.find("\n  0\nHATCH\n");
  ASSERT_NE(hatch, std::string::npos);
  // The search for the next 0 group starts one character further on, since it would otherwise find
  // the start of the HATCH record itself.
  const std::string record = written.substr(hatch, written.find("\n  0\n", hatch + 1) - hatch);
  EXPECT_NE(record.find("\n  8\nWalls\n"), std::string::npos) << record;
  EXPECT_NE(record.find("\n 62\n1\n"), std::string::npos) << record;
  // A second marker would mean that the early groups were kept as a separate piece and the common
  // part was written again beside them.
  std::size_t markers = 0;
  for (std::size_t at = record.find("AcDbEntity"); at != std::string::npos; at = record.find("AcDbEntity", at + 1)) {
    ++markers;
  }
  EXPECT_EQ(markers, 1u) << record;
}

// Unlike the recoverable damage above, these faults leave the reader unable to say what the data
// belongs to, so the whole drawing is refused and the exact message is checked.
TEST(DxfHostile, RefusesBrokenStructure) {
  Parts unknownTable;
  unknownTable.moreTables = text({{0, "TABLE"}, {2, "WIDGETS"}, {5, "5"}, {330, "0"}, {0, "ENDTAB"}});
  const std::string unknownTableFile = drawing(unknownTable);

  Parts wrongRecord;
  // The table itself is a known one and so is the record; only the pairing is wrong. The table's
  // own handle 5 is the record's owner, so the ownership gives no ground for refusal.
  wrongRecord.moreTables = text({{0, "TABLE"},
                                 {2, "LTYPE"},
                                 {5, "5"},
                                 {330, "0"},
                                 {100, "AcDbSymbolTable"},
                                 {0, "LAYER"},
                                 {5, "6"},
                                 {330, "5"},
                                 {2, "x"},
                                 {0, "ENDTAB"}});
  const std::string wrongRecordFile = drawing(wrongRecord);

  Parts strayVertex;
  // The vertex has a proper handle and owner, so the missing POLYLINE before it is the only fault.
  strayVertex.moreEntities = text({{0, "VERTEX"}, {5, "31"}, {330, "3"}});
  const std::string strayVertexFile = drawing(strayVertex);

  Parts objectAsEntity;
  objectAsEntity.moreEntities = dictionary("31", "3");
  const std::string objectAsEntityFile = drawing(objectAsEntity);

  Parts entityAsObject;
  // The owner C is an existing dictionary, but a LINE in this section is refused because of its
  // type before its owner could matter.
  entityAsObject.moreObjects = line("31", "C");
  const std::string entityAsObjectFile = drawing(entityAsObject);

  Parts futureRelease;
  futureRelease.release = "AC1040";

  std::string noEof = drawing(Parts());
  // Everything from the last EOF group to the end is removed, which leaves a file whose last
  // section is properly closed.
  noEof.erase(noEof.rfind("0\nEOF\n"));

  std::string classesLate = drawing(Parts());
  // The empty CLASSES section lands between TABLES and BLOCKS; its place is before TABLES. It is
  // otherwise well formed, so the order alone is at fault.
  classesLate.insert(classesLate.find("0\nSECTION\n2\nBLOCKS\n"), "0\nSECTION\n2\nCLASSES\n0\nENDSEC\n");

  // For the missing EOF, a "#" is added to find the line just after the last one, as that
  // character occurs nowhere else in the text. The binary drawing gives its length of 13 because
  // it contains zero bytes, at which a plain literal would end. The last two cases expect messages
  // without the line prefix, since the file as a whole is the wrong kind.
  const Case cases[] = {
      {"an unknown table", unknownTableFile, Kv::eDwgCorrupt,
       at(lineOf(unknownTableFile, "2\nWIDGETS\n")) + "unknown table 'WIDGETS'"},
      {"a record in another kind of table", wrongRecordFile, Kv::eDwgCorrupt,
       at(lineOf(wrongRecordFile, "LAYER\n5\n6\n") - 1) + "a 'LAYER' record in the LTYPE table"},
      {"a vertex without its polyline", strayVertexFile, Kv::eDwgCorrupt,
       at(lineOf(strayVertexFile, "VERTEX\n") - 1) + "a VERTEX without the entity it belongs to"},
      {"an object among the entities", objectAsEntityFile, Kv::eDwgCorrupt,
       at(lineOf(objectAsEntityFile, "DICTIONARY\n5\n31\n") - 1) + "'DICTIONARY' is not an entity"},
      {"an entity among the objects", entityAsObjectFile, Kv::eDwgCorrupt,
       at(lineOf(entityAsObjectFile, "LINE\n5\n31\n") - 1) + "'LINE' does not belong in the OBJECTS section"},
      {"a later release", drawing(futureRelease), Kv::eDwgNotRecognized,
       at(lineOf(drawing(futureRelease), "1\nAC1040\n")) +
           "release 'AC1040' is not one this host reads (AC1009 (and older) to AC1032)"},
      {"no EOF group", noEof, Kv::eEndOfFile, at(lineOf(noEof + "#", "#")) + "the file ends before its EOF group"},
      {"sections out of order", classesLate, Kv::eDwgCorrupt,
       at(lineOf(classesLate, "2\nCLASSES\n")) + "the CLASSES section comes twice or after a section it must precede"},
      {"a binary DWG drawing", std::string("AC1027\0\0\0\0\0\x0f\x01", 13), Kv::eDwgNotRecognized,
       "it is a binary DWG drawing (AC1027); this host reads DXF only"},
      {"not a drawing", "hello\nworld\n", Kv::eDwgNotRecognized,
       "it is not a DXF drawing: it does not begin with a SECTION group (line 1: 'hello' is not a group code)"},
  };
  for (const Case& c : cases) expectRefused(c);
}

// Both counts fit their number types, so they are not refused as malformed, but they promise far
// more than the file holds. The reader has to go by the records and vertices that are really
// there.
TEST(DxfHostile, HugeCountsAreNotTrusted) {
  Parts parts;
  parts.blockTableHead =
      text({{0, "TABLE"}, {2, "BLOCK_RECORD"}, {5, "2"}, {330, "0"}, {100, "AcDbSymbolTable"}, {70, "32767"}});
  // Group 90 announces 2147483647 vertices and one follows. Reserving memory for the announced
  // number before reading would fail or take gigabytes.
  parts.moreEntities = text({{0, "LWPOLYLINE"},
                             {5, "31"},
                             {330, "3"},
                             {100, "AcDbEntity"},
                             {8, "0"},
                             {100, "AcDbPolyline"},
                             {90, "2147483647"},
                             {70, "0"},
                             {10, "1"},
                             {20, "2"}});
  KvDbDatabase database(false);
  std::string message;
  ASSERT_EQ(kvdbReadDxfBytes(database, drawing(parts), message), Kv::eOk) << message;
  KvDbBlockTable* table = nullptr;
  ASSERT_EQ(database.getBlockTable(table, KvDb::kForRead), Kv::eOk);
  // The two are the model and the paper space, whatever the 32767 in the table's head says.
  EXPECT_EQ(table->recordIds().size(), 2u);
  table->close();
}

TEST(DxfHostile, StopsAtTheReadersBounds) {
  const std::string file = drawing(Parts());
  struct Bound {
    const char* name;
    DxfLimits limits;
    std::string message;
  };
  DxfLimits objects;
  // The first five objects are the layer table, layer "0", the block table and its two records.
  // The sixth is the BLOCK with handle 20, so that is the line expected in the message.
  objects.maxObjects = 5;
  DxfLimits groupsPerRecord;
  // The LAYER record has nine groups with its 0 group counted in. The records before it have no
  // more than seven, so it is the first to break the bound.
  groupsPerRecord.maxGroupsPerRecord = 7;
  DxfLimits groups;
  groups.maxGroups = 40;
  DxfLimits variables;
  // $ACADVER is the one variable allowed, and $HANDSEED, the second, is refused.
  variables.maxHeaderVariables = 1;
  DxfLimits lineBytes;
  // "AcDbSymbolTable" has 15 characters and is the first line longer than 12. The message names
  // the value's own line here, so nothing is subtracted.
  lineBytes.maxLineBytes = 12;
  const Bound bounds[] = {
      {"objects", objects, at(lineOf(file, "BLOCK\n5\n20\n") - 1) + "the drawing has more than 5 objects"},
      {"groups in a record", groupsPerRecord,
       at(lineOf(file, "LAYER\n5\n10\n") - 1) + "the LAYER record has more than 7 groups"},
      {"groups in the file", groups, "line 81: the file has more than 40 groups"},
      {"header variables", variables, at(lineOf(file, "9\n$HANDSEED\n")) + "the header has more than 1 variables"},
      {"line length", lineBytes, at(lineOf(file, "AcDbSymbolTable\n")) + "the line is longer than 12 bytes"},
  };
  for (const Bound& bound : bounds)
    expectRefused({bound.name, file, Kv::eDwgFileTooLarge, bound.message}, bound.limits);

  // References to handles no object has yet count against the bound too.
  Parts references;
  for (int entry = 0; entry < 10; ++entry) {
    references.namedObjectEntries += text({{3, "E" + std::to_string(entry)}, {350, std::to_string(500 + entry)}});
  }
  const std::string referencing = drawing(references);
  DxfLimits twelve;
  // The small drawing has 11 objects, which fit within 12, but the ten handles from 500 to 509 do
  // not. They are entries of the root dictionary, so the message names the line on which that
  // dictionary starts.
  twelve.maxObjects = 12;
  expectRefused({"references", referencing, Kv::eDwgFileTooLarge,
                 at(lineOf(referencing, "DICTIONARY\n5\nC\n") - 1) + "the drawing refers to more than 12 objects"},
                twelve);
}

// Groups kept as read (because the host does not model them) count against
// one bound over the whole drawing, wherever they are kept; a drawing just
// within it reads.
TEST(DxfHostile, BoundsTheGroupsKeptAsRead) {
  constexpr std::size_t kBound = 10;
  // Makes `count` groups of one code with the values 0, 1, 2 and so on; it is filler whose number
  // matters and not its content.
  const auto numbered = [](int code, int count) {
    Groups groups;
    for (int n = 0; n < count; ++n) groups.emplace_back(code, std::to_string(n));
    return groups;
  };
  const auto joined = [](Groups head, const Groups& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Puts `common` between the owner and the AcDbLine marker and `tail` after the coordinates.
  // Cases can thus add groups in either place, but `common` must bring its own AcDbEntity marker.
  const auto lineWith = [&](const Groups& common, const Groups& tail = {}) {
    return text(joined(joined({{0, "LINE"}, {5, "31"}, {330, "3"}}, common),
                       joined({{100, "AcDbLine"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "1"}, {21, "1"}, {31, "0"}},
                              tail)));
  };
  // `groups` is the number that counts as kept: the 100 marker is one of them, so a value of 6
  // gives the marker and five groups with code 90.
  const auto unmodelled = [&](const char* handle, int groups) {
    return text(joined({{0, "RASTERVARIABLES"}, {5, handle}, {330, "C"}, {100, "AcDbRasterVariables"}},
                       numbered(90, groups - 1)));
  };
  // Each case is built to keep exactly 11 groups, one more than kBound, with the line of the
  // record or variable that goes over the bound.
  struct Kept {
    const char* name;
    std::string file;
    std::size_t refusedAt;  // the line the message names
  };
  std::vector<Kept> cases;
  // The line of a record's 0 group, found by what follows it.
  const auto recordAt = [](const std::string& file, const std::string& after) { return lineOf(file, after) - 1; };
  {
    std::string file = drawing(Parts());
    std::string variables;
    // The loop includes kBound itself and so makes 11 variables, $X0 to $X10. The last is the one
    // refused, and it counts as one although it has two groups.
    for (int n = 0; n <= static_cast<int>(kBound); ++n) variables += text({{9, "$X" + std::to_string(n)}, {70, "1"}});
    file.insert(file.find("0\nENDSEC\n"), variables);
    cases.push_back({"header variables", file, lineOf(file, "9\n$X10\n")});
  }
  {
    std::string file = drawing(Parts());
    // The class name in group 1 and ten groups with code 90 make 11. The section goes before
    // TABLES, where its order is right, so the bound is the only reason to refuse the drawing.
    file.insert(file.find("0\nSECTION\n2\nTABLES\n"),
                text(joined({{0, "SECTION"}, {2, "CLASSES"}, {0, "CLASS"}, {1, "ODD"}}, numbered(90, kBound))) +
                    text({{0, "ENDSEC"}}));
    cases.push_back({"classes", file, recordAt(file, "CLASS\n1\nODD\n")});
  }
  {
    Parts parts;
    // Six and five make 11 while each object alone stays within 10, which shows that the count
    // runs on from one object to the next. The second object is the one named.
    parts.moreObjects = unmodelled("40", 6) + unmodelled("41", 5);
    const std::string file = drawing(parts);
    cases.push_back({"objects the host does not model, together", file, recordAt(file, "RASTERVARIABLES\n5\n41\n")});
  }
  {
    Parts parts;
    // The application name in group 1001 counts as well, so it and ten groups with code 1070 make
    // 11.
    parts.moreEntities = lineWith({{100, "AcDbEntity"}, {8, "0"}}, joined({{1001, "APP"}}, numbered(1070, kBound)));
    cases.push_back({"extended data", drawing(parts), recordAt(drawing(parts), "LINE\n5\n31\n")});
  }
  {
    Parts parts;
    // The marker and the layer are understood and don't count; the eleven groups with code 440 do.
    parts.moreEntities = lineWith(joined({{100, "AcDbEntity"}, {8, "0"}}, numbered(440, kBound + 1)));
    cases.push_back({"common entity groups", drawing(parts), recordAt(drawing(parts), "LINE\n5\n31\n")});
  }
  {
    Parts parts;
    // The opening and closing 102 groups are kept with what they enclose, so nine groups between
    // them make 11.
    parts.moreEntities =
        lineWith(joined(joined({{102, "{APP"}}, numbered(1, kBound - 1)), {{102, "}"}, {100, "AcDbEntity"}}));
    cases.push_back({"other applications' groups", drawing(parts), recordAt(drawing(parts), "LINE\n5\n31\n")});
  }
  DxfLimits bounded;
  bounded.maxKeptGroups = kBound;
  for (const Kept& c : cases) {
    expectRefused({c.name, c.file, Kv::eDwgFileTooLarge,
                   at(c.refusedAt) + "the drawing keeps more than 10 groups the host does not model"},
                  bounded);
    // With room for one group more the same file has to read. That fixes the number kept at
    // exactly 11 and shows that nothing else in the file was the reason for the refusal.
    DxfLimits wider;
    wider.maxKeptGroups = kBound + 1;
    const Outcome outcome = read(c.file, wider);
    EXPECT_EQ(outcome.status, Kv::eOk) << c.name << ": " << outcome.message;
  }
}

// Cut anywhere, the drawing fails cleanly; only the last line end may go.
TEST(DxfHostile, RefusesATruncatedFileWhereverItIsCut) {
  const std::string file = drawing(Parts());
  // The lengths run from nothing up to two bytes short of the whole, where the text ends in "EO".
  // The one cut left out, without the final line end, is checked after the loop and has to read.
  for (std::size_t length = 0; length + 1 < file.size(); ++length) {
    const Outcome outcome = read(file.substr(0, length));
    // Which status comes depends on where the cut falls: before the file can be recognized as a
    // drawing, within a group, or between groups. Success is never accepted.
    EXPECT_TRUE(outcome.status == Kv::eEndOfFile || outcome.status == Kv::eDwgCorrupt ||
                outcome.status == Kv::eDwgNotRecognized)
        << length << ": " << outcome.status << " " << outcome.message;
    EXPECT_FALSE(outcome.message.empty()) << length;
    EXPECT_TRUE(outcome.empty) << length;
  }
  EXPECT_EQ(read(file.substr(0, file.size() - 1)).status, Kv::eOk);
}

TEST(DxfHostile, RefusesGarbage) {
  // The fixed start value makes runs with the same standard library see the same bytes, so a
  // failure can be repeated.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  // The text up to the TABLES section is a complete HEADER section with its ENDSEC, so the garbage
  // begins exactly where a new section is due.
  const std::string header = drawing(Parts()).substr(0, drawing(Parts()).find("0\nSECTION\n2\nTABLES\n"));
  for (int round = 0; round < 50; ++round) {
    std::string garbage(4096, '\0');
    for (char& c : garbage) c = static_cast<char>(byte(random));
    const Outcome alone = read(garbage);
    // Without a proper first group the bytes are not taken for a drawing at all, so the status
    // differs from the one after a sound header.
    EXPECT_EQ(alone.status, Kv::eDwgNotRecognized) << alone.message;
    EXPECT_TRUE(alone.empty);
    // After a sound start, garbage is a broken drawing.
    const Outcome afterHeader = read(header + garbage);
    EXPECT_TRUE(afterHeader.status == Kv::eDwgCorrupt || afterHeader.status == Kv::eEndOfFile)
        << afterHeader.status << " " << afterHeader.message;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with "line ".
    EXPECT_EQ(afterHeader.message.rfind("line ", 0), 0u) << afterHeader.message;
    EXPECT_TRUE(afterHeader.empty);
  }
}

// Through the public operation, the message names the file as well.
TEST(DxfHostile, TheFileMessageNamesTheFileAndTheReason) {
  Parts parts;
  // The same fault as the unknown table above, read this time from a file on disk through
  // readDwgFile.
  parts.moreTables = text({{0, "TABLE"}, {2, "WIDGETS"}, {5, "5"}, {330, "0"}, {0, "ENDTAB"}});
  testkit::TempDir folder;
  const std::filesystem::path path = folder.WriteFile("hostile.dxf", drawing(parts));
  KvDbDatabase database(false);
  EXPECT_EQ(database.readDwgFile(kvStringFromUtf8(path.string()).text()), Kv::eDwgCorrupt);
  const std::string message = kvStringToUtf8(database.lastFileMessage());
  // The path must come first and the reader's own message with its line number right after it. The
  // number is left open here, as the tests on bytes already pin it down.
  EXPECT_EQ(message.rfind("cannot open drawing " + path.string() + ": line ", 0), 0u) << message;
  EXPECT_NE(message.find("unknown table 'WIDGETS'"), std::string::npos) << message;
  // A failed read must leave neither a model space nor the release it saw in the header, though
  // that header was sound.
  EXPECT_TRUE(database.modelSpaceId().isNull());
  EXPECT_EQ(database.originalFileVersion(), KvDb::kDwgUnknown);
  // The database stays usable: a sound drawing reads into it afterwards.
  const std::filesystem::path sound = folder.WriteFile("sound.dxf", drawing(Parts()));
  // The same database is used on purpose: anything left from the failed read, such as handles
  // already taken, would get in the way of this one.
  EXPECT_EQ(database.readDwgFile(kvStringFromUtf8(sound.string()).text()), Kv::eOk)
      << kvStringToUtf8(database.lastFileMessage());
  EXPECT_EQ(database.originalFileVersion(), KvDb::kDwg2000);
}

}  // namespace
