// The import: a drawing read into a database of its own and written out as
// exchange records, layers first, then layout by layout a page record and
// the records of the layout's entities. The walker decides what is shown
// and which converter takes an entity; the converters write the records.
#pragma once

#include <cstdint>

#include "cadhost/kv_db_object.h"
#include "cadhost/kv_types.h"
#include "dwgbridge/dwgbridge.h"
#include "import_context.h"

class KvDbDatabase;
class KvDbEntity;

namespace dwgbridge {

class Entity_Base;

// Imports the drawing at `drawingPath` into the exchange file derived from
// it. `layout` counts from 1 (0 for every layout). Answers 1 when the
// drawing was read, also when the callback stopped the import (the file
// then holds what was written so far); 0 without host services, for a null
// path or a drawing that cannot be read, which writes no file. The working
// database is the caller's again on return.
std::int32_t runImport(ImportContext& context, const KvChar* drawingPath, std::int32_t layout,
                       ProgressCallback progress, std::intptr_t userValue);

// Writes the records of one entity opened for read: nothing for what is not
// shown, else the first converter of its class that handles it, else the
// records of its exploded pieces. Non-zero when something handled it.
std::int32_t dispatchEntity(ImportContext& context, KvDbEntity* entity);

// Explodes the entity and dispatches each piece as if it stood in the
// drawing, then deletes the pieces. Pieces past the context's explode
// budget are not dispatched; the first time that happens LastErrorText
// says so. Answers 1 when the entity gave pieces, whatever they answered
// and also when they were left out: dispatching the entity on would only
// explode it again and write its pieces twice. 0 when it does not explode
// or gives no pieces.
std::int32_t explodeEntity(ImportContext& context, KvDbEntity* entity);

// One Layer record per layer of the table whose linetype opens, in table
// order.
void writeLayers(KvDbDatabase& database);

// A Page record and the entities of each layout chosen, numbering the
// layout records in block-table order as the page list numbers them.
void walkLayouts(ImportContext& context, KvDbDatabase& database);

// Reports progress 50 once per entry of the dictionary and of every
// dictionary inside it, each dictionary walked once however often entries
// refer to it; writes nothing.
void walkDictionary(ImportContext& context, KvDbObjectId id, const KvChar* name);

// The record header every converter gives a record made from `entity`:
// linetype ("ByLayer" exactly becomes empty), colour index, line weight,
// the layer's handle (0 when the layer does not open) and the page being
// written.
void fillEntityHeader(Entity_Base& record, const KvDbEntity& entity, const ImportContext& context);

}  // namespace dwgbridge
