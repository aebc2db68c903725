/*
 * Walks a drawing's symbol tables, handing the records that open for reading to a callback one by
 * one; the layout walk is the general walk with a filter in front of the callback.
 */
#include "table_records.h"

#include <memory>

#include "cadhost/kv_db_block.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_symtab.h"
#include "host_scopes.h"

namespace dwgbridge {

std::u16string recordName(const KvDbSymbolTableRecord& record) {
  const KvChar* name = nullptr;
  // A failed call and a null name both give an empty string; building a string from a null pointer
  // would be undefined.
  if (record.getName(name) != Kv::eOk || name == nullptr) return {};
  return name;
}

void forEachTableRecord(const KvDbSymbolTable& table, const std::function<void(KvDbSymbolTableRecord&)>& visit) {
  KvDbSymbolTableIterator* walker = nullptr;
  if (table.newIterator(walker, true, true) != Kv::eOk) return;
  // Owns the iterator, so it is deleted even if visit throws.
  const std::unique_ptr<KvDbSymbolTableIterator> records(walker);
  for (; !records->done(); records->step()) {
    KvDbObjectId id;
    KvDbSymbolTableRecord* opened = nullptr;
    // Skips just this record: continue still runs step, so the walk goes on.
    if (records->getRecordId(id) != Kv::eOk || kvdbOpenObject(opened, id, KvDb::kForRead) != Kv::eOk) continue;
    const OpenObject<KvDbSymbolTableRecord> record(opened);
    visit(*record);
  }
}

void forEachLayoutRecord(KvDbDatabase& database, const std::function<void(KvDbBlockTableRecord&)>& visit) {
  KvDbBlockTable* opened = nullptr;
  if (database.getBlockTable(opened, KvDb::kForRead) != Kv::eOk) return;
  const OpenObject<KvDbBlockTable> table(opened);
  forEachTableRecord(*table, [&](KvDbSymbolTableRecord& record) {
    KvDbBlockTableRecord* block = KvDbBlockTableRecord::cast(&record);
    if (block != nullptr && block->isLayout()) visit(*block);
  });
}

}  // namespace dwgbridge
