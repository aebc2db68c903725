// A binary drawing read whole: the database it gives is the one its DXF twin
// gives (the same layers, blocks and their entities by kind, layer, extents
// within 1e-9 and text), and the groups a source hands the DXF drawing
// reader are read as a file's are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_polylines.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_db_text.h"
#include "dwg/dwg_drawing_reader.h"
#include "dwg/dwg_drawing_writer.h"
#include "dwg/dwg_fixture_files.h"
#include "dwg/dwg_objects.h"
#include "dwg/dwg_record_support.h"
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

// A dimension style's values by group code; its references (to text
// styles and arrow blocks) are left out, as the two files number objects
// apart.
using StyleValues = std::map<int, std::string>;

struct DatabaseSummary {
  std::vector<std::string> layers;
  BlockSummaries blocks;  // by block name, the layouts' blocks among them
  std::map<std::string, StyleValues> dimensionStyles;
};

std::string valueText(const KvResBuf& group) {
  switch (kvDxfCodeKind(group.restype)) {
    case KvResBufKind::kText: return utf8(group.text);
    case KvResBufKind::kReal: return std::to_string(group.real);
    case KvResBufKind::kInt16:
    case KvResBufKind::kInt32:
    case KvResBufKind::kInt64:
    case KvResBufKind::kBool: return std::to_string(group.integer);
    default: return {};
  }
}

// Calls `visit` with the name and the record of each record of the table.
template <class Record, class Table, class Visit>
void forEachRecord(Table* table, Visit visit) {
  KvDbSymbolTableIterator* iterator = nullptr;
  if (table->newIterator(iterator) != Kv::eOk) return;
  for (; !iterator->done(); iterator->step()) {
    KvDbObjectId id;
    Record* record = nullptr;
    if (iterator->getRecordId(id) != Kv::eOk || kvdbOpenObject(record, id, KvDb::kForRead) != Kv::eOk) continue;
    KvString name;
    record->getName(name);
    visit(utf8(name), *record);
    record->close();
  }
  delete iterator;
}

std::map<std::string, StyleValues> dimensionStyles(KvDbDatabase& database) {
  std::map<std::string, StyleValues> styles;
  KvDbDimStyleTable* table = nullptr;
  if (database.getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return styles;
  forEachRecord<KvDbDimStyleTableRecord>(table, [&](const std::string& name, KvDbDimStyleTableRecord& record) {
    StyleValues& values = styles[name];
    for (const KvResBuf& group : record.groups()) {
      const KvResBufKind kind = kvDxfCodeKind(group.restype);
      if (kind != KvResBufKind::kHandle && group.restype != 100) values[group.restype] = valueText(group);
    }
  });
  table->close();
  return styles;
}

template <class Record, class Table>
std::vector<std::string> recordNames(Table* table) {
  std::vector<std::string> names;
  forEachRecord<Record>(table, [&](const std::string& name, Record&) { names.push_back(name); });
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
  summary.dimensionStyles = dimensionStyles(database);
  KvDbLayerTable* layers = nullptr;
  if (database.getLayerTable(layers, KvDb::kForRead) == Kv::eOk) {
    summary.layers = recordNames<KvDbLayerTableRecord>(layers);
    layers->close();
  }
  KvDbBlockTable* blocks = nullptr;
  if (database.getBlockTable(blocks, KvDb::kForRead) != Kv::eOk) return summary;
  forEachRecord<KvDbBlockTableRecord>(blocks, [&](const std::string& name, KvDbBlockTableRecord& block) {
    summary.blocks[name] = entitiesOf(block);
  });
  blocks->close();
  return summary;
}

bool near(const KvGePoint3d& a, const KvGePoint3d& b) {
  return std::abs(a.x - b.x) <= 1e-9 && std::abs(a.y - b.y) <= 1e-9 && std::abs(a.z - b.z) <= 1e-9;
}

// The dimension variables of the twins' release (2000, with one of a later
// release ezdxf writes) that a binary drawing of a release does not store.
const std::set<int> kStyleCodesNotIn2000 = {90};
const std::set<int> kStyleCodesNotBefore2000 = {79, 90, 148, 179, 276, 277, 278, 279, 289, 371, 372};

const std::set<int>& styleCodesNotStored(const std::string& drawing) {
  return drawing.substr(0, 6) == "AC1015" ? kStyleCodesNotIn2000 : kStyleCodesNotBefore2000;
}

void expectSameSummary(const DatabaseSummary& twin, const DatabaseSummary& read,
                       const std::set<int>& styleCodesNotStored) {
  EXPECT_EQ(read.layers, twin.layers);
  // Every value the twin gives a style that the drawing's release stores;
  // the binary drawing may keep more (an older release's variables the
  // twin's release does not write).
  ASSERT_EQ(read.dimensionStyles.size(), twin.dimensionStyles.size());
  for (const auto& [name, values] : twin.dimensionStyles) {
    SCOPED_TRACE("dimension style " + name);
    const auto found = read.dimensionStyles.find(name);
    ASSERT_NE(found, read.dimensionStyles.end());
    for (const auto& [code, value] : values) {
      if (styleCodesNotStored.count(code) != 0) continue;
      const auto got = found->second.find(code);
      EXPECT_TRUE(got != found->second.end() && dwgtest::sameValue(got->second, value))
          << "group " << code << ": " << value << " read as "
          << (got == found->second.end() ? std::string("nothing") : got->second);
    }
  }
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
    expectSameSummary(summarise(twin), summarise(read), styleCodesNotStored(dwgtest::fixtureBytes(c.drawing)));
  }
}

// A drawing grown by the test writer: the new entities read as the same
// entities added to its DXF twin, the template's own stay as they were, and
// the links the reader does not need (model space's first and last entity,
// each entity's next) are as a CAD program walks them.
constexpr double kPi = 3.141592653589793;
const std::string kLabel = "Room 7 \xe2\x80\x93 supply \xc3\x98 250";

void growDrawing(dwgtest::DwgDrawingWriter& writer, const std::string& label) {
  writer.line({1.0, 2.0, 0.0}, {8.5, 4.25, 0.0});
  writer.line({-3.0, 0.5, 1.5}, {2.0, 0.5, -2.0});
  writer.arc({20.0, 5.0, 0.0}, 2.5, 0.25 * kPi, 1.5 * kPi);
  writer.text({30.0, -4.0, 0.0}, 0.35, label);
  writer.polyline3d({{40.0, 0.0, 0.0}, {41.0, 1.0, 0.5}, {42.0, 0.0, 1.0}, {43.0, 1.0, 1.5}});
}

void growDatabase(KvDbDatabase& database, const std::string& label) {
  KvDbBlockTable* table = nullptr;
  ASSERT_EQ(database.getBlockTable(table, KvDb::kForRead), Kv::eOk);
  KvDbObjectId modelSpaceId;
  ASSERT_EQ(table->getAt(u"*Model_Space", modelSpaceId), Kv::eOk);
  table->close();
  KvDbBlockTableRecord* modelSpace = nullptr;
  ASSERT_EQ(kvdbOpenObject(modelSpace, modelSpaceId, KvDb::kForWrite), Kv::eOk);
  const auto append = [&](KvDbEntity* entity) {
    ASSERT_EQ(modelSpace->appendKvDbEntity(entity), Kv::eOk);
    entity->close();
  };
  append(new KvDbLine(KvGePoint3d(1.0, 2.0, 0.0), KvGePoint3d(8.5, 4.25, 0.0)));
  append(new KvDbLine(KvGePoint3d(-3.0, 0.5, 1.5), KvGePoint3d(2.0, 0.5, -2.0)));
  append(new KvDbArc(KvGePoint3d(20.0, 5.0, 0.0), 2.5, 0.25 * kPi, 1.5 * kPi));
  auto* text = new KvDbText;
  ASSERT_EQ(text->setTextString(kvStringFromUtf8(label).text()), Kv::eOk);
  ASSERT_EQ(text->setPosition(KvGePoint3d(30.0, -4.0, 0.0)), Kv::eOk);
  ASSERT_EQ(text->setHeight(0.35), Kv::eOk);
  append(text);
  auto* polyline = new KvDb3dPolyline;
  ASSERT_EQ(modelSpace->appendKvDbEntity(polyline), Kv::eOk);
  for (const KvGePoint3d& point : {KvGePoint3d(40.0, 0.0, 0.0), KvGePoint3d(41.0, 1.0, 0.5),
                                   KvGePoint3d(42.0, 0.0, 1.0), KvGePoint3d(43.0, 1.0, 1.5)}) {
    auto* vertex = new KvDb3dPolylineVertex(point);
    ASSERT_EQ(polyline->appendVertex(vertex), Kv::eOk);
    vertex->close();
  }
  polyline->close();
  modelSpace->close();
}

// The top-level entities of model space as a CAD program walks them: from
// the block record's first entity along each entity's next link.
std::vector<std::uint64_t> modelSpaceChain(const std::string& bytes) {
  DwgFile file;
  std::string message;
  std::vector<std::uint64_t> chain;
  if (file.open(bytes, message) != Kv::eOk) return chain;
  const DwgFileNames names(file);
  DwgObjectRecord record;
  std::vector<DxfOwnedGroup> groups;
  DwgObjectFacts facts;
  std::string note;
  if (!file.readObject(file.header().modelSpaceBlock, record, message) ||
      dwgObjectToGroups(record, file, names, groups, facts, note) != DwgDecodeResult::kDecoded) {
    return chain;
  }
  for (std::uint64_t handle = facts.firstOwned; handle != 0 && chain.size() <= file.objectMap().size();) {
    chain.push_back(handle);
    if (handle == facts.lastOwned || !file.readObject(handle, record, message)) break;
    // Links left implied go to the next object of the map.
    const auto after = std::next(file.objectMap().find(handle));
    handle = !record.noLinks ? record.nextEntity : after == file.objectMap().end() ? 0 : after->first;
  }
  return chain;
}

TEST(DwgDrawingRead, AGrownDrawingGivesItsTemplateAndTheNewEntities) {
  for (const FixtureCase& c : kFixtures) {
    const std::string templateBytes = dwgtest::fixtureBytes(c.drawing);
    if (templateBytes.substr(0, 6) != "AC1015") continue;
    SCOPED_TRACE(c.drawing);
    dwgtest::DwgDrawingWriter writer;
    std::string message;
    ASSERT_TRUE(writer.open(templateBytes, message)) << message;
    growDrawing(writer, kLabel);
    const std::string grown = writer.finish(message);
    ASSERT_FALSE(grown.empty()) << message;

    KvDbDatabase twin(false, true);
    ASSERT_EQ(kvdbReadDxfBytes(twin, dwgtest::fixtureBytes(c.twin), message), Kv::eOk) << message;
    growDatabase(twin, kLabel);
    KvDbDatabase templateRead(false, true);
    std::string templateMessage;
    ASSERT_EQ(dwgReadBinaryDrawing(templateRead, templateBytes, templateMessage), Kv::eOk);
    KvDbDatabase read(false, true);
    ASSERT_EQ(kvdbReadDrawingBytes(read, grown, message), Kv::eOk) << message;
    // Nothing damaged, nothing passed over that the template did not have.
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) EXPECT_NE(templateMessage.find(line), std::string::npos) << line;
    expectSameSummary(summarise(twin), summarise(read), styleCodesNotStored(templateBytes));

    const std::vector<std::uint64_t> before = modelSpaceChain(templateBytes);
    const std::vector<std::uint64_t> after = modelSpaceChain(grown);
    ASSERT_EQ(after.size(), before.size() + 5);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    // Raised past every handle the drawing holds.
    DwgFile file;
    ASSERT_EQ(file.open(grown, message), Kv::eOk);
    EXPECT_GT(file.header().handleSeed, file.objectMap().rbegin()->first);
  }
}

// The head names the code page of the texts: the same byte is another
// letter in another code page.
TEST(DwgDrawingRead, TextsAreReadInTheCodePageTheHeadNames) {
  struct Case {
    int codePage;
    const char* label;
    char stored;  // the byte the label's second letter takes
  };
  const Case cases[] = {{30, "\xc3\x98 250", '\xD8'}, {29, "\xd0\xa8 250", '\xD8'}, {28, "\xc5\x98 250", '\xD8'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    const std::string templateBytes = dwgtest::fixtureBytes("basic.r2000.dwg");
    dwgtest::DwgDrawingWriter writer;
    std::string message;
    ASSERT_TRUE(writer.open(templateBytes, message)) << message;
    writer.setCodePage(c.codePage);
    writer.text({0.0, 0.0, 0.0}, 1.0, std::string("x") + c.label);
    const std::string grown = writer.finish(message);
    ASSERT_NE(grown.find(std::string("x") + c.stored + " 250"), std::string::npos);
    KvDbDatabase read(false, true);
    ASSERT_EQ(kvdbReadDrawingBytes(read, grown, message), Kv::eOk) << message;
    const DatabaseSummary summary = summarise(read);
    const std::vector<EntitySummary>& modelSpace = summary.blocks.at("*Model_Space");
    EXPECT_TRUE(std::any_of(modelSpace.begin(), modelSpace.end(),
                            [&](const EntitySummary& e) { return e.text == std::string("x") + c.label; }));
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
      {"source failure",
       {{0, "SECTION"}},
       "object 2A does not read",
       Kv::eDwgCorrupt,
       "line 3: object 2A does not read"},
      {"undefined code",
       {{0, "SECTION"}, {1234, "x"}},
       "",
       Kv::eDwgCorrupt,
       "line 3: group code 1234 is not one the format defines"},
      {"value too long",
       {{1, std::string(40, 'x')}},
       "",
       Kv::eDwgFileTooLarge,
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
      {0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {8, "WALLS"},  {10, "1.0"}, {20, "2.0"}, {30, "0.0"},
      {11, "4.0"},    {21, "6.0"},     {31, "0.0"}, {0, "TEXT"},   {8, "0"},    {10, "3.0"}, {20, "1.0"},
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
  expectSameSummary(summary, summarise(fromSource), {});
}

}  // namespace
