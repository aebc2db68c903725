#include "page_names.h"

#include <memory>

#include "bridge_state.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "host_scopes.h"

namespace dwgbridge {
namespace {

void appendLayoutNames(ImportContext& context, KvDbDatabase& database, KvString& names) {
  KvDbBlockTable* opened = nullptr;
  if (database.getBlockTable(opened, KvDb::kForRead) != Kv::eOk) return;
  const OpenObject<KvDbBlockTable> table(opened);
  KvDbSymbolTableIterator* walker = nullptr;
  if (table->newIterator(walker, true, true) != Kv::eOk) return;
  const std::unique_ptr<KvDbSymbolTableIterator> iterator(walker);
  for (; !iterator->done(); iterator->step()) {
    KvDbObjectId id;
    KvDbBlockTableRecord* block = nullptr;
    if (iterator->getRecordId(id) != Kv::eOk || kvdbOpenObject(block, id, KvDb::kForRead) != Kv::eOk) continue;
    const OpenObject<KvDbBlockTableRecord> record(block);
    if (!record->isLayout()) continue;
    if (++context.layoutCounter > 1) names.append(u'|');
    const KvChar* name = nullptr;
    if (record->getName(name) == Kv::eOk) names.append(name);
  }
}

}  // namespace

std::int32_t listPageNames(ImportContext& context, const KvChar* drawingPath, KvString& names) {
  context.layoutCounter = 0;
  KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  if (services == nullptr || drawingPath == nullptr) return 0;
  try {
    KvDbDatabase database(false, true);
    const WorkingDatabaseScope working(*services, &database);
    if (database.readDwgFile(drawingPath, KvDb::kReadSharingAll, false, nullptr) == Kv::eOk)
      appendLayoutNames(context, database, names);
  } catch (...) {
    LastErrorText() = u"\nUnknown Error";
  }
  return context.layoutCounter;
}

}  // namespace dwgbridge
