/*
 * Opens the drawing in a temporary database and walks its layout records, the context's counter
 * giving both the separators and the answer.
 */
#include "page_names.h"

#include "bridge_state.h"
#include "cadhost/kv_db_database.h"
#include "cadhost/kv_db_host.h"
#include "host_scopes.h"
#include "table_records.h"
#include "host_failure.h"

namespace dwgbridge {

std::int32_t listPageNames(ImportContext& context, const KvChar* drawingPath, KvString& names) {
  context.layoutCounter = 0;
  KvDbHostApplicationServices* services = kvdbHostApplicationServices();
  if (services == nullptr || drawingPath == nullptr) return 0;
  try {
    KvDbDatabase database(false, true);
    const WorkingDatabaseScope working(*services, &database);
    if (!readDrawing(database, drawingPath)) return 0;
    forEachLayoutRecord(database, [&](KvDbBlockTableRecord& layout) {
      // The counter decides on the bar, not the string, so text already in `names` gets none
      // before the first layout.
      if (++context.layoutCounter > 1) names.append(u'|');
      names.append(recordName(layout).c_str());
    });
  } catch (...) {
    LastErrorText() = u"\nUnknown Error";
  }
  return context.layoutCounter;
}

}  // namespace dwgbridge
