// Reading symbol-table records the same way wherever the library lists them:
// the import numbers pages by the walk the page list makes, so both take
// the layout records from here.
#pragma once

#include <functional>
#include <string>

class KvDbBlockTableRecord;
class KvDbDatabase;
class KvDbSymbolTable;
class KvDbSymbolTableRecord;

namespace dwgbridge {

// The record's name; empty when the record gives none.
std::u16string recordName(const KvDbSymbolTableRecord& record);

// Calls `visit` with each record of the open table, in table order, open
// for read for the length of the call. Records that do not open are passed
// over, as is everything when the table gives no iterator.
void forEachTableRecord(const KvDbSymbolTable& table, const std::function<void(KvDbSymbolTableRecord&)>& visit);

// The same for the layout records of the drawing's block table; nothing
// when the table does not open.
void forEachLayoutRecord(KvDbDatabase& database, const std::function<void(KvDbBlockTableRecord&)>& visit);

}  // namespace dwgbridge
