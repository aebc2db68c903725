// A binary drawing read whole: the database it gives is the one its DXF twin
// gives (the same layers, blocks and their entities by kind, layer, extents
// within 1e-9 and text), and the groups a source hands the DXF drawing
// reader are read as a file's are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "dwg/dwg_drawing_reader.h"
#include "dwg/dwg_fixture_files.h"
#include "dxf/dxf_drawing_reader.h"
#include "support/kv_db_test_support.h"

namespace {

using kvdbtest::utf8;

struct EntitySummary {
  std::string kind;
  std::string layer;
  KvGePoint3d low, high;
  std::string text;
};
using BlockSummaries = std::map<std::string, std::vector<EntitySummary>>;

struct DatabaseSummary {
  std::vector<std::string> layers;
  BlockSummaries blocks;  // by block name, the layouts' blocks among them
};

template <class Record, class Table>
std::vector<std::string> recordNames(Table* table) {
  std::vector<std::string> names;
  KvDbSymbolTableIterator* iterator = nullptr;
  if (table->newIterator(iterator) != Kv::eOk) return names;
  for (; !iterator->done(); iterator->step()) {
    KvDbObjectId id;
    Record* record = nullptr;
    if (iterator->getRecordId(id) != Kv::eOk || kvdbOpenObject(record, id, KvDb::kForRead) != Kv::eOk) continue;
    KvString name;
    record->getName(name);
    names.push_back(utf8(name));
    record->close();
  }
  delete iterator;
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<EntitySummary> entitiesOf(KvDbBlockTableRecord& block) {
  std::vector<EntitySummary> entities;
  KvDbBlockTableRecordIterator* iterator = nullptr;
  if (block.newIterator(iterator) != Kv::eOk) return entities;
  for (; !iterator->done(); iterator->step()) {
    KvDbObjectId id;
    KvDbEntity* entity = nullptr;
    if (iterator->getEntityId(id) != Kv::eOk || kvdbOpenObject(entity, id, KvDb::kForRead) != Kv::eOk) continue;
    EntitySummary summary;
    summary.kind = utf8(KvString(entity->isA()->name()));
    summary.layer = utf8(entity->layer());
    KvDbExtents extents;
    if (entity->getGeomExtents(extents) == Kv::eOk) {
      summary.low = extents.minPoint();
      summary.high = extents.maxPoint();
    }
    if (const KvDbText* text = KvDbText::cast(entity)) summary.text = utf8(text->textString());
    entities.push_back(summary);
    entity->close();
  }
  delete iterator;
  // The two readers may chain a block's entities in different orders.
  std::sort(entities.begin(), entities.end(), [](const EntitySummary& a, const EntitySummary& b) {
    return std::tie(a.kind, a.layer, a.low.x, a.low.y, a.text) < std::tie(b.kind, b.layer, b.low.x, b.low.y, b.text);
  });
  return entities;
}

DatabaseSummary summarise(KvDbDatabase& database) {
  DatabaseSummary summary;
  KvDbLayerTable* layers = nullptr;
  if (database.getLayerTable(layers, KvDb::kForRead) == Kv::eOk) {
    summary.layers = recordNames<KvDbLayerTableRecord>(layers);
    layers->close();
  }
  KvDbBlockTable* blocks = nullptr;
  if (database.getBlockTable(blocks, KvDb::kForRead) != Kv::eOk) return summary;
  KvDbSymbolTableIterator* iterator = nullptr;
  if (blocks->newIterator(iterator) == Kv::eOk) {
    for (; !iterator->done(); iterator->step()) {
      KvDbObjectId id;
      KvDbBlockTableRecord* block = nullptr;
      if (iterator->getRecordId(id) != Kv::eOk || kvdbOpenObject(block, id, KvDb::kForRead) != Kv::eOk) continue;
      KvString name;
      block->getName(name);
      summary.blocks[utf8(name)] = entitiesOf(*block);
      block->close();
    }
    delete iterator;
  }
  blocks->close();
  return summary;
}

bool near(const KvGePoint3d& a, const KvGePoint3d& b) {
  return std::abs(a.x - b.x) <= 1e-9 && std::abs(a.y - b.y) <= 1e-9 && std::abs(a.z - b.z) <= 1e-9;
}

void expectSameSummary(const DatabaseSummary& twin, const DatabaseSummary& read) {
  EXPECT_EQ(read.layers, twin.layers);
  std::vector<std::string> twinBlocks, readBlocks;
  for (const auto& [name, entities] : twin.blocks) twinBlocks.push_back(name);
  for (const auto& [name, entities] : read.blocks) readBlocks.push_back(name);
  EXPECT_EQ(readBlocks, twinBlocks);
  for (const auto& [name, entities] : twin.blocks) {
    SCOPED_TRACE(name);
    const auto found = read.blocks.find(name);
    if (found == read.blocks.end()) continue;
    const std::vector<EntitySummary>& got = found->second;
    ASSERT_EQ(got.size(), entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i) {
      EXPECT_EQ(got[i].kind, entities[i].kind) << i;
      EXPECT_EQ(got[i].layer, entities[i].layer) << i;
      EXPECT_TRUE(near(got[i].low, entities[i].low) && near(got[i].high, entities[i].high))
          << i << " " << entities[i].kind;
      EXPECT_EQ(got[i].text, entities[i].text) << i;
    }
  }
}

struct FixtureCase {
  const char* drawing;
  const char* twin;
  const char* knownGap;  // why the drawing does not match its twin yet; null when it does
};
constexpr FixtureCase kFixtures[] = {
    {.drawing = "basic.r2000.dwg", .twin = "basic.dxf", .knownGap = nullptr},
    {.drawing = "polylines.r2000.dwg", .twin = "polylines.dxf", .knownGap = nullptr},
    {.drawing = "text.r2000.dwg", .twin = "text.dxf", .knownGap = nullptr},
    {.drawing = "blocks.r2000.dwg", .twin = "blocks.dxf", .knownGap = nullptr},
    {.drawing = "curves.r2000.dwg", .twin = "curves.dxf", .knownGap = nullptr},
    {.drawing = "layouts.r2000.dwg", .twin = "layouts.dxf", .knownGap = nullptr},
    {.drawing = "basic.r14.dwg", .twin = "basic.dxf", .knownGap = nullptr},
    {.drawing = "curves.r14.dwg", .twin = "curves.dxf", .knownGap = nullptr},
    {.drawing = "layouts.r14.dwg", .twin = "layouts.dxf", .knownGap = nullptr},
};

TEST(DwgDrawingRead, FixtureDrawingsGiveTheDatabaseOfTheirDxfTwin) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.drawing);
    KvDbDatabase twin(false, true);
    std::string message;
    ASSERT_EQ(kvdbReadDxfBytes(twin, dwgtest::fixtureBytes(c.twin), message), Kv::eOk) << message;
    KvDbDatabase read(false, true);
    const Kv::ErrorStatus status = dwgReadBinaryDrawing(read, dwgtest::fixtureBytes(c.drawing), message);
    // A known gap must still end cleanly: read, or refused with a reason.
    EXPECT_TRUE(status == Kv::eOk || !message.empty());
    if (c.knownGap != nullptr) {
      std::printf("known gap, %s: %s\n", c.drawing, c.knownGap);
      continue;
    }
    ASSERT_EQ(status, Kv::eOk) << message;
    expectSameSummary(summarise(twin), summarise(read));
  }
}

}  // namespace

namespace {

// Hands over fixed groups, then fails with `failure` if it is not empty.
class ListedGroups : public DxfGroupSource {
 public:
  ListedGroups(std::vector<std::pair<int, std::string>> groups, std::string failure = {})
      : groups_(std::move(groups)), failure_(std::move(failure)) {}
  bool nextGroup(int& code, std::string& value, std::string& failure) override {
    if (next_ == groups_.size()) {
      failure = failure_;
      return false;
    }
    code = groups_[next_].first;
    value = groups_[next_++].second;
    return true;
  }

 private:
  std::vector<std::pair<int, std::string>> groups_;
  std::string failure_;
  std::size_t next_ = 0;
};

TEST(DxfGroupSourceReading, GivesTheGroupsWithTheLinesOfAnAsciiFile) {
  ListedGroups source({{0, "SECTION"}, {999, "a comment"}, {2, "ENTITIES"}, {10, "1.5"}});
  DxfGroupReader reader(source);
  std::string message;
  ASSERT_EQ(reader.checkFormat(message), Kv::eOk);
  DxfGroup first, peeked, second;
  ASSERT_TRUE(reader.next(first));
  ASSERT_TRUE(reader.peek(peeked));
  ASSERT_TRUE(reader.next(second));
  // The value taken before the peek stays whole while the next is read.
  EXPECT_EQ(first.value, "SECTION");
  EXPECT_EQ(first.line, 1u);
  EXPECT_EQ(second.value, "ENTITIES");
  EXPECT_EQ(second.line, 5u);
  EXPECT_EQ(peeked.value, "ENTITIES");
  DxfGroup point;
  ASSERT_TRUE(reader.next(point));
  EXPECT_EQ(point.code, 10);
  EXPECT_FALSE(reader.next(point));
  EXPECT_EQ(reader.status(), Kv::eOk);
}

TEST(DxfGroupSourceReading, FailuresNameTheLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> groups;
    std::string failure;
    Kv::ErrorStatus status;
    const char* message;
  };
  const Case cases[] = {
      {"source failure", {{0, "SECTION"}}, "object 2A does not read", Kv::eDwgCorrupt, "line 3: object 2A does not read"},
      {"undefined code", {{0, "SECTION"}, {1234, "x"}}, "", Kv::eDwgCorrupt,
       "line 3: group code 1234 is not one the format defines"},
      {"value too long", {{1, std::string(40, 'x')}}, "", Kv::eDwgFileTooLarge,
       "line 1: the value of group code 1 is longer than 32 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListedGroups source(c.groups, c.failure);
    DxfLimits limits;
    limits.maxLineBytes = 32;
    DxfGroupReader reader(source, limits);
    DxfGroup group;
    while (reader.next(group)) {
    }
    EXPECT_EQ(reader.status(), c.status);
    EXPECT_EQ(reader.message(), c.message);
  }
}

TEST(DxfGroupSourceReading, ADrawingFromASourceEqualsTheSameDrawingFromAFile) {
  const std::vector<std::pair<int, std::string>> groups = {
      {0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {8, "WALLS"}, {10, "1.0"}, {20, "2.0"}, {30, "0.0"},
      {11, "4.0"},    {21, "6.0"},     {31, "0.0"}, {0, "TEXT"}, {8, "0"},  {10, "3.0"}, {20, "1.0"},
      {30, "0.0"},    {40, "2.5"},     {1, "note"}, {0, "ENDSEC"}, {0, "EOF"}};
  std::string text;
  for (const auto& [code, value] : groups) text += std::to_string(code) + "\n" + value + "\n";
  KvDbDatabase fromFile(false, true);
  std::string message;
  ASSERT_EQ(kvdbReadDxfBytes(fromFile, text, message), Kv::eOk) << message;
  KvDbDatabase fromSource(false, true);
  ListedGroups source(groups);
  ASSERT_EQ(kvdbReadDxfGroups(fromSource, source, message), Kv::eOk) << message;
  const DatabaseSummary summary = summarise(fromFile);
  EXPECT_EQ(summary.blocks.at("*Model_Space").size(), 2u);
  expectSameSummary(summary, summarise(fromSource));
}

}  // namespace
