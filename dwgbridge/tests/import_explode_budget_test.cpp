// The explode budget of one import, seen in the records that dispatching a
// reference to nested blocks writes: the blocks are built in memory and the
// reference dispatched as the walk dispatches an entity of a layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bridge_state.h"
#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_curves.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_entity.h"
#include "cadhost/kv_db_symtab.h"
#include "cadhost/kv_string.h"
#include "host_scopes.h"
#include "import_context.h"
#include "import_walker.h"
#include "record_reading.h"
#include "record_stream.h"
#include "testkit/temp_dir.h"

namespace dwgbridge {
namespace {

class ExplodeBudget : public ::testing::Test {
 protected:
  KvDbObjectId addBlock(const std::u16string& name) {
    KvDbBlockTable* opened = nullptr;
    EXPECT_EQ(kvdbOpenObject(opened, database_.blockTableId(), KvDb::kForWrite), Kv::eOk);
    const OpenObject<KvDbBlockTable> table(opened);
    auto* block = new KvDbBlockTableRecord;
    EXPECT_EQ(block->setName(name.c_str()), Kv::eOk);
    KvDbObjectId id;
    EXPECT_EQ(table->add(id, block), Kv::eOk);
    block->close();
    return id;
  }

  KvDbObjectId append(KvDbObjectId blockId, KvDbEntity* entity) {
    KvDbBlockTableRecord* opened = nullptr;
    EXPECT_EQ(kvdbOpenObject(opened, blockId, KvDb::kForWrite), Kv::eOk);
    const OpenObject<KvDbBlockTableRecord> block(opened);
    KvDbObjectId id;
    EXPECT_EQ(block->appendKvDbEntity(id, entity), Kv::eOk);
    entity->close();
    return id;
  }

  KvDbObjectId blockOfLines(const std::u16string& name, int count) {
    const KvDbObjectId block = addBlock(name);
    for (int i = 0; i < count; ++i) append(block, new KvDbLine(KvGePoint3d(0, i, 0), KvGePoint3d(1, i, 0)));
    return block;
  }

  KvDbObjectId blockOfReferences(const std::u16string& name, KvDbObjectId inner, int count) {
    const KvDbObjectId block = addBlock(name);
    for (int i = 0; i < count; ++i) append(block, new KvDbBlockReference(KvGePoint3d(10.0 * i, 0, 0), inner));
    return block;
  }

  // Dispatches a model-space reference to `block` under `budget` (the
  // default one when none is given) and answers the line records written.
  std::size_t linesWritten(KvDbObjectId block, std::optional<std::int64_t> budget) {
    const KvDbObjectId referenceId = append(database_.modelSpaceId(), new KvDbBlockReference(KvGePoint3d(), block));
    ImportContext context;
    initImportContext(context);
    if (budget) context.explodeBudget = *budget;
    const auto file = folder_.path() / "records.tmp";
    EXPECT_TRUE(recordStream().openForWriting(file));
    KvDbBlockReference* opened = nullptr;
    EXPECT_EQ(kvdbOpenObject(opened, referenceId, KvDb::kForRead), Kv::eOk);
    {
      const OpenObject<KvDbBlockReference> reference(opened);
      EXPECT_EQ(dispatchEntity(context, reference.get()), 1);
    }
    EXPECT_TRUE(recordStream().close());
    std::size_t lines = 0;
    for (const ReadRecord& read : readRecords(file))
      if (read.record->typeCode == kPolylineRecord) ++lines;
    return lines;
  }

  testkit::TempDir folder_;
  KvDbDatabase database_;
};

std::u16string numbered(std::u16string name, int number) {
  for (const char digit : std::to_string(number)) name.push_back(static_cast<char16_t>(digit));
  return name;
}

std::string overrun(int budget) {
  return "The drawing's blocks explode into more than " + std::to_string(budget) + " pieces; the rest was left out";
}

// Pieces count as their explosion makes them, those left out too, and are
// written depth first: a reference to PAIR explodes into 2 references to
// LEAF (2 pieces), each into 3 lines (3 pieces); a reference to FAN12 into
// 4 references to FAN11, and so on down to FAN0 of one line.
TEST_F(ExplodeBudget, LeavesOutThePiecesPastItAndSaysSo) {
  const KvDbObjectId leaf = blockOfLines(u"LEAF", 3);
  const KvDbObjectId pair = blockOfReferences(u"PAIR", leaf, 2);
  KvDbObjectId fan = blockOfLines(u"FAN0", 1);
  for (int level = 1; level <= 12; ++level) fan = blockOfReferences(numbered(u"FAN", level), fan, 4);

  const struct {
    const char* name;
    KvDbObjectId block;
    std::optional<std::int64_t> budget;
    std::size_t lines;
    std::string error;
  } rows[] = {
      {"nested pair, default budget", pair, std::nullopt, 6, ""},
      {"nested pair, budget used up exactly", pair, 8, 6, ""},
      {"nested pair, one piece short", pair, 7, 5, overrun(7)},
      {"nested pair, spent inside the first leaf", pair, 4, 2, overrun(4)},
      {"nested pair, spent by the first explosion", pair, 1, 0, overrun(1)},
      // 48 references on the way down, then one line per FAN0 reference.
      {"fan-out of 4 over 12 levels, spent among the first lines", fan, 50, 2, overrun(50)},
      {"fan-out of 4 over 12 levels, spent at the next block", fan, 52, 4, overrun(52)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    LastErrorText() = u"";
    EXPECT_EQ(linesWritten(row.block, row.budget), row.lines);
    EXPECT_EQ(kvStringToUtf8(LastErrorText()), row.error);
  }
}

}  // namespace
}  // namespace dwgbridge
